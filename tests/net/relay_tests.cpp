/*
 * Follows a transaction from RelayTx into the peers' inventory queues and into mapRelay, and a
 * misbehaviour score from Misbehaving into mapBannedUntil. These maps and vNodes are shared by the
 * whole process, so the fixture empties them around each test, and code here takes the matching
 * lock before touching one. Relay tests list their peers in vNodes through AddPeer, while ban
 * tests build a CPeerNode themselves and call Misbehaving on it directly. Relay expiry is tested
 * with times passed in as arguments; ban ends are checked against bounds, because they depend on
 * the running clock.
 */
#include "net/relay.h"

#include "core/primitives/transaction.h"
#include "core/random.h"
#include "core/util/time.h"
#include "net/peer.h"
#include "peer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace peertest;

namespace {

// A filter that matches or not as told and counts its uses.
class TestFilter : public CPeerTxFilter {
public:
    explicit TestFilter(bool fMatchIn) : fMatch(fMatchIn) {}
    // The answer does not depend on the transaction. The count separates a filter that said no
    // from one that was not asked, which an empty inventory queue alone cannot show.
    bool MatchAndUpdate(const CTransaction&, const uint256&) override {
        ++nCalls;
        return fMatch;
    }
    bool fMatch;
    int nCalls = 0;
};

// The value is all that differs between two results, so a test that needs distinct hashes must
// pass distinct values, such as 1, 2 and 3 in the expiry test.
CTransaction SomeTransaction(int64_t nValue) {
    CTransaction tx;
    tx.vout.push_back(CTxOut(nValue, CScript()));
    return tx;
}

// Looks at what waits to be announced, not at what was sent. Type and hash must both match, so a
// block entry with the same hash would not count.
bool QueuedFor(const CPeerNode& node, const uint256& hash) {
    return std::any_of(node.vInventoryQueue.begin(), node.vInventoryQueue.end(),
                       [&](const CInv& inv) { return inv.type == INV_TX && inv.hash == hash; });
}

// Peers listed in vNodes for one test, and a relay and ban state that starts
// and ends empty.
class RelayTest : public ::testing::Test {
protected:
    void SetUp() override { ClearState(); }
    // vNodes holds plain pointers into vOwned. It is emptied here because the fixture's members
    // are destroyed after TearDown, and the list would otherwise point at deleted peers. The inner
    // scope gives up cs_vNodes before ClearState takes the other locks.
    void TearDown() override {
        {
            LOCK(cs_vNodes);
            vNodes.clear();
        }
        ClearState();
    }

    // Ownership stays with vOwned. The peers are held by pointer, so a returned reference stays
    // valid when later calls make the vector grow. The node is set up completely before it is
    // listed under the lock. Leaving out the filter gives a peer with a null pBloomFilter.
    CPeerNode& AddPeer(bool fRelay, std::unique_ptr<CPeerTxFilter> pfilter = nullptr) {
        vOwned.push_back(std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE,
                                                     PeerAddress("10.0.0.9", 7143), "", true));
        CPeerNode& node = *vOwned.back();
        node.fRelayTransactions = fRelay;
        node.pBloomFilter = std::move(pfilter);
        LOCK(cs_vNodes);
        vNodes.push_back(&node);
        return node;
    }

    // mapRelay and dequeRelayExpiry describe the same entries and must be emptied together under
    // one lock. The scope ends that lock before cs_bannedUntil is taken, so the two are not held
    // at once.
    static void ClearState() {
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            dequeRelayExpiry.clear();
        }
        LOCK(cs_bannedUntil);
        mapBannedUntil.clear();
    }

    std::vector<std::unique_ptr<CPeerNode>> vOwned;
};

} // namespace

TEST_F(RelayTest, ItemReachesThePeersThatWantIt) {
    CPeerNode& plain = AddPeer(true);
    // This filter would accept the transaction, so a missing announcement can come only from the
    // relay flag being off.
    CPeerNode& noRelay = AddPeer(false, std::make_unique<TestFilter>(true));
    CPeerNode& matching = AddPeer(true, std::make_unique<TestFilter>(true));
    CPeerNode& notMatching = AddPeer(true, std::make_unique<TestFilter>(false));
    CPeerNode& knowsIt = AddPeer(true);

    const CTransaction tx = SomeTransaction(5000);
    const uint256 hash = tx.GetHash();
    // Recorded before the relay: this peer takes transactions and has no filter, so its knowledge
    // of the item is the one reason left to skip it.
    knowsIt.AddInventoryKnown(CInv(INV_TX, hash));
    RelayTx(tx, hash);

    EXPECT_TRUE(QueuedFor(plain, hash));
    EXPECT_TRUE(QueuedFor(matching, hash));
    EXPECT_FALSE(QueuedFor(noRelay, hash));
    EXPECT_FALSE(QueuedFor(notMatching, hash));
    EXPECT_FALSE(QueuedFor(knowsIt, hash));
    // A peer that takes no transactions is not even asked about its filter.
    EXPECT_EQ(static_cast<TestFilter&>(*noRelay.pBloomFilter).nCalls, 0);
    EXPECT_EQ(static_cast<TestFilter&>(*notMatching.pBloomFilter).nCalls, 1);

    // The network form of the transaction is kept for "getdata".
    CDataStream ssExpected(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    // The expected bytes come from the same stream type and version, so the comparison below
    // covers the serialized form and not just the presence of an entry.
    ssExpected << tx;
    LOCK(cs_mapRelay);
    ASSERT_EQ(mapRelay.count(CInv(INV_TX, hash)), 1u);
    EXPECT_EQ(mapRelay.at(CInv(INV_TX, hash)).GetUnreadString(), ssExpected.GetUnreadString());
}

TEST_F(RelayTest, RelayingAgainKeepsTheFirstForm) {
    CPeerNode& peer = AddPeer(true);
    const CTransaction tx = SomeTransaction(7000);
    const uint256 hash = tx.GetHash();
    CDataStream ssFirst(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    // The contents need not be a serialized transaction. The two streams differ so that the stored
    // bytes tell which call supplied them; 5 and 6 are the text lengths without the terminating
    // zero.
    ssFirst.write("first", 5);
    CDataStream ssSecond(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ssSecond.write("second", 6);

    const int64_t nNow = GetTimeSeconds();
    RelayTx(tx, hash, ssFirst, nNow);
    // The peer announced it meanwhile: the send step recorded it as known.
    peer.vInventoryQueue.clear();
    // With the queue emptied and the item marked as known, finding it queued again after the
    // second relay would mean a repeated announcement.
    peer.AddInventoryKnown(CInv(INV_TX, hash));
    // Joins after the first relay. The entry already in mapRelay must not stop the second relay
    // from announcing the item to a peer that has not heard of it. Ten seconds later that entry is
    // still well within its 900 seconds.
    CPeerNode& latecomer = AddPeer(true);
    RelayTx(tx, hash, ssSecond, nNow + 10);

    LOCK(cs_mapRelay);
    EXPECT_EQ(mapRelay.at(CInv(INV_TX, hash)).GetUnreadString(), "first");
    EXPECT_FALSE(QueuedFor(peer, hash));
    EXPECT_TRUE(QueuedFor(latecomer, hash));
}

TEST_F(RelayTest, EntriesExpireAtTheFirstRelayAfterFifteenMinutes) {
    const CTransaction txOld = SomeTransaction(1);
    const CTransaction txAtLimit = SomeTransaction(2);
    const CTransaction txLater = SomeTransaction(3);
    const CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    // The times are arguments, so the test moves through fifteen minutes without waiting.
    const int64_t t = 1700000000;

    RelayTx(txOld, txOld.GetHash(), ss, t);
    // The first entry expires at t + 900, which is exactly the time of this relay. It must
    // survive: an entry goes once its expiry lies before the current time, not when the two are
    // equal.
    RelayTx(txAtLimit, txAtLimit.GetHash(), ss, t + 900);
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(CInv(INV_TX, txOld.GetHash())), 1u);
    }
    // One second later t + 900 is in the past, so this relay removes the first entry. The second
    // one expires at t + 1800 and stays.
    RelayTx(txLater, txLater.GetHash(), ss, t + 901);
    LOCK(cs_mapRelay);
    EXPECT_EQ(mapRelay.count(CInv(INV_TX, txOld.GetHash())), 0u);
    EXPECT_EQ(mapRelay.count(CInv(INV_TX, txAtLimit.GetHash())), 1u);
    EXPECT_EQ(mapRelay.count(CInv(INV_TX, txLater.GetHash())), 1u);
    // The expiry queue must shrink together with the map. Two entries are left, and the older of
    // them, due at t + 1800, has moved to the front.
    ASSERT_EQ(dequeRelayExpiry.size(), 2u);
    EXPECT_EQ(dequeRelayExpiry.front().first, t + 900 + 900);
}

TEST_F(RelayTest, ScoresAddUpToABanAtTheThreshold) {
    // Gives the node a real socket. With an invalid handle from the start, the check further down
    // that the ban closed it would prove nothing.
    LoopbackPair pair;
    CPeerNode node(pair.TakeLocal(), PeerAddress("8.8.8.8", 7143), "", true);

    std::string strLog = CaptureLog([&] {
        // The sum counts, not the single call: 0 + 50 + 30 = 80 stays below the default threshold
        // of 100. The 20 added later makes exactly 100, so reaching the threshold is enough for a
        // ban.
        EXPECT_FALSE(node.Misbehaving(50));
        EXPECT_FALSE(node.Misbehaving(30));
    });
    EXPECT_NE(strLog.find("Misbehaving: 8.8.8.8:7143 (0 -> 50)\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Misbehaving: 8.8.8.8:7143 (50 -> 80)\n"), std::string::npos) << strLog;
    EXPECT_FALSE(node.fMarkedForDisconnect);
    EXPECT_FALSE(CPeerNode::IsBanned(node.addrPeer));

    // Taken before the ban, so the end can be bracketed: it lies between this time plus 86400
    // seconds and the time of the final check plus 86400.
    const int64_t nBefore = GetTimeSeconds();
    strLog = CaptureLog([&] { EXPECT_TRUE(node.Misbehaving(20)); });
    EXPECT_NE(strLog.find("Misbehaving: 8.8.8.8:7143 (80 -> 100) DISCONNECTING\n"), std::string::npos)
        << strLog;
    EXPECT_EQ(node.nMisbehaviourScore, 100);
    EXPECT_TRUE(node.fMarkedForDisconnect);
    EXPECT_FALSE(platform::IsValidSocket(node.hPeerSocket));

    // The ban is on the address, whatever the port.
    EXPECT_TRUE(CPeerNode::IsBanned(PeerAddress("8.8.8.8", 1)));
    EXPECT_FALSE(CPeerNode::IsBanned(PeerAddress("8.8.8.9", 7143)));
    LOCK(cs_bannedUntil);
    ASSERT_EQ(mapBannedUntil.size(), 1u);
    EXPECT_GE(mapBannedUntil.begin()->second, nBefore + 86400);
    EXPECT_LE(mapBannedUntil.begin()->second, GetTimeSeconds() + 86400);
}

TEST_F(RelayTest, ThresholdAndBanTimeFollowTheOptions) {
    // With a threshold of 10, a score of 9 is tolerated and 9 + 1 = 10 bans. The upper bound of 60
    // seconds from now would fail if the default of 86400 were still used.
    ScopedOptions options({{"-banscore", "10"}, {"-bantime", "60"}});
    CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress("8.8.8.8", 7143), "", true);
    EXPECT_FALSE(node.Misbehaving(9));
    EXPECT_TRUE(node.Misbehaving(1));
    LOCK(cs_bannedUntil);
    EXPECT_LE(mapBannedUntil.at(node.addrPeer), GetTimeSeconds() + 60);
}

TEST_F(RelayTest, LocalPeersAreNeverBanned) {
    for (const char* pszLocal : {"127.0.0.1", "0.1.2.3"}) {
        SCOPED_TRACE(pszLocal);
        CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress(pszLocal, 7143), "local one", true);
        // The delta is ten times the default threshold, yet the score stays 0: for a local peer
        // the call logs a warning and adds nothing, so such scores do not pile up either.
        const std::string strLog = CaptureLog([&] { EXPECT_FALSE(node.Misbehaving(1000)); });
        EXPECT_NE(strLog.find("Warning: Local node local one misbehaving (delta: 1000)!\n"),
                  std::string::npos)
            << strLog;
        EXPECT_EQ(node.nMisbehaviourScore, 0);
        EXPECT_FALSE(node.fMarkedForDisconnect);
        EXPECT_FALSE(CPeerNode::IsBanned(node.addrPeer));
    }
}

TEST_F(RelayTest, ALaterBanEndIsKept) {
    const CNetAddr addr = PeerAddress("9.9.9.9", 7143);
    const int64_t nNow = GetTimeSeconds();
    struct Case {
        const char* pszName;
        int64_t nStored;
        bool fReplaced;
    };
    // A new ban with the default time ends 86400 seconds from now. That is earlier than the stored
    // ten days, so the first case keeps its value, and later than the other two ends, which are
    // replaced.
    for (const Case& c : {Case{"later end stays", nNow + 10 * 86400, false},
                          Case{"earlier end is extended", nNow + 100, true},
                          Case{"expired ban is renewed", nNow - 100, true}}) {
        SCOPED_TRACE(c.pszName);
        {
            LOCK(cs_bannedUntil);
            // Overwrites what the previous case left for this address, which makes the cases
            // independent without clearing the map.
            mapBannedUntil[addr] = c.nStored;
        }
        EXPECT_EQ(CPeerNode::IsBanned(addr), c.nStored > nNow);
        // A new node for each case, since the score of 100 and the disconnect mark would carry
        // over.
        CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress("9.9.9.9", 7143), "", true);
        EXPECT_TRUE(node.Misbehaving(100));
        LOCK(cs_bannedUntil);
        if (c.fReplaced) {
            EXPECT_GE(mapBannedUntil.at(addr), nNow + 86400);
        } else {
            EXPECT_EQ(mapBannedUntil.at(addr), c.nStored);
        }
        EXPECT_TRUE(CPeerNode::IsBanned(addr));
    }
}

TEST_F(RelayTest, ABanThatHasRunOutNoLongerBans) {
    // A ban time of -1 puts the end one second into the past. The ban is recorded and the peer
    // marked for disconnection as usual, but the address is free at once, so the test needs no
    // waiting.
    ScopedOptions options({{"-bantime", "-1"}});
    CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress("8.8.4.4", 7143), "", true);
    EXPECT_TRUE(node.Misbehaving(100));
    EXPECT_TRUE(node.fMarkedForDisconnect);
    EXPECT_FALSE(CPeerNode::IsBanned(node.addrPeer));
    LOCK(cs_bannedUntil);
    EXPECT_EQ(mapBannedUntil.size(), 1u); // entries stay; an old one simply does not ban
}

// Option values at the limits of the types: the ban end and the score are
// held at their limits instead of overflowing.
TEST_F(RelayTest, ExtremeBanOptionsSaturate) {
    const int64_t nNow = GetTimeSeconds();
    struct Case {
        const char* pszBanScore;
        const char* pszBanTime;
        std::vector<int> vIncrements; // the last one decides fBanned
        bool fBanned;
        int nScore;
        int64_t nMinBanEnd; // ignored without a ban
        int64_t nMaxBanEnd;
    };
    // Adding the clock to 9223372036854775000 passes INT64_MAX, since just 807 remain, so the end
    // is held there. A threshold of 3000000000 lies above any int score: INT_MAX + 1 is held at
    // INT_MAX and does not ban, whereas a threshold cut down to 32 bits would be negative and ban
    // at once. INT_MAX - 1 + 5 is also held at INT_MAX, which equals the threshold of that case
    // and bans. The upper ends allow ten seconds for the test to run.
    const Case cases[] = {
        {"100", "9223372036854775807", {100}, true, 100, INT64_MAX, INT64_MAX},
        {"100", "9223372036854775000", {100}, true, 100, INT64_MAX, INT64_MAX},
        {"100", "-9223372036854775807", {100}, true, 100, INT64_MIN, nNow + 10 + INT64_MIN + 1},
        {"3000000000", "60", {INT_MAX, 1, 100}, false, INT_MAX, 0, 0},
        {"9223372036854775807", "60", {INT_MAX, INT_MAX}, false, INT_MAX, 0, 0},
        {"2147483647", "60", {INT_MAX - 1, 5}, true, INT_MAX, nNow + 60, nNow + 70},
        {"-9223372036854775808", "60", {INT_MIN, INT_MIN}, true, INT_MIN, nNow + 60, nNow + 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszBanScore) + " " + c.pszBanTime);
        // Needed between cases: a stored ban with a later end is kept, so the INT64_MAX of the
        // first case would otherwise hide the results of those after it.
        ClearState();
        ScopedOptions options({{"-banscore", c.pszBanScore}, {"-bantime", c.pszBanTime}});
        CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress("8.8.8.8", 7143), "", true);
        bool fBanned = false;
        // Each call overwrites the result. In the last case the first increment bans already, and
        // the second shows that the score does not wrap below INT_MIN.
        for (const int nIncrement : c.vIncrements)
            fBanned = node.Misbehaving(nIncrement);
        EXPECT_EQ(fBanned, c.fBanned);
        EXPECT_EQ(node.nMisbehaviourScore, c.nScore);
        LOCK(cs_bannedUntil);
        if (!c.fBanned) {
            EXPECT_TRUE(mapBannedUntil.empty());
            continue;
        }
        ASSERT_EQ(mapBannedUntil.count(node.addrPeer), 1u);
        EXPECT_GE(mapBannedUntil.at(node.addrPeer), c.nMinBanEnd);
        EXPECT_LE(mapBannedUntil.at(node.addrPeer), c.nMaxBanEnd);
    }
}
