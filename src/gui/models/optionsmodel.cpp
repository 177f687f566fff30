/*
 * Keeps the user's options in step between the QSettings store, the model's own members and the
 * running values of the node and wallet. The constructor records what the command line gave and
 * then loads the store; an import or a reset loads it again. An edit enters through setData,
 * which, autostart aside, writes the store and, where the option acts at once, the member or
 * running value too. The proxy rows are read back from the node, while their edits go to the store
 * and reach the node through applyProxySettings.
 */
#include "gui/models/optionsmodel.h"

#include "gui/models/startwithsystem.h"

#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/options.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/upnp.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <QSettings>

#include <exception>
#include <ios>
#include <string>

namespace {

// These three stand in when the node has no proxy. applyProxySettings spells the same address and
// port as one text, so the two must change together.
const char* const DEFAULT_PROXY_HOST = "127.0.0.1";
constexpr int DEFAULT_PROXY_PORT = 9050;
constexpr int DEFAULT_SOCKS_VERSION = 5;

QString Key(const char* pszKey) {
    return QString::fromLatin1(pszKey);
}

// The store is an INI file in which every value reads back as text: "true" or
// a non-zero number is true, anything else false.
bool ToBool(const QVariant& value) {
    // Text is trimmed and compared without case: " TRUE " and "2" give true, while "0", "yes" and
    // an empty text give false.
    if (value.type() == QVariant::Bool) return value.toBool();
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    bool fNumber = false;
    const qlonglong n = text.toLongLong(&fNumber);
    return fNumber && n != 0;
}

bool StoredBool(const QSettings& settings, const char* pszKey, bool fDefault) {
    // The default covers only a missing key. A key that is present but unreadable as a boolean
    // gives false, even where the default is true.
    const QVariant value = settings.value(Key(pszKey));
    return value.isValid() ? ToBool(value) : fDefault;
}

std::string StoredText(const QSettings& settings, const char* pszKey, const char* pszDefault) {
    return settings.value(Key(pszKey), QString::fromLatin1(pszDefault)).toString().toStdString();
}

// The node's IPv4 proxy, or the default one when it has none.
ProxyEntry CurrentProxy(bool& fHasProxy) {
    ProxyEntry proxy;
    fHasProxy = GetNetworkProxy(NET_IPV4, proxy);
    if (!fHasProxy) {
        proxy.addrProxy = CService(CNetAddr(DEFAULT_PROXY_HOST), DEFAULT_PROXY_PORT);
        proxy.nSocksVersion = DEFAULT_SOCKS_VERSION;
    }
    return proxy;
}

// Moves one wallet record into the store: read, stored, erased.
template <typename T, typename Read>
void MoveSetting(CWalletDB& walletdb, QSettings& settings, const char* pszKey, Read read) {
    T value{};
    // A record that cannot be read leaves the store's key unset, so the readers' defaults go on
    // applying. The erase comes last, so a record is removed only after its value has been handed
    // to the store.
    if (!(walletdb.*read)(pszKey, value)) return;
    settings.setValue(Key(pszKey), value);
    walletdb.EraseSetting(pszKey);
}

void MoveProxyAddress(CWalletDB& walletdb, QSettings& settings) {
    CService addrProxy;
    bool fFound = false;
    // Old files hold a peer address record; a record of the address and port
    // alone is too short for that form. The stream failure that reading it
    // may raise (or the refused read) leads to the plain form.
    try {
        CPeerAddress addr;
        fFound = walletdb.ReadSettingAddress("addrProxy", addr);
        // Only the part that a CService holds is kept; whatever else the peer record carries is
        // dropped.
        if (fFound) addrProxy = addr;
    } catch (const std::ios_base::failure&) {
        fFound = false;
    }
    if (!fFound) fFound = walletdb.ReadSettingService("addrProxy", addrProxy);
    if (!fFound) return;
    settings.setValue(Key("addrProxy"), QString::fromStdString(addrProxy.ToHostPortString()));
    walletdb.EraseSetting("addrProxy");
}

} // namespace

OptionsModel::OptionsModel(QObject* parent) : QAbstractListModel(parent) {
    // The option map must be read before loadSettings, which soft-sets "-spendzeroconfchange" from
    // the store; afterwards a stored choice would look like one the user gave.
    fUserGaveFee = mapOptionValues.count("-paytxfee") != 0;
    int64_t nFee = 0;
    // When the text is no amount, fUserGaveFee is true but nUserFee stays empty. loadSettings then
    // leaves nTransactionFee untouched and does not fall back to the stored fee.
    if (fUserGaveFee && ParseCoinAmount(GetOptionString("-paytxfee", ""), nFee)) nUserFee = nFee;
    if (mapOptionValues.count("-spendzeroconfchange"))
        fUserSpendZeroConfChange = GetOptionInt64("-spendzeroconfchange", 1) != 0;
    loadSettings();
}

void OptionsModel::loadSettings() {
    QSettings settings;

    nDisplayUnit = settings.value(Key("nDisplayUnit"), 0).toInt();
    bDisplayAddresses = StoredBool(settings, "bDisplayAddresses", false);
    fMinimizeToTray = StoredBool(settings, "fMinimizeToTray", false);
    fMinimizeOnClose = StoredBool(settings, "fMinimizeOnClose", false);
    fCoinControlFeatures = StoredBool(settings, "fCoinControlFeatures", false);

    // A fee the user gave stays in force (start-up applies it after this).
    if (nUserFee)
        nTransactionFee = *nUserFee;
    else if (!fUserGaveFee)
        nTransactionFee = settings.value(Key("nTransactionFee"), 0).toLongLong();

    // The user's option, else the stored choice, else the start-up default:
    // the value start-up computes, and the same after a reset or an import.
    const bool fStoredSpend = settings.contains(Key("bSpendZeroConfChange"));
    // With "-spendzeroconfchange=0" given and true stored, the flag becomes false, and the
    // soft-set below leaves the given option as it is.
    if (fUserSpendZeroConfChange)
        bSpendZeroConfChange = *fUserSpendZeroConfChange;
    else
        bSpendZeroConfChange = fStoredSpend ? StoredBool(settings, "bSpendZeroConfChange", false) : true;
    if (fStoredSpend)
        SetBoolOptionIfUnset("-spendzeroconfchange", StoredBool(settings, "bSpendZeroConfChange", false));

    language = settings.value(Key("language"), QString()).toString();

    if (settings.contains(Key("fUseUPnP")))
        SetBoolOptionIfUnset("-upnp", StoredBool(settings, "fUseUPnP", false));
    const bool fUseProxy = StoredBool(settings, "fUseProxy", false);
    // An address stored while the proxy is switched off is kept for later but not turned into an
    // option. The same holds for the SOCKS version.
    if (settings.contains(Key("addrProxy")) && fUseProxy)
        SetOptionIfUnset("-proxy", StoredText(settings, "addrProxy", ""));
    if (settings.contains(Key("nSocksVersion")) && fUseProxy)
        SetOptionIfUnset("-socks", std::to_string(settings.value(Key("nSocksVersion")).toInt()));
    if (!language.isEmpty()) SetOptionIfUnset("-lang", language.toStdString());
}

void OptionsModel::resetSettings() {
    {
        QSettings settings;
        settings.clear();
    }
    // The autostart entry lives outside the store, so clearing the store does not remove it.
    if (GUIUtil::isStartWithSystemEnabled()) GUIUtil::setStartWithSystem(false);
    loadSettings();
    QSettings settings;
    // Clearing the store also removed this mark. Without it, the next import would move any option
    // records still in the wallet file over the fresh defaults.
    settings.setValue(Key("bImportFinished"), true);
}

bool OptionsModel::importWalletSettings() {
    {
        QSettings settings;
        if (settings.contains(Key("bImportFinished"))) return false;
        try {
            CWalletDB walletdb("wallet.dat", "r+");
            // Marked once the file is open: a start without the wallet
            // (disabled, or its file missing) leaves the import for later.
            settings.setValue(Key("bImportFinished"), true);
            for (const char* pszKey : {"nDisplayUnit", "nTransactionFee"})
                MoveSetting<int32_t>(walletdb, settings, pszKey, &CWalletDB::ReadSettingInt);
            for (const char* pszKey :
                 {"bDisplayAddresses", "fMinimizeToTray", "fMinimizeOnClose", "fUseProxy", "fUseUPnP"})
                MoveSetting<bool>(walletdb, settings, pszKey, &CWalletDB::ReadSettingBool);
            MoveProxyAddress(walletdb, settings);
        } catch (const std::exception& e) {
            DebugLogPrintf("importWalletSettings: %s\n", e.what());
            return false;
        }
    }
    // This reads the moved values from the store, so it must follow the moves. Its result is
    // ignored because false is also the normal answer when the proxy is off.
    applyProxySettings();
    // The constructor loaded the store before the import, so the members need a second load to
    // pick up the moved values.
    loadSettings();
    return true;
}

bool OptionsModel::applyProxySettings() {
    QSettings settings;
    const CService addrProxy(StoredText(settings, "addrProxy", "127.0.0.1:9050"), 0, false);
    const int nSocksVersion = settings.value(Key("nSocksVersion"), DEFAULT_SOCKS_VERSION).toInt();
    if (!StoredBool(settings, "fUseProxy", false)) return false;
    // The address is checked only for a non-zero version; with version 0 an invalid one is passed
    // on as it is.
    if (nSocksVersion != 0 && !addrProxy.IsValid()) return false;
    if (!IsNetworkLimited(NET_IPV4)) SetNetworkProxy(NET_IPV4, addrProxy, nSocksVersion);
    // SOCKS 4 carries IPv4 addresses only, while SOCKS 5 also takes IPv6 addresses and host names.
    // Version 4 therefore sets the IPv4 proxy alone, and the default 5 sets all three, with IPv4
    // and IPv6 skipped where that network is limited.
    if (nSocksVersion > 4) {
        if (!IsNetworkLimited(NET_IPV6)) SetNetworkProxy(NET_IPV6, addrProxy, nSocksVersion);
        SetHostnameProxy(addrProxy, nSocksVersion);
    }
    return true;
}

int OptionsModel::rowCount(const QModelIndex&) const {
    return OptionIDRowCount;
}

QVariant OptionsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::EditRole) return QVariant();
    QSettings settings;
    bool fHasProxy = false;
    switch (index.row()) {
    case OptStartWithSystem:
        return GUIUtil::isStartWithSystemEnabled();
    case OptMinimizeToTray:
        return fMinimizeToTray;
    case OptUseUPnP:
        // The stored choice comes first, then the "-upnp" option, then true.
        return StoredBool(settings, "fUseUPnP", GetBoolOption("-upnp", true));
    case OptMinimizeOnClose:
        return fMinimizeOnClose;
    case OptUseProxy:
        CurrentProxy(fHasProxy);
        return fHasProxy;
    case OptProxyAddress:
        return QString::fromStdString(CurrentProxy(fHasProxy).addrProxy.ToHostString());
    case OptProxyPort:
        return static_cast<int>(CurrentProxy(fHasProxy).addrProxy.GetPort());
    case OptSocksVersion:
        return CurrentProxy(fHasProxy).nSocksVersion;
    case OptTransactionFee:
        return getTransactionFee();
    case OptDisplayUnit:
        return nDisplayUnit;
    case OptDisplayAddresses:
        return bDisplayAddresses;
    case OptLanguage:
        // Read from the store and not from the member: setData changes only the store, so this row
        // shows a new choice at once while getLanguage keeps the loaded one until the next
        // loadSettings.
        return settings.value(Key("language"), QString()).toString();
    case OptCoinControlFeatures:
        return fCoinControlFeatures;
    case OptSpendZeroConfChange:
        return bSpendZeroConfChange.load();
    default:
        return QVariant();
    }
}

bool OptionsModel::setProxyAddress(const QVariant& host, const QVariant& port) {
    bool fHasProxy = false;
    CService addrProxy = CurrentProxy(fHasProxy).addrProxy;
    if (host.isValid())
        addrProxy = CService(CNetAddr(host.toString().toStdString(), false), addrProxy.GetPort());
    if (port.isValid()) addrProxy.SetPort(static_cast<unsigned short>(port.toInt()));
    QSettings settings;
    settings.setValue(Key("addrProxy"), QString::fromStdString(addrProxy.ToHostPortString()));
    return applyProxySettings();
}

bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the autostart and proxy rows can turn this false. For a proxy row the new value is in
    // the store by then, so false means it was not handed to the node, not that the edit was
    // undone.
    bool fSuccess = true;
    if (role == Qt::EditRole) {
        QSettings settings;
        switch (index.row()) {
        case OptStartWithSystem:
            fSuccess = GUIUtil::setStartWithSystem(ToBool(value));
            break;
        case OptMinimizeToTray:
            fMinimizeToTray = ToBool(value);
            settings.setValue(Key("fMinimizeToTray"), fMinimizeToTray);
            break;
        case OptUseUPnP:
            settings.setValue(Key("fUseUPnP"), ToBool(value));
            SetPortMapping(ToBool(value));
            break;
        case OptMinimizeOnClose:
            fMinimizeOnClose = ToBool(value);
            settings.setValue(Key("fMinimizeOnClose"), fMinimizeOnClose);
            break;
        case OptUseProxy:
            settings.setValue(Key("fUseProxy"), ToBool(value));
            fSuccess = applyProxySettings();
            break;
        case OptProxyAddress:
            fSuccess = setProxyAddress(value, QVariant());
            break;
        case OptProxyPort:
            fSuccess = setProxyAddress(QVariant(), value);
            break;
        case OptSocksVersion:
            settings.setValue(Key("nSocksVersion"), value.toInt());
            fSuccess = applyProxySettings();
            break;
        case OptTransactionFee:
            nTransactionFee = value.toLongLong();
            settings.setValue(Key("nTransactionFee"), static_cast<qint64>(nTransactionFee));
            // The signal comes after the running fee and the store are updated, so a slot that
            // calls getTransactionFee sees the new amount.
            Q_EMIT transactionFeeChanged(nTransactionFee);
            break;
        case OptDisplayUnit:
            nDisplayUnit = value.toInt();
            settings.setValue(Key("nDisplayUnit"), nDisplayUnit);
            Q_EMIT displayUnitChanged(nDisplayUnit);
            break;
        case OptDisplayAddresses:
            bDisplayAddresses = ToBool(value);
            settings.setValue(Key("bDisplayAddresses"), bDisplayAddresses);
            break;
        case OptLanguage:
            settings.setValue(Key("language"), value.toString());
            break;
        case OptCoinControlFeatures:
            fCoinControlFeatures = ToBool(value);
            settings.setValue(Key("fCoinControlFeatures"), fCoinControlFeatures);
            Q_EMIT coinControlFeaturesChanged(fCoinControlFeatures);
            break;
        case OptSpendZeroConfChange:
            // Against the flag in force, which a given option or the start-up
            // default may have set without a stored key.
            if (bSpendZeroConfChange != ToBool(value)) {
                // The key is written only on a real change. Confirming the default true stores
                // nothing, so the next load still takes the option or the default.
                bSpendZeroConfChange = ToBool(value);
                settings.setValue(Key("bSpendZeroConfChange"), ToBool(value));
            }
            break;
        default:
            break;
        }
    }
    Q_EMIT dataChanged(index, index);
    return fSuccess;
}

qint64 OptionsModel::getTransactionFee() const {
    return nTransactionFee;
}
