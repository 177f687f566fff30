/*
 * Drives the options dialog through its named child widgets and checks the effects in the settings
 * store, the model and the node's global values. A test first puts values into the store or the
 * node, then calls Open, which builds a new model that reads them and a new dialog bound to it.
 * Clicks and typed keys follow, and the store is compared as text. Where an edit can open a
 * message box, a ModalWatcher has to exist before it, because the box blocks the click until the
 * watcher's timer closes it.
 */
#include "guifixture.h"
#include "modalwatcher.h"

#include "gui/dastrelamountfield.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/startwithsystem.h"
#include "gui/optionsdialog.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/qvaluecombobox.h"

#include "core/netaddress.h"
#include "core/util/options.h"
#include "net/netbase.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResource>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString WARNING_TEXT = QStringLiteral("This setting will take effect after restarting Quorvelle.");
const QString PROXY_INVALID_TEXT = QStringLiteral("The supplied proxy address is invalid.");

// Every key of the settings store with its value as text.
std::map<std::string, std::string> Stored() {
    // Going through text makes values comparable whatever type they were stored with: a bool
    // becomes "true" or "false", the number 12345 becomes "12345". Comparing whole maps also
    // catches keys that should not be there.
    QSettings settings;
    std::map<std::string, std::string> mapStored;
    for (const QString& key : settings.allKeys())
        mapStored[key.toStdString()] = settings.value(key).toString().toStdString();
    return mapStored;
}

// QSettings objects for the same application share their data within the process, so a model built
// afterwards sees the value without a sync.
void Store(const char* pszKey, const QVariant& value) {
    QSettings().setValue(QString::fromLatin1(pszKey), value);
}

// The node's IPv4 proxy, so that the dialog opens with the proxy on.
void SetNodeProxy(const char* pszHost, unsigned short nPort, int nVersion) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(SetNetworkProxy(NET_IPV4, CService(CNetAddr(pszHost), nPort), nVersion));
}

std::vector<std::string> Titles(const ModalWatcher& watcher) {
    std::vector<std::string> vTitles;
    for (const auto& box : watcher.vBoxes)
        vTitles.push_back(box.title.toStdString());
    return vTitles;
}

// Holds one model and one dialog at a time. Open replaces both, so widget pointers taken before a
// second Open must not be used after it.
class OptionsDialogTest : public guifixture::GuiTest {
protected:
    void SetUp() override {
        guifixture::GuiTest::SetUp();
        // UPnP off by default: writing its row on would start the gateway
        // search on the local network.
        mapOptionValues["-upnp"] = "0";
    }

    // The model reads what the test stored or set in the node before.
    void Open() {
        // The old dialog goes first because it is still bound to the old model, which the next
        // line destroys.
        dialog.reset();
        model = std::make_unique<OptionsModel>();
        dialog = std::make_unique<OptionsDialog>();
        dialog->setModel(model.get());
    }

    template <typename T> T* Widget(const char* pszName) const {
        // The search goes through nested children too and gives null both for an unknown name and
        // for a widget of another type. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        T* widget = dialog->findChild<T*>(QString::fromLatin1(pszName));
        EXPECT_NE(widget, nullptr) << pszName;
        return widget;
    }
    QPushButton* Button(const char* pszName) const { return Widget<QPushButton>(pszName); }
    QCheckBox* Check(const char* pszName) const { return Widget<QCheckBox>(pszName); }

    // The focus leaves the proxy address field.
    void LeaveProxyField() const {
        // sendEvent delivers the event before it returns, so the field has handled it by then, and
        // no window has to be shown or hold the real focus.
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(Widget<QValidatedLineEdit>("proxyIp"), &focusOut);
    }

    // Declared before the dialog, so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<OptionsModel> model;
    std::unique_ptr<OptionsDialog> dialog;
};

TEST_F(OptionsDialogTest, OkWithoutEditsWritesEveryRowAsShown) {
    Store("fMinimizeToTray", true);
    Store("nDisplayUnit", 1);
    Store("language", QStringLiteral("de"));
    Store("nTransactionFee", 12345);
    Store("fCoinControlFeatures", true);
    Store("bSpendZeroConfChange", false);
    // The proxy rows come from the proxy the node uses, not from the store.
    SetNodeProxy("10.1.2.3", 1080, 4);
    // Created before Open, so that it would also note a box that came up while the values are
    // loaded.
    ModalWatcher watcher;
    Open();
    // Filling the widgets from the model must not count as an edit.
    EXPECT_FALSE(Button("applyButton")->isEnabled());

    Button("okButton")->click();

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The store must match exactly: a missing key fails as much as an extra one.
    // bSpendZeroConfChange is present because the test stored it above.
    const std::map<std::string, std::string> mapExpected = {
        {"fMinimizeToTray", "true"},
        {"fUseUPnP", "false"},
        {"fMinimizeOnClose", "false"},
        {"fUseProxy", "true"},
        {"addrProxy", "10.1.2.3:1080"},
        {"nSocksVersion", "4"},
        {"nTransactionFee", "12345"},
        {"nDisplayUnit", "1"},
        {"bDisplayAddresses", "false"},
        {"language", "de"},
        {"fCoinControlFeatures", "true"},
        // Written only when it differs from the flag in force.
        {"bSpendZeroConfChange", "false"},
    };
    EXPECT_EQ(Stored(), mapExpected);
    // The autostart choice has no key in the store, so it is checked apart from the map.
    EXPECT_FALSE(GUIUtil::isStartWithSystemEnabled());
    EXPECT_EQ(nTransactionFee, 12345);
    EXPECT_FALSE(bSpendZeroConfChange);
    // Loading the stored language and proxy warns about nothing.
    EXPECT_TRUE(watcher.vBoxes.empty());
}

TEST_F(OptionsDialogTest, RestartWarningsShowOncePerOpeningEach) {
    ModalWatcher watcher;
    Open();
    QCheckBox* connectSocks = Check("connectSocks");
    auto* lang = Widget<QValueComboBox>("lang");

    // The click returns only after the watcher has closed the box, so the count is settled on the
    // next line. The second click changes the box back and must add no warning.
    connectSocks->click();
    connectSocks->click();
    ASSERT_EQ(watcher.vBoxes.size(), 1u);
    EXPECT_EQ(watcher.vBoxes[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(watcher.vBoxes[0].text, WARNING_TEXT);

    // The language has a warning of its own: the first change brings the count to 2 although the
    // proxy warning was already shown, and going back to the default entry stays silent.
    lang->setValue(QStringLiteral("de"));
    lang->setValue(QString());
    ASSERT_EQ(watcher.vBoxes.size(), 2u);
    EXPECT_EQ(watcher.vBoxes[1].title, QStringLiteral("Warning"));
    EXPECT_EQ(watcher.vBoxes[1].text, WARNING_TEXT);
    // The language warning must not have rearmed the proxy one.
    connectSocks->click();
    EXPECT_EQ(watcher.vBoxes.size(), 2u);

    // A new opening warns again.
    Open();
    // Looked up again because Open has destroyed the dialog that connectSocks pointed into.
    Check("connectSocks")->click();
    EXPECT_EQ(watcher.vBoxes.size(), 3u);
}

TEST_F(OptionsDialogTest, ResetAsksFirstAndRestoresTheDefaultsWithoutWarnings) {
    {
        // Without a model there is nothing to reset.
        ModalWatcher watcher;
        // A separate dialog, since the fixture's own does not exist before Open. This watcher ends
        // with the block, so that only the later one answers the questions below.
        OptionsDialog unbound;
        unbound.setModel(nullptr);
        unbound.findChild<QPushButton*>(QStringLiteral("resetButton"))->click();
        EXPECT_TRUE(watcher.vBoxes.empty());
    }

    Store("fMinimizeToTray", true);
    Store("nDisplayUnit", 2);
    Store("language", QStringLiteral("de"));
    Store("nTransactionFee", 5000);
    ModalWatcher watcher;
    Open();
    auto* lang = Widget<QValueComboBox>("lang");
    // Taken after Open, so that the comparison below covers just what the refused reset does.
    const auto mapBefore = Stored();

    // The watcher reads this when a box appears, so it has to be set before the click.
    watcher.answer = QMessageBox::Cancel;
    Button("resetButton")->click();
    ASSERT_EQ(watcher.vBoxes.size(), 1u);
    EXPECT_EQ(watcher.vBoxes[0].title, QStringLiteral("Confirm options reset"));
    EXPECT_EQ(watcher.vBoxes[0].text, QStringLiteral("Some settings may require a client restart to take "
                                                     "effect.<br><br>Do you want to proceed?"));
    EXPECT_EQ(Stored(), mapBefore);
    EXPECT_EQ(lang->value(), QVariant(QStringLiteral("de")));
    EXPECT_TRUE(Check("minimizeToTray")->isChecked());

    watcher.answer = QMessageBox::Yes;
    Button("resetButton")->click();
    // The language box changed, but only the question was shown.
    EXPECT_EQ(Titles(watcher), (std::vector<std::string>{"Confirm options reset", "Confirm options reset"}));
    // The model's reset alone would leave just bImportFinished; after the dialog's reset the rows
    // are in the store again with their defaults. fUseUPnP is false because SetUp gives "-upnp" as
    // 0. bSpendZeroConfChange is missing because its default is already in force and an equal
    // value is not written.
    const std::map<std::string, std::string> mapDefaults = {
        {"bImportFinished", "true"},
        {"fMinimizeToTray", "false"},
        {"fUseUPnP", "false"},
        {"fMinimizeOnClose", "false"},
        {"fUseProxy", "false"},
        {"addrProxy", "127.0.0.1:9050"},
        {"nSocksVersion", "5"},
        {"nTransactionFee", "0"},
        {"nDisplayUnit", "0"},
        {"bDisplayAddresses", "false"},
        {"language", ""},
        {"fCoinControlFeatures", "false"},
    };
    EXPECT_EQ(Stored(), mapDefaults);
    EXPECT_EQ(lang->value().toString(), QString());
    EXPECT_FALSE(Check("minimizeToTray")->isChecked());
    EXPECT_EQ(Widget<QValueComboBox>("unit")->value(), QVariant(0));
    EXPECT_EQ(Widget<DastrelAmountField>("transactionFee")->value(), 0);
    // The widgets moved to their defaults, but those are already saved, so nothing is left to
    // apply.
    EXPECT_FALSE(Button("applyButton")->isEnabled());

    // The warnings are back for what the user changes next.
    Check("connectSocks")->click();
    ASSERT_EQ(watcher.vBoxes.size(), 3u);
    EXPECT_EQ(watcher.vBoxes[2].text, WARNING_TEXT);
}

TEST_F(OptionsDialogTest, InvalidProxyAddressBlocksSavingUntilCorrected) {
    SetNodeProxy("127.0.0.1", 9050, 5);
    Open();
    auto* proxyIp = Widget<QValidatedLineEdit>("proxyIp");
    auto* statusLabel = Widget<QLabel>("statusLabel");
    QPushButton* ok = Button("okButton");
    QPushButton* apply = Button("applyButton");
    // The address can be edited only while the proxy is on, which the node's proxy set above
    // brings about.
    ASSERT_TRUE(proxyIp->isEnabled());

    // Setting the text alone is not enough here: the address is judged when the focus leaves the
    // field.
    proxyIp->setText(QStringLiteral("1.2.3.x"));
    LeaveProxyField();
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(statusLabel->text(), PROXY_INVALID_TEXT);
    EXPECT_EQ(statusLabel->styleSheet(), QStringLiteral("QLabel { color: red; }"));
    EXPECT_EQ(proxyIp->styleSheet(), QStringLiteral("background:#FF8080"));

    // A later edit lights Apply again, but OK waits for a valid address.
    Check("minimizeToTray")->click();
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_FALSE(ok->isEnabled());

    const struct {
        const char* pszAddress;
        bool fValid;
    } vCases[] = {
        {"127.0.0.1", true},
        {"10.0.0.1:9150", true},
        {"::1", true},
        {"1.2.3.x", false},
        {"", false},
        // Names are never looked up here.
        {"proxy.example", false},
    };
    for (const auto& c : vCases) {
        proxyIp->setText(QString::fromLatin1(c.pszAddress));
        LeaveProxyField();
        EXPECT_EQ(ok->isEnabled(), c.fValid) << c.pszAddress;
        // Leaving the field sets Apply along with OK, whatever the click on minimizeToTray did
        // before.
        EXPECT_EQ(apply->isEnabled(), c.fValid) << c.pszAddress;
        EXPECT_EQ(statusLabel->text().isEmpty(), c.fValid) << c.pszAddress;
        EXPECT_EQ(proxyIp->styleSheet().isEmpty(), c.fValid) << c.pszAddress;
    }
}

TEST_F(OptionsDialogTest, ProxyPortTakesWholeNumbersFrom1To65535) {
    SetNodeProxy("127.0.0.1", 9050, 5);
    Open();
    auto* proxyPort = Widget<QLineEdit>("proxyPort");
    ASSERT_TRUE(proxyPort->isEnabled());
    // pszText is what remains in the field after typing pszTyped. In "90a5" the letter is refused
    // and 905 stays; in "655359" the sixth digit is refused and 65535 stays. 0 and 65536 can be
    // typed but do not count as acceptable.
    const struct {
        const char* pszTyped;
        const char* pszText;
        bool fAcceptable;
    } vCases[] = {
        {"1", "1", true},
        {"9050", "9050", true},
        {"65535", "65535", true},
        {"0", "0", false},
        {"65536", "65536", false},
        // Keys that cannot lead to a port are refused.
        {"655359", "65535", true},
        {"-5", "5", true},
        {"90a5", "905", true},
        {"1.5", "15", true},
    };
    for (const auto& c : vCases) {
        proxyPort->clear();
        // Typed key by key, because a line edit's validator holds back typed keys but not text
        // given to setText.
        QTest::keyClicks(proxyPort, QString::fromLatin1(c.pszTyped));
        EXPECT_EQ(proxyPort->text(), QString::fromLatin1(c.pszText)) << c.pszTyped;
        EXPECT_EQ(proxyPort->hasAcceptableInput(), c.fAcceptable) << c.pszTyped;
    }
}

TEST_F(OptionsDialogTest, EditingAnyBoundWidgetEnablesApply) {
    // With a proxy in the node its fields are enabled and take the keys typed below. It belongs to
    // the node, so it lasts through the repeated Open calls.
    SetNodeProxy("127.0.0.1", 9050, 5);
    // The edits look up their widgets when they run, not when the array is built: there is no
    // dialog yet, and the loop makes a new one for each edit.
    const std::function<void()> vEdits[] = {
        [this] { Check("dastrelAtStartup")->click(); },
        [this] {
            // The keys go to the spin box inside the amount field. Selecting its text first makes
            // "0.5" replace the amount instead of being added to it.
            auto* spin = Widget<DastrelAmountField>("transactionFee")->findChild<QDoubleSpinBox*>();
            spin->selectAll();
            QTest::keyClicks(spin, QStringLiteral("0.5"));
        },
        [this] { Check("spendZeroConfChange")->click(); },
        [this] { Check("mapPortUpnp")->click(); },
        [this] { Check("connectSocks")->click(); },
        [this] { QTest::keyClicks(Widget<QValidatedLineEdit>("proxyIp"), QStringLiteral("1")); },
        [this] { QTest::keyClick(Widget<QLineEdit>("proxyPort"), Qt::Key_Backspace); },
        [this] { Widget<QValueComboBox>("socksVersion")->setCurrentIndex(1); },
        [this] { Check("minimizeToTray")->click(); },
        [this] { Check("minimizeOnClose")->click(); },
        [this] { Widget<QValueComboBox>("lang")->setCurrentIndex(1); },
        [this] { Widget<QValueComboBox>("unit")->setCurrentIndex(1); },
        [this] { Check("displayAddresses")->click(); },
        [this] { Check("coinControlFeatures")->click(); },
    };
    // Some edits, such as the proxy and language ones, can open a restart warning, which would
    // block the loop without a watcher.
    ModalWatcher watcher;
    for (size_t i = 0; i < std::size(vEdits); ++i) {
        Open();
        // Apply must be off before the edit, or the check after it would prove nothing.
        ASSERT_FALSE(Button("applyButton")->isEnabled()) << i;
        vEdits[i]();
        EXPECT_TRUE(Button("applyButton")->isEnabled()) << i;
        EXPECT_TRUE(Button("okButton")->isEnabled()) << i;
    }
}

TEST_F(OptionsDialogTest, ApplyWritesTheEditsAndTheFeeFieldFollowsTheUnit) {
    Open();
    auto* fee = Widget<DastrelAmountField>("transactionFee");
    QPushButton* apply = Button("applyButton");

    // With 100000000 base units to a coin this is half a coin: 0.50000000 in unit 0 and 500.00000
    // in unit 1. Only the text changes with the unit, not the amount.
    fee->setValue(50000000);
    Widget<QValueComboBox>("unit")->setValue(1);
    // Not before Apply.
    EXPECT_EQ(model->getTransactionFee(), 0);
    EXPECT_EQ(model->getDisplayUnit(), 0);
    EXPECT_EQ(fee->text(), QStringLiteral("0.50000000"));

    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(model->getTransactionFee(), 50000000);
    EXPECT_EQ(model->getDisplayUnit(), 1);
    EXPECT_EQ(Stored().at("nDisplayUnit"), "1");
    // The fee field now reads and shows milli-coins, with the same amount.
    EXPECT_EQ(fee->text(), QStringLiteral("500.00000"));
    EXPECT_EQ(fee->value(), 50000000);
    // Apply leaves the dialog open.
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // Cancel drops what was not applied.
    Check("displayAddresses")->click();
    Button("cancelButton")->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(model->getDisplayAddresses());
    // at() needs the key to exist. The Apply above wrote it, although that row had not been edited
    // then.
    EXPECT_EQ(Stored().at("bDisplayAddresses"), "false");
}

// Registers two more translation names for the life of the object.
class TestTranslations {
public:
    // Registering fails when the resource file cannot be read; the flag then keeps the destructor
    // from unregistering what was never added.
    TestTranslations() : fRegistered(QResource::registerResource(QStringLiteral(TEST_TRANSLATIONS_RCC))) {}
    ~TestTranslations() {
        if (fRegistered) QResource::unregisterResource(QStringLiteral(TEST_TRANSLATIONS_RCC));
    }
    // A copy would unregister the same resource a second time.
    TestTranslations(const TestTranslations&) = delete;
    TestTranslations& operator=(const TestTranslations&) = delete;

    const bool fRegistered;
};

TEST_F(OptionsDialogTest, LanguageListOffersEachTranslationByName) {
    // Comes before Open, so that the added names are there when the dialog fills its language
    // list.
    TestTranslations translations;
    ASSERT_TRUE(translations.fRegistered);
    Store("language", QStringLiteral("pt_BR"));
    Open();
    auto* lang = Widget<QValueComboBox>("lang");

    // One entry for the default, then one for each name in the translations folder.
    ASSERT_EQ(lang->count(), 1 + QDir(QStringLiteral(":translations")).entryList().size());
    EXPECT_EQ(lang->itemText(0), QStringLiteral("(default)"));
    EXPECT_EQ(lang->itemData(0).toString(), QString());
    const int nDutch = lang->findData(QStringLiteral("nl"));
    const int nBrazilian = lang->findData(QStringLiteral("pt_BR"));
    // findData gives -1 for a missing code, and index 0 is the default entry, so a real
    // translation lies above 0.
    ASSERT_GT(nDutch, 0);
    ASSERT_GT(nBrazilian, 0);
    EXPECT_EQ(lang->itemText(nDutch), QStringLiteral("Nederlands (nl)"));
    EXPECT_EQ(lang->itemText(nBrazilian), QStringLiteral("português - Brasil (pt_BR)"));
    // The stored choice is selected.
    EXPECT_EQ(lang->currentIndex(), nBrazilian);

    // Starts at 1 because the default entry stands in front of the sorted part.
    QStringList names;
    for (int i = 1; i < lang->count(); ++i)
        names << lang->itemData(i).toString();
    QStringList sorted = names;
    // The order is that of the language codes, ignoring case, not that of the names shown.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
}

} // namespace
