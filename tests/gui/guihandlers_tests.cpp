// The hub handlers of the desktop program, its language split and its
// translators, and the teardown that joins workers still asking the GUI.
#include "guifixture.h"
#include "modalwatcher.h"

#include "gui/dastrelgui.h"
#include "gui/guihandlers.h"
#include "gui/guimain.h"
#include "gui/guitranslations.h"

#include "core/settings.h"
#include "core/uisignals.h"
#include "wallet/walletsettings.h"

#include <boost/thread/thread.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

class GuiHandlersTest : public guifixture::GuiTest {
protected:
    void TearDown() override {
        activeMainWindow = nullptr;
        window.reset();
        guifixture::GuiTest::TearDown();
    }
    void MakeWindow() {
        window = std::make_unique<DastrelGUI>();
        activeMainWindow = window.get();
    }
    std::unique_ptr<DastrelGUI> window;
};

} // namespace

TEST(GuiLanguage, SplitsAtTheLastUnderscore) {
    const struct {
        const char* pszIn;
        const char* pszLanguage;
    } cases[] = {{"de", ""}, {"pt_BR", "pt"}, {"", ""}, {"zh_Hant_TW", "zh_Hant"}, {"_x", ""}};
    for (const auto& c : cases) {
        const GuiLanguage lang = SplitGuiLanguage(QString::fromLatin1(c.pszIn));
        EXPECT_EQ(QString::fromLatin1(c.pszLanguage), lang.language) << c.pszIn;
        EXPECT_EQ(QString::fromLatin1(c.pszIn), lang.languageTerritory) << c.pszIn;
    }
}

TEST(GuiLanguage, TheMostSpecificTranslatorLoadsAndWins) {
    const bool fQtDe = QFile::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/qt_de.qm");
    {
        const GuiTranslators de(*QCoreApplication::instance(), SplitGuiLanguage(QStringLiteral("de")));
        EXPECT_EQ((std::array<bool, 4>{false, fQtDe, false, true}), de.loaded());
        // The program's German texts are in force.
        EXPECT_EQ(QStringLiteral("&Einstellungen"), QCoreApplication::translate("DastrelGUI", "&Settings"));
    }
    EXPECT_EQ(QStringLiteral("&Settings"), QCoreApplication::translate("DastrelGUI", "&Settings"));
    {
        // No ":/translations/de_DE": the language's file carries it (Qt's
        // loader itself falls back from "de_DE" to "de" as well).
        const GuiTranslators deDE(*QCoreApplication::instance(), SplitGuiLanguage(QStringLiteral("de_DE")));
        EXPECT_EQ(fQtDe, deDE.loaded()[0]);
        EXPECT_TRUE(deDE.loaded()[2]);
        EXPECT_EQ(QStringLiteral("&Einstellungen"), QCoreApplication::translate("DastrelGUI", "&Settings"));
    }
    const GuiTranslators none(*QCoreApplication::instance(), SplitGuiLanguage(QStringLiteral("xx_YY")));
    EXPECT_EQ((std::array<bool, 4>{false, false, false, false}), none.loaded());
}

TEST_F(GuiHandlersTest, WithoutAWindowMessagesAreLoggedAndFeesRefused) {
    EXPECT_FALSE(GuiMessageBox("m", "c", MSG_ERROR));
    EXPECT_FALSE(GuiAskFee(1));
    EXPECT_FALSE(GuiAskFee(10 * nBaseTxFee));
}

TEST_F(GuiHandlersTest, FeesAreAskedAboutOnlyAboveTheBaseAndTheChosenFee) {
    MakeWindow();
    ModalWatcher watcher;
    watcher.answer = QMessageBox::Cancel;
    nTransactionFee = 200000;
    const struct {
        int64_t nFee;
        bool fAsked;
    } cases[] = {
        {nBaseTxFee - 1, false},
        {200000, false}, // equal to the chosen fee
        {200001, true},
    };
    for (const auto& c : cases) {
        const size_t nBefore = watcher.vBoxes.size();
        EXPECT_EQ(!c.fAsked, GuiAskFee(c.nFee)) << c.nFee;
        EXPECT_EQ(nBefore + (c.fAsked ? 1 : 0), watcher.vBoxes.size()) << c.nFee;
    }
    // Exactly the base fee above a lower chosen fee is asked about.
    nTransactionFee = 0;
    watcher.answer = QMessageBox::Yes;
    EXPECT_TRUE(GuiAskFee(nBaseTxFee));
    EXPECT_EQ(2u, watcher.vBoxes.size());
}

TEST_F(GuiHandlersTest, AModalMessageOnTheGuiThreadOpensItsBoxAtOnce) {
    MakeWindow();
    ModalWatcher watcher;
    watcher.answer = QMessageBox::Ok;
    EXPECT_TRUE(GuiMessageBox("Disk space is low!", "", MSG_WARNING));
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_EQ(QStringLiteral("Quorvelle - Warning"), watcher.vBoxes[0].title);
    // A notice is queued and answers false.
    EXPECT_FALSE(GuiMessageBox("note", "", 0));
}

TEST_F(GuiHandlersTest, TeardownEndsWhileWorkersWaitInModalCalls) {
    MakeWindow();
    std::atomic<int> nEntering{0};
    std::atomic<int> nRefused{0};
    boost::thread_group threadGroup;
    for (int i = 0; i < 3; ++i)
        threadGroup.create_thread([&] {
            for (;;) {
                ++nEntering;
                if (!GuiMessageBox("worker", "", MSG_ERROR)) ++nRefused;
                boost::this_thread::interruption_point();
            }
        });
    // The GUI thread serves nothing meanwhile: every worker parks in its
    // blocking call, as when the event loop has just ended.
    const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    while (nEntering < 3 && started.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(nEntering.load(), 3);
    activeMainWindow = nullptr;
    window->beginShutdown();
    JoinThreadsServingGui(threadGroup);
    // The parked calls were answered false, without a box.
    EXPECT_GE(nRefused.load(), 3);
}
