/*
 * Feeds framed peer messages to the node's message processing and checks what it queues, sends,
 * scores or schedules in return. Most tests deliver a message synchronously, then read the peer's
 * sent messages and its queues; two run the real message-handler thread against messages already
 * received. The fixture swaps process-wide state (coin view, relay fee, network flag) for its own
 * and puts it back afterwards, while the memory pool, orphan stores and request times are globals
 * that tests share. Tests therefore fund coins first, build spends on them, and touch chain state
 * under cs_main.
 */
#include "net/blockdownload.h"

#include "chain/blockaccept.h"
#include "chain/chainfixture.h"
#include "chain/orphanblocks.h"
#include "chain/pool/mempool.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/coinsview.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/random.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/util/time.h"
#include "msgprocess_test_support.h"
#include "net/bloom.h"
#include "net/netstart.h"
#include "net/orphanrelease.h"

#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace msgtest;
using peertest::CaptureLog;

namespace {

// The schedule is keyed by request time, so an item can be found only by walking it. The planned
// time is ignored: the answer is whether the item is planned at all.
bool Scheduled(const CPeerNode& node, const CInv& inv) {
    return std::any_of(node.mapRequestSchedule.begin(), node.mapRequestSchedule.end(),
                       [&](const std::pair<const int64_t, CInv>& item) {
                           return item.second.type == inv.type && item.second.hash == inv.hash;
                       });
}

// Works from a copied list of ids, so removing entries does not disturb the walk. LookupTx
// supplies the transaction that Remove needs and skips an id that is no longer in the pool.
void ClearPool() {
    std::vector<uint256> vtxid;
    mempool.ListTxHashes(vtxid);
    for (const uint256& hash : vtxid) {
        CTransaction tx;
        if (mempool.LookupTx(hash, tx)) mempool.Remove(tx, true);
    }
}

// Raises fImporting for one scope. The destructor restores the earlier value rather than false,
// and it also runs when a failed ASSERT returns early, so later tests do not inherit the import
// state.
class ScopedImporting {
public:
    ScopedImporting() : fBefore(fImporting.load()) { fImporting = true; }
    ~ScopedImporting() { fImporting = fBefore; }

private:
    bool fBefore;
};

// A chain tip over a coin cache holding only what a test funds, one key all
// outputs pay to, an empty memory pool and empty orphan stores.
class BlockDownloadTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        // Blocks from peers go through the chain's rules, set up as the node does.
        InitBlockChecks();
        fTestNetBefore = fTestNet;
        nBaseRelayFeeBefore = nBaseRelayFee;
        // The move leaves pcoinsChainTip null until the new cache is made at the end of this
        // method, so nothing in between may look up coins.
        pcoinsBefore = std::move(pcoinsChainTip);
        fTestNet = false;
        nBaseRelayFee = 100000;
        key.GenerateNew(true);
        ASSERT_TRUE(keystore.AddKey(key));
        scriptKey = GetScriptForDestination(key.GetPubKey().GetID());
        // The cache sits on a view without coins, so a lookup succeeds only for what Fund has put
        // in; any other previous output counts as missing.
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);
    }
    void TearDown() override {
        // The pool is emptied while the test's coin view is still in place, before the view its
        // transactions were checked against is replaced.
        ClearPool();
        {
            LOCK(cs_main);
            orphanBlocks.Clear();
        }
        // Assigning the saved view destroys the test's cache here, while viewEmpty, which that
        // cache points to, is still alive.
        pcoinsChainTip = std::move(pcoinsBefore);
        nBaseRelayFee = nBaseRelayFeeBefore;
        fTestNet = fTestNetBefore;
        MessageTest::TearDown();
    }

    // A confirmed transaction paying vValues to the key; its coins are in the tip view.
    CTransaction Fund(const std::vector<int64_t>& vValues) {
        CTransaction tx;
        tx.nTime = 1500000000;
        // The random previous output gives each funding transaction its own id, even for equal
        // values. That output has no coins behind it, which does not matter because the
        // transaction is not put through acceptance.
        tx.vin.emplace_back(GetRandomHash(), 0, CScript() << valtype(2, 0x01));
        for (int64_t nValue : vValues)
            tx.vout.emplace_back(nValue, scriptKey);
        // The coins are entered as if confirmed at height 500. Tests that raise the best height to
        // 1000 thus spend coins 500 blocks deep.
        pcoinsChainTip->SetCoins(tx.GetHash(), CCoins(tx, 500));
        return tx;
    }
    // Builds a transaction whose inputs are all signed with the fixture's key, so each previous
    // output must pay to scriptKey for the signature to be valid. An outpoint without coins can be
    // signed too, which is how the tests make orphans. The time is 100 seconds after Fund's, so a
    // spend is not older than the coins it uses.
    CTransaction Spend(const std::vector<COutPoint>& vPrevouts, const std::vector<int64_t>& vValues) {
        CTransaction tx;
        tx.nTime = 1500000100;
        for (const COutPoint& prevout : vPrevouts)
            tx.vin.emplace_back(prevout);
        for (int64_t nValue : vValues)
            tx.vout.emplace_back(nValue, scriptKey);
        // Signing comes last because a signature covers the inputs and outputs; adding one
        // afterwards would invalidate it.
        for (unsigned int i = 0; i < tx.vin.size(); i++)
            SignTxInput(keystore, scriptKey, tx, i);
        return tx;
    }

    CKey key;
    CBasicKeyStore keystore;
    CScript scriptKey;
    // The cache in pcoinsChainTip refers to this object, so it has to outlive that cache.
    CCoinsView viewEmpty;
    // Chain-state globals point at this chain while it lives.
    testchain::CTestChain chain{true};

private:
    bool fTestNetBefore = false;
    int64_t nBaseRelayFeeBefore = 0;
    std::unique_ptr<CCoinsViewCache> pcoinsBefore;
};

} // namespace

TEST_F(BlockDownloadTest, InventoryIsAskedForOnlyWhenNewAndWanted) {
    chain.Extend(3, 60, 0x1e0fffff);
    const CTransaction txFund = Fund({10 * COIN});
    const CTransaction txPool = Spend({COutPoint(txFund.GetHash(), 0)}, {10 * COIN});
    {
        LOCK(cs_main);
        CValidationResult state;
        ASSERT_TRUE(AcceptToMemoryPool(txPool, state, true, true, nullptr));
        CTransaction txOrphan = Spend({COutPoint(GetRandomHash(), 0)}, {COIN});
        ASSERT_TRUE(AddOrphanTransaction(txOrphan));
    }
    // txOrphan is out of scope here, but it is the one orphan stored, so the first map entry gives
    // its id.
    const uint256 hashOrphanTx = mapOrphanTxByHash.begin()->first;

    // fAsked says whether announcing inv should plan a request. The funding transaction counts as
    // known through its coins in the tip view: its output is spent by a pool transaction, but the
    // pool does not take coins out of that view.
    struct Case {
        const char* pszName;
        CInv inv;
        bool fAsked;
    };
    const Case cases[] = {
        {"new transaction", CInv(INV_TX, GetRandomHash()), true},
        {"pool transaction", CInv(INV_TX, txPool.GetHash()), false},
        {"orphan transaction", CInv(INV_TX, hashOrphanTx), false},
        {"confirmed transaction with unspent outputs", CInv(INV_TX, txFund.GetHash()), false},
        {"new block", CInv(INV_BLOCK, GetRandomHash()), true},
        {"known block", CInv(INV_BLOCK, chain.At(1)->GetBlockHash()), false},
        {"filtered block", CInv(INV_FILTERED_BLOCK, GetRandomHash()), false},
        {"unknown type", CInv(7, GetRandomHash()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case has its own handshaken peer, so schedule, known inventory and score start
        // fresh.
        CPeerNode& node = HandshakenPeer();
        ASSERT_TRUE(Deliver(node, "inv", Payload(PEER_PROTOCOL_VERSION, std::vector<CInv>{c.inv})));
        EXPECT_EQ(Scheduled(node, c.inv), c.fAsked);
        // The announcement is remembered whether or not the item is wanted, even for the unknown
        // type 7, and costs the peer no score.
        EXPECT_EQ(node.setKnownInventory.count(c.inv), 1u);
        EXPECT_EQ(node.nMisbehaviourScore, 0);
        if (c.fAsked) {
            // The send step asks for it at once: nobody asked before.
            ASSERT_TRUE(SendPeerMessages(&node, false));
            const std::vector<SentMessage> vSent = SentMessages(node);
            ASSERT_EQ(vSent.size(), 1u);
            EXPECT_EQ(vSent[0].strCommand, "getdata");
            const std::vector<CInv> vAsked = ReadPayload<std::vector<CInv>>(vSent[0].strPayload);
            ASSERT_EQ(vAsked.size(), 1u);
            EXPECT_EQ(vAsked[0].hash, c.inv.hash);
            // Asking moves the item out of the schedule, so a further send step would not repeat
            // the request from it.
            EXPECT_TRUE(node.mapRequestSchedule.empty());
        }
    }
}

// Tests both sides of the limit: exactly MAX_INV_ITEMS entries are handled to the last one, while
// one more gets the whole message refused with 20 points. Filtered-block items are used for the
// bulk because they are recorded but not requested, which keeps the schedule out of the first
// half.
TEST_F(BlockDownloadTest, InvSizeLimit) {
    std::vector<CInv> vInv;
    for (size_t i = 0; i < MAX_INV_ITEMS; i++)
        vInv.emplace_back(INV_FILTERED_BLOCK, testchain::NumberedHash(static_cast<uint32_t>(i)));
    CPeerNode& node = HandshakenPeer();
    ASSERT_TRUE(Deliver(node, "inv", Payload(PEER_PROTOCOL_VERSION, vInv)));
    EXPECT_EQ(node.nMisbehaviourScore, 0);
    EXPECT_EQ(node.setKnownInventory.count(vInv.back()), 1u);

    // The extra item is an unknown transaction, which would be scheduled if the message were
    // handled. The empty schedule below therefore shows that the size is checked before any item
    // is processed.
    vInv.emplace_back(INV_TX, GetRandomHash());
    CPeerNode& flooder = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
    const std::string strLog =
        CaptureLog([&] { Deliver(flooder, "inv", Payload(PEER_PROTOCOL_VERSION, vInv)); });
    EXPECT_EQ(flooder.nMisbehaviourScore, 20);
    EXPECT_NE(strLog.find("message inv size() = 50001"), std::string::npos);
    EXPECT_TRUE(flooder.mapRequestSchedule.empty());
    // The first item is absent as well, so the oversized message was not handled up to the limit
    // and then cut off.
    EXPECT_EQ(flooder.setKnownInventory.count(vInv.front()), 0u);

    CPeerNode& requester = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.2");
    // The same oversized list as a request scores the same 20 points and leaves nothing queued for
    // serving.
    Deliver(requester, "getdata", Payload(PEER_PROTOCOL_VERSION, vInv));
    EXPECT_EQ(requester.nMisbehaviourScore, 20);
    EXPECT_TRUE(requester.vGetDataQueue.empty());
}

TEST_F(BlockDownloadTest, RepeatedAnnouncementsCannotGrowTheRequestScheduleWithoutEnd) {
    // Each copy of one unknown item is planned two minutes after the last, so
    // none of them comes due soon: a full "inv" of copies fills the schedule,
    // and a second one must neither grow it nor push the item further out.
    const CInv inv(INV_TX, GetRandomHash());
    const std::vector<CInv> vCopies(MAX_INV_ITEMS, inv);
    CPeerNode& node = HandshakenPeer();
    ASSERT_TRUE(Deliver(node, "inv", Payload(PEER_PROTOCOL_VERSION, vCopies)));
    ASSERT_EQ(node.mapRequestSchedule.size(), MAX_REQUEST_SCHEDULE);
    int64_t nLastRequest = 0;
    {
        LOCK(cs_main);
        // The map holds the latest time planned for the item across all peers. It is read before
        // the second flood, so that a change made by that flood would show in the other peer's
        // time below.
        nLastRequest = mapAlreadyRequested.find(inv)->second;
    }

    ASSERT_TRUE(Deliver(node, "inv", Payload(PEER_PROTOCOL_VERSION, vCopies)));
    EXPECT_EQ(node.mapRequestSchedule.size(), MAX_REQUEST_SCHEDULE);
    EXPECT_EQ(node.nMisbehaviourScore, 0);

    // Another peer's announcement is still planned, right after the flood's last.
    CPeerNode& other = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.3");
    ASSERT_TRUE(Deliver(other, "inv", Payload(PEER_PROTOCOL_VERSION, std::vector<CInv>{inv})));
    ASSERT_EQ(other.mapRequestSchedule.size(), 1u);
    // Times are in microseconds, so 120000000 is the two-minute step. Had the second flood moved
    // the item on, even by one copy, this peer's time would be later than one step after
    // nLastRequest.
    EXPECT_EQ(other.mapRequestSchedule.begin()->first, nLastRequest + 120000000);

    LOCK(cs_main);
    // The request map is global and outlives this test, so the entry is taken out again.
    mapAlreadyRequested.erase(inv);
}

// Announces three items during an import: an unknown transaction, an unknown block and a stored
// orphan block. The first two must leave no trace in the schedule; the third must cause a
// "getblocks" that closes the gap below the orphan chain.
TEST_F(BlockDownloadTest, WhileImportingNothingIsAskedForButAnOrphanChainIsFollowedToItsRoot) {
    chain.Extend(3, 60, 0x1e0fffff);
    CBlock orphanRoot;
    orphanRoot.hashPrevBlock = GetRandomHash();
    orphanRoot.nTime = 1;
    CBlock orphanChild;
    {
        LOCK(cs_main);
        orphanBlocks.Add(orphanRoot);
        // The child links to the root by hash, so the root's fields must be final before this
        // line.
        orphanChild.hashPrevBlock = orphanRoot.GetHash();
        orphanBlocks.Add(orphanChild);
    }

    ScopedImporting importing;
    CPeerNode& node = HandshakenPeer();
    const std::vector<CInv> vInv = {CInv(INV_TX, GetRandomHash()), CInv(INV_BLOCK, GetRandomHash()),
                                    CInv(INV_BLOCK, orphanChild.GetHash())};
    ASSERT_TRUE(Deliver(node, "inv", Payload(PEER_PROTOCOL_VERSION, vInv)));
    EXPECT_TRUE(node.mapRequestSchedule.empty());

    const std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "getblocks");
    const GetBlocksPayload request = ReadGetBlocks(vSent[0].strPayload);
    // The locator starts at our tip, and the stop is the root of the orphan chain rather than the
    // announced child. The peer is thus asked for the blocks missing between the two.
    EXPECT_EQ(request.locator.vHave.front(), chain.Tip()->GetBlockHash());
    EXPECT_EQ(request.hashStop, orphanRoot.GetHash());
}

// Follows the gate on block requests: after n requested blocks, the next waits until n *
// BYTES_PER_BLOCK_REQUEST bytes have been sent. With three requests, the first goes at 0 bytes,
// the second at one unit and the third at two. The hashes are unknown, so the count is of requests
// handled, not of blocks delivered.
TEST_F(BlockDownloadTest, GetDataServesOneBlockPerCallAndWaitsForItsBytes) {
    CPeerNode& node = HandshakenPeer();
    const std::vector<CInv> vInv = {CInv(INV_BLOCK, GetRandomHash()), CInv(INV_BLOCK, GetRandomHash()),
                                    CInv(INV_BLOCK, GetRandomHash())};
    ASSERT_TRUE(Deliver(node, "getdata", Payload(PEER_PROTOCOL_VERSION, vInv)));
    EXPECT_EQ(node.nBlocksRequested, 1u);
    EXPECT_EQ(node.vGetDataQueue.size(), 2u);

    // Later requests wait, and so does every new message of the peer.
    const std::string strPing =
        FrameMessage("ping", Payload(PEER_PROTOCOL_VERSION, static_cast<uint64_t>(3)));
    ASSERT_TRUE(DeliverBytes(node, strPing));
    EXPECT_EQ(node.vGetDataQueue.size(), 2u);
    // The ping stays unread while requests are pending, which keeps the answers in the order the
    // peer sent its messages.
    EXPECT_EQ(node.vRecvMsg.size(), 1u);

    node.nBytesSent = BYTES_PER_BLOCK_REQUEST;
    {
        // ProcessMessages works on the receive queue, so the caller holds its lock.
        LOCK(node.cs_vRecvMsg);
        EXPECT_TRUE(ProcessMessages(&node));
    }
    EXPECT_EQ(node.vGetDataQueue.size(), 1u);
    // Two blocks are now requested but one unit is sent, so the last request and the ping behind
    // it keep waiting.
    EXPECT_EQ(node.vRecvMsg.size(), 1u);

    node.nBytesSent = 2 * BYTES_PER_BLOCK_REQUEST;
    {
        LOCK(node.cs_vRecvMsg);
        EXPECT_TRUE(ProcessMessages(&node));
    }
    EXPECT_TRUE(node.vGetDataQueue.empty());
    EXPECT_EQ(node.nBlocksRequested, 3u);
    // Unknown blocks get no answer; the ping was read once the queue was done.
    EXPECT_EQ(SentCommands(node), std::vector<std::string>{"pong"});
}

TEST_F(BlockDownloadTest, GetDataServesRelayedAndPoolTransactionsAndReportsTheRest) {
    // Two outputs give the relayed and the pool transaction separate coins, so neither conflicts
    // with the other.
    const CTransaction txFund = Fund({10 * COIN, 10 * COIN});
    const CTransaction txRelayed = Spend({COutPoint(txFund.GetHash(), 0)}, {10 * COIN});
    const CTransaction txPool = Spend({COutPoint(txFund.GetHash(), 1)}, {10 * COIN});
    {
        LOCK(cs_main);
        CValidationResult state;
        ASSERT_TRUE(AcceptToMemoryPool(txPool, state, true, true, nullptr));
    }
    // The relay map keeps the form it was given.
    CDataStream ssRelayed(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ssRelayed << txRelayed;
    // txRelayed is put in the relay map but not in the pool, so the answer to its request can come
    // only from that map. The stream is compared with the sent payload later, byte for byte.
    RelayTx(txRelayed, txRelayed.GetHash(), ssRelayed);

    CPeerNode& node = HandshakenPeer();
    const uint256 hashUnknown = GetRandomHash();
    const std::vector<CInv> vInv = {CInv(INV_TX, txRelayed.GetHash()), CInv(INV_TX, hashUnknown),
                                    CInv(INV_TX, txPool.GetHash()), CInv(INV_BLOCK, GetRandomHash())};
    ASSERT_TRUE(Deliver(node, "getdata", Payload(PEER_PROTOCOL_VERSION, vInv)));

    const std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 3u);
    EXPECT_EQ(vSent[0].strCommand, "tx");
    EXPECT_EQ(vSent[0].strPayload, ssRelayed.GetUnreadString());
    EXPECT_EQ(vSent[1].strCommand, "tx");
    EXPECT_EQ(ReadPayload<CTransaction>(vSent[1].strPayload).GetHash(), txPool.GetHash());
    // The missing transaction was requested second, but "notfound" comes after both "tx" answers
    // because misses are gathered and sent together at the end. The unknown block is not listed in
    // it.
    EXPECT_EQ(vSent[2].strCommand, "notfound");
    const std::vector<CInv> vNotFound = ReadPayload<std::vector<CInv>>(vSent[2].strPayload);
    ASSERT_EQ(vNotFound.size(), 1u);
    EXPECT_EQ(vNotFound[0].hash, hashUnknown);
    EXPECT_TRUE(node.vGetDataQueue.empty());
}

// Extend(600) gives heights 0 to 599. The locator's first hash is known, so the answer starts just
// above it, at height 1, and stops after 500 entries at height 500. That last hash is kept as the
// continuation: when the peer requests this block, it is told of the tip and can ask for more.
TEST_F(BlockDownloadTest, GetBlocksAnnouncesFiveHundredAndMarksTheContinuation) {
    chain.Extend(600, 60, 0x1e0fffff);
    CPeerNode& node = HandshakenPeer();
    CChainLocator locator;
    locator.vHave.push_back(chain.At(0)->GetBlockHash());
    locator.vHave.push_back(GetRandomHash());
    ASSERT_TRUE(Deliver(node, "getblocks", Payload(PEER_PROTOCOL_VERSION, locator, uint256())));

    ASSERT_EQ(node.vInventoryQueue.size(), 500u);
    EXPECT_EQ(node.vInventoryQueue.front().hash, chain.At(1)->GetBlockHash());
    EXPECT_EQ(node.vInventoryQueue.back().hash, chain.At(500)->GetBlockHash());
    EXPECT_EQ(node.hashGetBlocksContinue, chain.At(500)->GetBlockHash());

    // A stop hash ends the answer before it; the tip is added only when the
    // blocks up to the tip are too young to fail the peer's stake-age checks.
    CPeerNode& other = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
    ASSERT_TRUE(
        Deliver(other, "getblocks", Payload(PEER_PROTOCOL_VERSION, locator, chain.At(4)->GetBlockHash())));
    // With the stop at height 4 the answer holds 1, 2 and 3. It ended at the stop and not at the
    // limit, so no continuation is set.
    ASSERT_EQ(other.vInventoryQueue.size(), 3u);
    EXPECT_EQ(other.vInventoryQueue.back().hash, chain.At(3)->GetBlockHash());
    EXPECT_TRUE(other.hashGetBlocksContinue.IsNull());

    CPeerNode& young = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.2");
    CChainLocator locatorLate;
    locatorLate.vHave.push_back(chain.At(580)->GetBlockHash());
    ASSERT_TRUE(Deliver(young, "getblocks",
                        Payload(PEER_PROTOCOL_VERSION, locatorLate, chain.At(590)->GetBlockHash())));
    // From 580 to the stop at 590 come the nine blocks 581 to 589, at indexes 0 to 8, and the tip
    // as the tenth. At 60 seconds a block, the stop is 540 seconds behind the tip, against 35700
    // seconds for the stop at height 4.
    ASSERT_EQ(young.vInventoryQueue.size(), 10u);
    EXPECT_EQ(young.vInventoryQueue[8].hash, chain.At(589)->GetBlockHash());
    EXPECT_EQ(young.vInventoryQueue.back().hash, chain.Tip()->GetBlockHash());
}

TEST_F(BlockDownloadTest, GetHeaders) {
    chain.Extend(10, 60, 0x1e0fffff);
    for (size_t i = 0; i < chain.Size(); i++)
        chain.At(i)->nVersion = CURRENT_BLOCK_VERSION;
    struct Case {
        const char* pszName;
        std::vector<uint256> vLocator;
        uint256 hashStop;
        int nHeaders; // -1: no answer
        int nFirstHeight;
    };
    // With an empty locator the stop hash selects a single header, and an unknown one gets no
    // reply. With a locator, headers start above the block found and include the stop, unlike
    // "getblocks": from 0 to 3 gives 1, 2 and 3. A peer already at the tip still gets a message,
    // with zero headers. Extend(10) makes the tip height 9, hence nine headers from the genesis
    // block.
    const Case cases[] = {
        {"empty locator, unknown stop", {}, GetRandomHash(), -1, 0},
        {"empty locator, known stop", {}, chain.At(6)->GetBlockHash(), 1, 6},
        {"from the genesis block to a stop",
         {chain.At(0)->GetBlockHash()},
         chain.At(3)->GetBlockHash(),
         3,
         1},
        {"from the genesis block to the tip", {chain.At(0)->GetBlockHash()}, uint256(), 9, 1},
        {"at the tip", {chain.Tip()->GetBlockHash()}, uint256(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerNode& node = HandshakenPeer();
        CChainLocator locator;
        locator.vHave = c.vLocator;
        ASSERT_TRUE(Deliver(node, "getheaders", Payload(PEER_PROTOCOL_VERSION, locator, c.hashStop)));
        const std::vector<SentMessage> vSent = SentMessages(node);
        if (c.nHeaders < 0) {
            EXPECT_TRUE(vSent.empty());
            continue;
        }
        ASSERT_EQ(vSent.size(), 1u);
        EXPECT_EQ(vSent[0].strCommand, "headers");
        const std::vector<CBlock> vHeaders = ReadPayload<std::vector<CBlock>>(vSent[0].strPayload);
        ASSERT_EQ(vHeaders.size(), static_cast<size_t>(c.nHeaders));
        // 80 header bytes, no transactions, an empty signature.
        EXPECT_EQ(vSent[0].strPayload.size(), 1 + 82 * vHeaders.size());
        if (!vHeaders.empty()) {
            EXPECT_EQ(vHeaders[0].nTime, chain.At(c.nFirstHeight)->nTime);
            EXPECT_EQ(vHeaders[0].hashPrevBlock, chain.At(c.nFirstHeight)->pprev->GetBlockHash());
            EXPECT_TRUE(vHeaders[0].vtx.empty());
        }
    }
}

TEST_F(BlockDownloadTest, AcceptedTransactionIsRelayedAndReleasesItsOrphans) {
    chain.Extend(3, 60, 0x1e0fffff);
    // The chain has three blocks, but tip and best height are raised together to 1000, above the
    // height 500 at which Fund enters its coins.
    chain.Tip()->nHeight = 1000;
    nBestHeight = 1000;
    pcoinsChainTip->SetBestBlock(chain.Tip());
    const CTransaction txFund = Fund({10 * COIN});
    // The child spends both outputs of the parent, so it waits on the same previous hash through
    // two inputs. Releasing it must still accept it once and leave both orphan maps empty.
    const CTransaction txParent = Spend({COutPoint(txFund.GetHash(), 0)}, {6 * COIN, 4 * COIN});
    const CTransaction txChild =
        Spend({COutPoint(txParent.GetHash(), 0), COutPoint(txParent.GetHash(), 1)}, {10 * COIN});

    CPeerNode& sender = HandshakenPeer();
    CPeerNode& listener = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
    {
        LOCK(cs_main);
        // A request time is planted for the parent so that the check below can show acceptance
        // erasing it.
        mapAlreadyRequested.insert(CInv(INV_TX, txParent.GetHash()), 1);
    }

    // The child arrives first. Missing inputs make it an orphan, not an invalid transaction, so
    // the sender is not scored.
    ASSERT_TRUE(Deliver(sender, "tx", Payload(PEER_PROTOCOL_VERSION, txChild)));
    EXPECT_FALSE(mempool.ContainsTx(txChild.GetHash()));
    EXPECT_EQ(mapOrphanTxByHash.count(txChild.GetHash()), 1u);
    EXPECT_EQ(sender.nMisbehaviourScore, 0);

    // Delivering the parent does the whole chain of work in one call: the parent enters the pool,
    // the child waiting on it is accepted, and both are relayed.
    const std::string strLog =
        CaptureLog([&] { ASSERT_TRUE(Deliver(sender, "tx", Payload(PEER_PROTOCOL_VERSION, txParent))); });
    EXPECT_TRUE(mempool.ContainsTx(txParent.GetHash()));
    EXPECT_TRUE(mempool.ContainsTx(txChild.GetHash()));
    EXPECT_TRUE(mapOrphanTxByHash.empty());
    EXPECT_TRUE(mapOrphanTxByPrevHash.empty());
    EXPECT_NE(strLog.find("accepted orphan tx " + txChild.GetHash().ToHex()), std::string::npos);
    EXPECT_EQ(mapAlreadyRequested.count(CInv(INV_TX, txParent.GetHash())), 0u);
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(CInv(INV_TX, txParent.GetHash())), 1u);
        EXPECT_EQ(mapRelay.count(CInv(INV_TX, txChild.GetHash())), 1u);
    }
    // The sender already knows both; the other peer is told of both.
    EXPECT_EQ(listener.vInventoryQueue.size(), 2u);
    EXPECT_EQ(sender.setKnownInventory.count(CInv(INV_TX, txParent.GetHash())), 1u);
}

// A parent releasing more orphans than one batch: the message-handler
// thread serves another peer's message between batches, the orphans go in
// in the order of the walk (children, then the grandchild), and each is
// relayed.
TEST_F(BlockDownloadTest, ReleasedOrphansGoInBatchesWithAnotherPeerServedBetween) {
    chain.Extend(3, 60, 0x1e0fffff);
    chain.Tip()->nHeight = 1000;
    nBestHeight = 1000;
    pcoinsChainTip->SetBestBlock(chain.Tip());
    constexpr int64_t nFee = COIN / 100;
    // Two full batches and four more children, plus the grandchild, leave five orphans for the
    // third and last batch.
    constexpr size_t nChildren = 2 * ORPHAN_RELEASE_BATCH + 4;
    const CTransaction txFund = Fund({static_cast<int64_t>(nChildren) * COIN});
    // Each generation gives up one nFee: the parent's outputs are COIN - nFee, a child pays COIN -
    // 2 * nFee and the grandchild COIN - 3 * nFee.
    const CTransaction txParent =
        Spend({COutPoint(txFund.GetHash(), 0)}, std::vector<int64_t>(nChildren, COIN - nFee));
    std::vector<CTransaction> vOrphans;
    for (uint32_t n = 0; n < nChildren; n++)
        vOrphans.push_back(Spend({COutPoint(txParent.GetHash(), n)}, {txParent.vout[n].nValue - nFee}));
    const CTransaction txGrandchild =
        Spend({COutPoint(vOrphans[0].GetHash(), 0)}, {vOrphans[0].vout[0].nValue - nFee});
    // The grandchild is appended last, so indexes 0 to nChildren - 1 remain the children. The
    // expected order below relies on this.
    vOrphans.push_back(txGrandchild);

    CPeerNode& sender = HandshakenPeer();
    CPeerNode& other = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
    for (const CTransaction& tx : vOrphans)
        ASSERT_TRUE(Deliver(sender, "tx", Payload(PEER_PROTOCOL_VERSION, tx)));
    // All orphans must be held at once; if the store had dropped one, the batch counts below would
    // not add up.
    ASSERT_EQ(mapOrphanTxByHash.size(), vOrphans.size());

    // Everything waits on the receive queues before the thread starts, so
    // the order of its passes is fixed.
    constexpr int nPings = 5;
    {
        LOCK(sender.cs_vRecvMsg);
        const std::string strTx = FrameMessage("tx", Payload(PEER_PROTOCOL_VERSION, txParent));
        // ReceiveBytes only queues the message; nothing is processed until the handler thread
        // runs.
        ASSERT_TRUE(sender.ReceiveBytes(strTx.data(), strTx.size()));
    }
    {
        LOCK(other.cs_vRecvMsg);
        for (uint64_t nNonce = 1; nNonce <= nPings; nNonce++) {
            const std::string strPing = FrameMessage("ping", Payload(PEER_PROTOCOL_VERSION, nNonce));
            ASSERT_TRUE(other.ReceiveBytes(strPing.data(), strPing.size()));
        }
    }
    auto pongs = [&] {
        // The handler thread queues the pongs under the same lock.
        LOCK(other.cs_vSend);
        const std::vector<std::string> vCommands = SentCommands(other);
        return std::count(vCommands.begin(), vCommands.end(), std::string("pong"));
    };
    // The grandchild is the last to go in, so its presence in the pool together with an empty
    // orphan map marks the end of the release.
    auto released = [&] {
        LOCK(cs_main);
        return mapOrphanTxByHash.empty() && mempool.ContainsTx(txGrandchild.GetHash());
    };

    const bool fDebugBefore = logDebug;
    // The order of events is read back from the log, so debug logging is on while the thread runs.
    logDebug = true;
    const std::string strLog = CaptureLog([&] {
        boost::thread threadHandler(&MessageHandlerThread);
        // The deadline turns a stuck handler into a failed check instead of a test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(released() && pongs() == nPings) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The thread is stopped and joined inside the capture, so its last lines are in strLog and
        // it no longer touches the peers afterwards.
        threadHandler.interrupt();
        threadHandler.join();
    });
    logDebug = fDebugBefore;
    ASSERT_TRUE(released()) << strLog;
    EXPECT_EQ(pongs(), nPings);

    // O for an orphan that got in, P for the other peer's ping served.
    std::string strOrder;
    std::vector<uint256> vAccepted;
    std::istringstream ssLog(strLog);
    for (std::string strLine; std::getline(ssLog, strLine);) {
        const std::string strAccepted = "   accepted orphan tx ";
        const size_t nPos = strLine.find(strAccepted);
        if (nPos != std::string::npos) {
            strOrder += 'O';
            // The id is printed as 64 hex digits, two for each of its 32 bytes, directly after the
            // matched text.
            vAccepted.emplace_back(strLine.substr(nPos + strAccepted.size(), 64));
        } else if (strLine.find("received: ping") != std::string::npos) {
            strOrder += 'P';
        }
    }
    const std::string strBatch(ORPHAN_RELEASE_BATCH, 'O');
    // One ping is served after each full batch. The third pass finishes with four children and the
    // grandchild, and the remaining 5 - 2 = 3 pings follow.
    EXPECT_EQ(strOrder, strBatch + "P" + strBatch + "P" + "OOOOO" + "PPP") << strLog;

    // The parent's children in id order, then the grandchild.
    std::vector<uint256> vExpected;
    for (size_t n = 0; n < nChildren; n++)
        vExpected.push_back(vOrphans[n].GetHash());
    // Only the children are sorted; the grandchild is added afterwards because it becomes
    // acceptable once its own parent is in, at the end of the walk.
    std::sort(vExpected.begin(), vExpected.end());
    vExpected.push_back(txGrandchild.GetHash());
    EXPECT_EQ(vAccepted, vExpected);

    LOCK(cs_mapRelay);
    for (const CTransaction& tx : vOrphans)
        EXPECT_EQ(mapRelay.count(CInv(INV_TX, tx.GetHash())), 1u);
    EXPECT_TRUE(mapOrphanTxByPrevHash.empty());
}

// The socket thread holds a peer's receive lock while a message completes
// there: the message-handler thread that finds the lock taken leaves word
// (fHandlerLockMissed) for the socket thread to wake it once it lets go,
// and serves the message on a later pass.
TEST_F(BlockDownloadTest, HandlerFindingTheReceiveLockTakenLeavesWordForTheSocketThread) {
    CPeerNode& node = HandshakenPeer();
    // held tells the test that the lock is taken and the ping is complete; release tells the other
    // thread to let go. Between the two, the handler cannot get the receive lock.
    std::promise<void> held, release;
    std::thread socketSide([&] {
        LOCK(node.cs_vRecvMsg);
        const std::string strPing = FrameMessage("ping", Payload(PEER_PROTOCOL_VERSION, uint64_t{7}));
        EXPECT_TRUE(node.ReceiveBytes(strPing.data(), strPing.size()));
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // Cleared after the lock is known to be held and before the handler starts, so a true value
    // can only come from the handler's failed attempt.
    node.fHandlerLockMissed = false;
    boost::thread threadHandler(&MessageHandlerThread);
    auto waitFor = [](const std::function<bool()>& fnDone) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fnDone() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return fnDone();
    };
    // EXPECT rather than ASSERT: an early return would skip the release and destroy a std::thread
    // that is still joinable, which ends the process.
    EXPECT_TRUE(waitFor([&] { return node.fHandlerLockMissed.load(); }));
    release.set_value();
    socketSide.join();
    // socketSide lets go without waking the handler, so the pong shows that a later pass of the
    // handler picks the message up. Exactly one pong means the ping was not handled twice.
    EXPECT_TRUE(waitFor([&] {
        LOCK(node.cs_vSend);
        const std::vector<std::string> vCommands = SentCommands(node);
        return std::count(vCommands.begin(), vCommands.end(), std::string("pong")) == 1;
    }));
    threadHandler.interrupt();
    threadHandler.join();
}

TEST_F(BlockDownloadTest, InvalidTransactionsAndBlocksScoreAndImportIgnoresBlocks) {
    CPeerNode& node = HandshakenPeer();
    // Outputs without inputs break a basic rule, so the transaction costs 10 points. It must not
    // be taken for an orphan, since there is no parent that could complete it.
    CTransaction txNoInputs;
    txNoInputs.vout.emplace_back(COIN, scriptKey);
    const std::string strLog =
        CaptureLog([&] { ASSERT_TRUE(Deliver(node, "tx", Payload(PEER_PROTOCOL_VERSION, txNoInputs))); });
    EXPECT_EQ(node.nMisbehaviourScore, 10);
    EXPECT_NE(strLog.find("was not accepted into the memory pool"), std::string::npos);
    EXPECT_TRUE(mapOrphanTxByHash.empty());

    // The same payload is sent during and after an import, so the different outcomes come from
    // fImporting alone.
    const std::string strEmptyBlock = Payload(PEER_PROTOCOL_VERSION, CBlock());
    {
        ScopedImporting importing;
        CPeerNode& peer = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
        ASSERT_TRUE(Deliver(peer, "block", strEmptyBlock));
        EXPECT_EQ(peer.nMisbehaviourScore, 0);
        // During an import the block is dropped before it is even noted as known to the peer.
        EXPECT_EQ(peer.setKnownInventory.size(), 0u);
    }
    CPeerNode& peer = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.2");
    ASSERT_TRUE(Deliver(peer, "block", strEmptyBlock));
    // Outside an import the empty block fails the chain's rules for 100 points and marks the peer
    // for disconnection. Its hash is still recorded as known, so recording does not depend on
    // acceptance.
    EXPECT_EQ(peer.nMisbehaviourScore, 100);
    EXPECT_TRUE(peer.fMarkedForDisconnect);
    EXPECT_EQ(peer.setKnownInventory.count(CInv(INV_BLOCK, CBlock().GetHash())), 1u);
}

TEST_F(BlockDownloadTest, MempoolRequestListsWhatTheFilterMatches) {
    // Two outputs let both spends sit in the pool side by side without a conflict.
    const CTransaction txFund = Fund({10 * COIN, 10 * COIN});
    const CTransaction txA = Spend({COutPoint(txFund.GetHash(), 0)}, {10 * COIN});
    const CTransaction txB = Spend({COutPoint(txFund.GetHash(), 1)}, {10 * COIN});
    {
        LOCK(cs_main);
        CValidationResult state;
        ASSERT_TRUE(AcceptToMemoryPool(txA, state, true, true, nullptr));
        ASSERT_TRUE(AcceptToMemoryPool(txB, state, true, true, nullptr));
    }

    CPeerNode& node = HandshakenPeer();
    ASSERT_TRUE(Deliver(node, "mempool"));
    std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "inv");
    // This peer has set no filter, so both pool transactions are listed in one "inv".
    EXPECT_EQ(ReadPayload<std::vector<CInv>>(vSent[0].strPayload).size(), 2u);

    // A filter holding only txA's id.
    CPeerNode& filtered = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
    // Sized for 10 entries at a false-positive rate of 0.0001 but holding one, so a chance match
    // of txB is very unlikely. It is filled before the peer takes ownership.
    auto pfilter = std::make_unique<CPeerBloomFilter>(10, 0.0001, 7, FILTER_UPDATE_NONE);
    pfilter->InsertHash(txA.GetHash());
    filtered.pBloomFilter = std::move(pfilter);
    ASSERT_TRUE(Deliver(filtered, "mempool"));
    vSent = SentMessages(filtered);
    ASSERT_EQ(vSent.size(), 1u);
    const std::vector<CInv> vInv = ReadPayload<std::vector<CInv>>(vSent[0].strPayload);
    ASSERT_EQ(vInv.size(), 1u);
    EXPECT_EQ(vInv[0].hash, txA.GetHash());
}
