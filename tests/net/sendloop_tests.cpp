/*
 * Runs SendPeerMessages one pass at a time and reads back what it put into the peer's send queue.
 * Tests give a peer something to send, such as addresses, inventory, due requests or a pending
 * sync start, and then check both the messages and what is still waiting. The second argument
 * tells whether the peer is the trickle peer of the pass, which decides if addresses and held-back
 * transactions go out. A pass sends nothing before the handshake or while another thread holds
 * cs_main, and the waiting items must survive such a pass.
 */
#include "net/msgprocess.h"

#include "addrman_test_support.h"
#include "chain/base/chainlock.h"
#include "chain/chainfixture.h"
#include "chain/pool/walletregistry.h"
#include "chain/testwallet.h"
#include "core/random.h"
#include "core/util/time.h"
#include "msgprocess_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace msgtest;

namespace {

// A wallet that created every transaction it is asked about.
class CSenderWallet : public CTestWallet {
public:
    // Makes any random hash count as one of the wallet's own transactions, so the tests need not
    // create or store real ones.
    bool FindWalletTx(const uint256&, bool& fFromMe) const override {
        fFromMe = true;
        return true;
    }
};

// Joins the entries of all "inv" messages in sending order, and fails the test if any other
// command is queued. It reads the whole send queue, so a test that runs several passes must call
// ClearSent in between to see just the newest one.
std::vector<CInv> SentInventory(const CPeerNode& node) {
    std::vector<CInv> vInv;
    for (const SentMessage& msg : SentMessages(node)) {
        EXPECT_EQ(msg.strCommand, "inv");
        const std::vector<CInv> vPart = ReadPayload<std::vector<CInv>>(msg.strPayload);
        vInv.insert(vInv.end(), vPart.begin(), vPart.end());
    }
    return vInv;
}

bool SameItem(const CInv& a, const CInv& b) {
    return a.type == b.type && a.hash == b.hash;
}

// The hashes are random, so which of these transactions are held back differs from run to run.
// Tests must work out the expected split from what was sent.
std::vector<CInv> Transactions(int nCount) {
    std::vector<CInv> vInv;
    for (int i = 0; i < nCount; i++)
        vInv.emplace_back(INV_TX, GetRandomHash());
    return vInv;
}

using SendLoopTest = MessageTest;

} // namespace

TEST_F(SendLoopTest, PeerWithoutVersionGetsNothing) {
    CPeerNode& node = NewPeer(true);
    // The peer gets several reasons to be sent something: long idle time, a pending sync, an
    // address and a block, in a trickle pass. The missing version must outweigh them all, and the
    // sync request must stay pending.
    node.nLastSendTime = GetTimeSeconds() - 5000;
    node.fStartSyncPending = true;
    node.vAddressesToSend.push_back(addrmantest::MakePeerAddress(addrmantest::MakeService(60, 1, 2, 3), 0));
    node.PushInventory(CInv(INV_BLOCK, GetRandomHash()));
    EXPECT_TRUE(SendPeerMessages(&node, true));
    EXPECT_TRUE(node.vSendQueue.empty());
    EXPECT_TRUE(node.fStartSyncPending);
}

TEST_F(SendLoopTest, KeepAlivePingAfterThirtyIdleMinutes) {
    struct Case {
        const char* pszName;
        int nVersion;
        int64_t nIdle; // -1: never sent
        bool fQueued;
        bool fPing;
        std::string strPayload;
    };
    // The limit is strict: 1801 idle seconds cause a ping and 1800 do not. A last send time of 0
    // stands for a peer not yet sent to and must not be read as a very long idle time. At
    // MIN_PEER_VERSION the ping carries eight zero bytes, at PING_NONCE_VERSION an empty payload.
    const Case cases[] = {
        {"idle 1801 seconds", MIN_PEER_VERSION, 1801, false, true, std::string(8, '\0')},
        {"idle exactly 1800 seconds", MIN_PEER_VERSION, 1800, false, false, ""},
        {"never sent to", MIN_PEER_VERSION, -1, false, false, ""},
        {"send queue not empty", MIN_PEER_VERSION, 1801, true, false, ""},
        {"no nonce at the nonce version", PING_NONCE_VERSION, 1801, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Repeats the case with a new peer until the pass begins and ends within the same second.
        // Otherwise 1800 idle seconds could turn into 1801 during the call and reverse the
        // expected result.
        for (;;) {
            CPeerNode& node = HandshakenPeer(c.nVersion);
            const int64_t nNow = GetTimeSeconds();
            node.nLastSendTime = c.nIdle < 0 ? 0 : nNow - c.nIdle;
            // Any message would do here; its purpose is to leave the send queue non-empty before
            // the pass.
            if (c.fQueued) node.PushMessage("verack");
            ASSERT_TRUE(SendPeerMessages(&node, false));
            // A second boundary passed during the pass: the idle time is off by one.
            if (GetTimeSeconds() != nNow) continue;

            std::vector<SentMessage> vSent = SentMessages(node);
            // Takes out the "verack" queued above, so that what remains was added by the pass.
            if (c.fQueued) vSent.erase(vSent.begin());
            if (!c.fPing) {
                EXPECT_TRUE(vSent.empty());
            } else {
                ASSERT_EQ(vSent.size(), 1u);
                EXPECT_EQ(vSent[0].strCommand, "ping");
                EXPECT_EQ(vSent[0].strPayload, c.strPayload);
            }
            break;
        }
    }
}

TEST_F(SendLoopTest, NothingWhileTheChainLockIsBusy) {
    CPeerNode& node = HandshakenPeer();
    node.nLastSendTime = GetTimeSeconds() - 5000;
    node.PushInventory(CInv(INV_BLOCK, GetRandomHash()));

    std::promise<void> locked;
    std::promise<void> release;
    // The first promise makes sure the lock is held before the pass starts, the second keeps it
    // held until the pass has returned. Since the release comes after the call, a pass that waited
    // for cs_main would hang here instead of returning.
    std::thread holder([&] {
        LOCK(cs_main);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    // A busy lock is not a failure: the call still returns true, and the block stays queued for a
    // later pass.
    EXPECT_TRUE(SendPeerMessages(&node, true));
    release.set_value();
    holder.join();

    EXPECT_TRUE(node.vSendQueue.empty());
    EXPECT_EQ(node.vInventoryQueue.size(), 1u);
}

TEST_F(SendLoopTest, StartOfBlockDownload) {
    testchain::CTestChain chain(true);
    chain.Extend(2, 60, 0x1e0fffff);
    CPeerNode& node = HandshakenPeer();
    node.fStartSyncPending = true;
    {
        // fImporting is shared by the whole process, so its old value is put back before the
        // second pass, which needs it off.
        const bool fBefore = fImporting;
        fImporting = true;
        ASSERT_TRUE(SendPeerMessages(&node, false));
        fImporting = fBefore;
    }
    // An import in progress postpones the request without forgetting it. The next pass with the
    // same peer sends it and clears the flag.
    EXPECT_TRUE(node.fStartSyncPending);
    EXPECT_TRUE(node.vSendQueue.empty());

    ASSERT_TRUE(SendPeerMessages(&node, false));
    EXPECT_FALSE(node.fStartSyncPending);
    const std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "getblocks");
    // From the tip, with no stop.
    const GetBlocksPayload request = ReadGetBlocks(vSent[0].strPayload);
    // The first hash of the locator is where the peer begins to look for common ground, so it has
    // to be our newest block.
    EXPECT_EQ(request.locator.vHave.front(), chain.Tip()->GetBlockHash());
    EXPECT_TRUE(request.hashStop.IsNull());
}

TEST_F(SendLoopTest, AddressesGoToTheTricklePeerInMessagesOfAThousand) {
    CPeerNode& node = HandshakenPeer();
    const int64_t nNow = GetTimeSeconds();
    for (int i = 0; i < 2500; i++)
        node.vAddressesToSend.push_back(addrmantest::MakePeerAddress(addrmantest::SpreadAddress(i), nNow));
    // Known to the peer: dropped without being sent.
    const CPeerAddress addrKnown = addrmantest::MakePeerAddress(addrmantest::MakeService(60, 1, 2, 3), nNow);
    node.setAddressesKnown.insert(addrKnown);
    // Position 1200 falls inside the second group of a thousand. If the dropped address counted
    // towards the limit, that message would carry 999 addresses instead of 1000.
    node.vAddressesToSend.insert(node.vAddressesToSend.begin() + 1200, addrKnown);

    ASSERT_TRUE(SendPeerMessages(&node, false));
    EXPECT_TRUE(node.vSendQueue.empty());
    // All 2501 are still there, the known one included: known addresses are sorted out when the
    // list is sent, not in a pass that holds it back.
    EXPECT_EQ(node.vAddressesToSend.size(), 2501u);

    ASSERT_TRUE(SendPeerMessages(&node, true));
    const std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 3u);
    std::vector<size_t> vSizes;
    // A set, so that an address sent twice would show: the messages hold 1000 + 1000 + 500
    // addresses, and 2500 distinct ones leave no room for repeats.
    std::set<CService> setSent;
    for (const SentMessage& msg : vSent) {
        EXPECT_EQ(msg.strCommand, "addr");
        const std::vector<CPeerAddress> vAddr = ReadPayload<std::vector<CPeerAddress>>(msg.strPayload);
        vSizes.push_back(vAddr.size());
        setSent.insert(vAddr.begin(), vAddr.end());
    }
    EXPECT_EQ(vSizes, (std::vector<size_t>{1000, 1000, 500}));
    EXPECT_EQ(setSent.size(), 2500u);
    EXPECT_EQ(setSent.count(addrKnown), 0u);
    EXPECT_TRUE(node.vAddressesToSend.empty());
}

TEST_F(SendLoopTest, TransactionsTrickleBlocksDoNot) {
    CPeerNode& node = HandshakenPeer();
    const CInv invBlock(INV_BLOCK, GetRandomHash());
    const CInv invKnown(INV_TX, GetRandomHash());
    // Forty hashes give the choice by txid room to fall both ways; the checks below need at least
    // one transaction sent and one held back.
    const std::vector<CInv> vTx = Transactions(40);
    // The order matters. Queued first and marked as known afterwards, the item reaches the pass,
    // which has to drop it. The other way round PushInventory would refuse it and the pass would
    // not be tested.
    node.PushInventory(invKnown);
    node.AddInventoryKnown(invKnown);
    for (const CInv& inv : vTx)
        node.PushInventory(inv);
    node.PushInventory(invBlock);

    ASSERT_TRUE(SendPeerMessages(&node, false));
    const std::vector<CInv> vFirst = SentInventory(node);
    ASSERT_TRUE(
        std::any_of(vFirst.begin(), vFirst.end(), [&](const CInv& inv) { return SameItem(inv, invBlock); }));
    EXPECT_FALSE(
        std::any_of(vFirst.begin(), vFirst.end(), [&](const CInv& inv) { return SameItem(inv, invKnown); }));
    // Some transactions go at once, the others wait in their order.
    EXPECT_GT(vFirst.size(), 1u);
    EXPECT_FALSE(node.vInventoryQueue.empty());
    // Rebuilds the expected queue from the order of pushing, minus what was sent, so the
    // comparison also catches waiting items that changed places.
    std::vector<CInv> vExpectedWait;
    for (const CInv& inv : vTx)
        if (!std::any_of(vFirst.begin(), vFirst.end(), [&](const CInv& sent) { return SameItem(inv, sent); }))
            vExpectedWait.push_back(inv);
    ASSERT_EQ(node.vInventoryQueue.size(), vExpectedWait.size());
    for (size_t i = 0; i < vExpectedWait.size(); i++)
        EXPECT_TRUE(SameItem(node.vInventoryQueue[i], vExpectedWait[i]));

    // The same items wait for a second peer: the choice depends on the txid only.
    CPeerNode& other = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
    for (const CInv& inv : vTx)
        other.PushInventory(inv);
    ASSERT_TRUE(SendPeerMessages(&other, false));
    EXPECT_EQ(other.vInventoryQueue.size(), vExpectedWait.size());

    // Without this the next count would include the first pass again.
    ClearSent(node);
    ASSERT_TRUE(SendPeerMessages(&node, true));
    EXPECT_EQ(SentInventory(node).size(), vExpectedWait.size());
    EXPECT_TRUE(node.vInventoryQueue.empty());

    // Nothing is announced twice.
    ClearSent(node);
    // Sending the block recorded it as known to this peer, so the second push is refused at the
    // queue and does not need another pass to be filtered.
    node.PushInventory(invBlock);
    EXPECT_TRUE(node.vInventoryQueue.empty());
}

TEST_F(SendLoopTest, OwnTransactionsGoOnlyToTheTricklePeer) {
    CSenderWallet wallet;
    // The registry is handed a pointer to a local object, so the wallet must be removed again
    // before the test returns. The checks in between use EXPECT, which carries on after a failure
    // and so still reaches the removal.
    AddRegisteredWallet(&wallet);
    CPeerNode& node = HandshakenPeer();
    const std::vector<CInv> vTx = Transactions(40);
    for (const CInv& inv : vTx)
        node.PushInventory(inv);

    EXPECT_TRUE(SendPeerMessages(&node, false));
    EXPECT_TRUE(node.vSendQueue.empty());
    // All forty wait, whereas without the wallet some of them would go at once. An early
    // announcement from this node would hint at where the transaction came from.
    EXPECT_EQ(node.vInventoryQueue.size(), vTx.size());

    EXPECT_TRUE(SendPeerMessages(&node, true));
    EXPECT_EQ(SentInventory(node).size(), vTx.size());
    RemoveRegisteredWallet(&wallet);
}

TEST_F(SendLoopTest, DueRequestsAreSentUnlessTheItemArrivedMeanwhile) {
    CPeerNode& node = HandshakenPeer();
    const CInv invWanted(INV_TX, GetRandomHash());
    CTransaction txArrived;
    // The input refers to a random output that does not exist, which is what lets the transaction
    // be held as an orphan.
    txArrived.vin.emplace_back(COutPoint(GetRandomHash(), 0));
    txArrived.vout.emplace_back(1, CScript());
    const CInv invArrived(INV_TX, txArrived.GetHash());
    const CInv invLater(INV_BLOCK, GetRandomHash());
    {
        LOCK(cs_main);
        node.ScheduleRequest(invWanted);
        node.ScheduleRequest(invArrived);
        // The schedule is keyed by due time in microseconds, hence the factor of 1000000. The
        // entry is placed directly to make it due ten minutes from now, while the two scheduled
        // above are due at once.
        node.mapRequestSchedule.emplace((GetTimeSeconds() + 600) * 1000000, invLater);
        // Meanwhile another peer delivered it (held as an orphan).
        ASSERT_TRUE(AddOrphanTransaction(txArrived));
    }

    ASSERT_TRUE(SendPeerMessages(&node, false));
    const std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "getdata");
    const std::vector<CInv> vAsked = ReadPayload<std::vector<CInv>>(vSent[0].strPayload);
    // The arrived item is left out of the message and also gone from the schedule, so it will not
    // be asked for later either.
    ASSERT_EQ(vAsked.size(), 1u);
    EXPECT_TRUE(SameItem(vAsked[0], invWanted));
    // Only the request that is not due yet is left.
    ASSERT_EQ(node.mapRequestSchedule.size(), 1u);
    EXPECT_TRUE(SameItem(node.mapRequestSchedule.begin()->second, invLater));
}
