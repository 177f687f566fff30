// The send page over the scene wallet: one recipient row filled from the
// address book with its balance below; and with coin control on, two
// outputs chosen that fall short of the amount, so the eight figures show
// with "Insufficient funds!".
#include "fixtureaddress.h"
#include "screenshot/historyscene.h"
#include "screenshot/scene.h"

#include "gui/coincontroldialog.h"
#include "gui/sendcoinsdialog.h"

#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include <QMap>
#include <QSettings>

#include <vector>

namespace {

std::unique_ptr<SendCoinsDialog> SendPage(historyscene::CSceneHistory& wallet, int64_t nAmount) {
    auto page = std::make_unique<SendCoinsDialog>();
    page->setModel(wallet.Model());
    page->placeRecipient({FixtureAddress("corner shop"), QStringLiteral("Corner shop"), nAmount});
    page->resize(860, 420);
    return page;
}

} // namespace

SCREENSHOT_SCENE("sendcoins") {
    auto* wallet = fixture.Keep(std::make_unique<historyscene::CSceneHistory>());
    return SendPage(*wallet, 250000000);
}

SCREENSHOT_SCENE("sendcoins-coincontrol") {
    QSettings().setValue(QStringLiteral("fCoinControlFeatures"), true);
    auto* wallet = fixture.Keep(std::make_unique<historyscene::CSceneHistory>());
    CoinControlDialog::coinControl->SetNull();
    QMap<QString, std::vector<CWalletOutput>> coins;
    wallet->Model()->listCoinsByAddress(coins);
    for (const std::vector<CWalletOutput>& group : coins)
        for (const CWalletOutput& out : group) {
            const int64_t nValue = out.tx->vout[out.i].nValue;
            if (nValue == 12 * COIN || nValue == 30 * COIN)
                CoinControlDialog::coinControl->Select(COutPoint(HashSerializedTransaction(*out.tx), out.i));
        }
    auto page = SendPage(*wallet, 60 * COIN);
    // A row count change recomputes the coin control figures.
    page->updateRemoveEnabled();
    page->resize(860, 560);
    return page;
}
