// The main window at its first-start size (850 x 550) over the scene wallet:
// the history page, and the send page with coin control on and two outputs
// chosen; each in English and in German.
#include "fixtureaddress.h"
#include "screenshot/historyscene.h"
#include "screenshot/scene.h"

#include "gui/dastrelgui.h"
#include "gui/models/clientmodel.h"
#include "gui/sendcoinsdialog.h"
#include "gui/walletframe.h"
#include "gui/walletview.h"

#include <QSettings>

namespace {

// The client model goes to the fixture and the wallet model comes from a wallet the callers kept
// there, so both outlive the window that borrows them.
std::unique_ptr<DastrelGUI> MainWindow(SceneFixture& fixture, historyscene::CSceneHistory& wallet) {
    auto* clientModel = fixture.Keep(std::make_unique<ClientModel>(nullptr));
    auto window = std::make_unique<DastrelGUI>();
    window->attachClientModel(clientModel);
    window->attachWallet(DastrelGUI::DEFAULT_WALLET, wallet.Model());
    window->selectWallet(DastrelGUI::DEFAULT_WALLET);
    return window;
}

std::unique_ptr<QWidget> History(SceneFixture& fixture) {
    auto* wallet = fixture.Keep(std::make_unique<historyscene::CSceneHistory>());
    auto window = MainWindow(fixture, *wallet);
    window->gotoHistoryPage();
    return window;
}

std::unique_ptr<QWidget> SendPage(SceneFixture& fixture) {
    // Written before the wallet and the window are made, so whatever reads the setting while they
    // are built finds coin control on.
    QSettings().setValue(QStringLiteral("fCoinControlFeatures"), true);
    auto* wallet = fixture.Keep(std::make_unique<historyscene::CSceneHistory>());
    // The two outputs make 42 coins, which covers the 25 asked for below and leaves 17 before any
    // fee.
    wallet->SelectCoins({12 * COIN, 30 * COIN});
    auto window = MainWindow(fixture, *wallet);
    window->gotoSendCoinsPage();
    // The current view is used without a null check, so the wallet must already be attached and
    // selected, which MainWindow has done.
    auto* page = window->getWalletFrame()->currentView()->findChild<SendCoinsDialog*>();
    page->placeRecipient({FixtureAddress("corner shop"), QStringLiteral("Corner shop"), 25 * COIN});
    return window;
}

} // namespace

SCREENSHOT_SCENE("window-history") {
    return History(fixture);
}

SCREENSHOT_SCENE("window-history-de") {
    // Has to come before the window is built, because the translation serves windows made
    // afterwards.
    fixture.UseTranslation(QStringLiteral("de"));
    return History(fixture);
}

SCREENSHOT_SCENE("window-sendcoins") {
    return SendPage(fixture);
}

SCREENSHOT_SCENE("window-sendcoins-de") {
    fixture.UseTranslation(QStringLiteral("de"));
    return SendPage(fixture);
}
