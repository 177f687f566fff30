/*
 * Turns option values into the settings start-up uses. ApplyOptionInteractions changes the shared
 * option values, so it has to run before the options it touches are read; the other functions only
 * compute a bounded number, a parsed amount or a set of cache sizes.
 */
#include "node/initoptions.h"

#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/money.h"
#include "core/util/options.h"

#include <algorithm>

void ApplyOptionInteractions() {
    // Each a soft set, so an explicit user setting always wins and "-bind"
    // (first) makes listening win over "-connect" and "-proxy".
    if (mapOptionValues.count("-bind")) SetBoolOptionIfUnset("-listen", true);
    const auto itConnect = mapOptionMultiValues.find("-connect");
    if (mapOptionValues.count("-connect") && itConnect != mapOptionMultiValues.end() &&
        !itConnect->second.empty()) {
        SetBoolOptionIfUnset("-dnsseed", false);
        SetBoolOptionIfUnset("-listen", false);
    }
    if (mapOptionValues.count("-proxy")) SetBoolOptionIfUnset("-listen", false);
    // Tested after the soft sets above, so a lone "-proxy" turns listening off and, through it,
    // UPnP and discovery; tested earlier, it would still see the default true.
    if (!GetBoolOption("-listen", true)) {
        SetBoolOptionIfUnset("-upnp", false);
        SetBoolOptionIfUnset("-discover", false);
    }
    if (mapOptionValues.count("-externalip")) SetBoolOptionIfUnset("-discover", false);
    if (GetBoolOption("-salvagewallet", false)) SetBoolOptionIfUnset("-rescan", true);
}

int ClampMaxConnections(int64_t nOption) {
    // Bounded while still 64 bits wide, so the narrowing cast cannot change the value.
    return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(nOption, 1023)));
}

int ResolveConnectTimeout(int64_t nOption, int nDefault) {
    // An out-of-range value is replaced, not clamped: 600000 gives nDefault, not 599999.
    return nOption >= 1 && nOption <= 599999 ? static_cast<int>(nOption) : nDefault;
}

bool ParseAmountOption(const std::string& strName, bool fPositive, int64_t& nAmountOut,
                       std::string& strError) {
    const std::string strText = GetOptionString(strName, "");
    int64_t nAmount = 0;
    if (!ParseCoinAmount(strText, nAmount) || (fPositive && nAmount <= 0)) {
        strError = FormatString(TranslateText("Invalid amount for %s=<amount>: '%s'").c_str(),
                                strName.c_str(), strText.c_str());
        return false;
    }
    // Reached only on success, so a failed parse leaves the caller's amount untouched.
    nAmountOut = nAmount;
    return true;
}

CDbCacheSizes ComputeDbCacheSizes(int64_t nDbCacheMiB, bool fTxIndex) {
    constexpr int64_t MiB = 1048576;
    CDbCacheSizes sizes;
    sizes.nTotal = std::max(MIN_DB_CACHE_MIB, std::min(nDbCacheMiB, MAX_DB_CACHE_MIB)) * MiB;
    if (nDbCacheMiB < MIN_DB_CACHE_MIB) {
        sizes.nBlockTreeCache = 512 * 1024;
    } else {
        sizes.nBlockTreeCache = sizes.nTotal / 8;
        // With 25 MiB and fTxIndex off, an eighth is 3276800 bytes, cut to 2097152; the coin
        // database then gets 12058624, and the entry limit is 12058624 / 300 = 40195.
        if (sizes.nBlockTreeCache > 2 * MiB && !fTxIndex) sizes.nBlockTreeCache = 2 * MiB;
    }
    sizes.nCoinDBCache = (sizes.nTotal - sizes.nBlockTreeCache) / 2;
    sizes.nCoinCacheEntryLimit =
        static_cast<int>((sizes.nTotal - sizes.nBlockTreeCache - sizes.nCoinDBCache) / 300);
    return sizes;
}
