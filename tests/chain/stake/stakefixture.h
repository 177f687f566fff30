// A fixture for the stake rules: a fresh data directory with block files, an
// in-memory block-tree database holding transaction positions with the
// transaction index switched off and an empty coin view (every source fully
// spent), an eased proof-of-work limit, and a registered main chain whose
// entry at SOURCE_HEIGHT is a stored block holding the source transaction.
#pragma once

#include "chain/chainfixture.h"

#include "chain/pool/merkletx.h"
#include "chain/rules/pow.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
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

#include <memory>
#include <string>
#include <utility>
#include <vector>

class StakeChainTest : public ::testing::Test {
protected:
    static constexpr uint32_t T0 = 1400000000;
    static constexpr int SOURCE_HEIGHT = 1;
    // Entries follow the source block this far apart.
    static constexpr uint32_t SPACING = 600;

    void SetUp() override {
        logToConsole = true;
        fTestNet = false;
        pathTemp = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("quorvelle-stake-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapOptionValues["-datadir"] = pathTemp.string();
        ClearDataDirectoryCache();

        fTransactionIndex = false;
        pblockTreeBefore = std::move(pblockTreeDB);
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20, true);
        pcoinsBefore = std::move(pcoinsChainTip);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);
        SetStoredBlockWorkCheck(CheckProofOfWork);

        key.GenerateNew(true);
        scriptKey = CScript() << key.GetPubKey() << OP_CHECKSIG;

        txSource.nTime = T0;
        txSource.vin.emplace_back(GetRandomHash(), 0);
        txSource.vout.emplace_back(1 * COIN, scriptKey);
        txSource.vout.emplace_back(5 * COIN, scriptKey);
        txSource.vout.emplace_back(1000, scriptKey); // too small to carry a coin-day
        blockSource = MakeWorkBlock(T0, {txSource});

        chain.Add(T0 - SPACING, 0x1e0fffff, FLAG_STAKE_MODIFIER_NEW);
        const uint256 hashSource = blockSource.GetHash();
        pindexSource = chain.Add(T0, blockSource.nBits, 0, &hashSource);
        Store(blockSource, pindexSource);
    }

    void TearDown() override {
        SetStoredBlockWorkCheck(nullptr);
        pcoinsChainTip = std::move(pcoinsBefore);
        pblockTreeDB = std::move(pblockTreeBefore);
        fTransactionIndex = true;
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
        logToConsole = false;
        logDebug = false;
    }

    // A mined proof-of-work block at nTime: a coinbase, then vtx.
    static CBlock MakeWorkBlock(uint32_t nTime, const std::vector<CTransaction>& vtx) {
        CBlock block;
        block.nTime = nTime;
        block.nBits = 0x207fffff;
        block.hashPrevBlock = GetRandomHash();
        CTransaction coinbase;
        coinbase.nTime = nTime;
        coinbase.vin.emplace_back(COutPoint());
        coinbase.vin[0].scriptSig = CScript() << OP_1 << OP_1;
        coinbase.vout.emplace_back(0, CScript());
        block.vtx.push_back(coinbase);
        block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
        block.hashMerkleRoot = block.ComputeMerkleTree();
        testchain::MineHeader(block);
        return block;
    }

    // Writes block into its own block file, records its data in pindex (when
    // given) and the positions of its transactions in the block-tree
    // database.
    void Store(const CBlock& block, CBlockIndexNode* pindex) {
        CDiskBlockPos pos(nNextFile++, 0);
        ASSERT_TRUE(WriteBlockToDisk(block, pos));
        if (pindex) {
            pindex->nStatus |= STATUS_HAVE_DATA;
            pindex->nFile = pos.nFile;
            pindex->nDataPos = pos.nPos;
        }
        std::vector<std::pair<uint256, CTxDiskPos>> vPos;
        uint32_t nOffset = CompactSizeLength(block.vtx.size());
        for (const CTransaction& tx : block.vtx) {
            vPos.emplace_back(tx.GetHash(), CTxDiskPos(pos, nOffset));
            nOffset += static_cast<uint32_t>(tx.SerializedSize(SERIALIZE_DISK, STREAM_VERSION));
        }
        ASSERT_TRUE(pblockTreeDB->StoreTxPositions(vPos));
    }

    // Main-chain entries after the source block, SPACING apart, up to (at
    // least) nUntil; each generates a modifier derived from its height.
    void ExtendChain(uint32_t nUntil) {
        while (chain.Tip()->nTime < nUntil) {
            CBlockIndexNode* pindex =
                chain.Add(chain.Tip()->nTime + SPACING, 0x1e0fffff, FLAG_STAKE_MODIFIER_NEW);
            pindex->nStakeModifier = 0x0101010101010101ULL * static_cast<uint64_t>(pindex->nHeight);
        }
    }

    // A coinstake at nTime spending output n of txSource, its input signed
    // by signer.
    CTransaction MakeCoinStake(uint32_t nTime, uint32_t n, const CKey& signer) const {
        CTransaction tx;
        tx.nTime = nTime;
        tx.vin.emplace_back(txSource.GetHash(), n);
        tx.vout.emplace_back(0, CScript());
        tx.vout.emplace_back(txSource.vout[n].nValue, scriptKey);
        CBasicKeyStore keystore;
        keystore.AddKey(signer);
        // A foreign key leaves the input unsigned, which fails the same way.
        SignTxInput(keystore, txSource, tx, 0);
        return tx;
    }

    testchain::CEasyWorkLimit easyLimit;
    boost::filesystem::path pathTemp;
    CCoinsView viewEmpty;
    std::unique_ptr<CCoinsViewCache> pcoinsBefore;
    std::unique_ptr<CBlockTreeDB> pblockTreeBefore;
    int32_t nNextFile = 0;
    CKey key;
    CScript scriptKey;
    CTransaction txSource;
    CBlock blockSource;
    testchain::CTestChain chain{true};
    CBlockIndexNode* pindexSource = nullptr;
};
