/*
 * Applies the network options and opens the listening sockets before the network threads start.
 * The order matters: "-onlynet" limits come first because the proxy setup and BindListener both
 * ask IsNetworkLimited, and the listening and lookup flags are set before they are used. The
 * remaining steps take the announced addresses, the reserve balance, the checkpoint key and the
 * seed nodes. A bad value shows an error and ends start-up, except for a refused checkpoint key,
 * which is only reported.
 */
#include "chain/syncpoint/syncpoint.h"
#include "core/netaddress.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/money.h"
#include "core/util/options.h"
#include "net/listenport.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/outbound.h"
#include "node/init.h"
#include "node/initsteps.h"
#include "wallet/walletsettings.h"

#include <algorithm>
#include <climits>
#include <set>

bool BindListener(const CService& addr, unsigned int nFlags) {
    // An address on a limited network is declined without a message, so a false result does not
    // always mean that a bind failed.
    if (!(nFlags & BIND_EXPLICIT) && IsNetworkLimited(addr)) return false;
    std::string strError;
    if (BindListeningSocket(addr, strError)) return true;
    // Without this flag a failure stays silent, which lets InitListening try the other address
    // family first.
    if (nFlags & BIND_REPORT_ERROR) return ShowInitError(strError);
    return false;
}

namespace {

const std::vector<std::string>& MultiValues(const std::string& strName) {
    // Static, so the returned reference stays valid when the option was not given; callers then
    // loop over nothing.
    static const std::vector<std::string> vNone;
    const auto it = mapOptionMultiValues.find(strName);
    return it == mapOptionMultiValues.end() ? vNone : it->second;
}

std::string Translated(CTranslatableText format, const std::string& strValue) {
    return FormatString(TranslateText(format).c_str(), strValue.c_str());
}

// The SOCKS version, the limited networks, the proxy and the onion proxy.
bool InitProxies() {
    // Checked before narrowing, so a huge value cannot wrap to 4 or 5.
    const int64_t nSocksOption = GetOptionInt64("-socks", 5);
    // The message prints an int, so the value is held to that range for display: 5000000000 is
    // shown as 2147483647.
    if (nSocksOption != 4 && nSocksOption != 5)
        return ShowInitError(FormatString(
            TranslateText("Unknown -socks proxy version requested: %i").c_str(),
            static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(nSocksOption, INT_MAX)))));
    const int nSocksVersion = static_cast<int>(nSocksOption);

    if (mapOptionValues.count("-onlynet")) {
        std::set<NetKind> setAllowed;
        for (const std::string& strNet : MultiValues("-onlynet")) {
            const NetKind net = ParseNetworkName(strNet);
            if (net == NET_NONE)
                return ShowInitError(
                    Translated(Translatable("Unknown network specified in -onlynet: '%s'"), strNet));
            setAllowed.insert(net);
        }
        // The option names what is allowed, so the complement is limited: if only NET_IPV4 was
        // named, NET_IPV6 and NET_TOR are both shut out.
        for (int n = NET_NONE; n < NET_MAX; ++n)
            if (!setAllowed.count(static_cast<NetKind>(n))) SetNetworkLimited(static_cast<NetKind>(n));
    }

    CService addrProxy;
    bool fProxy = false;
    if (mapOptionValues.count("-proxy")) {
        const std::string strProxy = GetOptionString("-proxy", "");
        addrProxy = CService(strProxy, 9050);
        if (!addrProxy.IsValid())
            return ShowInitError(Translated(Translatable("Invalid -proxy address: '%s'"), strProxy));
        if (!IsNetworkLimited(NET_IPV4)) SetNetworkProxy(NET_IPV4, addrProxy, nSocksVersion);
        // SOCKS4 requests carry only an IPv4 address, so IPv6 peers and host names go through the
        // proxy only with version 5.
        if (nSocksVersion > 4) {
            if (!IsNetworkLimited(NET_IPV6)) SetNetworkProxy(NET_IPV6, addrProxy, nSocksVersion);
            SetHostnameProxy(addrProxy, nSocksVersion);
        }
        fProxy = true;
    }

    const bool fTorGiven = mapOptionValues.count("-tor") > 0;
    // "-tor=0" turns the onion proxy off even when "-proxy" is set. Without "-tor" the general
    // proxy serves onion peers too, and with neither option this block is skipped.
    if (!(fTorGiven && GetOptionString("-tor", "") == "0") && (fProxy || fTorGiven)) {
        const std::string strTor = GetOptionString("-tor", "");
        const CService addrOnion = fTorGiven ? CService(strTor, 9050) : addrProxy;
        if (!addrOnion.IsValid())
            return ShowInitError(Translated(Translatable("Invalid -tor address: '%s'"),
                                            fTorGiven ? strTor : addrOnion.ToString()));
        // Version 5 whatever "-socks" says, because an onion peer is reached by name.
        SetNetworkProxy(NET_TOR, addrOnion, 5);
        SetNetworkReachable(NET_TOR);
    }
    return true;
}

// The listening sockets: "-bind" addresses, or the any-addresses of both
// families on the listening port.
bool InitListening() {
    if (fNoListening) return true;
    bool fBound = false;
    const int nPort = GetPeerListenPort();
    if (!mapOptionValues.count("-bind")) {
        // The IPv6 attempt reports nothing, as one bound family is enough. If it succeeds, a
        // failure of the IPv4 socket is passed over as well.
        fBound = BindListener(CService(in6addr_any, static_cast<unsigned short>(nPort)), BIND_NONE);
        struct in_addr inaddrAny;
        inaddrAny.s_addr = INADDR_ANY;
        // A reported failure stops start-up: the IPv4 socket is the last chance.
        const bool fBoundIPv4 = BindListener(CService(inaddrAny, static_cast<unsigned short>(nPort)),
                                             fBound ? BIND_NONE : BIND_REPORT_ERROR);
        if (!fBound && !fBoundIPv4) return false;
        fBound = true;
    } else {
        for (const std::string& strBind : MultiValues("-bind")) {
            CService addrBind;
            if (!ResolveService(strBind, addrBind, nPort, false))
                return ShowInitError(Translated(Translatable("Cannot resolve -bind address: '%s'"), strBind));
            // Explicit addresses ignore the "-onlynet" limits. One that fails ends start-up, even
            // if earlier ones were bound.
            if (!BindListener(addrBind, BIND_EXPLICIT | BIND_REPORT_ERROR)) return false;
            fBound = true;
        }
    }
    // Still false only when "-bind" is present but has no entry in the multi-value table.
    if (!fBound)
        return ShowInitError(TranslateText("Failed to listen on any port. Use -listen=0 if you want this."));
    return true;
}

} // namespace

bool InitNetworkSettings(CInitContext& /*ctx*/) {
    // A port outside 1..65535 would wrap to another one when bound and
    // announced, so it is refused.
    const int64_t nPortOption = GetOptionInt64("-port", 1);
    if (nPortOption < 1 || nPortOption > 65535)
        return ShowInitError(
            Translated(Translatable("Invalid port in -port: '%s'"), GetOptionString("-port", "")));

    if (!InitProxies()) return false;

    // InitListening returns at once when this is set, and counts that as success.
    fNoListening = !GetBoolOption("-listen", true);
    fDiscoverLocal = GetBoolOption("-discover", true);
    fAllowDnsLookup = GetBoolOption("-dns", true);

    if (!InitListening()) return false;

    for (const std::string& strAddr : MultiValues("-externalip")) {
        const CService addrLocal(strAddr, GetPeerListenPort(), fAllowDnsLookup);
        if (!addrLocal.IsValid())
            return ShowInitError(
                Translated(Translatable("Cannot resolve -externalip address: '%s'"), strAddr));
        AddLocal(addrLocal, LOCAL_MANUAL);
    }

    if (mapOptionValues.count("-reservebalance")) {
        int64_t nAmount = 0;
        if (!ParseCoinAmount(GetOptionString("-reservebalance", ""), nAmount))
            return ShowInitError(TranslateText("Invalid amount for -reservebalance=<amount>"));
        // Assigned only after the text has parsed, so a bad amount never reaches the global.
        nReserveBalance = nAmount;
    }

    if (mapOptionValues.count("-checkpointkey")) {
        // The key is a secret: once it is held in locked memory, no copy stays in the
        // option tables where anything listing the options could show it.
        const bool fKeySet = Checkpoints::SetCheckpointPrivKey(mapOptionValues["-checkpointkey"]);
        // Wiped before the result is looked at, so a refused key is removed as well.
        WipeOptionValue("-checkpointkey");
        if (!fKeySet) ShowInitError(TranslateText("Unable to sign checkpoint, wrong checkpointkey?\n"));
    }

    // The network threads start later, in InitChainAndThreads, so these names are handed over
    // before anything can connect.
    for (const std::string& strDest : MultiValues("-seednode"))
        AddOneShotConnection(strDest);
    return true;
}
