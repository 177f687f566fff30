/*
 * Tests the two checks a client has to pass: the Basic credentials in its headers and the address
 * it connects from. Both depend on global state, namely rpcAuthUserPass and the two option maps,
 * so each test sets that state up and removes it again to keep it from reaching other tests.
 */
#include "rpc/httpauth.h"

#include "core/util/encoding.h"
#include "core/util/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Installs a list of -rpcallowip patterns for the lifetime of the object. The destructor erases
// the option instead of restoring an earlier value, so scopes must not be nested.
class AllowIpScope {
public:
    explicit AllowIpScope(std::vector<std::string> vPatterns) {
        mapOptionMultiValues["-rpcallowip"] = std::move(vPatterns);
        // Reads the list back from the map because vPatterns has just been moved from. The
        // single-value map gets the last pattern, or an empty string for an empty list, where
        // back() would be undefined.
        mapOptionValues["-rpcallowip"] = mapOptionMultiValues["-rpcallowip"].empty()
                                             ? std::string()
                                             : mapOptionMultiValues["-rpcallowip"].back();
    }
    ~AllowIpScope() {
        mapOptionMultiValues.erase("-rpcallowip");
        mapOptionValues.erase("-rpcallowip");
    }
};

// make_address throws on malformed text, so a mistyped address shows up as an exception and not as
// a refusal.
bool Allowed(const char* pszAddress) {
    return IsClientAddressAllowed(boost::asio::ip::make_address(pszAddress));
}

} // namespace

// The wrong credentials are near misses: one letter changed, one added, one missing, the whole
// pair doubled. In the row with "!", the first 8 Base64 characters decode to the 6 bytes "user:s",
// which is not the full pair.
TEST(HttpAuthTest, BasicCredentials) {
    rpcAuthUserPass = "user:secret";
    const std::string strGood = Base64Encode("user:secret");
    const struct {
        std::string strHeader;
        bool fAccepted;
    } vCases[] = {
        {"Basic " + strGood, true},
        {"Basic   " + strGood + "  ", true},
        {"basic " + strGood, false},
        {"BASIC " + strGood, false},
        {"Basic" + strGood, false},
        {"Bearer " + strGood, false},
        {"Basic " + Base64Encode("user:secreT"), false},
        {"Basic " + Base64Encode("user:secret2"), false},
        {"Basic " + Base64Encode("user:secre"), false},
        {"Basic " + Base64Encode("user:secretuser:secret"), false},
        {"Basic " + Base64Encode(":"), false},
        {"Basic ", false},
        {"", false},
        // Decoding stops at a character outside the alphabet.
        {"Basic " + strGood.substr(0, 8) + "!" + strGood.substr(8), false},
        {"Basic !!!!", false},
    };
    // The header map is keyed by the lower-case name.
    for (const auto& c : vCases)
        EXPECT_EQ(CheckBasicAuthorization({{"authorization", c.strHeader}}), c.fAccepted) << c.strHeader;
    EXPECT_FALSE(CheckBasicAuthorization({}));
    EXPECT_FALSE(CheckBasicAuthorization({{"x-authorization", "Basic " + strGood}}));

    // Empty credentials on both sides still need the header.
    rpcAuthUserPass = ":";
    EXPECT_TRUE(CheckBasicAuthorization({{"authorization", "Basic " + Base64Encode(":")}}));
    EXPECT_FALSE(CheckBasicAuthorization({{"authorization", "Basic "}}));
    // The credentials are global and would otherwise outlast this test.
    rpcAuthUserPass.clear();
}

TEST(HttpAuthTest, LoopbackIsAlwaysAllowed) {
    for (const std::vector<std::string>& vPatterns :
         {std::vector<std::string>{}, std::vector<std::string>{"192.0.2.7"}}) {
        AllowIpScope scope(vPatterns);
        for (const char* pszAddress :
             {"127.0.0.1", "127.0.0.2", "127.255.255.254", "::1", "::ffff:127.0.0.1"})
            EXPECT_TRUE(Allowed(pszAddress)) << pszAddress;
        for (const char* pszAddress : {"10.0.0.5", "128.0.0.1", "::", "::2:1", "fe80::1", "2001:db8::1"})
            EXPECT_FALSE(Allowed(pszAddress)) << pszAddress;
    }
}

TEST(HttpAuthTest, AllowListPatterns) {
    AllowIpScope scope({"10.0.0.*", "192.168.1.?", "2001:db8::*"});
    const struct {
        const char* pszAddress;
        bool fAllowed;
    } vCases[] = {
        {"10.0.0.5", true},
        {"10.0.0.255", true},
        {"10.0.1.5", false},
        {"110.0.0.5", false},
        // An IPv6 address carrying an IPv4 one is judged as that one.
        {"::ffff:10.0.0.5", true},
        {"::ffff:10.0.1.5", false},
        {"::10.0.0.5", true},
        {"192.168.1.7", true},
        {"192.168.1.17", false},
        {"2001:db8::1", true},
        {"2001:db9::1", false},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Allowed(c.pszAddress), c.fAllowed) << c.pszAddress;
}
