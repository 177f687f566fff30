// The wallet frame, stack and view in the main window: the placeholder
// without a wallet, attaching and selecting wallets, page routing and the
// wallet commands (encrypt, unlock, backup).
#include "historymaker.h"
#include "modalwatcher.h"
#include "viewtexts.h"
#include "walletmodelfixture.h"

#include "gui/askpassphrasedialog.h"
#include "gui/dastrelgui.h"
#include "gui/models/clientmodel.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/walletmodel.h"
#include "gui/transactiondescdialog.h"
#include "gui/transactionview.h"
#include "gui/walletframe.h"
#include "gui/walletview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Builds the main window over the fixture's wallet model. The window holds plain pointers to the
// client model and the wallet model, so it has to go first: TearDown drops the window, then the
// client model, and leaves the wallet to the base class.
class WalletFrameTest : public walletmodelfixture::WalletModelTest {
protected:
    void TearDown() override {
        gui.reset();
        clientModel.reset();
        WalletModelTest::TearDown();
    }
    // A main window with a client model and, unless told not to, the
    // fixture's wallet attached and selected as the program does.
    DastrelGUI& Gui(bool fWallet = true) {
        // On a second call the new window is built before the old one is destroyed. A test that
        // must not have two at once resets gui itself.
        gui = std::make_unique<DastrelGUI>();
        clientModel = std::make_unique<ClientModel>(nullptr);
        // The client model has to come before the wallet; without one, attaching a wallet is
        // refused.
        gui->attachClientModel(clientModel.get());
        if (fWallet) {
            // EXPECT and not ASSERT, because ASSERT returns without a value and this function
            // returns a reference.
            EXPECT_TRUE(gui->attachWallet(DastrelGUI::DEFAULT_WALLET, &Model()));
            EXPECT_TRUE(gui->selectWallet(DastrelGUI::DEFAULT_WALLET));
        }
        return *gui;
    }
    // Looked up by type in the frame; its current widget is the placeholder label while no wallet
    // is attached.
    QStackedWidget* Stack() { return gui->getWalletFrame()->findChild<QStackedWidget*>(); }

    // Declared before gui, so that the reverse order of destruction also drops the window first.
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<DastrelGUI> gui;
};

} // namespace

TEST_F(WalletFrameTest, WithoutAWalletThePlaceholderShowsAndWalletCommandsDoNothing) {
    DastrelGUI& window = Gui(false);
    WalletFrame* frame = window.getWalletFrame();
    // The cast gives null if the current page is not a label, which the next line catches before
    // the text is read.
    auto* label = qobject_cast<QLabel*>(Stack()->currentWidget());
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(QStringLiteral("No wallet has been loaded."), label->text());
    EXPECT_EQ(nullptr, frame->currentView());
    EXPECT_FALSE(frame->handlePaymentUri(QStringLiteral("quorvelle:mxyz")));

    // Records the message boxes and file dialogs that the commands below would open; both counts
    // must stay at zero.
    ModalWatcher watcher;
    frame->encryptWallet(true);
    frame->backupWallet();
    frame->unlockWallet();
    frame->lockWallet();
    frame->changePassphrase();
    frame->gotoOverviewPage();
    frame->gotoSendCoinsPage(QStringLiteral("x"));
    EXPECT_TRUE(watcher.vBoxes.empty());
    EXPECT_EQ(0, watcher.nFileDialogs);
    // The page commands must not move the stack off the placeholder either.
    EXPECT_EQ(label, Stack()->currentWidget());
}

TEST_F(WalletFrameTest, AttachingNeedsAClientModelAndANewNameAndSelectingAKnownName) {
    {
        // This window lives in its own scope, so it is gone before Gui() attaches the same wallet
        // model to another one.
        DastrelGUI window;
        // No client model yet.
        EXPECT_FALSE(window.getWalletFrame()->attachWallet(QStringLiteral("a"), &Model()));
    }
    DastrelGUI& window = Gui();
    WalletView* first = window.getWalletFrame()->currentView();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first->overviewPageWidget(), first->currentWidget());
    EXPECT_TRUE(window.overviewAction()->isChecked());
    EXPECT_TRUE(window.sendCoinsAction()->isEnabled());
    // Taken after the first attach, so that a refused second attach can be seen to add no page.
    const int nPages = Stack()->count();

    // The name is already taken; the view that is there must survive the attempt.
    EXPECT_FALSE(window.attachWallet(DastrelGUI::DEFAULT_WALLET, &Model()));
    EXPECT_EQ(nPages, Stack()->count());
    EXPECT_TRUE(window.selectWallet(QStringLiteral("no such wallet")));
    EXPECT_EQ(first, window.getWalletFrame()->currentView());

    // Pages follow the actions' commands and check them.
    window.gotoHistoryPage();
    EXPECT_EQ(first->transactionsPageWidget(), first->currentWidget());
    EXPECT_TRUE(window.historyAction()->isChecked());
    window.gotoReceiveCoinsPage();
    EXPECT_EQ(first->receiveCoinsPageWidget(), first->currentWidget());
    window.gotoAddressBookPage();
    EXPECT_EQ(first->addressBookPageWidget(), first->currentWidget());
    EXPECT_TRUE(window.addressBookAction()->isChecked());
    window.gotoSendCoinsPage();
    EXPECT_EQ(first->sendCoinsPageWidget(), first->currentWidget());
    // Every page lives inside the window, none as a window of its own.
    for (QWidget* page :
         {first->overviewPageWidget(), first->transactionsPageWidget(), first->addressBookPageWidget(),
          first->receiveCoinsPageWidget(), first->sendCoinsPageWidget()})
        EXPECT_FALSE(page->isWindow()) << page->objectName().toStdString();

    // Detaching also disables the wallet actions, so no command can be started for a wallet that
    // is gone.
    window.detachAllWallets();
    EXPECT_EQ(nullptr, window.getWalletFrame()->currentView());
    EXPECT_FALSE(window.sendCoinsAction()->isEnabled());
}

TEST_F(WalletFrameTest, CancelledEncryptionLeavesTheActionUncheckedAndUnlockAsksOnlyWhenLocked) {
    DastrelGUI& window = Gui();
    ModalWatcher watcher;
    int nDialogs = 0;
    // Receives the modal windows that are neither message boxes nor file dialogs. The cast is
    // unchecked, so what arrives here has to be a QDialog.
    watcher.otherModal = [&nDialogs](QWidget* modal) {
        ++nDialogs;
        static_cast<QDialog*>(modal)->reject();
    };
    QAction* encrypt = nullptr;
    // Found by its English text with the mnemonic, so this works only while no translation is
    // installed.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Encrypt Wallet...")) encrypt = action;
    ASSERT_NE(nullptr, encrypt);
    // trigger() returns after the dialog has closed, so the count and the check mark can be read
    // at once. Qt toggles a checkable action before it signals, so the command has to take the
    // check mark back when nothing was encrypted.
    encrypt->trigger(); // checks it, then the dialog is cancelled
    EXPECT_EQ(1, nDialogs);
    EXPECT_FALSE(encrypt->isChecked());
    EXPECT_EQ(WalletModel::Unencrypted, Model().getEncryptionStatus());

    // Unencrypted: the unlock command opens nothing.
    window.getWalletFrame()->unlockWallet();
    EXPECT_EQ(1, nDialogs);
}

TEST_F(WalletFrameTest, BackupCancelledShowsNothingAndAFailedCopyAnErrorBox) {
    DastrelGUI& window = Gui();
    ModalWatcher watcher;
    // No file name has been given to the watcher yet, so the save dialog ends as cancelled. One
    // dialog and no box is the whole result.
    window.getWalletFrame()->backupWallet();
    EXPECT_EQ(1, watcher.nFileDialogs);
    EXPECT_TRUE(watcher.vBoxes.empty());

    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    // The folder does not exist and the copy cannot be created, which forces the failure without
    // touching permissions.
    watcher.strSaveFileName = target.filePath(QStringLiteral("missing-folder/copy.dat"));
    window.getWalletFrame()->backupWallet();
    // Stops here if there is no box, since the next lines read the first one.
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_EQ(QStringLiteral("Quorvelle - Backup Failed"), watcher.vBoxes[0].title);
    EXPECT_EQ(QMessageBox::Critical, watcher.vBoxes[0].icon);

    // A good copy is only a notice.
    watcher.strSaveFileName = target.filePath(QStringLiteral("copy.dat"));
    window.getWalletFrame()->backupWallet();
    // Still the one box of the failed copy: success adds none.
    EXPECT_EQ(1u, watcher.vBoxes.size());
    EXPECT_TRUE(QFile::exists(watcher.strSaveFileName));
}

// A double click on a line of the history opens the details of that line's
// transaction, as the context menu's "Show transaction details" does.
TEST_F(WalletFrameTest, ADoubleClickOnAHistoryLineShowsItsDetails) {
    // The transactions are in the wallet before the window exists, so the table loads them as its
    // first content instead of through notices.
    history::CHistoryMaker maker(*pwallet);
    const uint256 hashFirst = maker.AddReceived(2 * COIN, 0).GetHash();
    const uint256 hashSecond = maker.AddReceived(3 * COIN, 0).GetHash();
    DastrelGUI& window = Gui();
    window.gotoHistoryPage();
    // Cell rectangles and mouse events need a window that is laid out and shown.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* table = window.getWalletFrame()
                      ->currentView()
                      ->findChild<TransactionView*>(QStringLiteral("transactionView"))
                      ->findChild<QTableView*>();
    ASSERT_NE(nullptr, table);
    // The table fills once it gets the wallet's locks.
    ASSERT_TRUE(QTest::qWaitFor([table] { return table->model()->rowCount() == 2; }, 60000));

    ModalWatcher watcher;
    std::vector<QString> vPages;
    watcher.otherModal = [&vPages](QWidget* modal) {
        // Only a details dialog adds a page, so any other dialog leaves vPages short and fails the
        // size check. Whatever opened is closed, as the double click would otherwise not return.
        if (auto* dialog = qobject_cast<TransactionDescDialog*>(modal))
            vPages.push_back(dialog->findChild<QTextEdit*>(QStringLiteral("detailText"))->toPlainText());
        static_cast<QDialog*>(modal)->reject();
    };
    for (int row = 0; row < 2; row++) {
        const QString id = table->model()->index(row, 0).data(TransactionTableModel::RecordIdRole).toString();
        // Asked anew for each row, and in the coordinates of the viewport, which is why the clicks
        // go there and not to the table.
        const QPoint point = table->visualRect(table->model()->index(row, 3)).center();
        // A double click begins as a click.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
        // Exactly one more page for each row: the single click before must not open a dialog of
        // its own.
        ASSERT_EQ(static_cast<size_t>(row + 1), vPages.size());
        // The id starts with the 64 hex digits of the hash, followed by the line number.
        const QString hash = id.left(64);
        // Either hash will do, since the test does not depend on the order of the rows; that the
        // rows differ is checked after the loop.
        EXPECT_TRUE(hash == QString::fromStdString(hashFirst.ToHex()) ||
                    hash == QString::fromStdString(hashSecond.ToHex()));
        EXPECT_TRUE(vPages.back().contains(hash)) << vPages.back().toStdString();
    }
    EXPECT_NE(vPages[0], vPages[1]);
}

// Every page fits the window's first-start size (850 x 550) in English and
// in German, in the font a desktop without settings of its own gives (the
// offscreen platform's is larger): none makes the window grow.
TEST_F(WalletFrameTest, EveryPageFitsTheFirstStartSizeInEnglishAndGerman) {
    // The font belongs to the whole application, so it is put back at the end for the tests that
    // follow.
    const QFont fontBefore = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    for (const char* pszLanguage : {"", "de"}) {
        SCOPED_TRACE(*pszLanguage ? pszLanguage : "en");
        // Installed before Gui(), so the window's texts are made in this language. The empty name
        // stands for the English of the sources and counts as loaded.
        const ScopedTranslation translation(QString::fromLatin1(pszLanguage));
        ASSERT_TRUE(translation.IsLoaded());
        DastrelGUI& window = Gui();
        WalletView* view = window.getWalletFrame()->currentView();
        ASSERT_NE(nullptr, view);
        for (QWidget* page :
             {view->overviewPageWidget(), view->transactionsPageWidget(), view->addressBookPageWidget(),
              view->receiveCoinsPageWidget(), view->sendCoinsPageWidget()}) {
            view->setCurrentWidget(page);
            // The least size the layout accepts. Beyond 850 x 550 Qt would enlarge the window, and
            // longer German texts are the likelier cause.
            const QSize size = window.minimumSizeHint();
            // EXPECT lets the loop go on, so one run names every page that is too large.
            EXPECT_LE(size.width(), 850) << page->objectName().toStdString();
            EXPECT_LE(size.height(), 550) << page->objectName().toStdString();
        }
        // The window goes while its translation is still installed, and before the next round
        // builds another.
        gui.reset();
    }
    QApplication::setFont(fontBefore);
}
