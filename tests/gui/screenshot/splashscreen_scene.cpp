// The splash screen of each network with a start-up message on it; and in
// German, the message coming from the core as at start-up.
#include "screenshot/scene.h"

#include "gui/guihandlers.h"
#include "gui/splashscreen.h"

#include "core/uisignals.h"
#include "core/util/options.h"
#include "node/initsteps.h"

#include <boost/signals2/connection.hpp>

namespace {

std::unique_ptr<QWidget> Splash(SceneFixture& fixture, bool fTestNet) {
    // Set before the splash screen is constructed, so the constructor already sees the chosen
    // network. It is not reset here, as a run of the program shows one scene.
    if (fTestNet) mapOptionValues["-testnet"] = "";
    auto splash = std::make_unique<SplashScreen>();
    SplashScreen* shown = splash.get();
    // The global pointer is set just for this one message and cleared again, so it cannot outlive
    // the splash screen. The captured pointer is valid because main runs these callbacks while it
    // still owns the window.
    fixture.AfterShown([shown] {
        activeSplashScreen = shown;
        GuiInitMessage("Loading block index...");
        activeSplashScreen = nullptr;
    });
    return splash;
}

std::unique_ptr<QWidget> GermanSplash(SceneFixture& fixture) {
    fixture.UseTranslation(QStringLiteral("de"));
    // A scoped connection disconnects when destroyed; without the fixture holding it, it would be
    // gone at the end of this statement.
    fixture.Keep(std::make_unique<boost::signals2::scoped_connection>(
        uiSignalHub.ShowInitMessage.connect(GuiInitMessage)));
    fixture.Keep(std::make_unique<boost::signals2::scoped_connection>(
        uiSignalHub.LookupTranslation.connect(GuiTranslate)));
    auto splash = std::make_unique<SplashScreen>();
    SplashScreen* shown = splash.get();
    fixture.AfterShown([shown] {
        activeSplashScreen = shown;
        // Sent through the core's own call, so it depends on the handlers connected above.
        InitMessage(Translatable("Loading block index..."));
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

SCREENSHOT_SCENE("splash-screen-de") {
    return GermanSplash(fixture);
}
