/*
 * Drives the send page the way a user does: the tests fill child widgets found by name, click the
 * send button and answer the modal boxes that follow, then check the rows, the memory pool and the
 * wallet. The fixture builds options, wallet model and page in that order, each borrowing the one
 * before, and takes them down in reverse. Coin control state is static and shared by the whole
 * process, so it is reset on both sides of a test. A ModalWatcher has to exist before Send(),
 * because the click returns only once the boxes are answered.
 */
#include "fixtureaddress.h"
#include "modalwatcher.h"
#include "payingwalletfixture.h"

#include "gui/askpassphrasedialog.h"
#include "gui/coincontroldialog.h"
#include "gui/dastrelamountfield.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/walletmodel.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/sendcoinsdialog.h"
#include "gui/sendcoinsentry.h"

#include "chain/pool/mempool.h"
#include "core/script/standard.h"
#include "core/sync.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// The send page on a wallet holding 5 and 3 coins, confirmed, with its
// options and wallet models.
class SendCoinsDialogTest : public PayingWalletTest {
protected:
    void SetUp() override {
        PayingWalletTest::SetUp();
        // The selection and the amounts are static members of the dialog class, so values from an
        // earlier test would otherwise change which inputs this one spends.
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        hashFunding = Receive({5 * COIN, 3 * COIN}, 2);
        options = std::make_unique<OptionsModel>();
        model = std::make_unique<WalletModel>(pwallet.get(), options.get());
        dialog = std::make_unique<SendCoinsDialog>();
        dialog->setModel(model.get());
    }
    void TearDown() override {
        // The page goes before the model it uses, and the model before the options and the wallet
        // it points to.
        dialog.reset();
        model.reset();
        options.reset();
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        PayingWalletTest::TearDown();
    }

    // The rows in the order shown; rows taken out wait for their deletion.
    std::vector<SendCoinsEntry*> Rows() const {
        std::vector<SendCoinsEntry*> shown;
        auto* layout =
            dialog->findChild<QWidget*>("scrollAreaWidgetContents")->findChild<QLayout*>("entries");
        // A layout item without a widget, or with another kind of widget, casts to null and is
        // skipped.
        for (int i = 0; i < layout->count(); ++i)
            if (auto* entry = qobject_cast<SendCoinsEntry*>(layout->itemAt(i)->widget()))
                shown.push_back(entry);
        return shown;
    }
    static QString Address(SendCoinsEntry* entry) {
        return entry->findChild<QValidatedLineEdit*>("payTo")->text();
    }
    // The amount is typed as text, so it is read in the unit the field shows at that moment:
    // "2500" means 2.5 coins once the page is set to mQVL.
    static void Fill(SendCoinsEntry* entry, const QString& address, const QString& label,
                     const QString& amount) {
        entry->findChild<QValidatedLineEdit*>("payTo")->setText(address);
        entry->findChild<QValidatedLineEdit*>("addAsLabel")->setText(label);
        entry->findChild<DastrelAmountField*>("payAmount")->setText(amount);
    }
    void Send() { dialog->findChild<QPushButton*>("sendButton")->click(); }
    size_t PoolSize() const {
        LOCK(mempool.cs);
        return mempool.mapTransactions.size();
    }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test is marked failed but
    // carries on.
    void SetOption(int option, const QVariant& value) {
        ASSERT_TRUE(options->setData(options->index(option, 0), value));
    }

    // The funding transaction: output 0 holds the 5 coins and output 1 the 3.
    uint256 hashFunding;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<SendCoinsDialog> dialog;
};

// The whole road of a payment on an encrypted wallet: the confirmation
// names both recipients in whole coins with the label escaped, the unlock
// takes the passphrase, the payment reaches the memory pool, the wallet
// locks again and the page returns to one empty row. A URI handed over
// during the attempt fills that row afterwards.
TEST_F(SendCoinsDialogTest, ConfirmedSendReachesThePool) {
    ASSERT_TRUE(pwallet->EncryptWallet(SecretString("correct horse")));
    // Chosen before the rows are filled, so "2500" and "1000" below count thousandths, while the
    // confirmation still has to say 2.50 and 1.00 QVL.
    SetOption(OptionsModel::OptDisplayUnit, DastrelUnits::mQVL);
    // Plays the part of the window around the page. exec() blocks in a nested event loop, so the
    // wallet is already unlocked when the signal returns and the send can go on.
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] {
        AskPassphraseDialog passDialog(AskPassphraseDialog::ModeUnlock);
        passDialog.setModel(model.get());
        passDialog.exec();
    });
    const QString a = FixtureAddress("a"), b = FixtureAddress("b"), later = FixtureAddress("later");
    bool fUriAccepted = false;
    ModalWatcher watcher;
    watcher.answer = QMessageBox::Yes;
    // Called for the passphrase dialog while its exec() runs, which is in the middle of the send;
    // that is the moment the URI has to arrive. Other modal windows are left alone.
    watcher.otherModal = [&](QWidget* modal) {
        auto* passDialog = qobject_cast<AskPassphraseDialog*>(modal);
        if (!passDialog) return;
        fUriAccepted = dialog->handleURI("quorvelle:" + later + "?amount=1");
        passDialog->findChild<QLineEdit*>("passEdit1")->setText("correct horse");
        passDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };

    Fill(Rows()[0], a, "<A&B>", "2500");
    Fill(dialog->addEntry(), b, "", "1000");
    const size_t nPoolBefore = PoolSize();
    Send();

    // One box in total also shows that no warning followed the confirmation.
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_EQ("Confirm send coins", watcher.vBoxes[0].title);
    // The second recipient has no label, hence the two spaces before its address.
    EXPECT_EQ("Are you sure you want to send <b>2.50 QVL</b> to &lt;A&amp;B&gt; (" + a +
                  ") and <b>1.00 QVL</b> to  (" + b + ")?",
              watcher.vBoxes[0].text);
    EXPECT_EQ(nPoolBefore + 1, PoolSize());
    EXPECT_EQ(WalletModel::Locked, model->getEncryptionStatus());
    EXPECT_TRUE(fUriAccepted);
    const std::vector<SendCoinsEntry*> rows = Rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(later, Address(rows[0]));
    // The URI's amount counts whole coins, whatever unit the page displays.
    EXPECT_EQ(100000000, rows[0]->recipient().amount);
}

// Each refusal: the warning it shows (or none), nothing sent, the rows kept.
TEST_F(SendCoinsDialogTest, RefusedSendsKeepTheRows) {
    const QString a = FixtureAddress("a"), b = FixtureAddress("b");
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> rows; // address, amount in QVL
        QMessageBox::StandardButton answer;
        int64_t nUserFee;
        // Warnings expected besides the confirmation, in the order they appear.
        std::vector<QString> vTexts; // after the confirmation
        bool fAsked;
    };
    // The wallet holds 8 coins. 9 is too much even without a fee; 5 + 3 is exactly the balance, so
    // only the fee of 10000 base units (0.0001 QVL) tips it over. The first case fails the check
    // of the rows themselves and so is refused before any question is asked.
    const std::vector<Case> vCases = {
        {"an empty amount and a bad address",
         {{a, ""}, {OtherNetworkAddress(), "1"}},
         QMessageBox::Yes,
         0,
         {},
         false},
        {"cancelled", {{a, "1"}}, QMessageBox::Cancel, 0, {}, true},
        {"duplicate",
         {{a, "1"}, {a, "2"}},
         QMessageBox::Yes,
         0,
         {"Duplicate address found, can only send to each address once per send operation."},
         true},
        {"over the balance", {{a, "9"}}, QMessageBox::Yes, 0, {"The amount exceeds your balance."}, true},
        {"over it with the fee",
         {{a, "5"}, {b, "3"}},
         QMessageBox::Yes,
         10000,
         {"The total exceeds your balance when the 0.0001 QVL transaction fee is included."},
         true},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        nTransactionFee = c.nUserFee;
        // Brings the page back to one empty row, which the first recipient fills; each further
        // recipient gets a row of its own.
        dialog->clear();
        for (size_t i = 0; i < c.rows.size(); ++i)
            Fill(i == 0 ? Rows()[0] : dialog->addEntry(), c.rows[i].first, "", c.rows[i].second);
        const size_t nPoolBefore = PoolSize();
        // A new watcher for each case, so boxes of the previous one are not counted.
        ModalWatcher watcher;
        watcher.answer = c.answer;
        Send();
        std::vector<QString> vTexts;
        for (size_t i = 0; i < watcher.vBoxes.size(); ++i) {
            // Only the first box may be the confirmation, and only where one is expected; whatever
            // else appears must be a warning.
            if (i == 0 && c.fAsked) {
                EXPECT_EQ("Confirm send coins", watcher.vBoxes[i].title);
                continue;
            }
            EXPECT_EQ("Send Coins", watcher.vBoxes[i].title);
            EXPECT_EQ(QMessageBox::Warning, watcher.vBoxes[i].icon);
            vTexts.push_back(watcher.vBoxes[i].text);
        }
        EXPECT_EQ(c.fAsked, !watcher.vBoxes.empty());
        EXPECT_EQ(c.vTexts, vTexts);
        EXPECT_EQ(nPoolBefore, PoolSize());
        const std::vector<SendCoinsEntry*> rows = Rows();
        // The texts must survive the refusal, the invalid address included, so that the user can
        // correct them.
        ASSERT_EQ(c.rows.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(c.rows[i].first, Address(rows[i]));
    }
    // The fee is a global and would carry over into the next test.
    nTransactionFee = 0;
}

// Addresses and URIs go into the only row while it is unused, else into a
// new row; a URI of the other network is refused. One row left cannot be
// removed; Escape clears the page.
TEST_F(SendCoinsDialogTest, RowsUrisAndAddresses) {
    const QString a = FixtureAddress("a"), b = FixtureAddress("b");
    // An amount alone does not make a row used: the address below still lands in this row.
    Rows()[0]->findChild<DastrelAmountField*>("payAmount")->setText("1");
    dialog->setAddress(a);
    ASSERT_EQ(1u, Rows().size());
    EXPECT_EQ(a, Address(Rows()[0]));
    // The first row has an address by now, so this one needs a second row.
    dialog->setAddress(b);
    ASSERT_EQ(2u, Rows().size());
    EXPECT_EQ(b, Address(Rows()[1]));
    EXPECT_TRUE(Rows()[0]->findChild<QToolButton*>("deleteButton")->isEnabled());

    Rows()[1]->findChild<QToolButton*>("deleteButton")->click();
    ASSERT_EQ(1u, Rows().size());
    EXPECT_FALSE(Rows()[0]->findChild<QToolButton*>("deleteButton")->isEnabled());

    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    ASSERT_EQ(1u, Rows().size());
    EXPECT_TRUE(Rows()[0]->isUnused());

    // Two refusals, an address of another network and a foreign scheme; neither may touch the
    // empty row.
    EXPECT_FALSE(dialog->handleURI("quorvelle:" + OtherNetworkAddress() + "?amount=1"));
    EXPECT_FALSE(dialog->handleURI("examplecoin:" + a));
    EXPECT_TRUE(Rows()[0]->isUnused());
    EXPECT_TRUE(dialog->handleURI("quorvelle:" + a + "?amount=2&label=Shop"));
    ASSERT_EQ(1u, Rows().size());
    EXPECT_EQ(a, Address(Rows()[0]));
    EXPECT_EQ(2 * COIN, Rows()[0]->recipient().amount);
    EXPECT_EQ("Shop", Rows()[0]->recipient().label);
    // The amount is optional in a URI. The only row is taken, so a second one appears.
    EXPECT_TRUE(dialog->handleURI("quorvelle:" + b));
    ASSERT_EQ(2u, Rows().size());
    EXPECT_EQ(b, Address(Rows()[1]));
}

// With coin control on, a successful send spends the checked outpoint only,
// pays the change to the custom address and empties the selection; turning
// coin control off hides the panel and forgets the selection.
TEST_F(SendCoinsDialogTest, CoinControlPicksInputsAndChange) {
    SetOption(OptionsModel::OptCoinControlFeatures, true);
    auto* frame = dialog->findChild<QFrame*>("frameCoinControl");
    auto* automatic = dialog->findChild<QLabel*>("labelCoinControlAutomaticallySelected");
    auto* insufficient = dialog->findChild<QLabel*>("labelCoinControlInsuffFunds");
    EXPECT_FALSE(frame->isHidden());
    EXPECT_FALSE(automatic->isHidden());
    // Switched on with nothing selected and no amount: no change is
    // computed, so none is short.
    EXPECT_TRUE(insufficient->isHidden());

    // The 3 coins, where the wallet would pick the 5 by itself; "Insufficient
    // funds!" shows exactly while they fall short of the amount.
    const COutPoint pick(hashFunding, 1);
    CoinControlDialog::coinControl->Select(pick);
    // 4 coins against the 3 selected: short, although the whole wallet holds 8.
    Fill(Rows()[0], FixtureAddress("a"), "", "4");
    EXPECT_FALSE(insufficient->isHidden());
    Fill(Rows()[0], "", "", "");

    CPubKey changeKey;
    // A key of the wallet that has no address book entry, which is why the label next to it reads
    // "(no label)".
    ASSERT_TRUE(pwallet->GetKeyFromPool(changeKey, false));
    const QString change =
        QString::fromStdString(guifixture::AddressOf(GetScriptForDestination(changeKey.GetID())));
    dialog->findChild<QCheckBox*>("checkBoxCoinControlChange")->setChecked(true);
    auto* changeEdit = dialog->findChild<QLineEdit*>("lineEditCoinControlChange");
    // Typed key by key, because setText() on a line edit does not emit textEdited as a user's
    // typing does.
    QTest::keyClicks(changeEdit, change);
    EXPECT_EQ("(no label)", dialog->findChild<QLabel*>("labelCoinControlChangeLabel")->text());

    // 1 coin out of the selected 3 leaves about 2 as change, so the payment must have a change
    // output to check.
    Fill(Rows()[0], FixtureAddress("a"), "", "1");
    EXPECT_TRUE(automatic->isHidden());
    EXPECT_TRUE(insufficient->isHidden());
    EXPECT_EQ("1", dialog->findChild<QLabel*>("labelCoinControlQuantity")->text());
    ModalWatcher watcher;
    watcher.answer = QMessageBox::Yes;
    Send();
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelected());
    EXPECT_FALSE(automatic->isHidden());

    const CTransaction* tx = nullptr;
    {
        LOCK(mempool.cs);
        // The pool must hold this payment alone, since begin() below takes whatever comes first.
        ASSERT_EQ(1u, mempool.mapTransactions.size());
        tx = &mempool.mapTransactions.begin()->second;
        ASSERT_EQ(1u, tx->vin.size());
        EXPECT_EQ(pick, tx->vin[0].prevout);
        // Collected into a set because the position of the change among the outputs is not relied
        // on.
        std::set<std::string> outs;
        for (const CTxOut& out : tx->vout)
            outs.insert(guifixture::AddressOf(out.scriptPubKey));
        EXPECT_EQ(1u, outs.count(change.toStdString()));
    }

    // This outpoint is already spent; it is selected again only so that switching the feature off
    // has something to forget.
    CoinControlDialog::coinControl->Select(pick);
    SetOption(OptionsModel::OptCoinControlFeatures, false);
    EXPECT_TRUE(frame->isHidden());
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelected());
}

} // namespace
