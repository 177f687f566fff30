/*
 * Drives the address edit dialog and the address book page against a wallet the way a user would:
 * fields are filled, buttons clicked, and message boxes collected by a watcher. State is checked
 * on two sides. Book() reads the wallet's own map and sees a write at once, while the table's
 * rows, and with them the pages and their selection, follow only when deliverNotices() applies the
 * wallet's notices. A test that needs a row therefore labels the address, delivers the notices and
 * only then looks the row up.
 */
#include "fixtureaddress.h"
#include "modalwatcher.h"
#include "qtprint.h"
#include "walletmodelfixture.h"

#include "gui/addressbookpage.h"
#include "gui/editaddressdialog.h"
#include "gui/models/addresstablemodel.h"
#include "gui/models/walletmodel.h"
#include "gui/qrcodedialog.h"

#include "core/base58.h"
#include "core/sync.h"
#include "wallet/wallet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using walletmodelfixture::WalletModelTest;

namespace {

// Serves the edit dialog and the page alike, as both name their button box "buttonBox". The click
// is handled before this returns, so the caller can read at once whether the dialog closed or
// refused.
void ClickOk(QWidget* dialog) {
    dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
}

// The edit dialog's two fields.
struct EditForm {
    // Both widgets belong to the dialog, so an EditForm must not outlive it; a temporary is enough
    // to look at one field.
    QLineEdit* labelEdit;
    QLineEdit* addressEdit;
    explicit EditForm(QWidget* d)
        : labelEdit(d->findChild<QLineEdit*>("labelEdit")),
          addressEdit(d->findChild<QLineEdit*>("addressEdit")) {}
};

} // namespace

class AddressBookTest : public WalletModelTest {
protected:
    AddressTableModel* Table() { return Model().getAddressTableModel(); }

    // Writes to the wallet directly, past the dialogs under test. ASSERT_TRUE needs a function
    // returning void and on failure leaves only this helper, so the calling test goes on. The
    // table does not show the label until the next deliverNotices().
    void Label(const CDestination& dest, const std::string& label) {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->SetAddressBookName(dest, label));
    }

    // The wallet's book as address text to label.
    std::map<QString, std::string> Book() {
        // Held while the map is walked; the result is a copy, so callers compare it without the
        // lock.
        LOCK(pwallet->cs_wallet);
        std::map<QString, std::string> book;
        for (const auto& entry : pwallet->mapAddressBook)
            book[QString::fromStdString(CDastrelAddress(entry.first).ToString())] = entry.second;
        return book;
    }

    // Runs the dialog shown, fills it, presses OK and, when it is still open
    // after its message boxes, cancels it. The boxes shown and whether the
    // dialog closed as accepted.
    struct Outcome {
        std::vector<ModalWatcher::ShownBox> vBoxes;
        bool fAccepted;
        // Read before Submit cancels the dialog itself, so it tells what OK alone did.
        bool fStayedOpen;
    };
    // A null pAddress leaves the address field as the dialog set it up. That differs from passing
    // an empty string, which clears the field and is one of the refused inputs.
    static Outcome Submit(EditAddressDialog& dialog, const QString& label,
                          const QString* pAddress = nullptr) {
        EditForm form(&dialog);
        form.labelEdit->setText(label);
        if (pAddress) form.addressEdit->setText(*pAddress);
        // Has to exist before OK is pressed: a message box runs its own event loop inside the
        // click, and without the watcher nothing would answer it.
        ModalWatcher watcher;
        dialog.show();
        ClickOk(&dialog);
        // Taken before reject(), which hides the dialog and sets its result to Rejected. A refused
        // dialog gives fAccepted false and fStayedOpen true; an accepted one gives the reverse.
        Outcome outcome{watcher.vBoxes, dialog.result() == QDialog::Accepted, dialog.isVisible()};
        // Runs for accepted dialogs too, so later checks must use the outcome and not
        // dialog.result().
        dialog.reject();
        return outcome;
    }
};

// New rows: the sending address as typed, the receiving one from the key
// pool; the book is written at once and the row comes with the notice.
TEST_F(AddressBookTest, NewAddressesAreWrittenAndReturned) {
    const QString address = FixtureAddress("shop");
    EditAddressDialog sending(EditAddressDialog::NewSending);
    EXPECT_EQ("New sending address", sending.windowTitle());
    sending.setModel(Table());
    EXPECT_TRUE(EditForm(&sending).addressEdit->isEnabled());
    Outcome outcome = Submit(sending, "shop", &address);
    EXPECT_TRUE(outcome.vBoxes.empty());
    EXPECT_TRUE(outcome.fAccepted);
    EXPECT_EQ(address, sending.address());

    EditAddressDialog receiving(EditAddressDialog::NewReceiving);
    EXPECT_EQ("New receiving address", receiving.windowTitle());
    receiving.setModel(Table());
    EXPECT_FALSE(EditForm(&receiving).addressEdit->isEnabled());
    outcome = Submit(receiving, "savings");
    EXPECT_TRUE(outcome.fAccepted);
    const QString own = receiving.address();
    CKeyID keyID;
    // A well-formed address is not enough: it must decode to a key id, and the wallet must hold
    // that key, or coins sent there could not be spent.
    ASSERT_TRUE(CDastrelAddress(own.toStdString()).GetKeyID(keyID));
    EXPECT_TRUE(pwallet->HaveKey(keyID));

    EXPECT_EQ((std::map<QString, std::string>{{address, "shop"}, {own, "savings"}}), Book());
    deliverNotices();
    EXPECT_EQ(2, Table()->rowCount());
}

// Each refusal of a new row keeps the dialog open with its message and
// writes nothing.
TEST_F(AddressBookTest, RefusedNewAddresses) {
    const QString inBook = FixtureAddress("in book");
    Label(DestinationOf(inBook), "known");
    Encrypt();
    struct Case {
        EditAddressDialog::Mode mode;
        QString address;
        QMessageBox::Icon icon;
        QString text;
    };
    const Case cases[] = {
        {EditAddressDialog::NewSending, inBook, QMessageBox::Warning,
         "The entered address \"" + inBook + "\" is already in the address book."},
        {EditAddressDialog::NewSending, "1notanaddress", QMessageBox::Warning,
         "The entered address \"1notanaddress\" is not a valid Quorvelle address."},
        {EditAddressDialog::NewSending, "", QMessageBox::Warning,
         "The entered address \"\" is not a valid Quorvelle address."},
        // The unlock is cancelled (the fixture's answer).
        {EditAddressDialog::NewReceiving, "", QMessageBox::Critical, "Could not unlock wallet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EditAddressDialog dialog(c.mode);
        dialog.setModel(Table());
        // The receiving case passes its empty address too, since setText works on a disabled
        // field. The empty text must not bring the "not a valid address" message there, because
        // that mode does not use what is typed.
        const Outcome outcome = Submit(dialog, "new label", &c.address);
        // Fatal, because the checks below index vBoxes[0]; it ends the whole test, remaining cases
        // included.
        ASSERT_EQ(1u, outcome.vBoxes.size());
        EXPECT_EQ(dialog.windowTitle(), outcome.vBoxes[0].title);
        EXPECT_EQ(c.icon, outcome.vBoxes[0].icon);
        EXPECT_EQ(c.text, outcome.vBoxes[0].text);
        EXPECT_TRUE(outcome.fStayedOpen);
        // A refused address must not come out of address(), or a caller could go on to use one
        // that was never stored.
        EXPECT_TRUE(dialog.address().isEmpty());
        EXPECT_EQ((std::map<QString, std::string>{{inBook, "known"}}), Book());
    }
    // Four cases but one request: only the receiving case needs a key, so sending addresses must
    // be judged without asking for an unlock.
    EXPECT_EQ(1, nUnlockRequests);
}

// Edits: a sending row changes label and address in one go (the new address
// keeps the new label); a receiving row only its label; an unchanged edit
// closes and writes nothing.
TEST_F(AddressBookTest, EditsWriteWhatChanged) {
    const QString oldSend = FixtureAddress("old"), newSend = FixtureAddress("new");
    // The wallet holds this key, which makes the address a receiving one; FixtureAddress gives
    // addresses that count as sending.
    const QString own = AddressOf(NewKey());
    Label(DestinationOf(oldSend), "old label");
    Label(DestinationOf(own), "mine");
    // editRow works on table rows, so the labels must have reached the table before
    // findRowOfAddress is asked for them.
    deliverNotices();
    AddressTableModel* table = Table();

    EditAddressDialog unchanged(EditAddressDialog::EditSending);
    EXPECT_EQ("Edit sending address", unchanged.windowTitle());
    unchanged.setModel(table);
    unchanged.editRow(table->findRowOfAddress(oldSend));
    EXPECT_EQ(oldSend, EditForm(&unchanged).addressEdit->text());
    EXPECT_EQ("old label", EditForm(&unchanged).labelEdit->text());
    // No address is passed, so the field keeps what editRow loaded, and both values equal the
    // stored ones.
    Outcome outcome = Submit(unchanged, "old label");
    EXPECT_TRUE(outcome.fAccepted);
    EXPECT_TRUE(outcome.vBoxes.empty());
    EXPECT_EQ(oldSend, unchanged.address());
    EXPECT_EQ((std::map<QString, std::string>{{oldSend, "old label"}, {own, "mine"}}), Book());

    EditAddressDialog sending(EditAddressDialog::EditSending);
    sending.setModel(table);
    // The row can still be found under oldSend without new notices, as the unchanged edit wrote
    // nothing.
    sending.editRow(table->findRowOfAddress(oldSend));
    outcome = Submit(sending, "new label", &newSend);
    EXPECT_TRUE(outcome.fAccepted);
    EXPECT_TRUE(outcome.vBoxes.empty());
    EXPECT_EQ(newSend, sending.address());
    // The entry moves instead of being copied: oldSend left behind would make three entries here,
    // not two.
    EXPECT_EQ((std::map<QString, std::string>{{newSend, "new label"}, {own, "mine"}}), Book());

    EditAddressDialog receiving(EditAddressDialog::EditReceiving);
    EXPECT_EQ("Edit receiving address", receiving.windowTitle());
    receiving.setModel(table);
    // Looked up by address again instead of reusing a row number, since the edit before this one
    // may have changed the order of rows.
    receiving.editRow(table->findRowOfAddress(own));
    EXPECT_FALSE(EditForm(&receiving).addressEdit->isEnabled());
    outcome = Submit(receiving, "still mine");
    EXPECT_TRUE(outcome.fAccepted);
    EXPECT_EQ(own, receiving.address());
    EXPECT_EQ((std::map<QString, std::string>{{newSend, "new label"}, {own, "still mine"}}), Book());
}

// An edited address that is not valid or is another row's is refused as a
// new one would be: the dialog stays open and the label is not written
// either.
TEST_F(AddressBookTest, RefusedEditedAddressesWriteNothing) {
    const QString edited = FixtureAddress("edited"), other = FixtureAddress("other");
    Label(DestinationOf(edited), "edited");
    Label(DestinationOf(other), "other");
    deliverNotices();
    const std::map<QString, std::string> before = Book();
    const struct {
        QString address;
        QString text;
    } cases[] = {
        {other, "The entered address \"" + other + "\" is already in the address book."},
        {"Cbroken", "The entered address \"Cbroken\" is not a valid Quorvelle address."},
        {"", "The entered address \"\" is not a valid Quorvelle address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EditAddressDialog dialog(EditAddressDialog::EditSending);
        dialog.setModel(Table());
        dialog.editRow(Table()->findRowOfAddress(edited));
        // The new label is acceptable in all three cases, so an unchanged book shows that the
        // address is judged before the label is written.
        const Outcome outcome = Submit(dialog, "changed label", &c.address);
        ASSERT_EQ(1u, outcome.vBoxes.size());
        EXPECT_EQ("Edit sending address", outcome.vBoxes[0].title);
        EXPECT_EQ(QMessageBox::Warning, outcome.vBoxes[0].icon);
        EXPECT_EQ(c.text, outcome.vBoxes[0].text);
        EXPECT_TRUE(outcome.fStayedOpen);
        EXPECT_EQ(before, Book());
    }
}

// The address typed is a proper one, leaving the missing model as the only reason not to accept.
// OK must then neither show a message nor close the dialog.
TEST_F(AddressBookTest, WithoutAModelOkDoesNothing) {
    EditAddressDialog dialog(EditAddressDialog::NewSending);
    const QString address = FixtureAddress();
    const Outcome outcome = Submit(dialog, "x", &address);
    EXPECT_TRUE(outcome.vBoxes.empty());
    EXPECT_TRUE(outcome.fStayedOpen);
}

namespace {

// The page's widgets by their form names.
struct PageForm {
    QTableView* tableView;
    QPushButton *newAddress, *copyAddress, *showQRCode, *signMessage, *verifyMessage, *deleteAddress,
        *exportButton;
    QDialogButtonBox* buttonBox;

    explicit PageForm(QWidget* page)
        : tableView(page->findChild<QTableView*>("tableView")),
          newAddress(page->findChild<QPushButton*>("newAddress")),
          copyAddress(page->findChild<QPushButton*>("copyAddress")),
          showQRCode(page->findChild<QPushButton*>("showQRCode")),
          signMessage(page->findChild<QPushButton*>("signMessage")),
          verifyMessage(page->findChild<QPushButton*>("verifyMessage")),
          deleteAddress(page->findChild<QPushButton*>("deleteAddress")),
          exportButton(page->findChild<QPushButton*>("exportButton")),
          buttonBox(page->findChild<QDialogButtonBox*>("buttonBox")) {}

    // The buttons visible on the page (not only in the layout) and enabled.
    std::vector<QString> Offered() const {
        std::vector<QString> v;
        // Names come out in the order of this list, which the expected vectors must follow.
        // isVisibleTo asks whether a button would show if its window did, so this also works on
        // pages that are never shown, where isVisible would be false for them all.
        for (QPushButton* b :
             {newAddress, copyAddress, showQRCode, signMessage, verifyMessage, deleteAddress, exportButton})
            if (b->isVisibleTo(b->window()) && b->isEnabled()) v.push_back(b->objectName());
        return v;
    }
    void SelectRowOf(const QString& address) {
        // The view's own model is searched and not the table model, because selectRow takes row
        // numbers of the filtered and sorted view.
        const QAbstractItemModel* proxy = tableView->model();
        for (int row = 0; row < proxy->rowCount(); row++)
            if (proxy->index(row, AddressTableModel::AddressColumn).data().toString() == address) {
                tableView->selectRow(row);
                return;
            }
        // Recorded without stopping the test, so the checks after it run with the old selection.
        // An address whose notice was not delivered yet ends up here.
        ADD_FAILURE() << "no row of " << address.toStdString();
    }
};

// Texts keep their ampersands, and a separator becomes "|". QMenu::actions() also returns hidden
// actions, so the lists compared show what the menu was built with: an action merely hidden on one
// tab would still turn up.
std::vector<QString> MenuTexts(const QWidget* page) {
    std::vector<QString> v;
    const QMenu* menu = page->findChild<QMenu*>();
    for (const QAction* action : menu->actions())
        v.push_back(action->isSeparator() ? "|" : action->text());
    return v;
}

} // namespace

// Which actions each tab offers, with and without a selection; the receiving
// tab never deletes or sends, the sending tab never signs.
TEST_F(AddressBookTest, EachTabOffersItsActions) {
    const QString send = FixtureAddress("send"), own = AddressOf(NewKey());
    {
        AddressBookPage empty(AddressBookPage::EditingMode, AddressBookPage::SendingAddressesTab);
        empty.setModel(Table());
        // With no rows at all, only the buttons that need no selection remain.
        EXPECT_EQ((std::vector<QString>{"newAddress", "exportButton"}), PageForm(&empty).Offered());
    }
    // An empty label still makes an entry, so each tab gets its one row.
    Label(DestinationOf(send), "");
    Label(DestinationOf(own), "");
    deliverNotices();

    AddressBookPage sending(AddressBookPage::EditingMode, AddressBookPage::SendingAddressesTab);
    sending.setModel(Table());
    PageForm sendForm(&sending);
    // An editing page chooses nothing, so it has no OK or Cancel to offer.
    EXPECT_TRUE(sendForm.buttonBox->isHidden());
    // The book has two entries, one of each kind; a count of 1 shows that the tab leaves the other
    // one out.
    EXPECT_EQ(1, sendForm.tableView->model()->rowCount());
    EXPECT_EQ((std::vector<QString>{"newAddress", "exportButton"}), sendForm.Offered());
    sendForm.SelectRowOf(send);
    EXPECT_EQ((std::vector<QString>{"newAddress", "copyAddress", "showQRCode", "verifyMessage",
                                    "deleteAddress", "exportButton"}),
              sendForm.Offered());
    EXPECT_EQ((std::vector<QString>{"&Copy Address", "Copy &Label", "&Edit", "&Delete", "|", "Send &Coins",
                                    "Show &QR Code", "&Verify Message"}),
              MenuTexts(&sending));

    AddressBookPage receiving(AddressBookPage::EditingMode, AddressBookPage::ReceivingAddressesTab);
    receiving.setModel(Table());
    PageForm recvForm(&receiving);
    EXPECT_EQ(1, recvForm.tableView->model()->rowCount());
    recvForm.SelectRowOf(own);
    EXPECT_EQ(
        (std::vector<QString>{"newAddress", "copyAddress", "showQRCode", "signMessage", "exportButton"}),
        recvForm.Offered());
    EXPECT_EQ((std::vector<QString>{"&Copy Address", "Copy &Label", "&Edit", "|", "Show &QR Code",
                                    "Sign &Message"}),
              MenuTexts(&receiving));

    // Copy takes the selected row's cells of this tab.
    sendForm.copyAddress->click();
    // The sending page has to copy its own row even though the receiving page made a selection
    // after it.
    EXPECT_EQ(send, QApplication::clipboard()->text());
    Label(DestinationOf(own), "own label");
    deliverNotices();
    // Selected anew, so the check does not depend on the selection surviving the label's update.
    recvForm.SelectRowOf(own);
    // Position 1 is "Copy &Label" in the menu listed above, after "&Copy Address" at 0; a new
    // entry before it would shift this.
    receiving.findChild<QMenu*>()->actions().at(1)->trigger();
    EXPECT_EQ("own label", QApplication::clipboard()->text());

    // The row's address goes out with the signals; the QR code asks for an
    // amount only for the wallet's own address.
    std::vector<QString> vSigned, vVerified;
    QObject::connect(&receiving, &AddressBookPage::signMessage,
                     [&](const QString& a) { vSigned.push_back(a); });
    QObject::connect(&sending, &AddressBookPage::verifyMessage,
                     [&](const QString& a) { vVerified.push_back(a); });
    recvForm.signMessage->click();
    sendForm.verifyMessage->click();
    // Comparing whole vectors also catches a signal sent twice for one click.
    EXPECT_EQ(std::vector<QString>{own}, vSigned);
    EXPECT_EQ(std::vector<QString>{send}, vVerified);
    for (auto [page, form, address, fRequest] :
         {std::tuple{&sending, &sendForm, send, false}, std::tuple{&receiving, &recvForm, own, true}}) {
        form->showQRCode->click();
        auto* qr = page->findChild<QRCodeDialog*>();
        ASSERT_TRUE(qr);
        EXPECT_TRUE(qr->isVisible());
        // A modal dialog could hold up the click or block the page; this one must stay open beside
        // it.
        EXPECT_FALSE(qr->isModal());
        EXPECT_EQ(address, qr->windowTitle());
        EXPECT_EQ(fRequest, qr->findChild<QCheckBox*>("chkReqPayment")->isVisibleTo(qr));
        qr->close();
        // Closing only schedules the dialog's deletion, and a deferred delete waits for the event
        // loop. Sending those events by hand makes it happen now, so the check below can tell that
        // closed dialogs do not pile up under the page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(page->findChild<QRCodeDialog*>());
    }

    // Delete removes the sending row once the wallet's notice is in.
    sendForm.deleteAddress->click();
    // As with writing, the wallet's book changes at once while the row stays until the notice is
    // delivered.
    EXPECT_EQ((std::map<QString, std::string>{{own, "own label"}}), Book());
    deliverNotices();
    EXPECT_EQ(0, sendForm.tableView->model()->rowCount());
    // The selection went with the row, so the buttons that need one must be off again.
    EXPECT_EQ((std::vector<QString>{"newAddress", "exportButton"}), sendForm.Offered());
}

// A chooser returns the row picked, by OK or a double click, and closes as
// rejected when nothing is picked; an embedded page never closes.
TEST_F(AddressBookTest, SelectionAndEditingModes) {
    const QString send = FixtureAddress("pick me");
    Label(DestinationOf(send), "pick");
    deliverNotices();

    AddressBookPage chooser(AddressBookPage::SelectionMode, AddressBookPage::SendingAddressesTab);
    chooser.setModel(Table());
    PageForm form(&chooser);
    EXPECT_TRUE(form.exportButton->isHidden());
    chooser.show();
    // Nothing is selected yet. OK closes the chooser but as Rejected, so a caller that checks the
    // result does not take an empty address for a choice.
    ClickOk(&chooser);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(QDialog::Rejected, chooser.result());
    EXPECT_TRUE(chooser.chosenAddress().isEmpty());

    // The same chooser is shown again: the earlier rejection must not keep it from accepting now.
    chooser.show();
    // The cell's rectangle depends on the layout, so the window has to be on screen first; the
    // wait is at most 60000 ms, one minute.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser, 60000));
    const QRect cell = form.tableView->visualRect(form.tableView->model()->index(0, 0));
    // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the view.
    // The view reports a double click only on the cell pressed before it, hence the single click
    // first.
    QTest::mouseClick(form.tableView->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(form.tableView->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(QDialog::Accepted, chooser.result());
    EXPECT_EQ(send, chooser.chosenAddress());

    AddressBookPage page(AddressBookPage::EditingMode, AddressBookPage::SendingAddressesTab);
    page.setModel(Table());
    page.show();
    PageForm(&page).SelectRowOf(send);
    // Escape and a direct done() would each close an ordinary dialog. Here both must leave the
    // page visible, and although a row is selected, chosenAddress() stays empty.
    QTest::keyClick(&page, Qt::Key_Escape);
    page.done(QDialog::Accepted);
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(page.chosenAddress().isEmpty());
}

// "&New Address" on the receiving tab runs the edit dialog; its new row is
// selected once the wallet's notice has been applied, and only that once.
TEST_F(AddressBookTest, NewAddressIsSelectedWhenItArrives) {
    // The key exists from the start but has no label, so its address is not in the book until the
    // end of the test.
    const QString other = AddressOf(NewKey());
    AddressBookPage page(AddressBookPage::EditingMode, AddressBookPage::ReceivingAddressesTab);
    page.setModel(Table());
    PageForm form(&page);
    page.show();

    ModalWatcher watcher;
    QString seenTitle;
    // Set before the click, because newAddress runs the edit dialog modally and its click returns
    // only when that dialog has closed; filling it in has to happen from inside.
    watcher.otherModal = [&](QWidget* modal) {
        auto* dialog = qobject_cast<EditAddressDialog*>(modal);
        if (!dialog) return;
        seenTitle = dialog->windowTitle();
        EditForm(dialog).labelEdit->setText("fresh");
        ClickOk(dialog);
    };
    form.newAddress->click();
    EXPECT_EQ("New receiving address", seenTitle);
    // The wallet has the address by now, but the table has no row for it until the notice is
    // applied, so there is nothing to select.
    EXPECT_FALSE(form.tableView->selectionModel()->hasSelection());

    deliverNotices();
    const QModelIndexList selected =
        form.tableView->selectionModel()->selectedRows(AddressTableModel::AddressColumn);
    ASSERT_EQ(1, selected.size());
    const QString fresh = selected[0].data().toString();
    // A missing key would give an empty string here, so this also fails if the selected row is not
    // in the book.
    EXPECT_EQ("fresh", Book()[fresh]);

    // Another row arriving later with the same kind is left unselected.
    form.tableView->clearSelection();
    // The selection was cleared just before, so any selection found after the notice could only
    // come from this new row.
    Label(DestinationOf(other), "later");
    deliverNotices();
    EXPECT_FALSE(form.tableView->selectionModel()->hasSelection());
}

// With the unlock cancelled, the new receiving address is refused inside the
// page's dialog, which stays open for another try.
TEST_F(AddressBookTest, NewReceivingAddressWithTheUnlockCancelled) {
    Encrypt();
    AddressBookPage page(AddressBookPage::EditingMode, AddressBookPage::ReceivingAddressesTab);
    page.setModel(Table());
    ModalWatcher watcher;
    bool fStayedOpen = false;
    watcher.otherModal = [&](QWidget* modal) {
        auto* dialog = qobject_cast<EditAddressDialog*>(modal);
        if (!dialog) return;
        // The refusal's message box opens inside this click, so the watcher must answer it while
        // this callback is still running.
        ClickOk(dialog);
        fStayedOpen = dialog->isVisible();
        // Without this the dialog would stay open and the page's click would never return; the
        // visibility is read first because reject() hides it.
        dialog->reject();
    };
    PageForm(&page).newAddress->click();
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_EQ("Could not unlock wallet.", watcher.vBoxes[0].text);
    EXPECT_TRUE(fStayedOpen);
    EXPECT_TRUE(Book().empty());
}

// The receiving tab's export: its rows only, the empty label as an empty
// field; a file that cannot be written is reported.
TEST_F(AddressBookTest, ExportWritesTheTabsRows) {
    const QString ownA = AddressOf(NewKey()), ownB = AddressOf(NewKey());
    Label(DestinationOf(ownA), "alpha");
    Label(DestinationOf(ownB), "");
    // A sending entry, which must not appear in the exported file.
    Label(DestinationOf(FixtureAddress("not mine")), "theirs");
    deliverNotices();
    AddressBookPage page(AddressBookPage::EditingMode, AddressBookPage::ReceivingAddressesTab);
    page.setModel(Table());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ModalWatcher watcher;
    watcher.strSaveFileName = dir.filePath("book");
    PageForm(&page).exportButton->click();
    EXPECT_TRUE(watcher.vBoxes.empty());
    // The name chosen was "book" without a suffix, so the export is expected to have ".csv" added.
    QFile file(dir.filePath("book.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Sorted by label: the empty one first.
    EXPECT_EQ("\"Label\",\"Address\"\n\"\",\"" + ownB + "\"\n\"alpha\",\"" + ownA + "\"\n",
              QString::fromUtf8(file.readAll()));

    // The parent folder does not exist, so opening the file fails whatever rights the user has.
    // The name already ends in ".csv", and the message must show it as chosen, without a second
    // suffix.
    watcher.strSaveFileName = dir.filePath("no such folder/book.csv");
    PageForm(&page).exportButton->click();
    // The same watcher saw both exports; the first showed no box, so the count of 1 belongs to
    // this failure.
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_EQ("Error exporting", watcher.vBoxes[0].title);
    EXPECT_EQ("Could not write to file " + dir.filePath("no such folder/book.csv") + ".",
              watcher.vBoxes[0].text);
}
