/*
 * Checks network addresses from text to classification, grouping, ranking and socket form. Most
 * tests turn numeric text into a CNetAddr through the Addr helper, add a port with CService where
 * one is needed, and compare the answers with literal tables. Two fake resolvers replace name
 * lookup, so no test needs a network. The registered resolver is shared by the whole program, so
 * the test that sets it must also take it away again.
 */
#include "core/netaddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. Text that fails to
// parse is therefore reported, and the calling test goes on with whatever addr holds.
CNetAddr Addr(const std::string& strText) {
    CNetAddr addr;
    EXPECT_TRUE(ParseNumericHost(strText, addr)) << strText;
    return addr;
}

// Sixteen base32 characters carry 80 bits, or 10 bytes, which fill an IPv6-sized address behind
// the 6-byte prefix fd87:d87e:eb43.
const std::string strOnion = "abcdefghijklmnop.onion";

struct ClassCase {
    const char* pszText;
    bool fValid;
    bool fRoutable;
    bool fLocal;
    NetKind kind;
};

TEST(NetAddressTest, ClassifiesAddresses) {
    const ClassCase cases[] = {
        {"0.0.0.0", false, false, true, NET_NONE},
        {"255.255.255.255", false, false, false, NET_NONE},
        {"127.0.0.1", true, false, true, NET_NONE},
        {"0.1.2.3", true, false, true, NET_NONE},
        {"10.1.2.3", true, false, false, NET_NONE},
        {"172.31.0.1", true, false, false, NET_NONE},
        {"172.16.0.1", true, false, false, NET_NONE},
        {"172.32.0.1", true, true, false, NET_IPV4},
        {"172.15.255.255", true, true, false, NET_IPV4},
        {"192.168.1.1", true, false, false, NET_NONE},
        {"169.254.0.1", true, false, false, NET_NONE},
        {"1.2.3.4", true, true, false, NET_IPV4},
        {"::", false, false, false, NET_NONE},
        {"::1", true, false, true, NET_NONE},
        {"2001:db8::1", false, false, false, NET_NONE},
        {"fe80::1", true, false, false, NET_NONE},
        {"fc00::1", true, false, false, NET_NONE},
        {"2001:10::1", true, false, false, NET_NONE},
        {"2001:470:abcd::1", true, true, false, NET_IPV6},
        {"fd87:d87e:eb43::1", true, true, false, NET_TOR},
        // The IPv4-mapped prefix three bytes early is never valid.
        {"::ff:ff00:0:0:0", false, false, false, NET_NONE},
    };
    for (const ClassCase& c : cases) {
        const CNetAddr addr = Addr(c.pszText);
        EXPECT_EQ(addr.IsValid(), c.fValid) << c.pszText;
        EXPECT_EQ(addr.IsRoutable(), c.fRoutable) << c.pszText;
        EXPECT_EQ(addr.IsLocal(), c.fLocal) << c.pszText;
        EXPECT_EQ(addr.GetNetKind(), c.kind) << c.pszText;
    }

    // A default-constructed address counts as unroutable, so it shares the one-byte group key 0
    // with private and loopback addresses.
    const CNetAddr none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.IsRoutable());
    EXPECT_EQ(none.GetGroupKey(), std::vector<unsigned char>{0});
}

TEST(NetAddressTest, RecognisesSpecialRanges) {
    EXPECT_TRUE(Addr("1.2.3.4").IsIPv4());
    EXPECT_FALSE(Addr("1.2.3.4").IsIPv6());
    EXPECT_TRUE(Addr("2002:102:304::1").Is6to4());
    EXPECT_TRUE(Addr("64:ff9b::102:304").IsNat64());
    EXPECT_TRUE(Addr("::ffff:0:102:304").IsIPv4Translated());
    EXPECT_TRUE(Addr("2001::1").IsTeredo());
    // The range is 28 bits long, so the second group runs from 10 to 1f and 2001:20::1 is the
    // first block outside it.
    EXPECT_TRUE(Addr("2001:1f::1").IsOrchid());
    EXPECT_FALSE(Addr("2001:20::1").IsOrchid());
    EXPECT_TRUE(Addr("224.0.0.1").IsMulticast());
    EXPECT_TRUE(Addr("ff02::1").IsMulticast());
    EXPECT_FALSE(Addr("223.0.0.1").IsMulticast());
    EXPECT_TRUE(Addr("fd87:d87e:eb43::1").IsTor());
    // The Tor prefix lies inside the unique local range fc00::/7, so both queries hold. IsIPv6
    // must still say no, or onion addresses would be handled as plain IPv6.
    EXPECT_TRUE(Addr("fd87:d87e:eb43::1").IsUniqueLocal());
    EXPECT_FALSE(Addr("fd87:d87e:eb43::1").IsIPv6());
    // GetByte counts from the end of the address: 0 is the last byte, 4, and 3 is the first byte
    // of the IPv4 part, 1.
    EXPECT_EQ(Addr("1.2.3.4").GetByte(0), 4u);
    EXPECT_EQ(Addr("1.2.3.4").GetByte(3), 1u);

    struct in_addr ipv4Addr;
    EXPECT_TRUE(Addr("1.2.3.4").GetInAddr(&ipv4Addr));
    EXPECT_EQ(CNetAddr(ipv4Addr), Addr("1.2.3.4"));
    EXPECT_FALSE(Addr("::1").GetInAddr(&ipv4Addr));
}

TEST(NetAddressTest, OnionNames) {
    CNetAddr addr;
    ASSERT_TRUE(addr.SetOnionName(strOnion));
    EXPECT_TRUE(addr.IsTor());
    EXPECT_TRUE(addr.IsRoutable());
    EXPECT_EQ(addr.GetNetKind(), NET_TOR);
    EXPECT_EQ(addr.ToString(), strOnion);
    EXPECT_EQ(CService(addr, 7143).ToString(), strOnion + ":7143");
    EXPECT_EQ(CNetAddr(strOnion), addr);

    const CNetAddr before = Addr("1.2.3.4");
    // The names of 8 and 24 characters are whole base32 groups, but they decode to 5 and 15 bytes
    // instead of 10. The others break the alphabet, the lower case or the suffix. The target
    // starts as a real address to show that a refused name leaves it alone.
    for (const char* pszBad : {".onion", "abcdefgh.onion", "abcdefghijklmnopqrstuvwx.onion",
                               "ABCDEFGHIJKLMNOP.onion", "abcdefghijklmnop!.onion", "abcdefghijklmnop.onio",
                               "abcdefghijklmnop.onion.", "abcdefghijklmnop"}) {
        CNetAddr target = before;
        EXPECT_FALSE(target.SetOnionName(pszBad)) << pszBad;
        EXPECT_EQ(target, before) << pszBad;
    }
}

TEST(NetAddressTest, TextForms) {
    EXPECT_EQ(CService(Addr("1.2.3.4"), 7143).ToString(), "1.2.3.4:7143");
    EXPECT_EQ(CService(Addr("::1"), 7143).ToString(), "[::1]:7143");
    EXPECT_EQ(CService(Addr("2001:470::1"), 80).ToHostPortString(), "[2001:470::1]:80");
    EXPECT_EQ(Addr("2001:470::1").ToHostString(), "2001:470::1");
    EXPECT_EQ(Addr("::ffff:1.2.3.4").ToString(), "1.2.3.4");
    EXPECT_EQ(CService(Addr("1.2.3.4"), 65535).GetPortText(), "65535");
}

TEST(NetAddressTest, TextConstructorsRefuseMalformedText) {
    // A port in the text wins over the default argument, which fills in only when the text has
    // none.
    EXPECT_EQ(CService("1.2.3.4:7000", 1).ToString(), "1.2.3.4:7000");
    EXPECT_EQ(CService("1.2.3.4", 7143).ToString(), "1.2.3.4:7143");
    EXPECT_EQ(CService("[::1]:7000", 1).ToString(), "[::1]:7000");
    EXPECT_EQ(CService("::1", 7143).ToString(), "[::1]:7143");
    EXPECT_EQ(CService("[::1]", 7143).ToString(), "[::1]:7143");
    // 70000 does not fit in 16 bits, so the default port 5 is expected and not the wrapped value
    // 4464.
    EXPECT_EQ(CService("1.2.3.4:70000", 5).GetPort(), 5);
    EXPECT_EQ(CService(strOnion + ":9050").ToString(), strOnion + ":9050");
    EXPECT_EQ(CNetAddr("[1.2.3.4]"), Addr("1.2.3.4"));

    // Refused text must give the same object as no text at all. The port has to be 0 too, although
    // 7143 was passed as the default.
    const CService none;
    for (const char* pszBad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4:12x", "[1.2.3.4",
                               ":::::", "[[::1]]:80", "example.invalid", "1.2.3.4 ", "[]"}) {
        const CService addr(pszBad, 7143);
        EXPECT_EQ(addr, none) << pszBad;
        EXPECT_EQ(addr.GetPort(), 0) << pszBad;
        EXPECT_EQ(CNetAddr(pszBad), CNetAddr()) << pszBad;
    }
    // The length 12 covers the 7 address characters, the NUL and "junk". A parser that stopped at
    // the NUL would wrongly accept the leading address.
    const std::string strEmbeddedNul("1.2.3.4\0junk", 12);
    EXPECT_EQ(CNetAddr(strEmbeddedNul), CNetAddr());
}

// Stands in for the network library's resolver: knows one name, and only when
// lookup is allowed.
bool FakeHostResolver(const std::string& strHost, std::vector<CNetAddr>& vAddr, unsigned int nMaxResults,
                      bool fAllowLookup) {
    // The list is emptied before the name is checked, so a failed lookup leaves no old results. A
    // limit of 0 means no limit.
    vAddr.clear();
    if (strHost != "seed.example" || !fAllowLookup) return false;
    for (const char* pszAddr : {"1.2.3.4", "5.6.7.8"})
        if (nMaxResults == 0 || vAddr.size() < nMaxResults) vAddr.push_back(Addr(pszAddr));
    return true;
}

// Asks for one address only. front() is valid because a true result with this limit means exactly
// one entry, and addr is written only on success.
bool FakeServiceResolver(const std::string& strText, CService& addr, int nDefaultPort, bool fAllowLookup) {
    std::vector<CNetAddr> vAddr;
    if (!FakeHostResolver(strText, vAddr, 1, fAllowLookup)) return false;
    addr = CService(vAddr.front(), static_cast<unsigned short>(nDefaultPort));
    return true;
}

TEST(NetAddressTest, TextConstructorsUseRegisteredResolver) {
    // The registration outlives this test, so it is undone below with null pointers. The checks
    // between use EXPECT, which does not return early and so cannot skip that step.
    SetNameResolver(FakeHostResolver, FakeServiceResolver);
    EXPECT_EQ(CNetAddr("seed.example", true), Addr("1.2.3.4"));
    EXPECT_EQ(CNetAddr("seed.example", false), CNetAddr());
    EXPECT_EQ(CService("seed.example", 7143, true).ToString(), "1.2.3.4:7143");
    EXPECT_EQ(CService("seed.example", 7143, false), CService());
    SetNameResolver(nullptr, nullptr);
    EXPECT_EQ(CNetAddr("seed.example", true), CNetAddr());
    // Numeric text is parsed without a resolver, so it still works after the registration is gone.
    EXPECT_EQ(CNetAddr("1.2.3.4", true), Addr("1.2.3.4"));
}

TEST(NetAddressTest, GroupKeys) {
    struct GroupCase {
        const char* pszText;
        std::vector<unsigned char> vchKey;
    };
    // The first key byte separates IPv4 (1), IPv6 (2), Tor (3) and unroutable (0). Tunnelled forms
    // group by the IPv4 address inside them: Teredo stores it inverted, so fe fd becomes 01 02. A
    // partly used byte has its spare low bits set to one: for 2001:470 the fifth byte ab becomes
    // af, and for Tor 12 becomes 1f.
    const GroupCase cases[] = {
        {"1.2.3.4", {0x01, 0x01, 0x02}},
        {"::ffff:0:102:304", {0x01, 0x01, 0x02}}, // IPv4-translated
        {"64:ff9b::102:304", {0x01, 0x01, 0x02}}, // NAT64
        {"2002:102:304::1", {0x01, 0x01, 0x02}},  // 6to4
        {"2001::fefd:0", {0x01, 0x01, 0x02}},     // Teredo: inverted client address
        {"2001:470:abcd::1", {0x02, 0x20, 0x01, 0x04, 0x70, 0xaf}},
        {"2a00:1:2:3::1", {0x02, 0x2a, 0x00, 0x00, 0x01}},
        {"fd87:d87e:eb43:1234::1", {0x03, 0x1f}},
        {"127.0.0.1", {0x00}},
        {"10.0.0.1", {0x00}},
    };
    for (const GroupCase& c : cases)
        EXPECT_EQ(Addr(c.pszText).GetGroupKey(), c.vchKey) << c.pszText;
}

TEST(NetAddressTest, Reachability) {
    const CNetAddr ipv4 = Addr("1.2.3.4");
    const CNetAddr ipv6 = Addr("2a00:1::1");
    const CNetAddr tunnelled = Addr("2002:102:304::1");
    const CNetAddr teredo = Addr("2001::fefd:0");
    CNetAddr tor;
    ASSERT_TRUE(tor.SetOnionName(strOnion));
    const CNetAddr unroutable = Addr("10.0.0.1");

    // Holds pointers so that a row can pass null for a peer address that is not known.
    struct ReachCase {
        const CNetAddr* pOurs;
        const CNetAddr* pTheirs;
        int nExpected;
    };
    // A row gives our address, the peer's address and the rank expected for offering ours to that
    // peer. The same address of ours ranks differently by peer: native IPv6 is strong for an IPv6
    // peer, weak for a Teredo or unknown one, and only the default for IPv4 or Tor.
    const ReachCase cases[] = {
        {&unroutable, &ipv4, REACHABILITY_UNREACHABLE},
        {&ipv4, &ipv4, REACHABILITY_IPV4},
        {&ipv6, &ipv4, REACHABILITY_DEFAULT},
        {&ipv6, &ipv6, REACHABILITY_IPV6_STRONG},
        {&tunnelled, &ipv6, REACHABILITY_IPV6_WEAK},
        {&teredo, &ipv6, REACHABILITY_TEREDO},
        {&ipv4, &ipv6, REACHABILITY_IPV4},
        {&tor, &ipv6, REACHABILITY_DEFAULT},
        {&tor, &tor, REACHABILITY_PRIVATE},
        {&ipv6, &tor, REACHABILITY_DEFAULT},
        {&ipv4, &tor, REACHABILITY_IPV4},
        {&ipv6, &teredo, REACHABILITY_IPV6_WEAK},
        {&teredo, &teredo, REACHABILITY_TEREDO},
        {&tor, &teredo, REACHABILITY_DEFAULT},
        {&ipv4, nullptr, REACHABILITY_IPV4},
        {&ipv6, nullptr, REACHABILITY_IPV6_WEAK},
        {&tor, nullptr, REACHABILITY_PRIVATE},
        {&teredo, nullptr, REACHABILITY_TEREDO},
        {&tor, &unroutable, REACHABILITY_PRIVATE},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].pOurs->ReachabilityFrom(cases[i].pTheirs), cases[i].nExpected) << "case " << i;

    EXPECT_EQ(CNetAddr::GetExtendedNetKind(nullptr), NET_EXT_UNKNOWN);
    EXPECT_EQ(CNetAddr::GetExtendedNetKind(&teredo), NET_EXT_TEREDO);
}

TEST(NetAddressTest, ParseNetworkName) {
    // Case does not matter, but the name must be known: "onion" is not another word for "Tor"
    // here.
    EXPECT_EQ(ParseNetworkName("IPv6"), NET_IPV6);
    EXPECT_EQ(ParseNetworkName("ipv6"), NET_IPV6);
    EXPECT_EQ(ParseNetworkName("IPV4"), NET_IPV4);
    EXPECT_EQ(ParseNetworkName("Tor"), NET_TOR);
    EXPECT_EQ(ParseNetworkName("onion"), NET_NONE);
    EXPECT_EQ(ParseNetworkName(""), NET_NONE);
}

TEST(NetAddressTest, SocketAddresses) {
    struct sockaddr_storage storage;
    struct sockaddr* pSockAddr = reinterpret_cast<struct sockaddr*>(&storage);

    const CService ipv4(Addr("1.2.3.4"), 7143);
    // The length works both ways: it carries the room in the buffer in and the size used out, 16
    // bytes for IPv4 and 28 for IPv6.
    socklen_t nLen = sizeof(storage);
    ASSERT_TRUE(ipv4.GetSockAddr(pSockAddr, &nLen));
    EXPECT_EQ(nLen, 16u);
    const struct sockaddr_in* pIn = reinterpret_cast<const struct sockaddr_in*>(&storage);
    EXPECT_EQ(pIn->sin_family, AF_INET);
    EXPECT_EQ(ntohs(pIn->sin_port), 7143);
    CService back;
    ASSERT_TRUE(back.SetSockAddr(pSockAddr));
    EXPECT_EQ(back, ipv4);

    const CService ipv6(Addr("2a00:1::1"), 80);
    // Sixteen bytes are too few for an IPv6 socket address. The 0xab fill shows that the refused
    // call does not start writing, and the length must stay as it was.
    nLen = 16;
    std::memset(&storage, 0xab, sizeof(storage));
    EXPECT_FALSE(ipv6.GetSockAddr(pSockAddr, &nLen));
    EXPECT_EQ(nLen, 16u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&storage)[0], 0xab);
    nLen = sizeof(storage);
    ASSERT_TRUE(ipv6.GetSockAddr(pSockAddr, &nLen));
    EXPECT_EQ(nLen, 28u);
    ASSERT_TRUE(back.SetSockAddr(pSockAddr));
    EXPECT_EQ(back, ipv6);

    CNetAddr torAddr;
    ASSERT_TRUE(torAddr.SetOnionName(strOnion));
    // An onion address has no socket form, so the call must fail even with room to spare.
    nLen = sizeof(storage);
    EXPECT_FALSE(CService(torAddr, 80).GetSockAddr(pSockAddr, &nLen));

    // An address family other than IPv4 and IPv6 is refused, and back keeps the value it was last
    // given.
    storage.ss_family = AF_UNIX;
    EXPECT_FALSE(back.SetSockAddr(pSockAddr));
    EXPECT_EQ(back, ipv6);
}

TEST(NetAddressTest, OrderAndKeyBytes) {
    const CService a(Addr("1.2.3.4"), 80);
    const CService b(Addr("1.2.3.4"), 81);
    const CService c(Addr("1.2.3.5"), 1);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(b < a);
    EXPECT_NE(a, b);
    // The casts pick the base class comparison, which ignores the port that made a and b differ.
    EXPECT_EQ(static_cast<const CNetAddr&>(a), static_cast<const CNetAddr&>(b));

    // The key is 18 bytes: the 16-byte address, with IPv4 in its mapped form, then the port with
    // its high byte first. 0x1be7 has two different bytes, so a swapped order would show.
    const std::vector<unsigned char> vchKey = CService(Addr("1.2.3.4"), 0x1be7).GetKeyBytes();
    const std::vector<unsigned char> vchExpected = {0, 0,    0,    0, 0, 0, 0, 0,    0,
                                                    0, 0xff, 0xff, 1, 2, 3, 4, 0x1b, 0xe7};
    EXPECT_EQ(vchKey, vchExpected);
}

} // namespace
