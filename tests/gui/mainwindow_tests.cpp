// The main window offscreen: geometry, menus, tool bar and tray menu, the
// status bar's sync display, peers and encryption, the message and fee
// boxes, and the window events that close, minimize and toggle it.
#include "eventwait.h"
#include "guifixture.h"
#include "modalwatcher.h"

#include "chain/chainfixture.h"
#include "gui/dastrelgui.h"
#include "gui/models/clientmodel.h"
#include "gui/models/optionsmodel.h"

#include "core/settings.h"
#include "core/uisignals.h"
#include "net/peer.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMovie>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The texts of a menu's entries, "-" for a separator.
QStringList EntryTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Searches the window's whole object tree and returns the first match; the text includes the "&"
// of the shortcut. A text that isn't found fails the test and gives null.
QAction* FindAction(const QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text) return action;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

// Where a window of this size has its top left corner when centred on the full primary screen, not
// just its free area. On an 800x600 screen at the origin, a 600x400 window goes to (100, 100).
QPoint CentredOnPrimary(const QSize& size) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QPoint(screen.x() + (screen.width() - size.width()) / 2,
                  screen.y() + (screen.height() - size.height()) / 2);
}

// Holds one window and its models, built on demand so that a test can first set options, settings
// or the chain that the constructors read. Calling window.reset() and then Window() or Attach()
// gives a test a fresh window within the same case.
class MainWindowTest : public guifixture::GuiTest {
protected:
    void TearDown() override {
        // The window goes first because it was given a raw pointer to the client model, which in
        // turn was given one to the options. The base fixture is torn down once none of them is
        // left.
        window.reset();
        clientModel.reset();
        options.reset();
        guifixture::GuiTest::TearDown();
    }

    DastrelGUI& Window() {
        if (!window) window = std::make_unique<DastrelGUI>();
        return *window;
    }
    // A client model (on the chain as it is now) and its options, attached.
    void Attach() {
        // Replaces models of an earlier call. Tests that attach repeatedly reset the window first,
        // so no window is left pointing to a replaced model. The window is built here if there is
        // none yet.
        options = std::make_unique<OptionsModel>();
        clientModel = std::make_unique<ClientModel>(options.get());
        Window().attachClientModel(clientModel.get());
    }
    template <typename T> T* Child(const char* pszName) {
        // Looks the child up by its object name, at any depth. A missing one is a non-fatal
        // failure, and null is returned.
        T* child = Window().findChild<T*>(QString::fromLatin1(pszName));
        EXPECT_NE(nullptr, child) << pszName;
        return child;
    }

    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<DastrelGUI> window;
};

} // namespace

// An invalid QVariant stands for a key that isn't stored. The position (0, 0) counts as unset, so
// the second case keeps its stored size but is centred; the third is off every screen and falls
// back to the default size too.
TEST_F(MainWindowTest, StoredGeometryIsUsedUnlessThePositionIsUnsetOrOffEveryScreen) {
    const QSize defaultSize(850, 550);
    const struct {
        QVariant pos;
        QVariant size;
        bool fCentred;
    } cases[] = {
        {QVariant(), QVariant(), true},
        {QPoint(0, 0), QSize(600, 400), true},
        {QPoint(-30000, -30000), QVariant(), true},
        {QPoint(30, 40), QSize(700, 500), false},
    };
    for (const auto& c : cases) {
        // Each window writes its geometry on destruction, so the last case's values have to be
        // cleared before the next one starts.
        QSettings().clear();
        if (c.pos.isValid()) QSettings().setValue(QStringLiteral("nWindowPos"), c.pos);
        if (c.size.isValid()) QSettings().setValue(QStringLiteral("nWindowSize"), c.size);
        const QSize size = c.size.isValid() ? c.size.toSize() : defaultSize;
        {
            // Lives in a block of its own because the settings are checked after its destructor
            // has stored them.
            DastrelGUI gui;
            EXPECT_EQ(size, gui.size());
            EXPECT_EQ(c.fCentred ? CentredOnPrimary(size) : c.pos.toPoint(), gui.pos());
            // Values that appear in no case, so reading them back proves they were written by this
            // window and aren't the ones put in above.
            gui.move(50, 60);
            gui.resize(640, 480);
        }
        // Written back when the window goes.
        EXPECT_EQ(QPoint(50, 60), QSettings().value(QStringLiteral("nWindowPos")).toPoint());
        EXPECT_EQ(QSize(640, 480), QSettings().value(QStringLiteral("nWindowSize")).toSize());
    }
}

TEST_F(MainWindowTest, MenusToolBarAndTrayMenuHoldTheirActionsInOrder) {
    DastrelGUI& gui = Window();
    EXPECT_EQ(QStringLiteral("Quorvelle - Wallet"), gui.windowTitle());
    const QList<QAction*> menus = gui.menuBar()->actions();
    // Fatal on a mismatch, since the menus are indexed below.
    ASSERT_EQ(3, menus.size());
    EXPECT_EQ((QStringList{"&File", "&Settings", "&Help"}), EntryTexts(menus));
    EXPECT_EQ((QStringList{"&Backup Wallet...", "Sign &message...", "&Verify message...", "-", "E&xit"}),
              EntryTexts(menus[0]->menu()->actions()));
    EXPECT_EQ((QStringList{"&Encrypt Wallet...", "&Change Passphrase...", "&Unlock Wallet...", "&Lock Wallet",
                           "-", "&Options..."}),
              EntryTexts(menus[1]->menu()->actions()));
    EXPECT_EQ((QStringList{"&Debug window", "-", "&About Quorvelle", "About &Qt"}),
              EntryTexts(menus[2]->menu()->actions()));

    auto* toolbar = gui.findChild<QToolBar*>();
    ASSERT_NE(nullptr, toolbar);
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, toolbar->toolButtonStyle());
    EXPECT_EQ((QStringList{"&Overview", "&Send", "&Receive", "&Transactions", "&Addresses"}),
              EntryTexts(toolbar->actions()));
    for (QAction* page : toolbar->actions()) {
        EXPECT_TRUE(page->isCheckable());
        EXPECT_EQ(page->statusTip(), page->toolTip());
    }
    // One page action checked at a time.
    gui.historyAction()->setChecked(true);
    gui.overviewAction()->setChecked(true);
    EXPECT_FALSE(gui.historyAction()->isChecked());

    // Without a wallet the wallet actions are off; the rest stays on.
    for (const char* pszText :
         {"&Overview", "&Send", "&Receive", "&Transactions", "&Addresses", "&Encrypt Wallet...",
          "&Backup Wallet...", "&Change Passphrase...", "Sign &message...", "&Verify message..."})
        EXPECT_FALSE(FindAction(gui, QString::fromLatin1(pszText))->isEnabled()) << pszText;
    for (const char* pszText : {"E&xit", "&Options...", "&About Quorvelle", "About &Qt", "&Debug window"})
        EXPECT_TRUE(FindAction(gui, QString::fromLatin1(pszText))->isEnabled()) << pszText;

    // The tray menu exists only once the node runs (a client model).
    ASSERT_NE(nullptr, gui.getTrayIcon());
    EXPECT_EQ(nullptr, gui.getTrayIcon()->contextMenu());
    // Set before Attach, which is when the title and the tray tip are expected to take up the
    // network; the title checked at the top, before this, has no suffix.
    fTestNet = true;
    Attach();
    ASSERT_NE(nullptr, gui.getTrayIcon()->contextMenu());
    EXPECT_EQ((QStringList{"&Show / Hide", "-", "&Send", "&Receive", "-", "Sign &message...",
                           "&Verify message...", "-", "&Options...", "&Debug window", "-", "E&xit"}),
              EntryTexts(gui.getTrayIcon()->contextMenu()->actions()));
    EXPECT_EQ(QStringLiteral("Quorvelle - Wallet [testnet]"), gui.windowTitle());
    EXPECT_EQ(QStringLiteral("Quorvelle client [testnet]"), gui.getTrayIcon()->toolTip());
}

// The display depends on two things: the counts passed to setNumBlocks and the age of the chain's
// tip. A tip 89 minutes old is up to date and one of 91 is not. The third case has a fresh tip but
// 1 block of 50, which is enough to be behind.
TEST_F(MainWindowTest, SyncDisplayByBlockCountAndTheTipsAge) {
    const int64_t nNow = QDateTime::currentSecsSinceEpoch();
    const struct {
        int64_t nTipAge;
        int nCount;
        int nTotal;
        bool fUpToDate;
        // The age is cut down to whole units: 91 minutes show as 1 hour, 10 seconds as 0 hours and
        // 15 days as 2 weeks.
        const char* pszBehind;
    } cases[] = {
        {89 * 60, 1, 1, true, ""},
        {91 * 60, 1, 1, false, "1 hour(s) behind"},
        {10, 1, 50, false, "0 hour(s) behind"},
        {3 * 86400, 1, 1, false, "3 day(s) behind"},
        {15 * 86400, 1, 1, false, "2 week(s) behind"},
    };
    for (const auto& c : cases) {
        testchain::CTestChain chain(true);
        // The first block is a minute older than the second, so the tip's age is exactly the
        // case's nTipAge, measured from nNow.
        chain.Add(static_cast<uint32_t>(nNow - c.nTipAge - 60), 0x1e0fffff);
        chain.Add(static_cast<uint32_t>(nNow - c.nTipAge), 0x1e0fffff);
        // The old window goes before its models are replaced, and the new client model is made on
        // this pass's chain.
        window.reset();
        Attach();
        DastrelGUI& gui = Window();
        auto* bar = Child<QProgressBar>("progressBar");
        auto* label = Child<QLabel>("progressLabel");
        auto* blocks = Child<QLabel>("blocksIcon");
        gui.setNumBlocks(c.nCount, c.nTotal);
        // The window isn't shown in this test, so isVisible would be false for every child;
        // isHidden tells whether the widget itself was hidden.
        EXPECT_EQ(c.fUpToDate, bar->isHidden()) << c.nTipAge;
        EXPECT_EQ(c.fUpToDate, label->isHidden());
        EXPECT_TRUE(blocks->toolTip().startsWith(c.fUpToDate ? QStringLiteral("<nobr>Up to date.<br>")
                                                             : QStringLiteral("<nobr>Catching up...<br>")))
            << blocks->toolTip().toStdString();
        EXPECT_EQ(bar->toolTip(), blocks->toolTip());
        if (c.fUpToDate) {
            EXPECT_EQ(nullptr, blocks->movie());
            continue;
        }
        EXPECT_EQ(QString::fromLatin1(c.pszBehind), bar->format());
        // The bar's range is fixed and doesn't follow the number of blocks.
        EXPECT_EQ(1000000000, bar->maximum());
        EXPECT_TRUE(blocks->toolTip().contains(c.nCount < c.nTotal
                                                   ? QStringLiteral("Processed 1 of 50 (estimated) blocks")
                                                   : QStringLiteral("Processed 1 blocks")));
        // The text for a node without peers, as here.
        EXPECT_EQ(QStringLiteral("No block source available..."), label->text());
    }
}

// The movie doesn't play by itself: setNumBlocks moves it on a frame when the count differs from
// the last one. Repeating 5 leaves the frame as it was, 6 changes it, and the movie still reports
// that it isn't running.
TEST_F(MainWindowTest, TheSpinnerTurnsOncePerNewBlockCount) {
    Attach();
    auto* blocks = Child<QLabel>("blocksIcon");
    Window().setNumBlocks(5, 100);
    ASSERT_NE(nullptr, blocks->movie());
    ASSERT_TRUE(blocks->movie()->isValid());
    const int nFirst = blocks->movie()->currentFrameNumber();
    EXPECT_FALSE(blocks->movie()->currentPixmap().isNull());
    Window().setNumBlocks(5, 100);
    EXPECT_EQ(nFirst, blocks->movie()->currentFrameNumber());
    Window().setNumBlocks(6, 100);
    EXPECT_NE(nFirst, blocks->movie()->currentFrameNumber());
    EXPECT_EQ(QMovie::NotRunning, blocks->movie()->state());
}

TEST_F(MainWindowTest, StatusTipsDoNotReplaceTheSyncDisplay) {
    Attach();
    DastrelGUI& gui = Window();
    // One event on the stack serves both sends, because sendEvent delivers at once and doesn't
    // take ownership.
    QStatusTipEvent tip(QStringLiteral("Quit application"));
    gui.setNumBlocks(1, 100); // catching up: the bar shows
    ASSERT_FALSE(Child<QProgressBar>("progressBar")->isHidden());
    gui.show();
    QCoreApplication::sendEvent(&gui, &tip);
    EXPECT_EQ(QString(), gui.statusBar()->currentMessage());
    // With the bar and its label hidden by hand, the same tip has to get through, which shows that
    // it was held back by the sync display and not lost for another reason.
    Child<QProgressBar>("progressBar")->hide();
    Child<QLabel>("progressLabel")->hide();
    QCoreApplication::sendEvent(&gui, &tip);
    EXPECT_EQ(QStringLiteral("Quit application"), gui.statusBar()->currentMessage());
}

TEST_F(MainWindowTest, PeerCountAndEncryptionStateShowInTheStatusArea) {
    DastrelGUI& gui = Window();
    auto* connections = Child<QLabel>("connectionsIcon");
    gui.setNumConnections(3);
    EXPECT_EQ(QStringLiteral("3 active connection(s) to Quorvelle network"), connections->toolTip());
    EXPECT_FALSE(connections->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(QSize(16, 16), connections->pixmap(Qt::ReturnByValue).size());

    QAction* encrypt = FindAction(gui, QStringLiteral("&Encrypt Wallet..."));
    QAction* change = FindAction(gui, QStringLiteral("&Change Passphrase..."));
    QAction* unlock = FindAction(gui, QStringLiteral("&Unlock Wallet..."));
    QAction* lock = FindAction(gui, QStringLiteral("&Lock Wallet"));
    auto* icon = Child<QLabel>("encryptionIcon");
    // The rows run in order on one window and build on each other. Status 7 must leave everything
    // as status 2 set it, and status 0 hides the icon without touching its tip, so the "unlocked"
    // text is still expected there.
    const struct {
        int nStatus;
        // In order: icon shown, encrypt entry checked, change entry enabled, unlock entry visible,
        // lock entry visible, encrypt entry enabled. Encrypting is on offer in status 0 alone.
        bool fIcon, fChecked, fChange, fUnlock, fLock, fEncrypt;
        const char* pszTip;
    } cases[] = {
        {1, true, true, true, true, false, false, "Wallet is <b>encrypted</b> and currently <b>locked</b>"},
        {2, true, true, true, false, true, false, "Wallet is <b>encrypted</b> and currently <b>unlocked</b>"},
        // Not a state: nothing changes.
        {7, true, true, true, false, true, false, "Wallet is <b>encrypted</b> and currently <b>unlocked</b>"},
        {0, false, false, false, false, false, true,
         "Wallet is <b>encrypted</b> and currently <b>unlocked</b>"},
    };
    for (const auto& c : cases) {
        gui.setEncryptionStatus(c.nStatus);
        EXPECT_EQ(c.fIcon, !icon->isHidden()) << c.nStatus;
        EXPECT_EQ(c.fChecked, encrypt->isChecked()) << c.nStatus;
        EXPECT_EQ(c.fChange, change->isEnabled()) << c.nStatus;
        EXPECT_EQ(c.fUnlock, unlock->isVisible()) << c.nStatus;
        EXPECT_EQ(c.fLock, lock->isVisible()) << c.nStatus;
        EXPECT_EQ(c.fEncrypt, encrypt->isEnabled()) << c.nStatus;
        EXPECT_EQ(QString::fromLatin1(c.pszTip), icon->toolTip()) << c.nStatus;
    }
}

TEST_F(MainWindowTest, StakingTipSaysWhyNothingStakes) {
    // Built before the node: no wallet, no peer.
    auto* staking = Child<QLabel>("stakingIcon");
    EXPECT_EQ(QStringLiteral("Not staking because wallet is offline"), staking->toolTip());
    mapOptionValues["-staking"] = "0";
    // The option is expected to take effect when a window is built, so a new one is needed. With
    // staking off the tip is empty and gives no reason.
    window.reset();
    EXPECT_EQ(QString(), Child<QLabel>("stakingIcon")->toolTip());
}

// The watcher answers each modal box with its preset button and records it in vBoxes, so the size
// of that list tells whether a call opened a box. Before each call the answer holds the opposite
// of what is expected, or, for the notice, the value that must survive.
TEST_F(MainWindowTest, ModalMessagesAskAndNoticesDoNot) {
    DastrelGUI& gui = Window();
    ModalWatcher watcher;
    watcher.answer = QMessageBox::Ok;
    bool fAnswer = false;
    // No button bits: an OK button.
    gui.message(QString(), QStringLiteral("disk full"), MSG_MODAL | MSG_ICON_ERROR, &fAnswer);
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_TRUE(fAnswer);
    // An empty title leaves the program's name alone; otherwise the title is added after a dash,
    // as in the next box.
    EXPECT_EQ(QStringLiteral("Quorvelle"), watcher.vBoxes[0].title);
    EXPECT_EQ(QMessageBox::Critical, watcher.vBoxes[0].icon);

    watcher.answer = QMessageBox::Abort;
    gui.message(QStringLiteral("Rebuild"), QStringLiteral("rebuild?"), MSG_QUESTION, &fAnswer);
    ASSERT_EQ(2u, watcher.vBoxes.size());
    EXPECT_FALSE(fAnswer);
    EXPECT_EQ(QStringLiteral("Quorvelle - Rebuild"), watcher.vBoxes[1].title);

    // A notice leaves the answer alone and opens no box.
    fAnswer = true;
    gui.message(QStringLiteral("Incoming"), QStringLiteral("x"), 0, &fAnswer);
    EXPECT_TRUE(fAnswer);
    EXPECT_EQ(2u, watcher.vBoxes.size());

    // At teardown a late modal message and a fee question are refused unseen.
    gui.beginShutdown();
    fAnswer = true;
    gui.message(QString(), QStringLiteral("late"), MSG_WARNING, &fAnswer);
    EXPECT_FALSE(fAnswer);
    bool fPay = true;
    gui.askFee(200000, &fPay);
    EXPECT_FALSE(fPay);
    EXPECT_EQ(2u, watcher.vBoxes.size());
}

TEST_F(MainWindowTest, FeeQuestionNamesTheFeeAndYesPays) {
    DastrelGUI& gui = Window();
    ModalWatcher watcher;
    for (const auto answer : {QMessageBox::Yes, QMessageBox::Cancel}) {
        watcher.answer = answer;
        // Starts as the opposite of the expected answer: false for Yes and true for Cancel. An
        // askFee that left it alone would fail both times.
        bool fPay = answer != QMessageBox::Yes;
        gui.askFee(150000, &fPay);
        EXPECT_EQ(answer == QMessageBox::Yes, fPay);
    }
    ASSERT_EQ(2u, watcher.vBoxes.size());
    EXPECT_EQ(QStringLiteral("Confirm transaction fee"), watcher.vBoxes[0].title);
    // 150000 base units at 100000000 to the coin are 0.0015. The unit follows the number directly,
    // so padding zeros would fail the match.
    EXPECT_TRUE(watcher.vBoxes[0].text.contains(QStringLiteral("a fee of 0.0015 QVL,")))
        << watcher.vBoxes[0].text.toStdString();
}

// Whether closing quit is read from the exit code of a real event loop: 0 if the window ended it,
// 7 if the fallback timer had to. Either way the window must be hidden afterwards.
TEST_F(MainWindowTest, ClosingQuitsUnlessATrayOptionKeepsTheProgramRunning) {
    const struct {
        int nOption; // -1: none
        bool fQuits;
    } cases[] = {
        {-1, true}, {OptionsModel::OptMinimizeOnClose, false}, {OptionsModel::OptMinimizeToTray, false}};
    // As the program has it: only the window's own rule quits.
    QApplication::setQuitOnLastWindowClosed(false);
    for (const auto& c : cases) {
        QSettings().clear();
        window.reset();
        Attach();
        // Set through the model after Attach, so the window already exists and has to follow a
        // change made while it runs.
        if (c.nOption >= 0) options->setData(options->index(c.nOption), true, Qt::EditRole);
        DastrelGUI& gui = Window();
        gui.show();
        // Queued so that the close happens inside exec; a quit asked for before the loop starts
        // would have no effect on it.
        QTimer::singleShot(0, &gui, [&gui] { gui.close(); });
        // The application's quit ends its loop with 0; otherwise the timer's
        // 7 does. Only the application's own loop clears a quit again, so
        // later event loops of this process still run.
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        // Bounds the cases in which the window keeps the program running: each waits half a second
        // and then leaves the loop.
        fallback.start(500);
        EXPECT_EQ(c.fQuits ? 0 : 7, QApplication::exec()) << c.nOption;
        EXPECT_TRUE(gui.isHidden());
    }
    QApplication::setQuitOnLastWindowClosed(true);
}

// A minimized window isn't hidden as far as Qt is concerned, so isHidden tells the two outcomes
// apart: gone to the tray, or minimized as usual.
TEST_F(MainWindowTest, MinimizingHidesOnlyWithMinimizeToTray) {
    for (const bool fToTray : {true, false}) {
        QSettings().clear();
        window.reset();
        Attach();
        options->setData(options->index(OptionsModel::OptMinimizeToTray), fToTray, Qt::EditRole);
        DastrelGUI& gui = Window();
        gui.show();
        gui.setWindowState(Qt::WindowMinimized);
        if (fToTray) {
            // Waits, because the hiding may come through the event loop and need not be done when
            // setWindowState returns.
            EXPECT_TRUE(guitest::ProcessEventsUntil([&gui] { return gui.isHidden(); }));
        } else {
            // Gives a wrongly queued hide the chance to run before the window is checked.
            QCoreApplication::processEvents();
            EXPECT_FALSE(gui.isHidden());
            EXPECT_TRUE(gui.isMinimized());
        }
    }
}

// Calls the handler directly with each reason, so no working system tray is needed. The window
// starts hidden and must stay so through a double click, a context click and a middle click;
// Trigger, the plain click, then shows it.
TEST_F(MainWindowTest, OnlyAPlainClickOnTheTrayIconTogglesTheWindow) {
    Attach();
    DastrelGUI& gui = Window();
    gui.hide();
    for (const auto reason :
         {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick})
        gui.trayIconActivated(reason);
    EXPECT_TRUE(gui.isHidden());
    gui.trayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(gui.isHidden());
}
