/*
 * Decides whether a request carries the configured credentials and whether a client address may be
 * served. The two checks are independent of each other: one reads the parsed headers and
 * rpcAuthUserPass, the other the address and the "-rpcallowip" patterns. Addresses are brought to
 * their IPv4 form first, so that one pattern covers a client however it connects.
 */
#include "rpc/httpauth.h"

#include "core/util/encoding.h"
#include "core/util/options.h"
#include "core/util/text.h"

std::string rpcAuthUserPass;

namespace {

bool SameTextInFixedTime(const std::string& strGiven, const std::string& strExpected) {
    // Answered apart, because the loop below takes the index modulo this size.
    if (strExpected.empty()) return strGiven.empty();
    // Starting from the lengths matters because the index wraps: "abab" given for "ab" matches in
    // each byte, but 4 ^ 2 = 6 keeps the result different from zero. The loop has no early exit,
    // so its duration does not show where the first difference is.
    size_t nDiffer = strGiven.size() ^ strExpected.size();
    for (size_t i = 0; i < strGiven.size(); ++i)
        nDiffer |= static_cast<unsigned char>(strGiven[i]) ^
                   static_cast<unsigned char>(strExpected[i % strExpected.size()]);
    return nDiffer == 0;
}

} // namespace

bool CheckBasicAuthorization(const HttpHeaderMap& mapHeaders) {
    const auto it = mapHeaders.find("authorization");
    // A value shorter than six characters fails the comparison too, so substr(6) cannot throw.
    if (it == mapHeaders.end() || it->second.compare(0, 6, "Basic ") != 0) return false;
    std::string strEncoded = TrimmedText(it->second.substr(6));
    std::string strUserPass = Base64DecodeString(strEncoded);
    // Kept in a variable because both texts are wiped before the return.
    const bool fMatch = SameTextInFixedTime(strUserPass, rpcAuthUserPass);
    WipeText(strEncoded);
    WipeText(strUserPass);
    return fMatch;
}

bool IsClientAddressAllowed(const boost::asio::ip::address& addressIn) {
    boost::asio::ip::address address = addressIn;
    if (address.is_v6()) {
        const boost::asio::ip::address_v6 v6 = address.to_v6();
        const auto bytes = v6.to_bytes();
        bool fFirst12Zero = true;
        for (int i = 0; i < 12; ++i)
            fFirst12Zero = fFirst12Zero && bytes[i] == 0;
        // :: and ::1 also start with twelve zero bytes but carry no IPv4 address; ::1 has to stay
        // IPv6 for the loopback test below. ::7f00:1 becomes 127.0.0.1.
        const bool fCompatible = fFirst12Zero && !v6.is_unspecified() && !v6.is_loopback();
        if (v6.is_v4_mapped() || fCompatible)
            address = boost::asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]});
    }
    if (address.is_v4() && (address.to_v4().to_uint() >> 24) == 127) return true;
    if (address.is_v6() && address.to_v6().is_loopback()) return true;

    const auto it = mapOptionMultiValues.find("-rpcallowip");
    if (it == mapOptionMultiValues.end()) return false;
    const std::string strAddress = address.to_string();
    for (const std::string& strPattern : it->second)
        if (MatchesWildcard(strAddress, strPattern)) return true;
    return false;
}
