/*
 * Checks the dialog that shows one wallet transaction's details, built on a proxy index as a view
 * would hand it over. Each test puts a received payment into the fixture's wallet, asks IndexOf
 * for its line and opens the dialog on that index. The wallet model and the proxy come into being
 * on the first IndexOf call, so the tests add their transaction before it. The cases are a normal
 * page, a transaction erased after its line was found, and a page delayed by a held chain lock.
 */
#include "guifixture.h"
#include "lockholder.h"
#include "qtprint.h"

#include "gui/models/transactionfilterproxy.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/walletmodel.h"
#include "gui/transactiondescdialog.h"

#include "core/sync.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TransactionDescDialogTest : public guifixture::GuiChainWalletTest {
protected:
    // The proxy reads the wallet model's table and the wallet model uses the fixture's wallet, so
    // they go in reverse order of creation and before the base teardown.
    void TearDown() override {
        proxy.reset();
        walletModel.reset();
        guifixture::GuiChainWalletTest::TearDown();
    }

    // The history's proxy over the wallet model's table, as the view has it.
    QModelIndex IndexOf(const uint256& hash) {
        // Built on first use, from a wallet that already holds the test's transaction. Later calls
        // in the same test reuse the pair.
        if (!walletModel) {
            walletModel = std::make_unique<WalletModel>(pwallet.get(), nullptr);
            proxy = std::make_unique<TransactionFilterProxy>();
            proxy->setSourceModel(walletModel->getTransactionTableModel());
        }
        // A record id is the transaction hash with a suffix; -000 picks the transaction's first
        // line.
        const QString strId = QString::fromStdString(hash.ToHex() + "-000");
        for (int row = 0; row < proxy->rowCount(); row++)
            if (proxy->index(row, 0).data(TransactionTableModel::RecordIdRole).toString() == strId)
                return proxy->index(row, 0);
        // Marks the test as failed without stopping it; the caller goes on with an invalid index.
        ADD_FAILURE() << "no line of " << hash.ToHex();
        return QModelIndex();
    }

    // Found by object name, so the tests depend on the dialog keeping the name detailText.
    static QTextEdit* Pane(QDialog& dialog) { return dialog.findChild<QTextEdit*>("detailText"); }

    std::unique_ptr<WalletModel> walletModel;
    std::unique_ptr<TransactionFilterProxy> proxy;
};

} // namespace

// The page of the line's transaction, read-only, named by its id; Close
// rejects.
TEST_F(TransactionDescDialogTest, ShowsThePageOfTheLine) {
    MineMany(5, others.vScripts[0]);
    const uint256 hash = history->AddReceived(3 * COIN, 2).GetHash();
    TransactionDescDialog dialog(IndexOf(hash));
    EXPECT_EQ("Transaction details", dialog.windowTitle());
    EXPECT_EQ(QSize(620, 250), dialog.size());
    QTextEdit* pane = Pane(dialog);
    EXPECT_TRUE(pane->isReadOnly());
    EXPECT_EQ("This pane shows a detailed description of the transaction", pane->toolTip());
    const QString text = pane->toPlainText();
    EXPECT_TRUE(text.startsWith("Status:")) << text.toStdString();
    EXPECT_TRUE(text.contains("Transaction ID: " + QString::fromStdString(hash.ToHex())))
        << text.toStdString();

    // Shown first, because a dialog that was never visible would pass the isVisible check below
    // without the click.
    dialog.show();
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QDialog::Rejected, dialog.result());
}

// A line whose transaction has left the wallet opens an empty pane.
TEST_F(TransactionDescDialogTest, TransactionGoneFromTheWallet) {
    MineMany(5, others.vScripts[0]);
    const uint256 hash = history->AddReceived(3 * COIN, 2).GetHash();
    // The index is taken while the transaction is still held. The erase below sends no notice to
    // the table, so the line stays and only its details are gone.
    const QModelIndex index = IndexOf(hash);
    {
        LOCK(pwallet->cs_wallet);
        pwallet->mapWallet.erase(hash);
    }
    TransactionDescDialog dialog(index);
    EXPECT_TRUE(Pane(dialog)->toPlainText().isEmpty());
}

// Opened while a core thread holds the chain's lock, the pane stays empty
// until the lock is free, then shows the page.
TEST_F(TransactionDescDialogTest, BusyLocksDelayThePage) {
    MineMany(5, others.vScripts[0]);
    const uint256 hash = history->AddReceived(3 * COIN, 2).GetHash();
    const QModelIndex index = IndexOf(hash);
    // Declared outside the block so that the dialog outlives the lock holder and can be watched
    // until its page arrives.
    std::unique_ptr<TransactionDescDialog> dialog;
    {
        CLockHolder holder(cs_main);
        dialog = std::make_unique<TransactionDescDialog>(index);
        // A retry found the lock still held.
        QSignalSpy retried(dialog->findChild<QTimer*>(), &QTimer::timeout);
        // Waiting for a timeout makes sure the empty pane below is the result of a retry and not
        // just of the first attempt.
        ASSERT_TRUE(retried.wait(60000));
        EXPECT_TRUE(Pane(*dialog)->toPlainText().isEmpty());
    }
    // qWaitFor runs the event loop, so the dialog's timer can fire again; it returns as soon as
    // there is text, and the minute is only the upper bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Pane(*dialog)->toPlainText().isEmpty(); }, 60000));
    EXPECT_TRUE(Pane(*dialog)->toPlainText().contains(QString::fromStdString(hash.ToHex())));
}
