// The send page over the scene wallet: one recipient row filled from the
// address book with its balance below; and with coin control on, two
// outputs chosen that fall short of the amount, so the eight figures show
// with "Insufficient funds!".
#include "fixtureaddress.h"
#include "screenshot/historyscene.h"
#include "screenshot/scene.h"

#include "gui/sendcoinsdialog.h"

#include <QSettings>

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
    wallet->SelectCoins({12 * COIN, 30 * COIN});
    auto page = SendPage(*wallet, 60 * COIN);
    // A row count change recomputes the coin control figures.
    page->updateRemoveEnabled();
    page->resize(860, 560);
    return page;
}
