// The coin control dialog over the scene wallet with a few more coins (large
// amounts, and amounts with many decimals), in tree mode with two outputs
// chosen for a payment of 25 coins; in English and in German.
#include "screenshot/historyscene.h"
#include "screenshot/scene.h"

#include "gui/coincontroldialog.h"

namespace {

std::unique_ptr<QWidget> CoinControl(SceneFixture& fixture) {
    auto* wallet = fixture.Keep(std::make_unique<historyscene::CSceneHistory>());
    wallet->Receive(1003 * COIN + 24391300, 0, 40, 10);
    wallet->Receive(25000 * COIN + 50000000, 1, 25, 18);
    wallet->Receive(7 * COIN + 12345678, 5, 6, 28);
    wallet->SelectCoins({12 * COIN, 1003 * COIN + 24391300});
    CoinControlDialog::payAmounts = {25 * COIN};
    auto dialog = std::make_unique<CoinControlDialog>();
    dialog->setModel(wallet->Model());
    return dialog;
}

} // namespace

SCREENSHOT_SCENE("coincontrol") {
    return CoinControl(fixture);
}

SCREENSHOT_SCENE("coincontrol-de") {
    fixture.UseTranslation(QStringLiteral("de"));
    return CoinControl(fixture);
}
