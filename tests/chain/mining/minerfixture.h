// A fixture for block assembly and the miners: a registered main chain of
// index entries ending at a chosen height, a chain-tip coin cache over an
// empty view holding the outputs of one funding transaction, an empty memory
// pool, and helpers that build signed pool transactions spending those
// outputs.
#pragma once

#include "chain/chainfixture.h"
#include "chain/testwallet.h"

#include "chain/pool/mempool.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/coinsview.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/random.h"
#include "core/script/script.h"
#include "core/script/sign.h"
#include "core/settings.h"
#include "core/util/money.h"
#include "core/util/options.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A wallet whose key pool holds the given keys, in order; it records what
// the reservation does with them. The records are guarded by cs_wallet, since
// miner threads reserve keys.
class CKeyPoolWallet : public CTestWallet {
public:
    bool ReserveKeyFromKeyPool(int64_t& nIndex, CPubKey& pubkey) override {
        LOCK(cs_wallet);
        if (vPool.empty()) return false;
        nIndex = nNextIndex++;
        pubkey = vPool.front();
        vPool.erase(vPool.begin());
        mapReserved[nIndex] = pubkey;
        return true;
    }
    void KeepKey(int64_t nIndex) override {
        LOCK(cs_wallet);
        vKept.push_back(nIndex);
        mapReserved.erase(nIndex);
    }
    void ReturnKey(int64_t nIndex) override {
        LOCK(cs_wallet);
        vReturned.push_back(nIndex);
        const auto it = mapReserved.find(nIndex);
        if (it == mapReserved.end()) return;
        vPool.insert(vPool.begin(), it->second);
        mapReserved.erase(it);
    }

    std::vector<CPubKey> vPool;
    std::map<int64_t, CPubKey> mapReserved;
    std::vector<int64_t> vKept;
    std::vector<int64_t> vReturned;
    int64_t nNextIndex = 1;
};

class MinerChainTest : public ::testing::Test {
protected:
    // Height of the funding transaction's coins below the tip.
    static constexpr int FUND_DEPTH = 10;

    // A main chain of nEntries ending at nTipHeight, entries 60 seconds
    // apart and ending now, with the funding coins FUND_DEPTH below the tip.
    void BuildChain(int32_t nTipHeight, int nEntries = 30, uint32_t nBits = 0x1e0fffff) {
        chain = std::make_unique<testchain::CTestChain>(true);
        chain->nFirstHeight = nTipHeight - nEntries + 1;
        const int64_t nNow = GetTimeSeconds();
        chain->Extend(nEntries, 60, nBits, static_cast<uint32_t>(nNow - 60 * (nEntries - 1)));

        pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);
        pcoinsChainTip->SetBestBlock(chain->Tip());
        CCoins coins(txFund, nTipHeight - FUND_DEPTH);
        pcoinsChainTip->SetCoins(txFund.GetHash(), coins);
    }

    void SetUp() override {
        fTestNet = false;
        key.GenerateNew(true);
        keystore.AddKey(key);
        scriptKey = CScript() << key.GetPubKey() << OP_CHECKSIG;

        txFund.SetVersion(1);
        txFund.vin.emplace_back(GetRandomHash(), 0);
        for (int64_t nValue : {1000 * COIN, 2 * COIN, COIN * 15 / 1000, COIN * 11 / 1000, COIN / 100,
                               10 * COIN, 3 * COIN, 4 * COIN})
            txFund.vout.emplace_back(nValue, scriptKey);

        pcoinsBefore = std::move(pcoinsChainTip);
    }

    void TearDown() override {
        {
            LOCK(mempool.cs);
            mempool.mapTransactions.clear();
            mempool.mapSpentOutpoints.clear();
        }
        for (const std::string& strOption : vOptionsSet)
            mapOptionValues.erase(strOption);
        pcoinsChainTip = std::move(pcoinsBefore);
        chain.reset();
    }

    void SetOption(const std::string& strName, const std::string& strValue) {
        mapOptionValues[strName] = strValue;
        vOptionsSet.push_back(strName);
    }

    // Spends output n of txFrom, paying nFee, as one signed transaction of
    // version nVersion.
    CTransaction Spend(const CTransaction& txFrom, uint32_t n, int64_t nFee, int nVersion = 1,
                       int64_t nTimeOffset = 0) const {
        CTransaction tx;
        tx.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime() - 60 + nTimeOffset);
        tx.SetVersion(nVersion);
        tx.vin.emplace_back(txFrom.GetHash(), n);
        tx.vout.emplace_back(txFrom.vout[n].nValue - nFee, scriptKey);
        EXPECT_TRUE(SignTxInput(keystore, txFrom, tx, 0));
        return tx;
    }

    static void AddToPool(const CTransaction& tx) {
        LOCK(mempool.cs);
        ASSERT_TRUE(mempool.AddUnchecked(tx.GetHash(), tx));
    }

    CKey key;
    CBasicKeyStore keystore;
    CScript scriptKey;
    CTransaction txFund;
    CCoinsView viewEmpty;
    std::unique_ptr<testchain::CTestChain> chain;

private:
    std::unique_ptr<CCoinsViewCache> pcoinsBefore;
    std::vector<std::string> vOptionsSet;
};
