/*
 * Works the sign and verify tabs of SignVerifyMessageDialog as a user would: texts go into the
 * child widgets, buttons are clicked, and results are read from the output field, the status
 * labels and the style sheets. SignForm gathers the widgets, and the fixture's Sign() and Verify()
 * each wrap one pass through a tab, so the tests come down to inputs and expected status texts.
 * The fixture also publishes its wallet as pwalletMain, which lets the RPC commands check the same
 * messages. Tests with an encrypted wallet steer the unlock prompt through answer and count the
 * prompts in nUnlockRequests.
 */
#include "fixtureaddress.h"
#include "modalwatcher.h"
#include "qtprint.h"
#include "walletmodelfixture.h"

#include "gui/addressbookpage.h"
#include "gui/models/walletmodel.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/signverifymessagedialog.h"

#include "core/base58.h"
#include "core/key.h"
#include "core/sync.h"
#include "core/util/encoding.h"
#include "rpc/commandtable.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using walletmodelfixture::WalletModelTest;

namespace {

// Plain pointers to widgets that belong to the dialog, valid only as long as it lives. findChild
// gives null for a name it does not find, so the names used here must match the dialog's object
// names.
struct SignForm {
    QTabWidget* tabWidget;
    QValidatedLineEdit *addressIn_SM, *addressIn_VM, *signatureIn_VM;
    QPlainTextEdit *messageIn_SM, *messageIn_VM;
    QLineEdit* signatureOut_SM;
    QPushButton *signMessageButton_SM, *verifyMessageButton_VM, *addressBookButton_SM, *addressBookButton_VM,
        *clearButton_SM;
    QLabel *statusLabel_SM, *statusLabel_VM;

    explicit SignForm(QWidget* d)
        : tabWidget(d->findChild<QTabWidget*>("tabWidget")),
          addressIn_SM(d->findChild<QValidatedLineEdit*>("addressIn_SM")),
          addressIn_VM(d->findChild<QValidatedLineEdit*>("addressIn_VM")),
          signatureIn_VM(d->findChild<QValidatedLineEdit*>("signatureIn_VM")),
          messageIn_SM(d->findChild<QPlainTextEdit*>("messageIn_SM")),
          messageIn_VM(d->findChild<QPlainTextEdit*>("messageIn_VM")),
          signatureOut_SM(d->findChild<QLineEdit*>("signatureOut_SM")),
          signMessageButton_SM(d->findChild<QPushButton*>("signMessageButton_SM")),
          verifyMessageButton_VM(d->findChild<QPushButton*>("verifyMessageButton_VM")),
          addressBookButton_SM(d->findChild<QPushButton*>("addressBookButton_SM")),
          addressBookButton_VM(d->findChild<QPushButton*>("addressBookButton_VM")),
          clearButton_SM(d->findChild<QPushButton*>("clearButton_SM")),
          statusLabel_SM(d->findChild<QLabel*>("statusLabel_SM")),
          statusLabel_VM(d->findChild<QLabel*>("statusLabel_VM")) {}
};

// A tab's status as colour and text.
std::string Status(const QLabel* label) {
    // The colour is found by looking for its name in the style sheet. A label with neither name
    // gives "?", which matches none of the expected texts.
    const QString sheet = label->styleSheet();
    const char* colour = sheet.contains("green") ? "green" : sheet.contains("red") ? "red" : "?";
    return std::string(colour) + ": " + label->text().toStdString();
}

// A command of the node's RPC table on the test's wallet.
JSONValue Rpc(const char* pszMethod, const JSONArray& params) {
    return rpcCommandTable.Execute(pszMethod, params);
}

// These constants hold the whole result of Status(): the colour, a colon and the label's raw text,
// markup included.
const std::string SIGNED = "green: <nobr>Message signed.</nobr>";
const std::string VERIFIED = "green: <nobr>Message verified.</nobr>";
// Two failures are told apart: this one is for a well-formed signature that belongs to another
// address, DIGEST for one that is malformed, such as 64 bytes instead of 65.
const std::string FAILED = "red: <nobr>Message verification failed.</nobr>";
const std::string DIGEST =
    "red: The signature did not match the message digest. Please check the signature and try again.";

} // namespace

class SignVerifyTest : public WalletModelTest {
protected:
    void SetUp() override {
        WalletModelTest::SetUp();
        // The RPC commands are given no wallet as an argument and reach the test's wallet through
        // this global. TearDown() clears it before the base fixture goes down, so it does not
        // outlive the wallet.
        pwalletMain = pwallet.get();
        dialog = std::make_unique<SignVerifyMessageDialog>();
        dialog->setModel(&Model());
        // Comes after the dialog is built, since it looks up the dialog's children.
        form = std::make_unique<SignForm>(dialog.get());
    }
    void TearDown() override {
        form.reset();
        dialog.reset();
        pwalletMain = nullptr;
        WalletModelTest::TearDown();
    }

    // A new key of the wallet, compressed or not.
    CKeyID AddKey(bool fCompressed) {
        CKey key;
        key.GenerateNew(fCompressed);
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->AddKey(key));
        // The ID is a hash of the public key as serialized, so the compressed and the uncompressed
        // form of a key lead to different addresses.
        return key.GetPubKey().GetID();
    }

    // Returns what the output field holds after the click; an empty string is how the tests
    // recognise a refused or cancelled signing.
    QString Sign(const QString& address, const QString& message) {
        form->addressIn_SM->setText(address);
        form->messageIn_SM->setPlainText(message);
        form->signMessageButton_SM->click();
        return form->signatureOut_SM->text();
    }
    std::string Verify(const QString& address, const QString& message, const QString& signature) {
        dialog->openVerifyTab(false);
        form->addressIn_VM->setText(address);
        form->messageIn_VM->setPlainText(message);
        form->signatureIn_VM->setText(signature);
        form->verifyMessageButton_VM->click();
        dialog->openSignTab(false);
        // Read after the switch back to the sign tab, so the result has to survive a change of
        // tab.
        return Status(form->statusLabel_VM);
    }

    std::unique_ptr<SignVerifyMessageDialog> dialog;
    std::unique_ptr<SignForm> form;
};

// Signed in the dialog, verified in the dialog, with either kind of key; the
// signature is the 65-byte recoverable form that the RPC commands read and
// write.
TEST_F(SignVerifyTest, SignaturesRoundTrip) {
    for (const bool fCompressed : {true, false}) {
        const CKeyID keyID = AddKey(fCompressed);
        const QString address = AddressOf(keyID);
        // An empty message, one with a line break, and one with a tab and non-ASCII characters
        // given as UTF-8 bytes. The last literal is split before the "e", which would otherwise be
        // read as a further digit of the hex escape.
        for (const QString& message : {QString(""), QString("Pay Bob 5 coins.\nBob"),
                                       QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                         "e \xe2\x9c\x93\ttab")}) {
            SCOPED_TRACE(fCompressed);
            SCOPED_TRACE(message.toStdString());
            const QString signature = Sign(address, message);
            EXPECT_EQ(SIGNED, Status(form->statusLabel_SM));
            // Base64 writes 4 characters for every 3 bytes begun: 65 bytes make 22 groups, hence
            // 88 characters with padding.
            ASSERT_EQ(88, signature.size());
            // Starts as true so that the check below also fails if the decoder never writes the
            // flag.
            bool fInvalid = true;
            const std::vector<unsigned char> vchSig = Base64Decode(signature.toStdString(), &fInvalid);
            ASSERT_FALSE(fInvalid);
            ASSERT_EQ(65u, vchSig.size());
            // The first byte is a header: 27 to 30 for an uncompressed key and 4 more, 31 to 34,
            // for a compressed one.
            EXPECT_EQ(fCompressed, vchSig[0] >= 31);

            EXPECT_EQ(VERIFIED, Verify(address, message, signature));

            // The RPC commands agree both ways.
            const std::string strAddress = address.toStdString(), strMessage = message.toStdString();
            EXPECT_TRUE(Rpc("verifymessage", {strAddress, signature.toStdString(), strMessage}).GetBool());
            const JSONValue rpcSignature = Rpc("signmessage", {strAddress, strMessage});
            // The RPC's signature is verified rather than compared with the dialog's, so the two
            // need not be equal byte for byte.
            EXPECT_EQ(VERIFIED, Verify(address, message, QString::fromStdString(rpcSignature.GetStr())));
        }
    }
}

// Any change of the line breaks fails, with either failure text; a pasted
// CRLF arrives as the LF that was signed.
TEST_F(SignVerifyTest, ChangedLineBreaksNeverVerify) {
    const QString address = AddressOf(NewKey());
    const QString signature = Sign(address, "line one\nline two");
    for (const QString& changed : {QString("line one\n\nline two"), QString("line one line two"),
                                   QString("line oneline two"), QString("line one\nline two\n")}) {
        SCOPED_TRACE(changed.toStdString());
        const std::string status = Verify(address, changed, signature);
        // A changed message has another hash. Recovering a key from the signature then gives
        // either some unrelated key or none at all, and which of the two happens depends on the
        // signature's values, so both texts are accepted.
        EXPECT_TRUE(status == FAILED || status == DIGEST) << status;
    }
    // QPlainTextEdit splits its text into blocks at the line ends and joins them with a plain \n
    // when it is read back.
    EXPECT_EQ(VERIFIED, Verify(address, "line one\r\nline two", signature));
}

// Addresses that name no key of this network are refused, the field marked,
// before any unlock is asked for.
TEST_F(SignVerifyTest, AddressesThatNameNoKeyAreRefusedFirst) {
    // With the wallet locked, an attempt to unlock would show in nUnlockRequests, which is
    // expected to stay at 0.
    Encrypt();
    const QString otherNetwork = OtherNetworkAddress();
    // A script hash makes a well-formed address of this network, but it stands for a script and
    // not a key, so it gets a status text of its own.
    const QString script =
        QString::fromStdString(CDastrelAddress(CScriptID(Sha256Ripemd160(std::string("s")))).ToString());
    const std::string retry = " Please check the address and try again.";
    const struct {
        QString address;
        std::string status;
    } cases[] = {
        {script, "red: The entered address does not refer to a key." + retry},
        {otherNetwork, "red: The entered address is invalid." + retry},
        {"CnotBase58!", "red: The entered address is invalid." + retry},
        {"", "red: The entered address is invalid." + retry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_TRUE(Sign(c.address, "message").isEmpty());
        EXPECT_EQ(c.status, Status(form->statusLabel_SM));
        EXPECT_FALSE(form->addressIn_SM->styleSheet().isEmpty());
        // Eighty-eight times "A" is valid Base64, so no decoding failure can get in ahead of the
        // address check.
        EXPECT_EQ(c.status, Verify(c.address, "message", QString(88, 'A')));
        EXPECT_FALSE(form->addressIn_VM->styleSheet().isEmpty());
    }
    EXPECT_EQ(0, nUnlockRequests);
}

// A locked wallet asks once per signature; a cancelled unlock and a key the
// wallet lacks leave the signature empty, a granted one is locked again.
TEST_F(SignVerifyTest, SigningWithALockedWallet) {
    // The key is added before Encrypt(), while the wallet can still take it without an unlock.
    const QString own = AddressOf(NewKey());
    Encrypt();
    answer = Answer::Cancel;
    EXPECT_TRUE(Sign(own, "hello").isEmpty());
    EXPECT_EQ("red: Wallet unlock was cancelled.", Status(form->statusLabel_SM));
    EXPECT_EQ(1, nUnlockRequests);

    answer = Answer::Unlock;
    EXPECT_TRUE(Sign(FixtureAddress("not ours"), "hello").isEmpty());
    EXPECT_EQ("red: Private key for the entered address is not available.", Status(form->statusLabel_SM));
    const QString signature = Sign(own, "hello");
    EXPECT_EQ(SIGNED, Status(form->statusLabel_SM));
    // One prompt each for the cancelled attempt, the foreign address and the successful signing.
    // The unlock comes before the key is looked up, so even an address the wallet has no key for
    // costs a prompt.
    EXPECT_EQ(3, nUnlockRequests);
    EXPECT_EQ(WalletModel::Locked, Model().getEncryptionStatus());
    // Verifying needs no unlock.
    EXPECT_EQ(VERIFIED, Verify(own, "hello", signature));
    EXPECT_EQ(3, nUnlockRequests);
}

TEST_F(SignVerifyTest, BadSignatures) {
    const QString address = AddressOf(NewKey()), other = AddressOf(NewKey());
    const QString signature = Sign(address, "hello");
    std::vector<unsigned char> vchSig = Base64Decode(signature.toStdString());
    const std::string retry = " Please check the signature and try again.";
    std::vector<unsigned char> vchBadHeader = vchSig;
    // One below 27, the lowest header byte of a recoverable signature.
    vchBadHeader[0] = 26;
    std::vector<unsigned char> vchLonger = vchSig;
    vchLonger.push_back(0);
    // The shortened signature has 64 bytes and the lengthened one 66. An empty text is valid
    // Base64 for no bytes, so it ends as DIGEST and not as a decoding failure.
    const struct {
        QString address;
        QString signature;
        std::string status;
    } cases[] = {
        {other, signature, FAILED},
        {address,
         QString::fromStdString(Base64Encode(std::vector<unsigned char>(vchSig.begin(), vchSig.end() - 1))),
         DIGEST},
        {address, QString::fromStdString(Base64Encode(vchLonger)), DIGEST},
        {address, QString::fromStdString(Base64Encode(vchBadHeader)), DIGEST},
        {address, "", DIGEST},
        {address, "not*base64", "red: The signature could not be decoded." + retry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature.toStdString());
        EXPECT_EQ(c.status, Verify(c.address, "hello", c.signature));
        // With FAILED the signature is well formed and merely belongs to another address, so its
        // field stays unmarked; the other failures mark it.
        EXPECT_EQ(c.status != FAILED, !form->signatureIn_VM->styleSheet().isEmpty());
    }
}

// A click into the signature output selects it all and clears the status;
// Clear All empties the tab.
TEST_F(SignVerifyTest, SignatureFieldAndClear) {
    dialog->show();
    // The click below is a mouse event sent to the field, so the test first waits, for up to 60
    // seconds, until the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 60000));
    const QString signature = Sign(AddressOf(NewKey()), "hello");
    ASSERT_FALSE(signature.isEmpty());
    QTest::mouseClick(form->signatureOut_SM, Qt::LeftButton);
    EXPECT_EQ(signature, form->signatureOut_SM->selectedText());
    EXPECT_TRUE(form->statusLabel_SM->text().isEmpty());

    // Signs again because the click above emptied the status, and Clear All would have had no
    // status text left to remove.
    Sign(AddressOf(NewKey()), "hello");
    form->clearButton_SM->click();
    EXPECT_TRUE(form->addressIn_SM->text().isEmpty());
    EXPECT_TRUE(form->messageIn_SM->toPlainText().isEmpty());
    EXPECT_TRUE(form->signatureOut_SM->text().isEmpty());
    EXPECT_TRUE(form->statusLabel_SM->text().isEmpty());
}

// The address book buttons choose from the tab's kind of rows, and do
// nothing without a wallet model.
TEST_F(SignVerifyTest, AddressBookButtons) {
    const QString own = AddressOf(NewKey()), theirs = FixtureAddress("theirs");
    {
        LOCK(pwallet->cs_wallet);
        pwallet->SetAddressBookName(CDastrelAddress(own.toStdString()).Get(), "mine");
        pwallet->SetAddressBookName(CDastrelAddress(theirs.toStdString()).Get(), "theirs");
    }
    deliverNotices();

    std::vector<int> vRowCounts;
    ModalWatcher watcher;
    // The page is modal, so it is operated from this callback while the button's click() is still
    // running: the callback picks the first row and accepts the page, which lets click() return.
    watcher.otherModal = [&](QWidget* modal) {
        auto* page = qobject_cast<AddressBookPage*>(modal);
        // Any other modal widget is left alone and not counted.
        if (!page) return;
        auto* view = page->findChild<QTableView*>("tableView");
        vRowCounts.push_back(view->model()->rowCount());
        view->selectRow(0);
        page->accept();
    };
    form->addressBookButton_SM->click();
    EXPECT_EQ(own, form->addressIn_SM->text());
    form->addressBookButton_VM->click();
    EXPECT_EQ(theirs, form->addressIn_VM->text());
    // The book has two entries, yet each page listed one: the wallet's own address for signing and
    // the foreign one for verifying.
    EXPECT_EQ((std::vector<int>{1, 1}), vRowCounts);

    // This dialog is never given a model. The watcher is still in place, so a page opened by its
    // buttons would add a third row count.
    SignVerifyMessageDialog bare;
    SignForm bareForm(&bare);
    bareForm.addressBookButton_SM->click();
    bareForm.addressBookButton_VM->click();
    EXPECT_EQ(2u, vRowCounts.size());

    // Paste takes the clipboard's text as the address.
    QApplication::clipboard()->setText(theirs);
    dialog->findChild<QPushButton*>("pasteButton_SM")->click();
    EXPECT_EQ(theirs, form->addressIn_SM->text());
}
