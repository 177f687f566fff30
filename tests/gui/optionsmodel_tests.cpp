/*
 * Checks how the options model moves values between the settings store, the node's option map and
 * global values, and its own rows. Building a model reads the store and fills in node options that
 * are not set yet; setData changes a row, stores it and applies it; resetSettings and
 * importWalletSettings rewrite the store and load it again. Node values are global, so a test
 * imitates a restart by resetting them and building a second model, and table-driven tests clean
 * up before each case. The wallet tests write old option records into wallet.dat first and then
 * import them.
 */
#include "guifixture.h"

#include "gui/models/optionsmodel.h"
#include "gui/models/startwithsystem.h"

#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/util/options.h"
#include "net/netbase.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using guifixture::GuiTest;
using guifixture::GuiWalletTest;

// Values are compared as text because their types differ along the way: what was set as the number
// 9050 may come back as a string.
std::string Text(const QVariant& value) {
    return value.toString().toStdString();
}

QModelIndex Row(const OptionsModel& model, int nRow) {
    return model.index(nRow, 0);
}

// The edit role carries the option's value; the tests below expect nothing from the display role.
QVariant Shown(const OptionsModel& model, int nRow) {
    return model.data(Row(model, nRow), Qt::EditRole);
}

QVariant Stored(const char* pszKey) {
    return QSettings().value(QString::fromLatin1(pszKey));
}

void Store(const char* pszKey, const QVariant& value) {
    QSettings().setValue(QString::fromLatin1(pszKey), value);
}

// The option's value, or "-" when it is not set.
std::string Option(const char* pszName) {
    // Uses find because operator[] would insert an empty option and so turn "not set" into "set".
    const auto it = mapOptionValues.find(pszName);
    return it == mapOptionValues.end() ? "-" : it->second;
}

// The node's proxy for the network as "host:port/version", or "-".
std::string NodeProxy(NetKind net) {
    ProxyEntry proxy;
    if (!GetNetworkProxy(net, proxy)) return "-";
    return proxy.addrProxy.ToHostPortString() + "/" + std::to_string(proxy.nSocksVersion);
}

// Host names have a proxy of their own beside the ones kept per network, so it needs its own
// query.
std::string HostnameProxy() {
    ProxyEntry proxy;
    if (!GetHostnameProxy(proxy)) return "-";
    return proxy.addrProxy.ToHostPortString() + "/" + std::to_string(proxy.nSocksVersion);
}

// The lines of the INI file behind the store, after writing it out.
QStringList StoreFileLines(const guifixture::CTestSettingsStore& store) {
    // Without the sync the latest values might be only in memory. A file that cannot be opened
    // gives an empty list, on which the caller's search for a line fails.
    QSettings().sync();
    QFile file(store.FilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The next case starts with an empty store and the node's values put back.
void StartAfresh() {
    // Both halves are needed: an option left by the last case would look like one the user gave,
    // and a leftover key like a stored choice.
    guifixture::ResetNodeValues();
    QSettings().clear();
}

// The fixture's name becomes the name of the test suite.
class OptionsModelTest : public GuiTest {};

} // namespace

TEST_F(OptionsModelTest, AFirstStartTakesTheDefaultsAndSetsNoNodeOption) {
    const OptionsModel model;

    EXPECT_EQ(0, model.getDisplayUnit());
    EXPECT_FALSE(model.getDisplayAddresses());
    EXPECT_FALSE(model.getMinimizeToTray());
    EXPECT_FALSE(model.getMinimizeOnClose());
    EXPECT_TRUE(model.getLanguage().isEmpty());
    EXPECT_FALSE(model.getCoinControlFeatures());
    EXPECT_EQ(0, model.getTransactionFee());
    EXPECT_EQ(0, nTransactionFee);
    // The start-up default: unconfirmed change is spent.
    EXPECT_TRUE(bSpendZeroConfChange);
    // The defaults are taken silently: a model built on an empty store leaves no trace in the
    // options or, as the next line checks, in the store.
    EXPECT_TRUE(mapOptionValues.empty());
    EXPECT_TRUE(QSettings().allKeys().isEmpty());

    EXPECT_EQ(14, model.rowCount());
    const std::vector<std::pair<int, QVariant>> vShown = {
        {OptionsModel::OptStartWithSystem, false},
        {OptionsModel::OptUseUPnP, true}, // "-upnp" defaults to on
        {OptionsModel::OptUseProxy, false},
        {OptionsModel::OptProxyAddress, QStringLiteral("127.0.0.1")},
        {OptionsModel::OptProxyPort, 9050},
        {OptionsModel::OptSocksVersion, 5},
        {OptionsModel::OptTransactionFee, qint64(0)},
        {OptionsModel::OptLanguage, QString()},
        {OptionsModel::OptSpendZeroConfChange, true},
    };
    for (const auto& shown : vShown)
        EXPECT_EQ(Text(shown.second), Text(Shown(model, shown.first))) << "row " << shown.first;
    // A role other than edit and a row past the last one both give an invalid value instead of a
    // default.
    EXPECT_FALSE(model.data(Row(model, OptionsModel::OptDisplayUnit), Qt::DisplayRole).isValid());
    EXPECT_FALSE(Shown(model, OptionsModel::OptionIDRowCount).isValid());
}

TEST_F(OptionsModelTest, StoredSettingsSoftSetOnlyTheNodeOptionsTheUserLeftOpen) {
    using Values = std::vector<std::pair<const char*, QVariant>>;
    using Options = std::vector<std::pair<const char*, const char*>>;
    // The stored values go into the store and the given ones into the option map, as a command
    // line would put them; then the model is built. With fUseUPnP stored as false, "-upnp" becomes
    // "0" when it was open but stays "1" when it was given. A proxy sets its options only while
    // fUseProxy is true, and an empty language sets none.
    const struct {
        const char* pszCase;
        Values stored;
        Options given;
        Options expected; // "-": not set
        bool fSpendZeroConfChange;
    } vCases[] = {
        {"UPnP stored off", {{"fUseUPnP", false}}, {}, {{"-upnp", "0"}}, true},
        {"UPnP stored off, on by command line",
         {{"fUseUPnP", false}},
         {{"-upnp", "1"}},
         {{"-upnp", "1"}},
         true},
        {"proxy stored but not in use",
         {{"addrProxy", QStringLiteral("10.0.0.1:9150")}, {"nSocksVersion", 4}, {"fUseProxy", false}},
         {},
         {{"-proxy", "-"}, {"-socks", "-"}},
         true},
        {"proxy in use",
         {{"addrProxy", QStringLiteral("10.0.0.1:9150")}, {"nSocksVersion", 4}, {"fUseProxy", true}},
         {},
         {{"-proxy", "10.0.0.1:9150"}, {"-socks", "4"}},
         true},
        {"proxy in use, another given",
         {{"addrProxy", QStringLiteral("10.0.0.1:9150")}, {"fUseProxy", true}},
         {{"-proxy", "10.9.9.9"}},
         {{"-proxy", "10.9.9.9"}, {"-socks", "-"}},
         true},
        {"language", {{"language", QStringLiteral("de_DE")}}, {}, {{"-lang", "de_DE"}}, true},
        {"empty language", {{"language", QString()}}, {}, {{"-lang", "-"}}, true},
        {"unconfirmed change stored off",
         {{"bSpendZeroConfChange", false}},
         {},
         {{"-spendzeroconfchange", "0"}},
         false},
        {"unconfirmed change stored off, on by command line",
         {{"bSpendZeroConfChange", false}},
         {{"-spendzeroconfchange", "1"}},
         {{"-spendzeroconfchange", "1"}},
         true},
        {"unconfirmed change stored on, off by command line",
         {{"bSpendZeroConfChange", true}},
         {{"-spendzeroconfchange", "0"}},
         {{"-spendzeroconfchange", "0"}},
         false},
    };
    for (const auto& c : vCases) {
        StartAfresh();
        for (const auto& value : c.stored)
            Store(value.first, value.second);
        // These have to be in place before the model is built, because it leaves alone an option
        // that is already set.
        for (const auto& option : c.given)
            mapOptionValues[option.first] = option.second;

        const OptionsModel model;
        for (const auto& option : c.expected)
            EXPECT_EQ(option.second, Option(option.first)) << c.pszCase << ": " << option.first;
        // The flag follows the option that won, not the store: stored off but given as "1" means
        // true.
        EXPECT_EQ(c.fSpendZeroConfChange, bSpendZeroConfChange) << c.pszCase;
    }
    // The UPnP box shows the stored choice, not the command line's.
    StartAfresh();
    Store("fUseUPnP", false);
    mapOptionValues["-upnp"] = "1";
    // The model built here must also leave the given option alone, which the next line checks.
    EXPECT_FALSE(Shown(OptionsModel(), OptionsModel::OptUseUPnP).toBool());
    EXPECT_EQ("1", Option("-upnp"));
}

TEST_F(OptionsModelTest, ReadsTheTextThatTheIniFileHolds) {
    // An INI file gives back strings, so the model has to convert them. The fee of 3000000000 does
    // not fit a signed 32-bit number. In the second case "two" and "many" become 0, and "yes"
    // reads as false although QVariant's own conversion would call it true. A language that is
    // missing stays empty.
    const struct {
        const char* pszContent;
        int nDisplayUnit;
        bool fAddresses, fTray, fOnClose, fCoinControl;
        int64_t nFee;
        bool fSpend;
        const char* pszLanguage;
    } vCases[] = {
        {"nDisplayUnit=2\nbDisplayAddresses=true\nfMinimizeToTray=false\nfMinimizeOnClose=1\n"
         "fCoinControlFeatures=true\nnTransactionFee=3000000000\nbSpendZeroConfChange=false\nlanguage=de_"
         "DE\n",
         2, true, false, true, true, 3000000000, false, "de_DE"},
        {"nDisplayUnit=two\nbDisplayAddresses=yes\nfMinimizeToTray=0\nfMinimizeOnClose=\n"
         "fCoinControlFeatures=@Invalid()\nnTransactionFee=many\nbSpendZeroConfChange=true\n",
         0, false, false, false, false, 0, true, ""},
    };
    for (const auto& c : vCases) {
        guifixture::ResetNodeValues();
        const QString path = store.FilePath();
        // On the first round the folder may not exist yet, and opening a file for writing does not
        // create it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        // Keys without a group stand under this heading; QSettings reads them back without a
        // prefix.
        file.write("[General]\n");
        file.write(c.pszContent);
        // Closing writes the buffered text out before the model reads the file.
        file.close();

        const OptionsModel model;
        EXPECT_EQ(c.nDisplayUnit, model.getDisplayUnit()) << c.pszContent;
        EXPECT_EQ(c.fAddresses, model.getDisplayAddresses()) << c.pszContent;
        EXPECT_EQ(c.fTray, model.getMinimizeToTray()) << c.pszContent;
        EXPECT_EQ(c.fOnClose, model.getMinimizeOnClose()) << c.pszContent;
        EXPECT_EQ(c.fCoinControl, model.getCoinControlFeatures()) << c.pszContent;
        EXPECT_EQ(c.nFee, model.getTransactionFee()) << c.pszContent;
        EXPECT_EQ(c.fSpend, bSpendZeroConfChange) << c.pszContent;
        EXPECT_EQ(c.pszLanguage, model.getLanguage().toStdString()) << c.pszContent;
    }
}

TEST_F(OptionsModelTest, EditingARowChangesTheOptionStoresItAndAnnouncesIt) {
    OptionsModel model;
    // The spies are attached before the first edit, since they record only what is emitted from
    // then on.
    QSignalSpy unitSpy(&model, &OptionsModel::displayUnitChanged);
    QSignalSpy feeSpy(&model, &OptionsModel::transactionFeeChanged);
    QSignalSpy coinControlSpy(&model, &OptionsModel::coinControlFeaturesChanged);
    QSignalSpy changedSpy(&model, &OptionsModel::dataChanged);

    // The current function reads the value in force: the fee from the node's global variable, most
    // others from the model's getters. UPnP and language are read through their rows; the language
    // getter keeps the value from start-up.
    const struct {
        int nRow;
        QVariant value;
        const char* pszKey;
        std::function<QVariant()> current;
        QSignalSpy* pspy; // the row's own signal, or none
    } vCases[] = {
        {OptionsModel::OptMinimizeToTray, true, "fMinimizeToTray", [&] { return model.getMinimizeToTray(); },
         nullptr},
        {OptionsModel::OptUseUPnP, false, "fUseUPnP", [&] { return Shown(model, OptionsModel::OptUseUPnP); },
         nullptr},
        {OptionsModel::OptMinimizeOnClose, true, "fMinimizeOnClose",
         [&] { return model.getMinimizeOnClose(); }, nullptr},
        {OptionsModel::OptTransactionFee, qint64(3000000000), "nTransactionFee",
         [&] { return static_cast<qint64>(nTransactionFee); }, &feeSpy},
        {OptionsModel::OptDisplayUnit, 2, "nDisplayUnit", [&] { return model.getDisplayUnit(); }, &unitSpy},
        {OptionsModel::OptDisplayAddresses, true, "bDisplayAddresses",
         [&] { return model.getDisplayAddresses(); }, nullptr},
        {OptionsModel::OptLanguage, QStringLiteral("nl"), "language",
         [&] { return Shown(model, OptionsModel::OptLanguage); }, nullptr},
        {OptionsModel::OptCoinControlFeatures, true, "fCoinControlFeatures",
         [&] { return model.getCoinControlFeatures(); }, &coinControlSpy},
    };
    for (const auto& c : vCases) {
        // Cleared for each row, so that the count of 1 below belongs to this edit alone.
        changedSpy.clear();
        EXPECT_TRUE(model.setData(Row(model, c.nRow), c.value)) << c.pszKey;
        // The same value must be found in three places: in force, in the row and in the store.
        EXPECT_EQ(Text(c.value), Text(c.current())) << c.pszKey;
        EXPECT_EQ(Text(c.value), Text(Shown(model, c.nRow))) << c.pszKey;
        EXPECT_EQ(Text(c.value), Text(Stored(c.pszKey))) << c.pszKey;
        ASSERT_EQ(1, changedSpy.count()) << c.pszKey;
        // The first argument of the first recorded signal is the top left index of the changed
        // range.
        EXPECT_EQ(Row(model, c.nRow), changedSpy.at(0).at(0).toModelIndex());
        if (c.pspy) {
            ASSERT_EQ(1, c.pspy->count()) << c.pszKey;
            // takeFirst also removes the signal from the spy. The check at the end of the test
            // relies on this when it expects no further unit signal.
            EXPECT_EQ(Text(c.value), Text(c.pspy->takeFirst().at(0))) << c.pszKey;
        }
    }
    // The language takes effect at the next start.
    EXPECT_TRUE(model.getLanguage().isEmpty());

    // A fresh start reads the same values from the file's text.
    const QStringList lines = StoreFileLines(store);
    for (const char* pszLine : {"nTransactionFee=3000000000", "bDisplayAddresses=true", "nDisplayUnit=2"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(pszLine))) << pszLine;
    // Only the node's values are put back, not the store, so whatever the new model knows comes
    // from the store.
    guifixture::ResetNodeValues();
    const OptionsModel restarted;
    EXPECT_EQ(3000000000, restarted.getTransactionFee());
    EXPECT_EQ(2, restarted.getDisplayUnit());
    EXPECT_TRUE(restarted.getDisplayAddresses());
    EXPECT_TRUE(restarted.getCoinControlFeatures());
    EXPECT_EQ("nl", Text(restarted.getLanguage()));

    // Another role and a row beyond the table change nothing, succeed and
    // still announce the index.
    const QStringList keysBefore = QSettings().allKeys();
    changedSpy.clear();
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::OptDisplayUnit), 0, Qt::DisplayRole));
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::OptionIDRowCount), 1));
    EXPECT_EQ(2, model.getDisplayUnit());
    EXPECT_EQ(keysBefore, QSettings().allKeys());
    EXPECT_EQ(2, changedSpy.count());
    // The spy was emptied in the loop, so 0 means that neither of the two calls announced a new
    // unit.
    EXPECT_EQ(0, unitSpy.count());
}

TEST_F(OptionsModelTest, UnconfirmedChangeIsComparedWithTheFlagInForce) {
    OptionsModel model;
    ASSERT_TRUE(bSpendZeroConfChange);
    const QModelIndex row = Row(model, OptionsModel::OptSpendZeroConfChange);

    // Without a stored key the start-up default is in force: unticking stores.
    EXPECT_TRUE(model.setData(row, false));
    EXPECT_FALSE(bSpendZeroConfChange);
    EXPECT_EQ("false", Text(Stored("bSpendZeroConfChange")));
    EXPECT_FALSE(Shown(model, OptionsModel::OptSpendZeroConfChange).toBool());

    // The value in force again: nothing is written.
    QSettings().remove(QStringLiteral("bSpendZeroConfChange"));
    EXPECT_TRUE(model.setData(row, false));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("bSpendZeroConfChange")));

    // True is the start-up default, yet it is stored, because the comparison is with the false now
    // in force and not with the default.
    EXPECT_TRUE(model.setData(row, true));
    EXPECT_TRUE(bSpendZeroConfChange);
    EXPECT_EQ("true", Text(Stored("bSpendZeroConfChange")));
}

TEST_F(OptionsModelTest, ReloadingNeverOverridesAFeeOrAChangeChoiceTheUserGave) {
    // The store asks for a fee of 1000 and no spending of unconfirmed change in all cases. With
    // nothing given that holds at the start, and a reset leads to 0 and true. A given fee of 0.5
    // coins is 50000000 base units and wins both times; a given "0" wins as well, so it is not
    // taken for a missing fee.
    const struct {
        const char* pszCase;
        std::vector<std::pair<const char*, const char*>> given;
        int64_t nFeeAtStart, nFeeAfterReset;
        bool fSpendAtStart, fSpendAfterReset;
    } vCases[] = {
        {"nothing given", {}, 1000, 0, false, true},
        {"fee given", {{"-paytxfee", "0.5"}}, 50000000, 50000000, false, true},
        {"zero fee given", {{"-paytxfee", "0"}}, 0, 0, false, true},
        {"spending unconfirmed change refused", {{"-spendzeroconfchange", "0"}}, 1000, 0, false, false},
        {"spending unconfirmed change asked for", {{"-spendzeroconfchange", "1"}}, 1000, 0, true, true},
    };
    for (const auto& c : vCases) {
        StartAfresh();
        Store("nTransactionFee", qint64(1000));
        Store("bSpendZeroConfChange", false);
        for (const auto& option : c.given)
            mapOptionValues[option.first] = option.second;

        OptionsModel model;
        EXPECT_EQ(c.nFeeAtStart, nTransactionFee) << c.pszCase;
        EXPECT_EQ(c.fSpendAtStart, bSpendZeroConfChange) << c.pszCase;

        // The user's own edits in the dialog move both values...
        model.setData(Row(model, OptionsModel::OptTransactionFee), qint64(2000));
        // The opposite of the value expected after the reset, so that the reset has to change the
        // flag in every case.
        model.setData(Row(model, OptionsModel::OptSpendZeroConfChange), !c.fSpendAfterReset);
        // What is given at start-up binds loading and resetting, not an edit: the row moves the
        // fee even when "-paytxfee" is set.
        EXPECT_EQ(2000, nTransactionFee) << c.pszCase;
        EXPECT_EQ(!c.fSpendAfterReset, bSpendZeroConfChange) << c.pszCase;

        // ...a reset takes both back to what start-up would give.
        model.resetSettings();
        EXPECT_EQ(c.nFeeAfterReset, nTransactionFee) << c.pszCase;
        EXPECT_EQ(c.nFeeAfterReset, model.getTransactionFee()) << c.pszCase;
        EXPECT_EQ(c.fSpendAfterReset, bSpendZeroConfChange) << c.pszCase;
    }
}

TEST_F(OptionsModelTest, AResetLeavesOnlyTheImportMarkAndRemovesTheAutostartEntry) {
    OptionsModel model;
    // Must succeed, or the entry's absence after the reset would show nothing.
    ASSERT_TRUE(model.setData(Row(model, OptionsModel::OptStartWithSystem), true));
    ASSERT_TRUE(GUIUtil::isStartWithSystemEnabled());
    EXPECT_TRUE(Shown(model, OptionsModel::OptStartWithSystem).toBool());
    // Moves further rows off their defaults, so that the reset has something to undo.
    model.setData(Row(model, OptionsModel::OptDisplayUnit), 1);
    model.setData(Row(model, OptionsModel::OptMinimizeToTray), true);
    model.setData(Row(model, OptionsModel::OptLanguage), QStringLiteral("fr"));
    model.setData(Row(model, OptionsModel::OptSocksVersion), 4);

    model.resetSettings();
    EXPECT_FALSE(GUIUtil::isStartWithSystemEnabled());
    // The import mark outlives the reset: without it the next start could bring old wallet records
    // back over the defaults.
    EXPECT_EQ(QStringList{QStringLiteral("bImportFinished")}, QSettings().allKeys());
    EXPECT_TRUE(Stored("bImportFinished").toBool());
    EXPECT_EQ(0, model.getDisplayUnit());
    EXPECT_FALSE(model.getMinimizeToTray());
    EXPECT_TRUE(model.getLanguage().isEmpty());
    // The mark makes the import decline.
    EXPECT_FALSE(model.importWalletSettings());

    // The next start sees a store like a first start's.
    guifixture::ResetNodeValues();
    const OptionsModel restarted;
    EXPECT_EQ(0, restarted.getDisplayUnit());
    // Version 4 was stored before the reset. Had it survived, the new model might have passed it
    // on as an option.
    EXPECT_EQ("-", Option("-socks"));
}

TEST_F(OptionsModelTest, ProxyRowsStoreTheProxyAndApplyItWhileItIsInUse) {
    OptionsModel model;
    // For the proxy rows the result tells whether the node took the proxy, not whether the value
    // was stored.
    const auto set = [&](int nRow, const QVariant& value) { return model.setData(Row(model, nRow), value); };

    // Not in use: stored, the node keeps having no proxy.
    EXPECT_FALSE(set(OptionsModel::OptProxyAddress, QStringLiteral("127.0.0.2")));
    // The row holds only the address; the store gets it joined with the current port, here the
    // default 9050.
    EXPECT_EQ("127.0.0.2:9050", Text(Stored("addrProxy")));
    EXPECT_EQ("-", NodeProxy(NET_IPV4));
    EXPECT_FALSE(Shown(model, OptionsModel::OptUseProxy).toBool());

    // In use: IPv4, IPv6 and names go through it.
    EXPECT_TRUE(set(OptionsModel::OptUseProxy, true));
    // Switching the proxy on applies the address stored while it was off, with the default version
    // 5.
    EXPECT_EQ("127.0.0.2:9050/5", NodeProxy(NET_IPV4));
    EXPECT_EQ("127.0.0.2:9050/5", NodeProxy(NET_IPV6));
    EXPECT_EQ("127.0.0.2:9050/5", HostnameProxy());
    EXPECT_TRUE(Shown(model, OptionsModel::OptUseProxy).toBool());
    EXPECT_EQ("127.0.0.2", Text(Shown(model, OptionsModel::OptProxyAddress)));

    EXPECT_TRUE(set(OptionsModel::OptProxyPort, 9150));
    // The port is joined with the address already in use, the reverse of the address row above.
    EXPECT_EQ("127.0.0.2:9150", Text(Stored("addrProxy")));
    EXPECT_EQ(9150, Shown(model, OptionsModel::OptProxyPort).toInt());

    // SOCKS 4 cannot carry names or IPv6: only the IPv4 proxy changes.
    EXPECT_TRUE(set(OptionsModel::OptSocksVersion, 4));
    EXPECT_EQ("127.0.0.2:9150/4", NodeProxy(NET_IPV4));
    EXPECT_EQ("127.0.0.2:9150/5", NodeProxy(NET_IPV6));
    EXPECT_EQ(4, Shown(model, OptionsModel::OptSocksVersion).toInt());

    // A name is not looked up: the all-zero address is stored, with the
    // current port, and refused.
    EXPECT_FALSE(set(OptionsModel::OptProxyAddress, QStringLiteral("proxy.example")));
    EXPECT_EQ("[::]:9150", Text(Stored("addrProxy")));
    // After a refused address the node goes on with the last proxy it accepted.
    EXPECT_EQ("127.0.0.2:9150/4", NodeProxy(NET_IPV4));

    // Turning it off leaves the node's proxies until the next start.
    EXPECT_FALSE(set(OptionsModel::OptUseProxy, false));
    EXPECT_EQ("false", Text(Stored("fUseProxy")));
    EXPECT_EQ("127.0.0.2:9150/4", NodeProxy(NET_IPV4));
}

namespace {

// The old option records of a wallet file.
void WriteOldSettings(const std::function<bool(CWalletDB&)>& writeProxy) {
    CWalletDB walletdb("wallet.dat", "r+");
    // Numbers are written as int32_t to match the type they are read with, since the record holds
    // the raw serialized value.
    ASSERT_TRUE(walletdb.WriteSetting("nDisplayUnit", int32_t(1)));
    ASSERT_TRUE(walletdb.WriteSetting("nTransactionFee", int32_t(20000)));
    ASSERT_TRUE(walletdb.WriteSetting("bDisplayAddresses", true));
    ASSERT_TRUE(walletdb.WriteSetting("fMinimizeToTray", true));
    ASSERT_TRUE(walletdb.WriteSetting("fMinimizeOnClose", false));
    ASSERT_TRUE(walletdb.WriteSetting("fUseProxy", true));
    ASSERT_TRUE(walletdb.WriteSetting("fUseUPnP", false));
    // Not one of the options: it is here to show that the import leaves other records alone.
    ASSERT_TRUE(walletdb.WriteAddrIncomingMarker());
    ASSERT_TRUE(writeProxy(walletdb));
}

// Built on the wallet fixture because WriteOldSettings opens wallet.dat with "r+", which needs an
// existing file.
class OptionsImportTest : public GuiWalletTest {};

} // namespace

TEST_F(OptionsImportTest, MovesTheOldWalletRecordsIntoTheStoreOnce) {
    const CService addrProxy("127.0.0.1", 9051);
    const struct {
        const char* pszCase;
        std::function<bool(CWalletDB&)> writeProxy;
    } vCases[] = {
        {"proxy as a peer address",
         [&](CWalletDB& db) { return db.WriteSetting("addrProxy", CPeerAddress(addrProxy, 1)); }},
        {"proxy as a plain address", [&](CWalletDB& db) { return db.WriteSetting("addrProxy", addrProxy); }},
    };
    for (const auto& c : vCases) {
        // Also removes the import mark that the previous case left in the store; with it the
        // import would decline.
        StartAfresh();
        WriteOldSettings(c.writeProxy);

        OptionsModel model;
        ASSERT_TRUE(model.importWalletSettings()) << c.pszCase;

        // The eight old option records and the import mark. No version key appears, because the
        // old records hold none.
        const std::vector<std::pair<const char*, const char*>> vStored = {
            {"nDisplayUnit", "1"},       {"nTransactionFee", "20000"},    {"bDisplayAddresses", "true"},
            {"fMinimizeToTray", "true"}, {"fMinimizeOnClose", "false"},   {"fUseProxy", "true"},
            {"fUseUPnP", "false"},       {"addrProxy", "127.0.0.1:9051"}, {"bImportFinished", "true"},
        };
        for (const auto& stored : vStored)
            EXPECT_EQ(stored.second, Text(Stored(stored.first))) << c.pszCase << ": " << stored.first;
        // Since each listed key was found, an equal count proves that there are no others.
        EXPECT_EQ(static_cast<int>(vStored.size()), QSettings().allKeys().size()) << c.pszCase;

        // The records are gone from the file; others stay.
        {
            // Opened in a block of its own, so that this handle is closed before the records are
            // written again below.
            CWalletDB walletdb("wallet.dat", "r+");
            int32_t n = 0;
            bool f = false;
            CService addr;
            EXPECT_FALSE(walletdb.ReadSettingInt("nTransactionFee", n)) << c.pszCase;
            EXPECT_FALSE(walletdb.ReadSettingBool("fMinimizeToTray", f)) << c.pszCase;
            EXPECT_FALSE(walletdb.ReadSettingService("addrProxy", addr)) << c.pszCase;
            EXPECT_TRUE(walletdb.ReadSettingInt("addrIncoming", n)) << c.pszCase;
        }

        // Loaded and applied.
        EXPECT_EQ(1, model.getDisplayUnit()) << c.pszCase;
        EXPECT_EQ(20000, nTransactionFee) << c.pszCase;
        EXPECT_TRUE(model.getDisplayAddresses()) << c.pszCase;
        EXPECT_TRUE(model.getMinimizeToTray()) << c.pszCase;
        // The version is the default 5, since the import brought none.
        EXPECT_EQ("127.0.0.1:9051/5", NodeProxy(NET_IPV4)) << c.pszCase;
        EXPECT_EQ("0", Option("-upnp")) << c.pszCase;
        EXPECT_EQ("127.0.0.1:9051", Option("-proxy")) << c.pszCase;

        // Once only, even when the file holds records again.
        WriteOldSettings(c.writeProxy);
        // First the same model, then a new one: both go by the mark in the store, not by something
        // remembered in the object.
        EXPECT_FALSE(model.importWalletSettings()) << c.pszCase;
        EXPECT_FALSE(OptionsModel().importWalletSettings()) << c.pszCase;
        CWalletDB walletdb("wallet.dat", "r+");
        int32_t n = 0;
        // The record is still there, so a declined import does not touch the file.
        EXPECT_TRUE(walletdb.ReadSettingInt("nTransactionFee", n)) << c.pszCase;
        // The next case writes the proxy in its other form, so this one is taken out first.
        EXPECT_TRUE(walletdb.EraseSetting("addrProxy"));
    }
}

TEST_F(OptionsImportTest, TheImportKeepsTheOptionsTheUserGave) {
    WriteOldSettings([](CWalletDB& db) { return db.WriteSetting("addrProxy", CService("127.0.0.1", 9051)); });
    Store("bSpendZeroConfChange", false);
    // These are set before the model is built, as on a command line. 0.01 coins is 1000000 base
    // units, against the 20000 in the wallet record.
    mapOptionValues["-paytxfee"] = "0.01";
    mapOptionValues["-spendzeroconfchange"] = "1";
    mapOptionValues["-proxy"] = "127.0.0.7";

    OptionsModel model;
    ASSERT_TRUE(model.importWalletSettings());
    // The imported fee is stored all the same, but the given one stays in force for the node and
    // the model.
    EXPECT_EQ("20000", Text(Stored("nTransactionFee")));
    EXPECT_EQ(1000000, nTransactionFee);
    EXPECT_EQ(1000000, model.getTransactionFee());
    // Loading the store again after the import must not bring back the false stored above.
    EXPECT_TRUE(bSpendZeroConfChange);
    EXPECT_EQ("127.0.0.7", Option("-proxy"));
}

TEST_F(OptionsImportTest, AWalletFileThatCannotBeOpenedLeavesTheImportForALaterStart) {
    // The import then finds no file to open. It must report failure and leave the mark unset, or
    // the records of a later file would be passed over.
    ASSERT_TRUE(walletDbEnv.RemoveDb("wallet.dat"));
    OptionsModel model;
    EXPECT_FALSE(model.importWalletSettings());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("bImportFinished")));

    { CWalletDB walletdb("wallet.dat", "cr+"); }
    WriteOldSettings([](CWalletDB& db) { return db.WriteSetting("addrProxy", CService("127.0.0.1", 9051)); });
    // The same model can try again, because the failed attempt left nothing behind that would stop
    // it.
    EXPECT_TRUE(model.importWalletSettings());
    EXPECT_EQ(1, model.getDisplayUnit());
}
