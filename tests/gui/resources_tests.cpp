#include "gui/models/helpmessagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QMovie>
#include <QPixmap>
#include <QTranslator>

#include <gtest/gtest.h>

#include <set>

namespace {

// Every icon the windows name, by the name under ":/icons/".
const char* const ICON_NAMES[] = {
    "add",
    "address-book",
    "connect_0",
    "connect_1",
    "connect_2",
    "connect_3",
    "connect_4",
    "dastrel",
    "dastrel_testnet",
    "debugwindow",
    "edit",
    "editcopy",
    "editpaste",
    "export",
    "filesave",
    "history",
    "key",
    "lock_closed",
    "lock_open",
    "options",
    "overview",
    "qrcode",
    "quit",
    "receiving_addresses",
    "remove",
    "send",
    "staking_off",
    "staking_on",
    "synced",
    "toolbar",
    "toolbar_testnet",
    "transaction_0",
    "transaction_1",
    "transaction_2",
    "transaction_3",
    "transaction_4",
    "transaction_5",
    "transaction_confirmed",
    "tx_inout",
    "tx_input",
    "tx_mined",
    "tx_output",
};

QString IconPath(const char* pszName) {
    return QStringLiteral(":/icons/") + QLatin1String(pszName);
}

// Status icons are drawn at 16 pixels, tool-bar icons at 24: a picture smaller
// than that would show small, as Qt never enlarges an icon.
TEST(GuiResourcesTest, EveryIconLoadsAtTheSizesItIsShownAt) {
    for (const char* pszName : ICON_NAMES) {
        SCOPED_TRACE(pszName);
        const QIcon icon(IconPath(pszName));
        ASSERT_FALSE(icon.isNull());
        for (const int nSize : {16, 24}) {
            const QPixmap pixmap = icon.pixmap(nSize, nSize);
            EXPECT_FALSE(pixmap.isNull());
            EXPECT_EQ(pixmap.size(), QSize(nSize, nSize));
        }
    }
    // The short form the main window uses for its own icon, and Qt's logo for
    // the about-Qt action.
    EXPECT_FALSE(QIcon(QStringLiteral(":icons/dastrel")).pixmap(16, 16).isNull());
    EXPECT_FALSE(QIcon(QStringLiteral(":icons/dastrel_testnet")).pixmap(16, 16).isNull());
    EXPECT_FALSE(
        QIcon(QStringLiteral(":/qt-project.org/qmessagebox/images/qtlogo-64.png")).pixmap(16, 16).isNull());
}

// Two names on one file would show, say, the same confirmation step twice.
TEST(GuiResourcesTest, EveryIconNameHasAPictureOfItsOwn) {
    std::set<QByteArray> pictures;
    for (const char* pszName : ICON_NAMES) {
        const QImage image = QImage(IconPath(pszName)).convertToFormat(QImage::Format_ARGB32);
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
        EXPECT_TRUE(pictures.insert(bytes).second) << pszName << " repeats another icon";
    }
}

// The splash writes its version line with the base line at y = 415 from x = 230.
TEST(GuiResourcesTest, TheImagesLoadAndTheSplashesHoldTheirTextLines) {
    for (const char* pszName : {"splash", "splash_testnet", "about", "wallet_bgcoin"}) {
        SCOPED_TRACE(pszName);
        EXPECT_FALSE(QPixmap(QStringLiteral(":/images/") + QLatin1String(pszName)).isNull());
    }
    for (const char* pszName : {"splash", "splash_testnet"}) {
        const QPixmap splash(QStringLiteral(":/images/") + QLatin1String(pszName));
        EXPECT_GT(splash.height(), 425) << pszName;
        EXPECT_GE(splash.width(), 480) << pszName;
    }
    EXPECT_NE(QImage(QStringLiteral(":/images/splash")), QImage(QStringLiteral(":/images/splash_testnet")));
}

// The main window never starts the movie: it steps one frame per new block, so
// the steps must go on (and the picture turn) past the last frame.
TEST(GuiResourcesTest, TheSpinnerStepsFrameByFrameAndWrapsAround) {
    QMovie spinner(QStringLiteral(":/movies/update_spinner"), "mng");
    ASSERT_TRUE(spinner.isValid());
    ASSERT_TRUE(spinner.jumpToNextFrame());
    QImage previous = spinner.currentImage();
    EXPECT_EQ(previous.size(), QSize(16, 16));
    std::set<int> framesSeen{spinner.currentFrameNumber()};
    bool fWrapped = false;
    for (int nStep = 0; nStep < 40; ++nStep) {
        SCOPED_TRACE(nStep);
        const int nPrevious = spinner.currentFrameNumber();
        ASSERT_TRUE(spinner.jumpToNextFrame());
        const QImage current = spinner.currentImage();
        EXPECT_FALSE(current.isNull());
        EXPECT_NE(current, previous);
        framesSeen.insert(spinner.currentFrameNumber());
        fWrapped |= spinner.currentFrameNumber() < nPrevious;
        previous = current;
    }
    EXPECT_GT(framesSeen.size(), 4u);
    EXPECT_TRUE(fWrapped);
}

// The options dialog offers each entry of ":translations" by its locale name,
// and the program loads the entry of that name from ":/translations/".
TEST(GuiResourcesTest, EveryTranslationIsNamedByALocaleAndLoads) {
    const QStringList entries = QDir(QStringLiteral(":translations")).entryList();
    EXPECT_TRUE(entries.contains(QStringLiteral("de")));
    for (const QString& entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        EXPECT_NE(QLocale(entry).language(), QLocale::C);
        QTranslator translator;
        EXPECT_TRUE(translator.load(entry, QStringLiteral(":/translations/")));
        EXPECT_FALSE(translator.isEmpty());
    }
}

// Loaded as the program loads "-lang=de", the German file answers under the
// contexts the classes really use.
TEST(GuiResourcesTest, TheGermanTranslationReachesTheWindowsTexts) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral("de"), QStringLiteral(":/translations/")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const GUIUtil::HelpMessageBox box;
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(box.text().contains(QStringLiteral("Aufruf:")));
    EXPECT_TRUE(box.detailedText().contains(QStringLiteral("Minimiert starten")));
}

} // namespace
