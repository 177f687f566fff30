/*
 * Tests synchronized checkpoints from the signed message to the stored result. A received message
 * carries just its signed bytes and signature; checking the signature fills in the fields. If the
 * block is not indexed the checkpoint waits as pending and the sender is asked for the block,
 * otherwise it must descend from the current checkpoint, may need a chain switch, and is then
 * stored in memory and in the database. That state is global, so the fixture resets it around each
 * test and replaces the master public key with one it can sign for. Peers, the chain switch and
 * the orphan lookup are hooks that record or steer what happens.
 */
#include "chain/syncpoint/syncpoint.h"

#include "chain/base/blocksender.h"
#include "chain/chainfixture.h"
#include "chain/params/genesis.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/checkpointdb.h"
#include "chain/syncpoint/synchooks.h"
#include "chain/syncstate.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "support/capturelog.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ios>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;
using namespace Checkpoints;
using testchain::CTestChain;
using testchain::NumberedHash;

// Before any other test changes it: the state starts at the main genesis.
TEST(SyncCheckpointStart, StartsAtTheMainGenesisHash) {
    // The fixture below overwrites these globals, so the initial values can be seen only before
    // its first test has run.
    EXPECT_EQ(hashGenesisBlockMainNet, hashSyncCheckpoint);
    EXPECT_TRUE(hashPendingSyncCheckpoint.IsNull());
    EXPECT_TRUE(syncCheckpointCurrent.IsNull());
    EXPECT_TRUE(hashInvalidSyncCheckpoint.IsNull());
    EXPECT_EQ(POLICY_STRICT, syncCheckpointPolicy);
    EXPECT_FALSE(HasCheckpointMasterPrivKey());
    // The committed master key is a well-formed uncompressed point.
    const CPubKey key(DecodeHex(strCheckpointMasterPubKey));
    // 130 hex digits are 65 bytes: one prefix byte and two 32-byte coordinates.
    EXPECT_EQ(130u, strCheckpointMasterPubKey.size());
    EXPECT_EQ(65u, key.size());
    EXPECT_TRUE(key.IsValidPoint());
}

namespace {

bool Contains(const std::string& str, const std::string& strPart) {
    return str.find(strPart) != std::string::npos;
}

// Stands in for a connected peer; the peer hooks cast the opaque pointer back.
struct FakePeer {
    // Handed out by reference through the peer hooks, so the code under test both reads it to skip
    // a peer and updates it after a push.
    uint256 hashKnownCheckpoint;
    std::vector<CSyncCheckpoint> vPushed;
    std::vector<std::pair<CBlockIndexNode*, uint256>> vGetBlocks;
    std::vector<uint256> vScheduled;

    // The pointer is a mere handle and does not point at a real CPeerNode. From may be given only
    // what Node returned.
    CPeerNode* Node() { return reinterpret_cast<CPeerNode*>(this); }
    static FakePeer& From(CPeerNode* pnode) { return *reinterpret_cast<FakePeer*>(pnode); }
};

const char* const INVALID_CHECKPOINT_TEXT = "WARNING: Invalid checkpoint found!";

// Holds one test's data directory, signing key, block entries and peers. Tests usually build a
// chain, set a current checkpoint and feed in messages made by Signed and Received.
class SyncCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes a database that may still be open from earlier, so that the next open uses the
        // new directory.
        CloseTxLevelDB();
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-syncpoint-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapOptionValues["-datadir"] = pathTemp.string();
        ClearDataDirectoryCache();
        { CTxLevelDB txdb("cr+"); }

        // The committed public key has no private half here, so a fresh key takes its place until
        // TearDown puts the saved text back.
        strSavedPubKey = strCheckpointMasterPubKey;
        keyMaster.GenerateNew(false);
        const CPubKey pubkey = keyMaster.GetPubKey();
        strCheckpointMasterPubKey = HexEncode(pubkey.begin(), pubkey.end());

        ResetState();
        // The entry is recorded before the result is decided, so vSwitchedTo also holds attempts
        // that fail. On success only the tip pointer moves; no block is connected.
        SetChainSwitchHook([this](CValidationResult&, CBlockIndexNode* pindex) {
            vSwitchedTo.push_back(pindex);
            if (!fSwitchSucceeds) return false;
            pindexChainTip = pindex; // enough for IsInMainChain
            return true;
        });
        SetPeerOps(FakePeerOps());
    }

    void TearDown() override {
        ResetState();
        // The hooks capture this fixture or locals of a test body, so they must be gone before a
        // later test could call them.
        SetChainSwitchHook(nullptr);
        SetOrphanLookupHook(nullptr);
        SetPeerOps({});
        SetInvalidCheckpointQuery({});
        strCheckpointMasterPubKey = strSavedPubKey;
        // The global index holds raw pointers into vSideEntries, which dies with the fixture;
        // entries left behind would dangle.
        for (const uint256& hash : vSideHashes)
            mapBlockIndex.erase(hash);
        CloseTxLevelDB();
        mapOptionValues.clear();
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    static void ResetState() {
        // Both the hashes and the messages are reset under the lock that guards them. A pending
        // hash and its pending message belong together, so both are cleared.
        LOCK(cs_hashSyncCheckpoint);
        hashSyncCheckpoint = hashGenesisBlockMainNet;
        hashPendingSyncCheckpoint.SetNull();
        syncCheckpointCurrent.SetNull();
        syncCheckpointPending.SetNull();
        hashInvalidSyncCheckpoint.SetNull();
        ClearCheckpointMasterPrivKey();
        syncCheckpointPolicy = POLICY_STRICT;
    }

    CSyncCheckpointPeerOps FakePeerOps() {
        CSyncCheckpointPeerOps ops;
        // The explicit reference return type matters: a deduced one would return a copy, and
        // updates of the known hash would be lost.
        ops.fnKnownCheckpoint = [](CPeerNode* pnode) -> uint256& {
            return FakePeer::From(pnode).hashKnownCheckpoint;
        };
        ops.fnPushCheckpoint = [](CPeerNode* pnode, const CSyncCheckpoint& checkpoint) {
            FakePeer::From(pnode).vPushed.push_back(checkpoint);
        };
        // Walks vPeers at the time of the call, so peers that a test adds after SetUp are reached
        // too.
        ops.fnForEachPeer = [this](const std::function<void(CPeerNode*)>& fn) {
            for (FakePeer& peer : vPeers)
                fn(peer.Node());
        };
        ops.fnRequestBlocks = [](CPeerNode* pnode, CBlockIndexNode* pindexBegin, const uint256& hashEnd) {
            FakePeer::From(pnode).vGetBlocks.emplace_back(pindexBegin, hashEnd);
        };
        ops.fnScheduleBlockRequest = [](CPeerNode* pnode, const uint256& hash) {
            FakePeer::From(pnode).vScheduled.push_back(hash);
        };
        return ops;
    }

    // A main chain genesis .. nBlocks - 1, one minute apart; the genesis
    // entry carries the active genesis hash.
    void BuildMainChain(int nBlocks) {
        // Heights run from 0 to nBlocks - 1, so BuildMainChain(20) has its tip at 19. One entry is
        // the genesis and Extend adds the other nBlocks - 1.
        chain.Add(1400000000, 0x1e0fffff, 0, &hashGenesisBlock);
        chain.Extend(nBlocks - 1, 60, 0x1e0fffff);
    }

    // An entry off the main chain on top of pindexPrev, indexed.
    CBlockIndexNode* AddSideEntry(CBlockIndexNode* pindexPrev, uint32_t nTag) {
        // A tag may be used once per test: emplace keeps an existing entry, so a repeated hash
        // would still lead to the first one.
        vSideHashes.push_back(NumberedHash(nTag, 0x5e));
        vSideEntries.emplace_back();
        CBlockIndexNode* pindex = &vSideEntries.back();
        pindex->pprev = pindexPrev;
        pindex->nHeight = pindexPrev->nHeight + 1;
        pindex->nTime = pindexPrev->nTime + 30;
        // The entry borrows its hash from the map's key, so the pointer holds as long as the map
        // entry does.
        pindex->phashBlock = &mapBlockIndex.emplace(vSideHashes.back(), pindex).first->first;
        return pindex;
    }
    CBlockIndexNode* AddSideBranch(CBlockIndexNode* pindexFork, int nLength, uint32_t nFirstTag) {
        // Returns the top of the branch. From height 5 with length 3 and first tag 100, it adds
        // tags 100 to 102 and returns the entry at height 8; length 0 returns the fork itself.
        CBlockIndexNode* pindex = pindexFork;
        for (int i = 0; i < nLength; i++)
            pindex = AddSideEntry(pindex, nFirstTag + i);
        return pindex;
    }

    CSyncCheckpoint Signed(const uint256& hash, const CKey& key) const {
        // ForHash fills in the message bytes and the signature is made over their hash. The key is
        // a parameter so that a test can sign with one that is not the master key.
        CSyncCheckpoint checkpoint = CSyncCheckpoint::ForHash(hash);
        EXPECT_TRUE(key.Sign(checkpoint.GetSignedHash(), checkpoint.vchSig));
        return checkpoint;
    }
    CSyncCheckpoint Signed(const uint256& hash) const { return Signed(hash, keyMaster); }
    // What a peer's message holds: the payload only.
    CSyncCheckpoint Received(const CSyncCheckpoint& checkpoint) const {
        // The round trip through the stream drops the decoded fields, so code that relied on them
        // before checking the signature would see a null checkpoint.
        CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
        ss << checkpoint;
        CSyncCheckpoint received;
        ss >> received;
        return received;
    }

    void SetCurrent(const CBlockIndexNode* pindex) {
        // Stores the hash in memory and in the database without asking whether it descends from
        // the previous checkpoint, which lets a test choose its starting point freely.
        ASSERT_TRUE(WriteSyncCheckpoint(pindex->GetBlockHash()));
    }

    static uint256 StoredCheckpoint() {
        uint256 hash;
        // Reads the database instead of the global, so a test can tell a stored checkpoint from
        // one that changed only in memory.
        CTxLevelDB txdb("r+");
        EXPECT_TRUE(txdb.LoadCheckpointHash(hash));
        return hash;
    }

    std::string SecretHex() const { return HexEncode(keyMaster.begin(), keyMaster.end()); }

    fs::path pathTemp;
    std::string strSavedPubKey;
    CKey keyMaster;
    CTestChain chain{true};
    // Deques keep their elements in place when they grow at the end; index entries, pprev links
    // and references to peers would break if a vector moved them.
    std::deque<CBlockIndexNode> vSideEntries;
    std::deque<uint256> vSideHashes;
    std::deque<FakePeer> vPeers;
    std::vector<CBlockIndexNode*> vSwitchedTo;
    // Set to false to make the chain switch hook refuse, after it has recorded the request.
    bool fSwitchSucceeds = true;
};

} // namespace

TEST_F(SyncCheckpointTest, MessageBytesAndPayload) {
    const uint256 hash = NumberedHash(7);
    const CSyncCheckpoint checkpoint = Signed(hash);

    // The signed part: version 1 little-endian, then the hash.
    ASSERT_EQ(36u, checkpoint.vchMsg.size());
    EXPECT_EQ((std::vector<unsigned char>{1, 0, 0, 0}),
              std::vector<unsigned char>(checkpoint.vchMsg.begin(), checkpoint.vchMsg.begin() + 4));
    EXPECT_TRUE(std::equal(hash.begin(), hash.end(), checkpoint.vchMsg.begin() + 4));

    // The payload: the two vectors, each with its compact-size length.
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << checkpoint;
    // Lengths below 253 take one byte in compact-size form, so the payload is 1 + 36 for the
    // message and 1 plus the signature's size. The second length byte therefore sits at index 37.
    ASSERT_EQ(1 + 36 + 1 + checkpoint.vchSig.size(), ss.size());
    EXPECT_EQ(36, ss[0]);
    EXPECT_EQ(static_cast<char>(checkpoint.vchSig.size()), ss[37]);

    // Read back, only the bytes arrive; the signature check fills the fields.
    CSyncCheckpoint received = Received(checkpoint);
    EXPECT_TRUE(received.IsNull());
    EXPECT_EQ(checkpoint.vchMsg, received.vchMsg);
    EXPECT_EQ(checkpoint.vchSig, received.vchSig);
    EXPECT_TRUE(received.CheckSignature());
    EXPECT_EQ(1, received.nVersion);
    EXPECT_EQ(hash, received.hashCheckpoint);
}

TEST_F(SyncCheckpointTest, BadSignaturesAreRefusedAndFillNothing) {
    CKey keyOther;
    keyOther.GenerateNew(false);
    const CSyncCheckpoint good = Signed(NumberedHash(7));

    struct Case {
        const char* pszName;
        std::function<void(CSyncCheckpoint&)> fnDamage;
    };
    // Each row spoils a valid checkpoint in one way. Index 4 of the message is the first byte of
    // the hash, just after the four version bytes, so that row turns the checkpoint into one for a
    // different block.
    const std::vector<Case> vCases = {
        {"other key", [&](CSyncCheckpoint& c) { c = Signed(NumberedHash(7), keyOther); }},
        {"message changed", [](CSyncCheckpoint& c) { c.vchMsg[4] ^= 1; }},
        {"signature changed", [](CSyncCheckpoint& c) { c.vchSig[c.vchSig.size() / 2] ^= 1; }},
        {"no signature", [](CSyncCheckpoint& c) { c.vchSig.clear(); }},
        {"garbage signature", [](CSyncCheckpoint& c) { c.vchSig.assign(70, 0x30); }},
        {"no message", [](CSyncCheckpoint& c) { c.vchMsg.clear(); }},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.pszName);
        CSyncCheckpoint checkpoint = good;
        c.fnDamage(checkpoint);
        // Passing it through the stream empties the fields, so a null checkpoint after the failed
        // check shows that nothing was filled in.
        checkpoint = Received(checkpoint);
        // Starts as the opposite of the expected result, so the test cannot pass without the call
        // having set it.
        bool fResult = true;
        const std::string strLog = CaptureLog([&] { fResult = checkpoint.CheckSignature(); });
        EXPECT_FALSE(fResult);
        EXPECT_TRUE(checkpoint.IsNull());
        EXPECT_TRUE(Contains(strLog, "CSyncCheckpoint::CheckSignature() : verify signature failed"));
    }

    // An unusable master key verifies nothing.
    strCheckpointMasterPubKey = "04abcd";
    CSyncCheckpoint checkpoint = Received(good);
    // The signature is the valid one from the start of the test, so the refusal comes from the
    // public key alone.
    EXPECT_FALSE(checkpoint.CheckSignature());
}

TEST_F(SyncCheckpointTest, SignedMessageTooShortRaisesTheStreamFailure) {
    CSyncCheckpoint checkpoint;
    // Four version bytes and two of the 32 hash bytes. The signature over them is genuine, so the
    // check passes and decoding the fields is what runs out of data.
    checkpoint.vchMsg = {1, 0, 0, 0, 9, 9};
    ASSERT_TRUE(keyMaster.Sign(checkpoint.GetSignedHash(), checkpoint.vchSig));
    EXPECT_THROW(checkpoint.CheckSignature(), std::ios_base::failure);
    // The message handler's catch is all that is needed: nothing changed.
    EXPECT_THROW(checkpoint.ProcessSyncCheckpoint(nullptr), std::ios_base::failure);
    EXPECT_TRUE(hashPendingSyncCheckpoint.IsNull());
    EXPECT_EQ(hashGenesisBlockMainNet, hashSyncCheckpoint);
}

TEST_F(SyncCheckpointTest, GarbagePayloadsFailOnlyAsStreamErrors) {
    // In order: nothing at all; a length of 36 without data; a whole two-byte message, then a
    // signature of 5 with one byte present; a length of 0x7fffffff; and a 64-bit length with all
    // bits set. The strings are built with explicit lengths, so zero bytes would not end them
    // early.
    const std::vector<std::string> vPayloads = {
        std::string(),
        std::string("\x24", 1),                 // a length, no bytes
        std::string("\x02\x01\x02\x05\x01", 5), // signature cut short
        std::string("\xfe\xff\xff\xff\x7f", 5), // length far beyond the message limit
        std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff", 9),
    };
    for (const std::string& strPayload : vPayloads) {
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SERIALIZE_NETWORK,
                       STREAM_VERSION);
        CSyncCheckpoint checkpoint;
        EXPECT_THROW(ss >> checkpoint, std::ios_base::failure);
    }

    // Well-framed garbage reads, then fails its signature: no state changes.
    const std::string strPayload = std::string("\x03\x01\x02\x03\x02\x30\x00", 7);
    CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SERIALIZE_NETWORK,
                   STREAM_VERSION);
    CSyncCheckpoint checkpoint;
    ss >> checkpoint;
    // The message is 01 02 03 and the signature 30 00, both complete. A peer is passed in so that
    // a block request sent before the signature check would be noticed.
    FakePeer& peer = vPeers.emplace_back();
    EXPECT_FALSE(checkpoint.ProcessSyncCheckpoint(peer.Node()));
    EXPECT_TRUE(hashPendingSyncCheckpoint.IsNull());
    EXPECT_TRUE(peer.vGetBlocks.empty());
    EXPECT_TRUE(peer.vScheduled.empty());
}

TEST_F(SyncCheckpointTest, PolicyFromText) {
    // The match is exact: another case, a trailing space, an unknown word or an empty text gives
    // the strict policy, so a mistyped option does not weaken the check.
    const std::vector<std::pair<std::string, int>> vCases = {
        {"strict", POLICY_STRICT},         {"advisory", POLICY_ADVISORY},
        {"permissive", POLICY_PERMISSIVE}, {"", POLICY_STRICT},
        {"Advisory", POLICY_STRICT},       {"lax", POLICY_STRICT},
        {"permissive ", POLICY_STRICT},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(c.second, SyncCheckpointPolicyFromText(c.first)) << c.first;
}

TEST_F(SyncCheckpointTest, WriteStoresAndGetFindsTheEntry) {
    BuildMainChain(5);
    EXPECT_TRUE(WriteSyncCheckpoint(chain.At(3)->GetBlockHash()));
    EXPECT_EQ(chain.At(3)->GetBlockHash(), hashSyncCheckpoint);
    EXPECT_EQ(chain.At(3)->GetBlockHash(), StoredCheckpoint());
    EXPECT_EQ(chain.At(3), GetSyncCheckpoint());

    // Without an index entry: null and logged.
    EXPECT_TRUE(WriteSyncCheckpoint(NumberedHash(999)));
    // Starts non-null, so the null expected below has to come from the lookup.
    CBlockIndexNode* pindex = chain.At(0);
    const std::string strLog = CaptureLog([&] { pindex = GetSyncCheckpoint(); });
    EXPECT_EQ(nullptr, pindex);
    EXPECT_TRUE(Contains(strLog, "GetSyncCheckpoint: block index missing for current sync-checkpoint"));

    // No database to write to: refused, state unchanged.
    CloseTxLevelDB();
    // The directory is never created, so the database cannot open there. It was closed first, and
    // the cached path is cleared next; otherwise the old database could still take the write.
    mapOptionValues["-datadir"] = (pathTemp / "missing").string();
    ClearDataDirectoryCache();
    bool fResult = true;
    const std::string strLogFail =
        CaptureLog([&] { fResult = WriteSyncCheckpoint(chain.At(1)->GetBlockHash()); });
    EXPECT_FALSE(fResult);
    EXPECT_TRUE(Contains(strLogFail, "WriteSyncCheckpoint(): failed to write to db sync checkpoint"));
    // The hash in memory must not run ahead of the database: after the failed write it is still
    // the earlier value.
    EXPECT_EQ(NumberedHash(999), hashSyncCheckpoint);
}

TEST_F(SyncCheckpointTest, ValidateAcceptsOnlyDescendants) {
    BuildMainChain(20);
    SetCurrent(chain.At(10));
    // Both branches leave the chain at height 5, below the checkpoint at 10. The one ending at 8
    // clashes with the main chain's block at 8; the one ending at 14 has a block of its own at
    // height 10, so walking back from it misses the checkpoint.
    CBlockIndexNode* pindexLowBranch = AddSideBranch(chain.At(5), 3, 100);  // height 8
    CBlockIndexNode* pindexHighBranch = AddSideBranch(chain.At(5), 9, 200); // height 14

    EXPECT_TRUE(ValidateSyncCheckpoint(chain.At(15)->GetBlockHash()));
    // This branch leaves at height 12, above the checkpoint, so it still descends from it although
    // it is not the main chain.
    EXPECT_TRUE(ValidateSyncCheckpoint(AddSideBranch(chain.At(12), 2, 300)->GetBlockHash()));
    EXPECT_TRUE(hashInvalidSyncCheckpoint.IsNull());

    // Two below on the same chain, or the current one again: ignored quietly.
    for (const CBlockIndexNode* pindex : {chain.At(8), chain.At(10)}) {
        bool fResult = true;
        const std::string strLog =
            CaptureLog([&] { fResult = ValidateSyncCheckpoint(pindex->GetBlockHash()); });
        EXPECT_FALSE(fResult);
        EXPECT_EQ("", strLog);
        EXPECT_TRUE(hashInvalidSyncCheckpoint.IsNull());
    }
    EXPECT_EQ("", GetWarnings("rpc"));

    struct Case {
        const CBlockIndexNode* pindex;
        const char* pszLog;
    };
    for (const Case& c : {Case{pindexLowBranch, "is conflicting with current sync-checkpoint"},
                          Case{pindexHighBranch, "is not a descendant of current sync-checkpoint"}}) {
        SCOPED_TRACE(c.pszLog);
        // Cleared for each row, so the mark checked below is from this call and not left over from
        // the previous one.
        hashInvalidSyncCheckpoint.SetNull();
        bool fResult = true;
        const std::string strLog =
            CaptureLog([&] { fResult = ValidateSyncCheckpoint(c.pindex->GetBlockHash()); });
        EXPECT_FALSE(fResult);
        EXPECT_TRUE(Contains(strLog, c.pszLog));
        EXPECT_EQ(c.pindex->GetBlockHash(), hashInvalidSyncCheckpoint);
        EXPECT_TRUE(HasInvalidSyncCheckpoint());
        EXPECT_TRUE(Contains(GetWarnings("rpc"), INVALID_CHECKPOINT_TEXT));
        EXPECT_TRUE(Contains(GetWarnings("statusbar"), INVALID_CHECKPOINT_TEXT));
    }
    EXPECT_EQ(chain.At(10)->GetBlockHash(), hashSyncCheckpoint);

    // Either side missing from the index.
    const std::string strLog = CaptureLog([&] { EXPECT_FALSE(ValidateSyncCheckpoint(NumberedHash(4242))); });
    EXPECT_TRUE(Contains(strLog, "block index missing for received sync-checkpoint"));
    // An unindexed hash is made current, so now the lookup of the current side fails while the
    // received block is found.
    ASSERT_TRUE(WriteSyncCheckpoint(NumberedHash(4243)));
    const std::string strLog2 =
        CaptureLog([&] { EXPECT_FALSE(ValidateSyncCheckpoint(chain.At(15)->GetBlockHash())); });
    EXPECT_TRUE(Contains(strLog2, "block index missing for current sync-checkpoint"));
}

TEST_F(SyncCheckpointTest, ReceivedCheckpointOnTheMainChainBecomesCurrent) {
    BuildMainChain(20);
    SetCurrent(chain.At(10));
    FakePeer& peer = vPeers.emplace_back();
    CSyncCheckpoint checkpoint = Received(Signed(chain.At(15)->GetBlockHash()));

    const std::string strLog =
        CaptureLog([&] { EXPECT_TRUE(checkpoint.ProcessSyncCheckpoint(peer.Node())); });
    EXPECT_TRUE(Contains(strLog, "ProcessSyncCheckpoint: sync-checkpoint at " +
                                     chain.At(15)->GetBlockHash().ToHex()));
    EXPECT_EQ(chain.At(15)->GetBlockHash(), hashSyncCheckpoint);
    EXPECT_EQ(chain.At(15)->GetBlockHash(), StoredCheckpoint());
    EXPECT_EQ(chain.At(15)->GetBlockHash(), syncCheckpointCurrent.hashCheckpoint);
    EXPECT_EQ(checkpoint.vchSig, syncCheckpointCurrent.vchSig);
    // Block 15 is already on the active chain, so no switch is requested.
    EXPECT_TRUE(vSwitchedTo.empty());
    // Relaying to everybody is the message handler's part.
    EXPECT_TRUE(peer.vPushed.empty());

    // The same message again is an older checkpoint now: refused, so it is
    // not relayed in a circle.
    CSyncCheckpoint again = Received(checkpoint);
    EXPECT_FALSE(again.ProcessSyncCheckpoint(peer.Node()));
}

TEST_F(SyncCheckpointTest, CheckpointOnAnotherBranchSwitchesTheChain) {
    BuildMainChain(20);
    SetCurrent(chain.At(10));
    // It forks at 12 and is ten blocks long, so it passes validation against the checkpoint at 10
    // but lies off the active chain, which forces a switch.
    CBlockIndexNode* pindexBranch = AddSideBranch(chain.At(12), 10, 100); // height 22, descends from 10

    CSyncCheckpoint checkpoint = Received(Signed(pindexBranch->GetBlockHash()));
    EXPECT_TRUE(checkpoint.ProcessSyncCheckpoint(nullptr));
    ASSERT_EQ(1u, vSwitchedTo.size());
    EXPECT_EQ(pindexBranch, vSwitchedTo[0]);
    EXPECT_EQ(pindexBranch->GetBlockHash(), hashSyncCheckpoint);

    // A switch that fails marks the checkpoint invalid and keeps the old one.
    pindexChainTip = chain.Tip();
    // The new entry extends the branch that is now the current checkpoint, so it passes validation
    // and the switch is the only step that can fail.
    CBlockIndexNode* pindexOther = AddSideEntry(pindexBranch, 300);
    fSwitchSucceeds = false;
    CSyncCheckpoint failing = Received(Signed(pindexOther->GetBlockHash()));
    const std::string strLog = CaptureLog([&] { EXPECT_FALSE(failing.ProcessSyncCheckpoint(nullptr)); });
    EXPECT_TRUE(Contains(strLog, "ProcessSyncCheckpoint: SetBestChain failed for sync checkpoint"));
    EXPECT_EQ(pindexOther->GetBlockHash(), hashInvalidSyncCheckpoint);
    EXPECT_EQ(pindexBranch->GetBlockHash(), hashSyncCheckpoint);
    // The switch comes before the write, so a failed one leaves the database at the old checkpoint
    // as well.
    EXPECT_EQ(pindexBranch->GetBlockHash(), StoredCheckpoint());

    // Without a registered chain switch, nothing can be switched to.
    SetChainSwitchHook(nullptr);
    // Cleared so that the mark expected below can only come from the attempt without a hook.
    hashInvalidSyncCheckpoint.SetNull();
    CBlockIndexNode* pindexThird = AddSideEntry(pindexOther, 301);
    CSyncCheckpoint unswitchable = Received(Signed(pindexThird->GetBlockHash()));
    EXPECT_FALSE(unswitchable.ProcessSyncCheckpoint(nullptr));
    EXPECT_EQ(pindexThird->GetBlockHash(), hashInvalidSyncCheckpoint);
}

TEST_F(SyncCheckpointTest, UnknownBlockStaysPendingUntilItArrives) {
    BuildMainChain(20);
    SetCurrent(chain.At(10));
    vPeers.emplace_back();
    // The known hash is set in advance, as if this peer had already had the checkpoint; it must be
    // skipped when the accepted one is sent round.
    vPeers.emplace_back().hashKnownCheckpoint = NumberedHash(30); // will already know it
    FakePeer& sender = vPeers.front();
    const uint256 hashFuture = NumberedHash(30); // the chain's next block

    CSyncCheckpoint checkpoint = Received(Signed(hashFuture));
    const std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(checkpoint.ProcessSyncCheckpoint(sender.Node())); });
    EXPECT_TRUE(Contains(strLog, "ProcessSyncCheckpoint: pending for sync-checkpoint " + hashFuture.ToHex()));
    EXPECT_EQ(hashFuture, hashPendingSyncCheckpoint);
    EXPECT_EQ(hashFuture, syncCheckpointPending.hashCheckpoint);
    EXPECT_EQ(chain.At(10)->GetBlockHash(), hashSyncCheckpoint);
    // The sender is asked for the chain up to it and for the block itself.
    ASSERT_EQ(1u, sender.vGetBlocks.size());
    EXPECT_EQ(chain.Tip(), sender.vGetBlocks[0].first);
    EXPECT_EQ(hashFuture, sender.vGetBlocks[0].second);
    EXPECT_EQ(std::vector<uint256>{hashFuture}, sender.vScheduled);
    EXPECT_TRUE(Checkpoints::IsWantedByPendingCheckpoint(hashFuture));
    EXPECT_FALSE(Checkpoints::IsWantedByPendingCheckpoint(NumberedHash(29)));

    // Nothing to accept while the block is missing.
    EXPECT_FALSE(Checkpoints::AcceptPendingSyncCheckpoint());
    // A missing block does not cancel the checkpoint; it stays pending for a later attempt.
    EXPECT_EQ(hashFuture, hashPendingSyncCheckpoint);

    // The block arrives: accepted, it becomes current and reaches the peers
    // that do not have it yet.
    chain.Add(chain.Tip()->nTime + 60, 0x1e0fffff, 0, &hashFuture);
    const std::string strLogAccept =
        CaptureLog([&] { EXPECT_TRUE(Checkpoints::AcceptPendingSyncCheckpoint()); });
    EXPECT_TRUE(
        Contains(strLogAccept, "AcceptPendingSyncCheckpoint : sync-checkpoint at " + hashFuture.ToHex()));
    // The accepted hash moves from the pending to the current state, in memory and in the
    // database, and the signed message moves with it so that it can still be relayed.
    EXPECT_EQ(hashFuture, hashSyncCheckpoint);
    EXPECT_EQ(hashFuture, StoredCheckpoint());
    EXPECT_TRUE(hashPendingSyncCheckpoint.IsNull());
    EXPECT_TRUE(syncCheckpointPending.IsNull());
    EXPECT_EQ(hashFuture, syncCheckpointCurrent.hashCheckpoint);
    ASSERT_EQ(1u, sender.vPushed.size());
    EXPECT_EQ(checkpoint.vchSig, sender.vPushed[0].vchSig);
    // The push also marks the peer as having this checkpoint, which prevents a second push.
    EXPECT_EQ(hashFuture, sender.hashKnownCheckpoint);
    EXPECT_TRUE(vPeers.back().vPushed.empty());
    // The pending state is empty by now, so a repeated call has nothing to accept and returns
    // false.
    EXPECT_FALSE(Checkpoints::AcceptPendingSyncCheckpoint());
}

TEST_F(SyncCheckpointTest, PendingCheckpointThatConflictsIsDropped) {
    BuildMainChain(20);
    SetCurrent(chain.At(10));
    const uint256 hashSide = NumberedHash(777, 0x5e);
    CSyncCheckpoint checkpoint = Received(Signed(hashSide));
    // Without a peer there is nobody to ask for the block, but the checkpoint is still kept as
    // pending.
    EXPECT_FALSE(checkpoint.ProcessSyncCheckpoint(nullptr));
    EXPECT_EQ(hashSide, hashPendingSyncCheckpoint);

    // Its block turns up on a branch that left the chain below the current checkpoint.
    vSideHashes.push_back(hashSide);
    // Built by hand with the hash chosen above. The block has height 5 on top of block 4, so it
    // cannot descend from the checkpoint at 10. Its hash is listed in vSideHashes so that TearDown
    // removes it from the index.
    vSideEntries.emplace_back();
    CBlockIndexNode* pindex = &vSideEntries.back();
    pindex->pprev = chain.At(4);
    pindex->nHeight = 5;
    pindex->phashBlock = &mapBlockIndex.emplace(hashSide, pindex).first->first;

    EXPECT_FALSE(Checkpoints::AcceptPendingSyncCheckpoint());
    // Unlike a checkpoint whose block is missing, one that fails validation is cleared from the
    // pending state, as waiting longer could not make it valid.
    EXPECT_TRUE(hashPendingSyncCheckpoint.IsNull());
    EXPECT_TRUE(syncCheckpointPending.IsNull());
    EXPECT_EQ(hashSide, hashInvalidSyncCheckpoint);
    EXPECT_EQ(chain.At(10)->GetBlockHash(), hashSyncCheckpoint);
}

TEST_F(SyncCheckpointTest, OrphanCheckpointBlockAsksForWhatItsChainWaitsFor) {
    BuildMainChain(5);
    const uint256 hashOrphan = NumberedHash(50);
    const uint256 hashMissing = NumberedHash(48);
    // Plays an orphan pool that holds block 50 and waits for block 48. It returns true only for
    // the orphan and then names the missing block through hashWanted.
    SetOrphanLookupHook([&](const uint256& hash, uint256& hashWanted) {
        if (hash != hashOrphan) return false;
        hashWanted = hashMissing;
        return true;
    });
    FakePeer& peer = vPeers.emplace_back();

    CSyncCheckpoint checkpoint = Received(Signed(hashOrphan));
    EXPECT_FALSE(checkpoint.ProcessSyncCheckpoint(peer.Node()));
    // The missing ancestor is requested, not the orphan, which has already been received.
    EXPECT_EQ(std::vector<uint256>{hashMissing}, peer.vScheduled);
    EXPECT_TRUE(Checkpoints::IsWantedByPendingCheckpoint(hashOrphan));
    // Both the checkpoint's own block and the ancestor it waits for count as wanted; an unrelated
    // hash such as 49 does not.
    EXPECT_TRUE(Checkpoints::IsWantedByPendingCheckpoint(hashMissing));
    EXPECT_FALSE(Checkpoints::IsWantedByPendingCheckpoint(NumberedHash(49)));

    // An orphan is already on its way: no direct request for it.
    peer.vScheduled.clear();
    Checkpoints::RequestPendingCheckpointBlock(peer.Node());
    EXPECT_TRUE(peer.vScheduled.empty());
}

TEST_F(SyncCheckpointTest, RequestPendingBlockOnlyWhenItIsNowhere) {
    BuildMainChain(5);
    FakePeer& peer = vPeers.emplace_back();

    Checkpoints::RequestPendingCheckpointBlock(peer.Node()); // nothing pending
    EXPECT_TRUE(peer.vScheduled.empty());
    EXPECT_FALSE(Checkpoints::IsWantedByPendingCheckpoint(NumberedHash(1)));

    // Set directly, without a message, so that only the request logic is at work.
    hashPendingSyncCheckpoint = NumberedHash(60);
    // A null peer is accepted and requests nothing; the single entry expected below comes from the
    // second call.
    Checkpoints::RequestPendingCheckpointBlock(nullptr);
    Checkpoints::RequestPendingCheckpointBlock(peer.Node());
    EXPECT_EQ(std::vector<uint256>{NumberedHash(60)}, peer.vScheduled);

    hashPendingSyncCheckpoint = chain.At(3)->GetBlockHash(); // already indexed
    Checkpoints::RequestPendingCheckpointBlock(peer.Node());
    // The count is still 1: a block that is already indexed is not requested again.
    EXPECT_EQ(1u, peer.vScheduled.size());
}

TEST_F(SyncCheckpointTest, CheckSyncAgainstACheckpointAtHeight100) {
    BuildMainChain(120);
    SetCurrent(chain.At(100));
    // Nine entries on top of 90 reach height 99; one more gives a block at 100 that competes with
    // the checkpoint.
    CBlockIndexNode* pindexBranch99 = AddSideBranch(chain.At(90), 9, 100); // height 99
    CBlockIndexNode* pindexBranch100 = AddSideEntry(pindexBranch99, 200);  // height 100

    struct Case {
        const char* pszName;
        uint256 hashBlock;
        const CBlockIndexNode* pindexPrev;
        bool fPasses;
    };
    // The block under test has the height of pindexPrev plus one. Above 100, the ancestor at
    // height 100 must be the checkpoint; at 100, the hash itself must match; below 100, the block
    // must already be indexed. So 101 on the side branch fails, as its ancestor at 100 is another
    // block.
    const std::vector<Case> vCases = {
        {"101 on the checkpoint", NumberedHash(9001), chain.At(100), true},
        {"far above it", NumberedHash(9002), chain.At(119), true},
        {"101 on another branch", NumberedHash(9003), pindexBranch100, false},
        {"100 is the checkpoint", chain.At(100)->GetBlockHash(), chain.At(99), true},
        {"100 is another block", NumberedHash(9004), chain.At(99), false},
        {"100 on another branch", NumberedHash(9005), pindexBranch99, false},
        {"50 already indexed", chain.At(50)->GetBlockHash(), chain.At(49), true},
        {"50 not indexed", NumberedHash(9006), chain.At(49), false},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.pszName);
        // Starts as the wrong answer, so a call that left it alone would fail the row.
        bool fResult = !c.fPasses;
        const std::string strLog = CaptureLog([&] { fResult = CheckSync(c.hashBlock, c.pindexPrev); });
        EXPECT_EQ(c.fPasses, fResult);
        EXPECT_TRUE(Contains(strLog, "CheckSync: accepted? " + chain.At(100)->GetBlockHash().ToHex()));
    }

    // A checkpoint without an index entry holds nothing back.
    ASSERT_TRUE(WriteSyncCheckpoint(NumberedHash(5555)));
    // The same hash and predecessor were refused in the table above; they pass now because the
    // current checkpoint cannot be found in the index.
    EXPECT_TRUE(CheckSync(NumberedHash(9003), pindexBranch100));
}

TEST_F(SyncCheckpointTest, RelayToNodeSkipsPeersThatHaveIt) {
    const CSyncCheckpoint checkpoint = Signed(NumberedHash(70));
    FakePeer& peer = vPeers.emplace_back();
    // The result tells whether a push took place: true the first time, false once the peer's known
    // hash matches, and false for a null peer.
    EXPECT_TRUE(checkpoint.RelayToNode(peer.Node()));
    EXPECT_EQ(NumberedHash(70), peer.hashKnownCheckpoint);
    EXPECT_FALSE(checkpoint.RelayToNode(peer.Node()));
    EXPECT_EQ(1u, peer.vPushed.size());
    EXPECT_FALSE(checkpoint.RelayToNode(nullptr));

    // No peer network registered: nothing is sent.
    SetPeerOps({});
    FakePeer& other = vPeers.emplace_back();
    EXPECT_FALSE(checkpoint.RelayToNode(other.Node()));
    EXPECT_TRUE(other.vPushed.empty());
}

TEST_F(SyncCheckpointTest, ResetFallsBackToTheHardenedCheckpoint) {
    // The hardened table lists the genesis block: not indexed yet, it is
    // waited for and the genesis hash is stored all the same.
    ASSERT_TRUE(WriteSyncCheckpoint(NumberedHash(1234)));
    std::string strLog = CaptureLog([&] { EXPECT_TRUE(ResetSyncCheckpoint()); });
    EXPECT_TRUE(
        Contains(strLog, "ResetSyncCheckpoint: pending for sync-checkpoint " + hashGenesisBlock.ToHex()));
    EXPECT_TRUE(Contains(strLog, "ResetSyncCheckpoint: sync-checkpoint reset to hashGenesisBlock"));
    EXPECT_EQ(hashGenesisBlock, hashPendingSyncCheckpoint);
    // The genesis hash is current and pending at once: it is stored as the fallback while its
    // block is still awaited.
    EXPECT_EQ(hashGenesisBlock, hashSyncCheckpoint);
    EXPECT_EQ(hashGenesisBlock, StoredCheckpoint());

    // Indexed and on the main chain: stored, nothing pending afresh.
    hashPendingSyncCheckpoint.SetNull();
    BuildMainChain(5);
    // Moves the checkpoint up to height 4, so the reset has to go back below it, a step that
    // ValidateSyncCheckpoint refuses for received checkpoints.
    ASSERT_TRUE(WriteSyncCheckpoint(chain.At(4)->GetBlockHash()));
    strLog = CaptureLog([&] { EXPECT_TRUE(ResetSyncCheckpoint()); });
    EXPECT_TRUE(
        Contains(strLog, "ResetSyncCheckpoint: sync-checkpoint reset to " + hashGenesisBlock.ToHex()));
    EXPECT_TRUE(hashPendingSyncCheckpoint.IsNull());
    EXPECT_EQ(hashGenesisBlock, StoredCheckpoint());
    // The genesis block is on the active chain, so the reset needs no switch.
    EXPECT_TRUE(vSwitchedTo.empty());

    // Database gone: the reset fails.
    CloseTxLevelDB();
    mapOptionValues["-datadir"] = (pathTemp / "missing").string();
    ClearDataDirectoryCache();
    EXPECT_FALSE(ResetSyncCheckpoint());
}

TEST_F(SyncCheckpointTest, PrivateKeyIsCheckedAndNeverLogged) {
    const std::string strSecret = SecretHex();
    // Each entry breaks one rule: the length must be exactly 32 bytes, the text must be hex, and
    // the value must be above zero and below the group order.
    const std::vector<std::string> vBad = {
        "",
        strSecret.substr(0, 62),                                            // 31 bytes
        strSecret + "00",                                                   // 33 bytes
        "zz" + strSecret.substr(2),                                         // not hex
        std::string(64, '0'),                                               // zero is no secret
        "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", // the group order
    };
    for (const std::string& strBad : vBad) {
        bool fResult = true;
        const std::string strLog = CaptureLog([&] { fResult = SetCheckpointPrivKey(strBad); });
        EXPECT_FALSE(fResult) << strBad;
        EXPECT_TRUE(Contains(strLog, "SetCheckpointPrivKey: failed to set private key.")) << strBad;
        EXPECT_FALSE(HasCheckpointMasterPrivKey());
    }

    // White space between pairs reads as the hex decoder reads it.
    std::string strSpaced;
    // Puts a space before each pair of digits, so the 64 digits become 96 characters and begin
    // with white space.
    for (size_t i = 0; i < strSecret.size(); i += 2)
        strSpaced += " " + strSecret.substr(i, 2);
    for (const std::string& strGood : {strSecret, strSpaced}) {
        // Drops the key set by the previous pass, so this pass has to set it by itself.
        ClearCheckpointMasterPrivKey();
        bool fResult = false;
        const std::string strLog = CaptureLog([&] { fResult = SetCheckpointPrivKey(strGood); });
        EXPECT_TRUE(fResult);
        EXPECT_TRUE(HasCheckpointMasterPrivKey());
        EXPECT_TRUE(Contains(strLog, "SetCheckpointPrivKey: successfully set private key."));
        // Looks for the first 16 digits of the secret, so a log line with just part of the key
        // would be caught as well.
        EXPECT_FALSE(Contains(strLog, strSecret.substr(0, 16)));
    }
}

TEST_F(SyncCheckpointTest, IssuingSignsProcessesAndRelays) {
    BuildMainChain(40);
    SetCurrent(chain.At(10));
    vPeers.emplace_back();
    vPeers.emplace_back();

    // No key: nothing is issued.
    const std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(SendSyncCheckpoint(chain.At(20)->GetBlockHash())); });
    EXPECT_TRUE(Contains(strLog, "SendSyncCheckpoint: Checkpoint master private key unavailable."));
    EXPECT_EQ(chain.At(10)->GetBlockHash(), hashSyncCheckpoint);

    ASSERT_TRUE(SetCheckpointPrivKey(SecretHex()));
    const uint256 hashCandidate = SelectSyncCheckpointCandidate();
    EXPECT_EQ(chain.At(29)->GetBlockHash(), hashCandidate); // 10 below and 600 s older than the tip at 39
    const std::string strLogSend = CaptureLog([&] { EXPECT_TRUE(SendSyncCheckpoint(hashCandidate)); });
    EXPECT_TRUE(Contains(strLogSend, "SendSyncCheckpoint: about to relay checkpoint."));
    EXPECT_FALSE(Contains(strLogSend, SecretHex().substr(0, 16)));
    EXPECT_EQ(hashCandidate, hashSyncCheckpoint);
    EXPECT_EQ(hashCandidate, StoredCheckpoint());
    for (FakePeer& peer : vPeers) {
        ASSERT_EQ(1u, peer.vPushed.size());
        // Checks what a peer would see: the pushed message is reduced to its payload and must
        // verify against the public key in force.
        CSyncCheckpoint received = Received(peer.vPushed[0]);
        EXPECT_TRUE(received.CheckSignature());
        EXPECT_EQ(hashCandidate, received.hashCheckpoint);
    }

    // An older one is not taken, so it is not relayed either.
    const std::string strLogOld =
        CaptureLog([&] { EXPECT_FALSE(SendSyncCheckpoint(chain.At(20)->GetBlockHash())); });
    EXPECT_TRUE(Contains(strLogOld, "WARNING: SendSyncCheckpoint: Failed to process checkpoint."));
    // Block 20 now lies below the checkpoint at 29; the peer's count stays at 1 because relaying
    // follows successful processing.
    EXPECT_EQ(1u, vPeers[0].vPushed.size());

    // A key that is not the master key in force signs checkpoints nobody takes.
    CKey keyOther;
    keyOther.GenerateNew(false);
    ASSERT_TRUE(SetCheckpointPrivKey(HexEncode(keyOther.begin(), keyOther.end())));
    // Block 35 lies above the current checkpoint on the same chain and would be taken from the
    // right key, so the signature alone decides.
    EXPECT_FALSE(SendSyncCheckpoint(chain.At(35)->GetBlockHash()));
    EXPECT_EQ(hashCandidate, hashSyncCheckpoint);
}

TEST_F(SyncCheckpointTest, CandidateNeedsTenBlocksAndTenMinutes) {
    // No tip: the genesis hash.
    EXPECT_EQ(hashGenesisBlock, SelectSyncCheckpointCandidate());

    // The tip is at height 4, so no block lies ten below it and the genesis hash is the result
    // again.
    BuildMainChain(5);
    EXPECT_EQ(hashGenesisBlock, SelectSyncCheckpointCandidate());

    // Blocks 30 s apart: ten blocks are not yet ten minutes.
    chain.Extend(40, 30, 0x1e0fffff);
    // The tip is now at 44. At 30 s a block, ten blocks back is only 300 s; 600 s is reached
    // twenty back, at height 24.
    const int32_t nTip = chain.Tip()->nHeight;
    EXPECT_EQ(chain.At(nTip - 20)->GetBlockHash(), SelectSyncCheckpointCandidate());

    // Blocks an hour apart: ten blocks decide.
    chain.Extend(15, 3600, 0x1e0fffff);
    // The tip is now at 59. The first block back is already 3600 s older, so the age is met at
    // once and the ten-block rule gives height 49.
    EXPECT_EQ(chain.At(chain.Tip()->nHeight - 10)->GetBlockHash(), SelectSyncCheckpointCandidate());
}

namespace {

// A block sender that records what it is asked for.
struct RecordingSender : CBlockSender {
    std::vector<uint256> vScheduled;
    // Requests for a range are ignored; the test checks only the direct request for the pending
    // block.
    void RequestBlocksFrom(CBlockIndexNode*, const uint256&) override {}
    void ScheduleRequest(const CInv& inv) override { vScheduled.push_back(inv.hash); }
};

} // namespace

TEST_F(SyncCheckpointTest, RegisteredHooksPutTheCheckpointsIntoBlockProcessing) {
    BuildMainChain(40);
    SetCurrent(chain.At(20));
    vPeers.emplace_back();
    // From here on the block-processing functions called below reach the checkpoint code through
    // the registered hooks.
    RegisterSyncCheckpointHooks();

    // Acceptance asks CheckSync, under the policy in force.
    CBlockIndexNode* pindexBranch = AddSideBranch(chain.At(10), 15, 300);
    // The branch leaves at 10 and ends at 25, passing height 20 on a block other than the
    // checkpoint. A block on the main tip at 39 is accepted, one on the branch is not.
    EXPECT_TRUE(SyncCheckpointAccepts(NumberedHash(9100), chain.At(39)));
    EXPECT_FALSE(SyncCheckpointAccepts(NumberedHash(9101), pindexBranch));
    syncCheckpointPolicy = POLICY_ADVISORY;
    EXPECT_EQ(POLICY_ADVISORY, SyncCheckpointPolicyInForce());
    EXPECT_EQ(chain.At(20), GetSyncCheckpointEntry());

    // A pending checkpoint is asked of a block's sender and taken once its
    // block is indexed.
    const uint256 hashPending = NumberedHash(9200);
    ASSERT_FALSE(Received(Signed(hashPending)).ProcessSyncCheckpoint(nullptr));
    // The leading :: picks the global function used by block processing; with the using directive
    // above, the bare name would be ambiguous with the one in Checkpoints.
    EXPECT_TRUE(::IsWantedByPendingCheckpoint(hashPending));
    RecordingSender sender;
    ::RequestPendingCheckpointBlock(&sender);
    ASSERT_EQ(1u, sender.vScheduled.size());
    EXPECT_EQ(hashPending, sender.vScheduled[0]);
    ::RequestPendingCheckpointBlock(nullptr);
    // Indexes the pending block at height 40, on top of the tip at 39; the next call can then
    // accept it.
    chain.Add(chain.Tip()->nTime + 60, 0x1e0fffff, 0, &hashPending);
    ::AcceptPendingSyncCheckpoint();
    EXPECT_EQ(hashPending, hashSyncCheckpoint);

    // Issuing only happens with the master key.
    const uint256 hashBefore = hashSyncCheckpoint;
    IssueSyncCheckpoint();
    EXPECT_EQ(hashBefore, hashSyncCheckpoint);
    // Twenty more blocks put the tip at 60 and the candidate at 50. Without them the candidate
    // would be block 30, below the current checkpoint at 40, and issuing it would be refused.
    chain.Extend(20, 120, 0x1e0fffff);
    ASSERT_TRUE(SetCheckpointPrivKey(SecretHex()));
    IssueSyncCheckpoint();
    EXPECT_EQ(SelectSyncCheckpointCandidate(), hashSyncCheckpoint);
    EXPECT_NE(hashBefore, hashSyncCheckpoint);
    EXPECT_FALSE(vPeers[0].vPushed.empty());

    // TearDown does not reset these hooks itself, so the test unregisters them to keep them out of
    // later tests.
    SetSyncCheckpointHooks({});
}
