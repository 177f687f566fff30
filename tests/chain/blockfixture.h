// A fixture that grows real chains in-process: a fresh data directory with
// block and undo files, in-memory block-tree and coin databases under the
// chain-tip cache, the test network (whose early blocks all carry the
// work limit) with an eased proof-of-work limit, and the test network's own
// genesis block connected. Blocks go through ProcessBlock exactly as a
// peer's would.
#pragma once

#include "chain/chainfixture.h"
#include "support/easychain.h"

#include "chain/base/blocksender.h"
#include "chain/base/chainlock.h"
#include "chain/bestchain.h"
#include "chain/blockaccept.h"
#include "chain/blockprocess.h"
#include "chain/orphanblocks.h"
#include "chain/params/blockkind.h"
#include "chain/params/genesis.h"
#include "chain/pool/mempool.h"
#include "chain/pool/merkletx.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/pow.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "chain/syncpoint/syncpoint.h"
#include "chain/syncstate.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/primitives/block.h"
#include "core/random.h"
#include "core/script/script.h"
#include "core/script/sign.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testchain {

// Records what the chain asks of the delivering peer.
class CRecordingSender : public CBlockSender {
public:
    void RequestBlocksFrom(CBlockIndexNode* pindexBegin, const uint256& hashEnd) override {
        vRequests.emplace_back(pindexBegin, hashEnd);
    }
    void ScheduleRequest(const CInv& inv) override { vScheduled.push_back(inv); }

    std::vector<std::pair<CBlockIndexNode*, uint256>> vRequests;
    std::vector<CInv> vScheduled;
};

} // namespace testchain

class BlockChainTest : public ::testing::Test {
protected:
    // Above the test network's 120 s after which a block off the tip may
    // carry the work limit.
    static constexpr uint32_t BLOCK_SPACING = 150;

    void SetUp() override {
        fTestNet = true;
        logToConsole = std::getenv("CHAIN_TEST_LOG") != nullptr;
        hashGenesisBlock = hashGenesisBlockTestNet;
        fTransactionIndex = false;
        InitBlockChecks();
        keyMiner.GenerateNew(true);
        keystore.AddKey(keyMiner);
        scriptMiner = CScript() << keyMiner.GetPubKey() << OP_CHECKSIG;
        genesis = CreateGenesisBlock(true);
        StartChain();
    }

    void TearDown() override {
        StopChain();
        SetStoredBlockWorkCheck(nullptr);
        Checkpoints::SetChainSwitchHook(nullptr);
        Checkpoints::SetOrphanLookupHook(nullptr);
        fTransactionIndex = true;
        fTestNet = false;
        hashGenesisBlock = hashGenesisBlockMainNet;
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
    }

    // A fresh chain state holding only the genesis block.
    void StartChain() {
        pathTemp = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("quorvelle-blockchain-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapOptionValues["-datadir"] = pathTemp.string();
        ClearDataDirectoryCache();
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();

        ClearLoadedBlockIndex();
        setSeenStakeKernels.clear();
        hashPrevBestCoinBase.SetNull();
        orphanBlocks.Clear();
        ClearMempool();
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20, true);
        pcoinsDBView = std::make_unique<CCoinsViewDB>(1 << 20, true);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(*pcoinsDBView);

        LOCK(cs_main);
        CValidationResult state;
        ASSERT_TRUE(ProcessBlock(state, nullptr, genesis));
        ASSERT_EQ(hashBestChain, hashGenesisBlock);
    }

    void StopChain() {
        ClearLoadedBlockIndex();
        setSeenStakeKernels.clear();
        orphanBlocks.Clear();
        ClearMempool();
        pcoinsChainTip.reset();
        pcoinsDBView.reset();
        pblockTreeDB.reset();
        ClearShutdownRequest();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
    }

    static void ClearMempool() {
        LOCK(mempool.cs);
        mempool.mapTransactions.clear();
        mempool.mapSpentOutpoints.clear();
    }

    // A mined proof-of-work block of height nHeight after hashPrev: a
    // coinbase paying the whole subsidy plus nFees to the miner (nSalt makes
    // blocks of competing branches differ), then vtx.
    CBlock MakeBlock(const uint256& hashPrev, int32_t nHeight, const std::vector<CTransaction>& vtx = {},
                     uint32_t nSalt = 0, int64_t nFees = 0) const {
        return MakeBlockAt(hashPrev, nHeight, BlockTime(nHeight, nSalt), vtx, nSalt, nFees);
    }
    // The same at block time nTime.
    CBlock MakeBlockAt(const uint256& hashPrev, int32_t nHeight, uint32_t nTime,
                       const std::vector<CTransaction>& vtx = {}, uint32_t nSalt = 0,
                       int64_t nFees = 0) const {
        CBlock block;
        block.hashPrevBlock = hashPrev;
        block.nTime = nTime;
        block.nBits = bnWorkTargetLimit.ToCompactBits();
        CTransaction coinbase = easychain::NewCoinbase(nHeight, block.nTime, nSalt);
        coinbase.vout.emplace_back(GetProofOfWorkReward(nHeight, nFees), scriptMiner);
        block.vtx.push_back(coinbase);
        block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
        Finish(block);
        return block;
    }

    // Merkle root and work for a block whose transactions were changed.
    static void Finish(CBlock& block) { easychain::SealBlock(block); }

    uint32_t BlockTime(int32_t nHeight, uint32_t nSalt = 0) const {
        return (nTimeBase ? nTimeBase : genesis.nTime) + BLOCK_SPACING * static_cast<uint32_t>(nHeight) +
               nSalt % 60;
    }
    // Where block times start; the genesis block's time unless a test moves
    // its chain near the present (outside the initial sync).
    uint32_t nTimeBase = 0;

    // nCount blocks after block hashPrev of height nHeightPrev.
    std::vector<CBlock> MakeBranch(uint256 hashPrev, int32_t nHeightPrev, int nCount,
                                   uint32_t nSalt = 0) const {
        std::vector<CBlock> vBlocks;
        for (int i = 1; i <= nCount; i++) {
            vBlocks.push_back(MakeBlock(hashPrev, nHeightPrev + i, {}, nSalt));
            hashPrev = vBlocks.back().GetHash();
        }
        return vBlocks;
    }

    // A transaction spending output n of txFrom to the miner at nTime, less
    // nFee.
    CTransaction MakeSpend(const CTransaction& txFrom, uint32_t n, uint32_t nTime,
                           int64_t nFee = COIN / 10) const {
        CTransaction tx;
        tx.nTime = nTime;
        tx.vin.emplace_back(txFrom.GetHash(), n);
        tx.vout.emplace_back(txFrom.vout[n].nValue - nFee, scriptMiner);
        EXPECT_TRUE(SignTxInput(keystore, txFrom, tx, 0));
        return tx;
    }

    bool Process(const CBlock& block, CValidationResult& state, CBlockSender* pfrom = nullptr) {
        LOCK(cs_main);
        return ProcessBlock(state, pfrom, block);
    }
    bool Process(const CBlock& block) {
        CValidationResult state;
        return Process(block, state);
    }
    void ProcessAll(const std::vector<CBlock>& vBlocks) {
        for (const CBlock& block : vBlocks)
            ASSERT_TRUE(Process(block)) << block.GetHash().ToHex();
    }

    static CBlockIndexNode* Entry(const CBlock& block) {
        const auto it = mapBlockIndex.find(block.GetHash());
        return it == mapBlockIndex.end() ? nullptr : it->second;
    }

    // Double SHA-256 over the best block and every stored coin record in
    // full (flags and time included), after writing the chain-tip cache out.
    static uint256 HashCoinDatabase() {
        LOCK(cs_main);
        EXPECT_TRUE(pcoinsChainTip->Flush());
        CHashWriteStream ss(SERIALIZE_HASH, STREAM_VERSION);
        const CBlockIndexNode* pindexBest = pcoinsDBView->GetBestBlock();
        ss << (pindexBest ? pindexBest->GetBlockHash() : uint256());
        std::unique_ptr<CLevelDBCursor> pcursor = pcoinsDBView->GetDatabase().NewCursor();
        for (pcursor->SeekToFirst(); pcursor->Valid(); pcursor->Next()) {
            const std::string strKey = pcursor->GetKeyBytes();
            if (strKey.empty() || strKey[0] != 'c') continue;
            std::pair<char, uint256> key;
            CCoins coins;
            EXPECT_TRUE(pcursor->GetKey(key) && pcursor->GetValue(coins));
            ss << key.second << coins;
        }
        return ss.GetHash();
    }

    boost::filesystem::path pathTemp;
    testchain::CEasyWorkLimit easyLimit;
    CKey keyMiner;
    CBasicKeyStore keystore;
    CScript scriptMiner;
    CBlock genesis;
};
