// The address book's receiving and sending tabs, each with a row selected,
// and the edit dialog on a sending row.
#include "screenshot/scene.h"
#include "screenshot/walletscene.h"

#include "gui/addressbookpage.h"
#include "gui/editaddressdialog.h"
#include "gui/models/addresstablemodel.h"

#include <QTableView>

namespace {

// The fixture takes ownership of the wallet, so the raw pointer stays usable after this returns.
// Callers test IsLoaded() before they ask for its model. The second receiving entry has an empty
// label on purpose.
SceneWallet* BookWallet(SceneFixture& fixture) {
    auto* wallet = fixture.Keep(std::make_unique<SceneWallet>());
    wallet->AddReceiving("Savings");
    wallet->AddReceiving("");
    wallet->AddReceiving("Market stall takings");
    wallet->AddSending("corner shop", "Corner shop");
    wallet->AddSending("landlord", "Rent");
    return wallet;
}

// Gives null when the wallet did not load. The model goes in before selectRow(0), as there is no
// row to select until the view has one.
std::unique_ptr<QWidget> BookPage(SceneFixture& fixture, AddressBookPage::Tabs tab) {
    SceneWallet* wallet = BookWallet(fixture);
    if (!wallet->IsLoaded()) return nullptr;
    auto page = std::make_unique<AddressBookPage>(AddressBookPage::EditingMode, tab);
    page->setModel(wallet->Model().getAddressTableModel());
    page->resize(760, 380);
    page->findChild<QTableView*>(QStringLiteral("tableView"))->selectRow(0);
    return page;
}

} // namespace

SCREENSHOT_SCENE("addressbook-receiving") {
    return BookPage(fixture, AddressBookPage::ReceivingAddressesTab);
}

SCREENSHOT_SCENE("addressbook-sending") {
    return BookPage(fixture, AddressBookPage::SendingAddressesTab);
}

// The row is found by the address for "corner shop", the first argument BookWallet passes to
// AddSending, not by the label "Corner shop"; change both names together.
SCREENSHOT_SCENE("editaddress-dialog") {
    SceneWallet* wallet = BookWallet(fixture);
    if (!wallet->IsLoaded()) return nullptr;
    AddressTableModel* table = wallet->Model().getAddressTableModel();
    auto dialog = std::make_unique<EditAddressDialog>(EditAddressDialog::EditSending);
    dialog->setModel(table);
    dialog->editRow(table->findRowOfAddress(FixtureAddress("corner shop")));
    return dialog;
}
