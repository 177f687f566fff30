/*
 * Tests the passphrase dialog in each of its modes against a real wallet. Most tests go through
 * Run(), which fills the fields, accepts the dialog and records the message boxes and whether the
 * dialog closed; the wallet's state is then checked through the wallet model. Since message boxes
 * and nested dialogs block in their own event loops, a ModalWatcher has to be in place before the
 * call that opens them. The staking-only flag is global, so the tests that check it set it
 * themselves first.
 */
#include "modalwatcher.h"
#include "qtprint.h"
#include "walletmodelfixture.h"

#include "gui/askpassphrasedialog.h"
#include "gui/models/walletmodel.h"

#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using walletmodelfixture::Pass;
using walletmodelfixture::WalletModelTest;

namespace {

// Finds the dialog's widgets by object name so that tests can fill and read them. It owns nothing,
// and its pointers are good only while the dialog lives.
struct PassForm {
    QLineEdit *passEdit1, *passEdit2, *passEdit3;
    QLabel* capsLabel;
    QCheckBox* stakingCheckBox;
    QPushButton* ok;

    explicit PassForm(QWidget* d)
        : passEdit1(d->findChild<QLineEdit*>("passEdit1")), passEdit2(d->findChild<QLineEdit*>("passEdit2")),
          passEdit3(d->findChild<QLineEdit*>("passEdit3")), capsLabel(d->findChild<QLabel*>("capsLabel")),
          stakingCheckBox(d->findChild<QCheckBox*>("stakingCheckBox")),
          ok(d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)) {}

    // The fields shown, by name.
    std::vector<QString> Shown(QWidget* d) const {
        std::vector<QString> v;
        for (QWidget* w : std::initializer_list<QWidget*>{passEdit1, passEdit2, passEdit3, stakingCheckBox})
            if (w->isVisibleTo(d)) v.push_back(w->objectName());
        return v;
    }
};

// Whether the application was asked to quit since the last look; the
// request is then consumed, so later modal loops of the tests still run.
bool TakeQuitRequest() {
    QEventLoop probe;
    // Without a pending quit request the timer ends the probe with 1, so the call does not hang.
    QTimer::singleShot(0, &probe, [&] { probe.exit(1); });
    // An event loop started after a quit request ends at once with -1.
    if (probe.exec() != -1) return false;
    // A pending request is used up by running the application's own loop once; the queued quit
    // makes that loop return at once.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    return true;
}

} // namespace

class AskPassphraseTest : public WalletModelTest {
protected:
    // Every later write to the wallet file fails, as on a file the system
    // no longer lets us change, until the file is detached again.
    void RefuseWrites() {
        // The environment must be open before a database handle can be made in it.
        if (!walletDbEnv.IsOpen()) {
            ASSERT_TRUE(walletDbEnv.Open(pathData));
        }
        // Drops the handle now registered under this name, so the read-only one can take its
        // place.
        walletfixture::Detach("wallet.dat");
        // With DB_CXX_NO_EXCEPTIONS, Berkeley DB reports a failure as a return code instead of
        // throwing.
        auto pdbReadOnly = std::make_unique<Db>(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
        ASSERT_EQ(0, pdbReadOnly->open(nullptr, "wallet.dat", "main", DB_BTREE, DB_RDONLY | DB_THREAD, 0));
        // The map takes over the handle, which therefore stays open until the file is detached.
        walletDbEnv.mapOpenDb["wallet.dat"] = std::move(pdbReadOnly);
    }

    // Presses OK with the fields as given, answering the message boxes with
    // the button given.
    struct Outcome {
        std::vector<ModalWatcher::ShownBox> vBoxes;
        bool fStayedOpen;
        int result;
    };
    // Calls accept() directly, so it runs the dialog's logic even when the OK button would be
    // disabled. The dialog must be new or reset by the caller, as the result is read from it
    // afterwards.
    Outcome Run(AskPassphraseDialog& dialog, const QString& pass1, const QString& pass2, const QString& pass3,
                QMessageBox::StandardButton answer = QMessageBox::NoButton) {
        dialog.setModel(&Model());
        PassForm form(&dialog);
        form.passEdit1->setText(pass1);
        form.passEdit2->setText(pass2);
        form.passEdit3->setText(pass3);
        // Shown without blocking, so that isVisible() after accept() tells whether the dialog
        // closed.
        dialog.show();
        // Message boxes open inside accept() and block there, so the watcher must exist first to
        // answer them.
        ModalWatcher watcher;
        watcher.answer = answer;
        dialog.accept();
        // Taken before reject(), which closes a dialog still open and overwrites its result.
        Outcome outcome{watcher.vBoxes, dialog.isVisible(), dialog.result()};
        dialog.reject();
        return outcome;
    }
};

TEST_F(AskPassphraseTest, EachModeShowsItsFields) {
    const struct {
        AskPassphraseDialog::Mode mode;
        QString title;
        std::vector<QString> vShown;
    } cases[] = {
        {AskPassphraseDialog::ModeEncrypt, "Encrypt wallet", {"passEdit2", "passEdit3"}},
        {AskPassphraseDialog::ModeUnlockForStaking, "Unlock wallet", {"passEdit1", "stakingCheckBox"}},
        {AskPassphraseDialog::ModeUnlock, "Unlock wallet", {"passEdit1"}},
        {AskPassphraseDialog::ModeChangePassphrase,
         "Change passphrase",
         {"passEdit1", "passEdit2", "passEdit3"}},
        {AskPassphraseDialog::ModeDecrypt, "Decrypt wallet", {"passEdit1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        AskPassphraseDialog dialog(c.mode);
        PassForm form(&dialog);
        EXPECT_EQ(c.title, dialog.windowTitle());
        EXPECT_EQ(c.vShown, form.Shown(&dialog));
        // Staking is preselected in the staking mode only; in the others the box is hidden and
        // unchecked.
        EXPECT_EQ(c.mode == AskPassphraseDialog::ModeUnlockForStaking, form.stakingCheckBox->isChecked());
        EXPECT_EQ(1024, form.passEdit1->maxLength());
        // OK waits for every field the mode shows.
        EXPECT_FALSE(form.ok->isEnabled());
        // Fills the shown fields one at a time and expects OK to be still off before each, so with
        // three fields it may come on only after the third.
        for (QLineEdit* edit : {form.passEdit1, form.passEdit2, form.passEdit3}) {
            if (!edit->isVisibleTo(&dialog)) continue;
            EXPECT_FALSE(form.ok->isEnabled()) << edit->objectName().toStdString();
            edit->setText("x");
        }
        EXPECT_TRUE(form.ok->isEnabled());
        // Each mode shows at least one of these two fields (encrypting hides the first but shows
        // the second), so clearing both must turn OK off again.
        form.passEdit1->clear();
        form.passEdit2->clear();
        EXPECT_FALSE(form.ok->isEnabled());
    }
}

// Cancel in the question keeps the wallet as it was; a mismatch is only
// reported after Yes and keeps the dialog open; matching passphrases
// encrypt and ask the program to close.
TEST_F(AskPassphraseTest, Encrypting) {
    // The three dialogs share one wallet, and the successful encryption comes last because the
    // first two need the wallet unencrypted.
    ASSERT_EQ(WalletModel::Unencrypted, Model().getEncryptionStatus());
    {
        AskPassphraseDialog dialog(AskPassphraseDialog::ModeEncrypt);
        const Outcome outcome = Run(dialog, "", "one", "one", QMessageBox::Cancel);
        ASSERT_EQ(1u, outcome.vBoxes.size());
        EXPECT_EQ("Confirm wallet encryption", outcome.vBoxes[0].title);
        EXPECT_EQ(QMessageBox::Question, outcome.vBoxes[0].icon);
        EXPECT_FALSE(outcome.fStayedOpen);
        EXPECT_EQ(QDialog::Rejected, outcome.result);
        EXPECT_EQ(WalletModel::Unencrypted, Model().getEncryptionStatus());
    }
    {
        AskPassphraseDialog dialog(AskPassphraseDialog::ModeEncrypt);
        // The passphrases differ only by a trailing blank, so they must be compared as typed,
        // without trimming.
        const Outcome outcome = Run(dialog, "", "one", "one ", QMessageBox::Yes);
        ASSERT_EQ(2u, outcome.vBoxes.size());
        EXPECT_EQ("Confirm wallet encryption", outcome.vBoxes[0].title);
        EXPECT_EQ("Wallet encryption failed", outcome.vBoxes[1].title);
        EXPECT_EQ("The supplied passphrases do not match.", outcome.vBoxes[1].text);
        EXPECT_TRUE(outcome.fStayedOpen);
        EXPECT_EQ(WalletModel::Unencrypted, Model().getEncryptionStatus());
    }
    // Neither the cancelled nor the failed attempt may ask to quit. A stray request would also be
    // taken here and could not pass for the one expected below.
    EXPECT_FALSE(TakeQuitRequest());
    {
        AskPassphraseDialog dialog(AskPassphraseDialog::ModeEncrypt);
        const Outcome outcome = Run(dialog, "", "correct horse", "correct horse", QMessageBox::Yes);
        ASSERT_EQ(2u, outcome.vBoxes.size());
        EXPECT_EQ("Wallet encrypted", outcome.vBoxes[1].title);
        EXPECT_EQ(QMessageBox::Warning, outcome.vBoxes[1].icon);
        EXPECT_TRUE(outcome.vBoxes[1].text.startsWith("<qt>Quorvelle will close now"));
        EXPECT_FALSE(outcome.fStayedOpen);
        EXPECT_EQ(QDialog::Accepted, outcome.result);
    }
    EXPECT_TRUE(TakeQuitRequest());
    EXPECT_EQ(WalletModel::Locked, Model().getEncryptionStatus());
    // Shows that the wallet was encrypted with the passphrase typed into the dialog.
    EXPECT_TRUE(Model().setWalletLocked(false, Pass()));
}

// The check box decides the staking-only flag; a wrong passphrase keeps the
// dialog open and leaves the flag alone.
TEST_F(AskPassphraseTest, UnlockingForStaking) {
    Encrypt();
    for (const bool fChecked : {true, false}) {
        SCOPED_TRACE(fChecked);
        ASSERT_TRUE(Model().setWalletLocked(true));
        // Starts as the opposite of the wanted value, so the test passes only if the dialog sets
        // the flag.
        fUnlockedForStakingOnly = !fChecked;
        AskPassphraseDialog dialog(AskPassphraseDialog::ModeUnlockForStaking);
        // Run() fills only the text fields, so the check box is set beforehand and keeps its
        // state.
        PassForm(&dialog).stakingCheckBox->setChecked(fChecked);
        const Outcome outcome = Run(dialog, "correct horse", "", "");
        EXPECT_TRUE(outcome.vBoxes.empty());
        EXPECT_EQ(QDialog::Accepted, outcome.result);
        EXPECT_EQ(WalletModel::Unlocked, Model().getEncryptionStatus());
        EXPECT_EQ(fChecked, fUnlockedForStakingOnly);
    }

    ASSERT_TRUE(Model().setWalletLocked(true));
    fUnlockedForStakingOnly = true;
    AskPassphraseDialog dialog(AskPassphraseDialog::ModeUnlockForStaking);
    // The unchecked box asks for false while the flag is true, so a flag written in spite of the
    // wrong passphrase would show.
    PassForm(&dialog).stakingCheckBox->setChecked(false);
    const Outcome outcome = Run(dialog, "wrong horse", "", "");
    ASSERT_EQ(1u, outcome.vBoxes.size());
    EXPECT_EQ("Wallet unlock failed", outcome.vBoxes[0].title);
    EXPECT_EQ("The passphrase entered for the wallet decryption was incorrect.", outcome.vBoxes[0].text);
    EXPECT_TRUE(outcome.fStayedOpen);
    EXPECT_TRUE(fUnlockedForStakingOnly);
    EXPECT_EQ(WalletModel::Locked, Model().getEncryptionStatus());
}

// An operation that needs the keys gets the payment form: a full unlock for
// the scope, locked again when the scope ends, also when the wallet was
// unlocked for staking only before.
TEST_F(AskPassphraseTest, PaymentUnlockLastsForTheScope) {
    Encrypt();
    std::vector<QString> vTitles;
    // Starts true, so the final check for false also needs the dialog to have appeared.
    bool fCheckBoxShown = true;
    // requestUnlock() raises this signal and the slot runs the dialog to its end, so the wallet's
    // state is settled when the slot returns.
    QObject::connect(&Model(), &WalletModel::requireUnlock, [&] {
        AskPassphraseDialog dialog(AskPassphraseDialog::ModeUnlock);
        dialog.setModel(&Model());
        dialog.exec();
    });
    ModalWatcher watcher;
    // exec() blocks the test, so the dialog has to be filled and confirmed from the watcher while
    // its loop runs.
    watcher.otherModal = [&](QWidget* modal) {
        auto* dialog = qobject_cast<AskPassphraseDialog*>(modal);
        if (!dialog) return;
        vTitles.push_back(dialog->windowTitle());
        PassForm form(dialog);
        fCheckBoxShown = form.stakingCheckBox->isVisible();
        form.passEdit1->setText("correct horse");
        form.ok->click();
    };
    // The first round starts from a locked wallet, the second from one unlocked for staking only.
    // Two recorded titles at the end show that the second round asked for the passphrase as well.
    for (const bool fStakingBefore : {false, true}) {
        SCOPED_TRACE(fStakingBefore);
        if (fStakingBefore) {
            ASSERT_TRUE(Model().setWalletLocked(false, Pass()));
            fUnlockedForStakingOnly = true;
        }
        {
            // The wallet stays open only while this object lives, so the checks for the unlocked
            // state stand inside the block and the one for the locked state after it.
            const WalletModel::UnlockScope scope = Model().requestUnlock();
            EXPECT_TRUE(scope.isUsable());
            EXPECT_TRUE(scope.relocksOnExit());
            EXPECT_EQ(WalletModel::Unlocked, Model().getEncryptionStatus());
            EXPECT_FALSE(fUnlockedForStakingOnly);
        }
        EXPECT_EQ(WalletModel::Locked, Model().getEncryptionStatus());
    }
    EXPECT_EQ((std::vector<QString>{"Unlock wallet", "Unlock wallet"}), vTitles);
    EXPECT_FALSE(fCheckBoxShown);
    EXPECT_TRUE(watcher.vBoxes.empty());
}

TEST_F(AskPassphraseTest, ChangingThePassphrase) {
    Encrypt();
    // The order matters: the last case really changes the passphrase, after which "correct horse"
    // would no longer be the right old one.
    const struct {
        QString oldPass, newPass1, newPass2;
        QString boxTitle, boxText;
        bool fStayedOpen;
    } cases[] = {
        {"correct horse", "new", "other", "Wallet encryption failed",
         "The supplied passphrases do not match.", true},
        {"wrong horse", "new", "new", "Wallet encryption failed",
         "The passphrase entered for the wallet decryption was incorrect.", true},
        {"correct horse", "new horse", "new horse", "Wallet encrypted",
         "Wallet passphrase was successfully changed.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boxText.toStdString());
        AskPassphraseDialog dialog(AskPassphraseDialog::ModeChangePassphrase);
        const Outcome outcome = Run(dialog, c.oldPass, c.newPass1, c.newPass2);
        ASSERT_EQ(1u, outcome.vBoxes.size());
        EXPECT_EQ(c.boxTitle, outcome.vBoxes[0].title);
        EXPECT_EQ(c.boxText, outcome.vBoxes[0].text);
        EXPECT_EQ(c.fStayedOpen, outcome.fStayedOpen);
    }
    EXPECT_FALSE(Model().setWalletLocked(false, Pass()));
    // This leaves the wallet unlocked before the failing change, so the locked state found
    // afterwards comes from that attempt.
    EXPECT_TRUE(Model().setWalletLocked(false, SecretString("new horse")));

    // A change the wallet file cannot take is not told as a wrong
    // passphrase, and the old passphrase still opens the wallet.
    RefuseWrites();
    {
        AskPassphraseDialog dialog(AskPassphraseDialog::ModeChangePassphrase);
        const Outcome outcome = Run(dialog, "new horse", "lost horse", "lost horse");
        ASSERT_EQ(1u, outcome.vBoxes.size());
        EXPECT_EQ("Wallet encryption failed", outcome.vBoxes[0].title);
        EXPECT_EQ("The new passphrase could not be stored. The wallet still opens with the old passphrase.",
                  outcome.vBoxes[0].text);
        EXPECT_TRUE(outcome.fStayedOpen);
    }
    // Removes the read-only handle again before the wallet is put to further use.
    walletfixture::Detach("wallet.dat");
    EXPECT_TRUE(pwallet->IsLocked());
    // The passphrase that could not be stored must not open the wallet in memory either.
    EXPECT_FALSE(Model().setWalletLocked(false, SecretString("lost horse")));
    EXPECT_TRUE(Model().setWalletLocked(false, SecretString("new horse")));
}

// The wallet model never decrypts, so the mode ends in its box.
TEST_F(AskPassphraseTest, DecryptingIsRefused) {
    Encrypt();
    AskPassphraseDialog dialog(AskPassphraseDialog::ModeDecrypt);
    // The passphrase is the right one, so the refusal cannot come from a wrong entry.
    const Outcome outcome = Run(dialog, "correct horse", "", "");
    ASSERT_EQ(1u, outcome.vBoxes.size());
    EXPECT_EQ("Wallet decryption failed", outcome.vBoxes[0].title);
    EXPECT_TRUE(outcome.fStayedOpen);
    EXPECT_EQ(WalletModel::Locked, Model().getEncryptionStatus());
}

// Letters whose case does not fit Shift set the guess, letters that fit clear
// it, other characters leave it; the Caps Lock key flips it.
TEST_F(AskPassphraseTest, CapsLockGuess) {
    AskPassphraseDialog dialog(AskPassphraseDialog::ModeUnlockForStaking);
    PassForm form(&dialog);
    const QString warning = "Warning: The Caps Lock key is on!";
    // The keys are sent in this order to one dialog, and the guess carries over: "1" still warns
    // only because "A" without Shift came before it. The last key, a lower-case letter outside
    // ASCII, counts as a fitting letter and clears the warning.
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char* text;
        bool fWarned;
    } keys[] = {
        {Qt::NoModifier, "A", true},    {Qt::NoModifier, "1", true},         {Qt::NoModifier, "a", false},
        {Qt::ShiftModifier, "a", true}, {Qt::ShiftModifier, "!", true},      {Qt::ShiftModifier, "A", false},
        {Qt::NoModifier, "Z", true},    {Qt::NoModifier, "\xc3\xa9", false},
    };
    for (const auto& key : keys) {
        const QString text = QString::fromUtf8(key.text);
        SCOPED_TRACE(text.toStdString());
        // The key code is unknown on purpose, so only the text and the modifiers can decide the
        // guess.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, key.modifiers, text);
        QApplication::sendEvent(form.passEdit1, &press);
        EXPECT_EQ(key.fWarned ? warning : QString(), form.capsLabel->text());
    }
    // Watching the keys must not swallow them; the typed letters still arrive in the field.
    EXPECT_TRUE(form.passEdit1->text().endsWith(QString::fromUtf8("Z\xc3\xa9")));

    // The table above ends with the warning off, so the first press turns it on and the second
    // turns it off.
    for (const bool fWarned : {true, false}) {
        QKeyEvent capsLock(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &capsLock);
        EXPECT_EQ(fWarned ? warning : QString(), form.capsLabel->text());
    }
}

// Going away, the dialog overwrites each field's text with as many blanks.
TEST_F(AskPassphraseTest, FieldsAreBlankedOnDestruction) {
    auto dialog = std::make_unique<AskPassphraseDialog>(AskPassphraseDialog::ModeChangePassphrase);
    PassForm form(dialog.get());
    form.passEdit1->setText("old secret");
    // The accented letter takes two bytes in UTF-8 but is one QString character, so three blanks
    // are expected, not four.
    form.passEdit2->setText(QString::fromUtf8("n\xc3\xa9w"));
    // The third field stays empty, and putting zero blanks into an empty field changes no text and
    // sends no signal, so its marker remains.
    std::vector<QString> vLast(3, "<untouched>");
    int n = 0;
    for (QLineEdit* edit : {form.passEdit1, form.passEdit2, form.passEdit3}) {
        // Connected after the texts are set, so only changes made from here on are recorded. The
        // index is captured by value because n moves on with the loop.
        QObject::connect(edit, &QLineEdit::textChanged,
                         [&vLast, n](const QString& text) { vLast[n] = text; });
        n++;
    }
    // Destroys the dialog at a chosen moment. The pointers in form are dead from here on, while
    // vLast outlives the dialog and keeps what was last written.
    dialog.reset();
    EXPECT_EQ((std::vector<QString>{"          ", "   ", "<untouched>"}), vLast);
}
