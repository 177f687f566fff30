/*
 * Drives one SendCoinsEntry against the fixture's wallet model by typing into child widgets found
 * by object name, then reading back texts, style sheets and signals. A fresh entry is built for
 * each test once the base fixture is up. The tests cover the marking of bad fields, the label
 * taken from the address book, the way to and from a PaymentRecipient, and the paste and delete
 * buttons.
 */
#include "fixtureaddress.h"
#include "walletmodelfixture.h"

#include "gui/dastrelamountfield.h"
#include "gui/models/addresstablemodel.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/sendcoinsentry.h"

#include "core/sync.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class SendCoinsEntryTest : public walletmodelfixture::WalletModelTest {
protected:
    void SetUp() override {
        WalletModelTest::SetUp();
        entry = std::make_unique<SendCoinsEntry>();
        entry->setModel(&Model());
    }
    // The entry was handed a pointer to the base fixture's model, so it goes first, while that
    // model still exists.
    void TearDown() override {
        entry.reset();
        WalletModelTest::TearDown();
    }

    QValidatedLineEdit* PayTo() const { return entry->findChild<QValidatedLineEdit*>("payTo"); }
    QValidatedLineEdit* Label() const { return entry->findChild<QValidatedLineEdit*>("addAsLabel"); }
    DastrelAmountField* Amount() const { return entry->findChild<DastrelAmountField*>("payAmount"); }
    // A field counts as marked once its style sheet is non-empty; the style itself is not
    // compared.
    bool AddressMarked() const { return !PayTo()->styleSheet().isEmpty(); }
    // The mark sits on the spin box inside the amount field, not on the field itself.
    bool AmountMarked() const { return !Amount()->findChild<QDoubleSpinBox*>()->styleSheet().isEmpty(); }

    std::unique_ptr<SendCoinsEntry> entry;
};

TEST_F(SendCoinsEntryTest, ValidateMarksTheBadFields) {
    struct Case {
        const char* name;
        QString address;
        QString amountText;
        bool fValid;
        bool fAddressMarked;
        bool fAmountMarked;
    };
    // The last row expects both marks at once, so validate() has to check both fields rather than
    // stop at the first bad one.
    const std::vector<Case> vCases = {
        {"valid", FixtureAddress(), "1.5", true, false, false},
        {"empty amount", FixtureAddress(), "", false, false, true},
        {"zero amount", FixtureAddress(), "0", false, false, true},
        {"other network", OtherNetworkAddress(), "1", false, true, false},
        {"empty address", "", "1", false, true, false},
        {"both bad", OtherNetworkAddress(), "0", false, true, true},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        // One entry serves all the rows; without this a mark left by the previous row could be
        // taken for this row's.
        entry->clear();
        PayTo()->setText(c.address);
        Amount()->setText(c.amountText);
        EXPECT_EQ(c.fValid, entry->validate());
        EXPECT_EQ(c.fAddressMarked, AddressMarked());
        EXPECT_EQ(c.fAmountMarked, AmountMarked());
    }
}

TEST_F(SendCoinsEntryTest, RecipientRoundTripAndTheBooksLabel) {
    const QString known = FixtureAddress("known");
    {
        LOCK(pwallet->cs_wallet);
        pwallet->SetAddressBookName(DestinationOf(known), "Alice");
    }
    deliverNotices();
    // Typing a known address fills the label; an unknown one leaves it.
    PayTo()->setText(known);
    EXPECT_EQ("Alice", Label()->text());
    PayTo()->setText(FixtureAddress("unknown"));
    EXPECT_EQ("Alice", Label()->text());

    // A handed-over empty label wins over the book's.
    entry->setRecipient({known, "", 250000000});
    const PaymentRecipient rcp = entry->recipient();
    EXPECT_EQ(known, rcp.address);
    EXPECT_EQ("", rcp.label);
    EXPECT_EQ(250000000, rcp.amount);

    // An amount without an address is an unused row.
    entry->clear();
    Amount()->setValue(100);
    EXPECT_TRUE(entry->isUnused());
    entry->setAddress(known);
    EXPECT_FALSE(entry->isUnused());
}

TEST_F(SendCoinsEntryTest, ButtonsPasteAndRemove) {
    QApplication::clipboard()->setText(FixtureAddress("pasted"));
    entry->findChild<QToolButton*>("pasteButton")->click();
    EXPECT_EQ(FixtureAddress("pasted"), PayTo()->text());

    QSignalSpy spyRemove(entry.get(), &SendCoinsEntry::removeEntry);
    entry->findChild<QToolButton*>("deleteButton")->click();
    ASSERT_EQ(1, spyRemove.count());
    // The signal carries the entry itself, so a listener with several entries can tell which one
    // to remove.
    EXPECT_EQ(entry.get(), spyRemove[0][0].value<SendCoinsEntry*>());
    entry->setRemoveEnabled(false);
    EXPECT_FALSE(entry->findChild<QToolButton*>("deleteButton")->isEnabled());

    QSignalSpy spyAmount(entry.get(), &SendCoinsEntry::payAmountChanged);
    Amount()->setValue(5);
    // At least one rather than exactly one, as a single setValue() may be announced more than
    // once.
    EXPECT_GE(spyAmount.count(), 1);
}

} // namespace
