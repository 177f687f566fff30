// The splash screen of each network with a start-up message on it.
#include "screenshot/scene.h"

#include "gui/splashscreen.h"

#include "core/util/options.h"

namespace {

std::unique_ptr<QWidget> Splash(SceneFixture& fixture, bool fTestNet) {
    if (fTestNet) mapOptionValues["-testnet"] = "";
    auto splash = std::make_unique<SplashScreen>();
    SplashScreen* shown = splash.get();
    fixture.AfterShown([shown] {
        activeSplashScreen = shown;
        GuiInitMessage("Loading block index...");
        activeSplashScreen = nullptr;
    });
    return splash;
}

} // namespace

SCREENSHOT_SCENE("splash-screen") {
    return Splash(fixture, false);
}

SCREENSHOT_SCENE("splash-screen-testnet") {
    return Splash(fixture, true);
}
