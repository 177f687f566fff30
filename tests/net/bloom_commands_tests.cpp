// The bloom filter commands as a lightweight peer sends them, beyond the
// message handler's own tests: every filter command without the service, a
// loaded filter exactly at the limits (and one hash function over), the
// match-everything filter that "filterclear" puts back, and a payload cut
// short.
#include "chain/base/chainlock.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "net/bloom.h"
#include "net/msgprocess.h"
#include "net/peer.h"
#include "peer_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace peertest;

namespace {

// The full and empty flags keep their defaults here. They are not sent: the receiving side
// computes them while reading, so only the size, function count, tweak and update flags reach the
// handler.
CPeerBloomFilter LoadedFilter(size_t nBytes, uint32_t nHashFuncs) {
    CPeerBloomFilter filter;
    filter.vchFilterBits.assign(nBytes, 0);
    filter.nHashFunctionCount = nHashFuncs;
    filter.nFilterTweak = 5;
    filter.nFilterFlags = FILTER_UPDATE_ALL;
    return filter;
}

// A peer past the handshake that has not asked for transactions yet.
class BloomCommandTest : public ::testing::Test {
protected:
    BloomCommandTest() : node(platform::INVALID_SOCKET_HANDLE, PeerAddress("1.2.3.4", 7143), "", true) {
        node.nPeerVersion = PEER_PROTOCOL_VERSION;
        // Starting from false makes the effect of a filter command visible: a test that later
        // finds true knows the command switched relaying on.
        node.fRelayTransactions = false;
    }
    // fBloomFilters is global, so a change must not leak into other tests. gtest runs TearDown
    // even when a failed ASSERT ends the test body early.
    void SetUp() override { fSavedBloomFilters = fBloomFilters; }
    void TearDown() override { fBloomFilters = fSavedBloomFilters; }

    // A stream passed as a non-const lvalue picks the other overload, because CDataStream& is a
    // better match than const T&. The call below relies on that to avoid calling itself.
    template <typename T> bool Send(const std::string& strCommand, const T& payload) {
        CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
        ss << payload;
        return Send(strCommand, ss);
    }
    bool Send(const std::string& strCommand, CDataStream& ss) {
        LOCK(cs_main);
        return ProcessMessage(&node, strCommand, ss);
    }

    // The peer's filter when it is a bloom filter, else null.
    CPeerBloomFilter* Filter() {
        // The lock covers the lookup alone. The node keeps ownership and a later command may
        // replace the filter, so fetch the pointer again after each Send.
        LOCK(node.cs_filter);
        return dynamic_cast<CPeerBloomFilter*>(node.pBloomFilter.get());
    }

    CPeerNode node;
    bool fSavedBloomFilters = true;
};

} // namespace

TEST_F(BloomCommandTest, WithoutTheServiceEveryFilterCommandClosesTheConnection) {
    fBloomFilters = false;
    for (const char* pszCommand : {"filterload", "filteradd", "filterclear"}) {
        // Each command gets a new peer, since one already marked for disconnect would satisfy the
        // check in the next rounds by itself.
        CPeerNode peer(platform::INVALID_SOCKET_HANDLE, PeerAddress("1.2.3.5", 7143), "", true);
        peer.nPeerVersion = PEER_PROTOCOL_VERSION;
        CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
        if (std::string(pszCommand) == "filterload") ss << LoadedFilter(10, 5);
        if (std::string(pszCommand) == "filteradd") ss << std::vector<unsigned char>(20, 1);
        bool fResult = true;
        const std::string strLog = CaptureLog([&] {
            LOCK(cs_main);
            fResult = ProcessMessage(&peer, pszCommand, ss);
        });
        EXPECT_FALSE(fResult) << pszCommand;
        EXPECT_TRUE(peer.fMarkedForDisconnect) << pszCommand;
        EXPECT_NE(strLog.find("ERROR: peer 1.2.3.5:7143 attempted to set a bloom filter even though we do "
                              "not advertise that service"),
                  std::string::npos)
            << pszCommand << ": " << strLog;
        // Nothing above sets this flag, so the check also relies on a new peer starting with
        // relaying off.
        EXPECT_FALSE(peer.fRelayTransactions) << pszCommand;
        EXPECT_EQ(peer.nMisbehaviourScore, 0) << pszCommand;
    }
}

TEST_F(BloomCommandTest, FilterLoadWithinAndBeyondTheLimits) {
    struct Case {
        size_t nBytes;
        uint32_t nHashFuncs;
        bool fAccepted;
    };
    // Each refused case breaks one limit and respects the other, so a pass shows that both are
    // checked separately.
    const Case cases[] = {
        {MAX_BLOOM_FILTER_BYTES, MAX_BLOOM_HASH_FUNCTIONS, true},
        {MAX_BLOOM_FILTER_BYTES + 1, MAX_BLOOM_HASH_FUNCTIONS, false},
        {100, MAX_BLOOM_HASH_FUNCTIONS + 1, false},
    };
    for (const Case& c : cases) {
        CPeerNode peer(platform::INVALID_SOCKET_HANDLE, PeerAddress("1.2.3.6", 7143), "", true);
        peer.nPeerVersion = PEER_PROTOCOL_VERSION;
        peer.fRelayTransactions = false;
        CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
        ss << LoadedFilter(c.nBytes, c.nHashFuncs);
        {
            LOCK(cs_main);
            // The handler returns true for a refused filter as well. The refusal shows in the
            // score of 100 below, not in the result.
            EXPECT_TRUE(ProcessMessage(&peer, "filterload", ss)) << c.nBytes << " " << c.nHashFuncs;
        }
        // Either way the peer now wants transactions.
        EXPECT_TRUE(peer.fRelayTransactions);
        EXPECT_EQ(peer.nMisbehaviourScore, c.fAccepted ? 0 : 100) << c.nBytes << " " << c.nHashFuncs;
        LOCK(peer.cs_filter);
        const auto* pfilter = dynamic_cast<const CPeerBloomFilter*>(peer.pBloomFilter.get());
        if (c.fAccepted) {
            ASSERT_NE(pfilter, nullptr);
            EXPECT_EQ(pfilter->vchFilterBits.size(), c.nBytes);
            EXPECT_EQ(pfilter->nHashFunctionCount, c.nHashFuncs);
            // Loaded all zero: its flags were computed, so it matches nothing.
            EXPECT_TRUE(pfilter->fFilterEmpty);
            EXPECT_FALSE(pfilter->fFilterFull);
        } else if (pfilter) {
            // A refused filter is never installed.
            EXPECT_NE(pfilter->vchFilterBits.size(), c.nBytes);
        }
    }
}

TEST_F(BloomCommandTest, FilterClearPutsBackTheMatchEverythingFilter) {
    ASSERT_TRUE(Send("filterload", LoadedFilter(1000, 10)));
    ASSERT_NE(Filter(), nullptr);
    ASSERT_TRUE(Filter()->fFilterEmpty);

    // Loading a filter has already switched relaying on. It is reset so that the check after
    // "filterclear" can tell which command set it.
    node.fRelayTransactions = false;
    CDataStream ssEmpty(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    EXPECT_TRUE(Send("filterclear", ssEmpty));
    EXPECT_TRUE(node.fRelayTransactions);
    ASSERT_NE(Filter(), nullptr);
    EXPECT_TRUE(Filter()->fFilterFull);
    EXPECT_TRUE(Filter()->vchFilterBits.empty());
    EXPECT_EQ(node.nMisbehaviourScore, 0);
}

TEST_F(BloomCommandTest, TruncatedFilterLoadInstallsNothing) {
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ss << LoadedFilter(10, 5);
    // The whole payload is 20 bytes: one for the length, 10 filter bytes, 4 for the function
    // count, 4 for the tweak and one for the flags. Eight bytes leave the length and 7 of the 10
    // filter bytes, so the read fails inside the vector.
    const std::string strCut = ss.GetUnreadString().substr(0, 8);
    CDataStream ssCut(strCut.data(), strCut.data() + strCut.size(), SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    LOCK(cs_main);
    EXPECT_THROW(ProcessMessage(&node, "filterload", ssCut), std::ios_base::failure);
    // No filter and a byteless default both give 0 here, while an installed one would give 10.
    EXPECT_EQ(Filter() ? Filter()->vchFilterBits.size() : 0u, 0u);
    EXPECT_FALSE(node.fRelayTransactions);
}
