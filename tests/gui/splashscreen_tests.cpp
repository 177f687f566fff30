#include "guifixture.h"
#include "viewtexts.h"

#include "gui/guihandlers.h"
#include "gui/splashscreen.h"

#include "core/uisignals.h"
#include "core/util/options.h"
#include "node/initsteps.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

using SplashScreenTest = guifixture::GuiTest;

namespace {

// The bounding box of the pixels that differ between two images of one size.
QRect ChangedArea(const QImage& before, const QImage& after) {
    QRect area;
    for (int y = 0; y < before.height(); y++)
        for (int x = 0; x < before.width(); x++)
            if (before.pixel(x, y) != after.pixel(x, y)) area |= QRect(x, y, 1, 1);
    return area;
}

// Whether the area holds a pixel whiter than any of the dark backgrounds.
bool HasWhite(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 230 && colour.green() > 230 && colour.blue() > 230) return true;
        }
    return false;
}

QImage Picture(const SplashScreen& splash) {
    return splash.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST_F(SplashScreenTest, PaintsTheTextsOnTheNetworksPicture) {
    for (const bool fTestNet : {false, true}) {
        if (fTestNet) mapOptionValues["-testnet"] = "";
        const QImage background =
            QImage(fTestNet ? QStringLiteral(":/images/splash_testnet") : QStringLiteral(":/images/splash"))
                .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(background.isNull());
        const SplashScreen splash;
        const QImage picture = Picture(splash);
        ASSERT_EQ(picture.size(), background.size());

        // The version and notice lines start at x = 230 and lie between the
        // first notice's top and the version's descent; nothing else changed.
        const QRect changed = ChangedArea(background, picture);
        EXPECT_GE(changed.left(), 230) << fTestNet;
        EXPECT_LE(changed.left(), 232) << fTestNet;
        EXPECT_GE(changed.top(), 376 - 14) << fTestNet;
        EXPECT_LE(changed.bottom(), 415 + 5) << fTestNet;
        EXPECT_TRUE(HasWhite(picture, QRect(230, 404, picture.width() - 230, 12))) << fTestNet;
        EXPECT_TRUE(HasWhite(picture, QRect(230, 365, picture.width() - 230, 12))) << fTestNet;
    }
}

TEST_F(SplashScreenTest, InitMessagesReachTheShownSplash) {
    boost::signals2::scoped_connection connection = uiSignalHub.ShowInitMessage.connect(GuiInitMessage);
    auto splash = std::make_unique<SplashScreen>();
    // Only once the entry point has made it the active splash.
    uiSignalHub.ShowInitMessage("Not shown");
    EXPECT_EQ(splash->message(), QString());

    activeSplashScreen = splash.get();
    const QImage before = splash->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    uiSignalHub.ShowInitMessage("Loading block index...");
    EXPECT_EQ(splash->message(), QStringLiteral("Loading block index..."));

    // White text, centred, along the bottom edge.
    const QImage after = splash->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect changed = ChangedArea(before, after);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(HasWhite(after, changed));
    EXPECT_GT(changed.top(), after.height() - 30);
    EXPECT_NEAR(changed.center().x(), after.width() / 2, 3);

    // Gone with the splash.
    splash.reset();
    EXPECT_EQ(activeSplashScreen, nullptr);
    uiSignalHub.ShowInitMessage("After the splash");
}

// Start-up's progress comes from the core, which has the GUI translate it.
TEST_F(SplashScreenTest, InitMessagesShowInTheChosenLanguage) {
    const boost::signals2::scoped_connection shown = uiSignalHub.ShowInitMessage.connect(GuiInitMessage);
    const boost::signals2::scoped_connection translated = uiSignalHub.LookupTranslation.connect(GuiTranslate);
    SplashScreen splash;
    activeSplashScreen = &splash;
    {
        const ScopedTranslation german(QStringLiteral("de"));
        ASSERT_TRUE(german.IsLoaded());
        InitMessage(Translatable("Verifying blocks..."));
        EXPECT_EQ(splash.message(), QString::fromUtf8(u8"Prüfe Blöcke..."));
        InitMessage(Translatable("Done loading"));
        EXPECT_EQ(splash.message(), QStringLiteral("Laden abgeschlossen"));
    }
    InitMessage(Translatable("Done loading"));
    EXPECT_EQ(splash.message(), QStringLiteral("Done loading"));
    activeSplashScreen = nullptr;
}

// Outside any namespace, as Qt's resource macros need.
static void UnregisterResources() {
    Q_CLEANUP_RESOURCE(quorvelle);
}
static void RegisterResources() {
    Q_INIT_RESOURCE(quorvelle);
}

TEST_F(SplashScreenTest, WithoutItsPictureStaysEmpty) {
    UnregisterResources();
    const SplashScreen splash;
    EXPECT_TRUE(splash.pixmap().isNull());
    RegisterResources();
}
