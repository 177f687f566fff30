// A wallet on "wallet.dat" following a real in-process chain: the chain's
// databases and block files and the wallet's database environment share one
// fresh data directory, the wallet is registered as start-up registers it,
// and blocks go through ProcessBlock and transactions through the memory pool
// as a peer's would. Coinbases and payments go to the wallet's keys or to an
// outsider's.
#pragma once

#include "walletfixture.h"

#include "chain/chainfixture.h"
#include "chain/chainstate_fixture.h"
#include "support/easychain.h"

#include "wallet/wallet.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include "chain/base/chainlock.h"
#include "chain/blockprocess.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/pool/merkletx.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/storage/blockindex.h"
#include "core/script/standard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace walletchain {

// A coinstake of the wallet's coins paying vout after the blank marker
// output; its kernel is never checked.
inline CTransaction CoinStake(const CKeyStore& keystore, const std::vector<easychain::CSpentOutput>& vSpent,
                              std::vector<CTxOut> vout) {
    vout.insert(vout.begin(), CTxOut(0, CScript()));
    return easychain::SignedSpend(keystore, vSpent, std::move(vout),
                                  static_cast<uint32_t>(pindexChainTip->GetBlockTime() + 1));
}

// A proof-of-stake block on the tip that only the block index knows: a
// coinbase without value and the coinstake, entered as the new main-chain
// tip for the object's life (the stake rules do not judge it).
class CIndexedStakeBlock {
public:
    explicit CIndexedStakeBlock(const CTransaction& txCoinStake) {
        CTransaction txCoinBase = easychain::NewCoinbase(pindexBefore->nHeight + 1, txCoinStake.nTime);
        txCoinBase.vout.emplace_back(0, CScript());
        block.hashPrevBlock = pindexBefore->GetBlockHash();
        block.nTime = txCoinStake.nTime;
        block.nBits = pindexBefore->nBits;
        block.vtx = {txCoinBase, txCoinStake};
        block.hashMerkleRoot = block.ComputeMerkleTree();
        hash = block.GetHash();
        chain.nFirstHeight = pindexBefore->nHeight + 1;
        CBlockIndexNode* pindex = chain.Add(block.nTime, block.nBits, FLAG_PROOF_OF_STAKE, &hash);
        pindex->hashMerkleRoot = block.hashMerkleRoot;
        pindex->pprev = pindexBefore;
        pindexBefore->pnext = pindex;
        pindexGenesis = restore.pindexGenesisBefore;
    }

    // Buries the block under nBlocks more entries that only the index knows.
    void Bury(int nBlocks) {
        chain.Extend(nBlocks, KGW_TARGET_SPACING, block.nBits);
        pindexGenesis = restore.pindexGenesisBefore;
    }

    CBlock block;
    uint256 hash;

private:
    // Puts the chain back as it was, once the entry is gone.
    struct CRestore {
        ~CRestore() {
            pindexTip->pnext = nullptr;
            pindexGenesis = pindexGenesisBefore;
            pindexChainTip = pindexTip;
            hashBestChain = pindexTip->GetBlockHash();
            nBestHeight = pindexTip->nHeight;
        }
        CBlockIndexNode* const pindexTip = pindexChainTip;
        CBlockIndexNode* const pindexGenesisBefore = pindexGenesis;
    } restore;
    CBlockIndexNode* const pindexBefore = restore.pindexTip;
    testchain::CTestChain chain{true};
};

class WalletChainTest : public walletfixture::WalletDirTest {
protected:
    void SetUp() override {
        WalletDirTest::SetUp();
        chainDir = std::make_unique<chainstate::CTempDataDir>(pathData, true);
        ASSERT_TRUE(chainstate::StartChain());
        ClearMempool();
        pwallet = LoadedWallet();
        AddRegisteredWallet(pwallet.get());
        scriptWallet = NewWalletScript();
        pwallet->NotifyTransactionChanged.connect([this](CWallet*, const uint256& hash, ChangeType status) {
            vChanges.emplace_back(hash, status);
        });
    }

    void TearDown() override {
        if (pwallet) RemoveRegisteredWallet(pwallet.get());
        pwallet.reset();
        ClearMempool();
        bSpendZeroConfChange = true;
        nMinInputValue = DEFAULT_MIN_INPUT_VALUE;
        ShutDownEnvironment();
        chainDir.reset();
        WalletDirTest::TearDown();
    }

    static void ClearMempool() {
        LOCK(mempool.cs);
        mempool.mapTransactions.clear();
        mempool.mapSpentOutpoints.clear();
    }

    // A script paying to a fresh key of the wallet.
    CScript NewWalletScript() const { return GetScriptForDestination(pwallet->GenerateNewKey().GetID()); }

    // The next block on pindexPrev (the tip by default), one target spacing
    // later unless nTime is given: its coinbase pays vPayTo, then vtx. The
    // coinbase is version 1, without a time, as the node's own proof-of-work
    // coinbases are.
    static CBlock MakeBlock(const std::vector<CScript>& vPayTo, const std::vector<CTransaction>& vtx = {},
                            const CBlockIndexNode* pindexPrev = nullptr, int64_t nExtra = 0,
                            uint32_t nTime = 0) {
        if (!pindexPrev) pindexPrev = pindexChainTip;
        if (!nTime) nTime = static_cast<uint32_t>(pindexPrev->GetBlockTime() + KGW_TARGET_SPACING);
        CBlock block = easychain::NextBlock(pindexPrev, nTime, vPayTo, nExtra);
        block.vtx[0].SetVersion(1);
        block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
        easychain::SealBlock(block);
        return block;
    }

    static bool Process(const CBlock& block) {
        LOCK(cs_main);
        CValidationResult state;
        return ProcessBlock(state, nullptr, block);
    }

    // A block on the tip, which must become the new tip.
    static CBlock Mine(const std::vector<CScript>& vPayTo, const std::vector<CTransaction>& vtx = {}) {
        const CBlock block = MakeBlock(vPayTo, vtx);
        EXPECT_TRUE(Process(block));
        EXPECT_EQ(block.GetHash(), hashBestChain);
        return block;
    }

    static std::vector<CBlock> MineMany(int nBlocks, const CScript& scriptPayTo) {
        std::vector<CBlock> vBlocks;
        for (int i = 0; i < nBlocks; i++)
            vBlocks.push_back(Mine({scriptPayTo}));
        return vBlocks;
    }

    static bool AcceptToPool(const CTransaction& tx) {
        LOCK(cs_main);
        CValidationResult state;
        return AcceptToMemoryPool(tx, state, true, false, nullptr);
    }

    // Output n of txFrom, signed with keys of keystore, to vout at the tip's
    // time plus one (so that the next block may hold it), of the version the
    // wallet's own payments have at this height.
    static CTransaction Spend(const CKeyStore& keystore, const std::vector<easychain::CSpentOutput>& vSpent,
                              std::vector<CTxOut> vout) {
        return easychain::SignedSpend(keystore, vSpent, std::move(vout),
                                      static_cast<uint32_t>(pindexChainTip->GetBlockTime() + 1),
                                      NewTransactionVersion(pindexChainTip->nHeight));
    }

    // Someone else's matured coinbases pay the wallet vValues (one output
    // each) in one transaction, which is then nDepth deep. Returns its hash.
    uint256 Receive(const std::vector<int64_t>& vValues, int nDepth = 1) {
        std::vector<CTxOut> vout;
        for (const int64_t nValue : vValues)
            vout.emplace_back(nValue, scriptWallet);
        return ReceiveOutputs(std::move(vout), nDepth);
    }

    // The same for any outputs, the payer's change after them.
    uint256 ReceiveOutputs(std::vector<CTxOut> vout, int nDepth = 1) {
        const int64_t nFee = COIN / 10;
        int64_t nTotal = nFee;
        for (const CTxOut& txout : vout)
            nTotal += txout.nValue;
        const int64_t nReward = GetProofOfWorkReward(pindexChainTip->nHeight + 1, 0);
        const std::vector<CBlock> vOther =
            MineMany(static_cast<int>(nTotal / nReward + 1), others.vScripts[0]);
        MineMany(WALLET_MATURITY_DEPTH, others.vScripts[0]);
        std::vector<easychain::CSpentOutput> vSpent;
        int64_t nRest = -nTotal;
        for (const CBlock& block : vOther) {
            vSpent.push_back({block.vtx[0], 0});
            nRest += block.vtx[0].vout[0].nValue;
        }
        vout.emplace_back(nRest, others.vScripts[0]);
        const CTransaction tx = Spend(others.keystore, vSpent, vout);
        Mine({others.vScripts[0]}, {tx});
        MineMany(nDepth - 1, others.vScripts[0]);
        return tx.GetHash();
    }

    const CWalletTx* Find(const uint256& hash) const {
        LOCK(pwallet->cs_wallet);
        const auto mi = pwallet->mapWallet.find(hash);
        return mi == pwallet->mapWallet.end() ? nullptr : &mi->second;
    }

    std::unique_ptr<chainstate::CTempDataDir> chainDir;
    std::unique_ptr<CWallet> pwallet;
    CScript scriptWallet;
    // Someone else's money.
    easychain::CTestKeys others{1};
    std::vector<std::pair<uint256, ChangeType>> vChanges;
};

} // namespace walletchain
