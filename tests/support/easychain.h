// Builders of easy test chains, shared by the chain tests, the functional
// tests' chain-writing tools and the benchmarks: coinbases and whole blocks
// for an eased work limit, signed spends of earlier outputs, test keys, a
// maker of chains whose blocks spend matured coinbases, and the records of a
// block-import file.
#pragma once

#include "support/easywork.h"

#include "chain/rules/inputcheck.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/storage/blockindex.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/primitives/block.h"
#include "core/protocol.h"
#include "core/script/script.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/serialize.h"
#include "core/streams.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace easychain {

using easywork::MineHeader;
using easywork::SealBlock;

// A coinbase at nTime for height nHeight, no outputs yet; nExtra tells apart
// the coinbases of competing branches.
inline CTransaction NewCoinbase(int32_t nHeight, uint32_t nTime, int64_t nExtra = 0) {
    CTransaction txCoinbase;
    txCoinbase.nTime = nTime;
    CScript scriptSig;
    scriptSig.PushInt64(nHeight).PushInt64(nExtra);
    txCoinbase.vin.push_back(CTxIn(COutPoint(), scriptSig));
    return txCoinbase;
}

// The next proof-of-work block on pindexPrev at nTime and the target the
// chain asks for, holding only its coinbase, which pays the reward in equal
// parts to vPayTo (the last takes what the division leaves). Not sealed.
inline CBlock NextBlock(const CBlockIndexNode* pindexPrev, uint32_t nTime, const std::vector<CScript>& vPayTo,
                        int64_t nExtra = 0) {
    const int32_t nHeight = pindexPrev->nHeight + 1;
    CBlock block;
    block.nVersion = 3;
    block.hashPrevBlock = pindexPrev->GetBlockHash();
    block.nTime = nTime;
    block.nBits = ComputeNextTarget(pindexPrev);
    CTransaction txCoinbase = NewCoinbase(nHeight, block.nTime, nExtra);
    const int64_t nReward = GetProofOfWorkReward(nHeight, 0);
    const int64_t nPart = nReward / static_cast<int64_t>(vPayTo.size());
    for (size_t i = 0; i < vPayTo.size(); i++)
        txCoinbase.vout.push_back(
            CTxOut(i + 1 < vPayTo.size() ? nPart : nReward - nPart * static_cast<int64_t>(i), vPayTo[i]));
    block.vtx.push_back(txCoinbase);
    return block;
}

// An output of an earlier transaction, to be spent.
struct CSpentOutput {
    const CTransaction& tx;
    unsigned int n;
};

// A transaction of nVersion at nTime (no time for version 1) taking the
// given outputs and paying vout, every input signed with keys of keystore.
// Throws std::runtime_error when an input cannot be signed.
inline CTransaction SignedSpend(const CKeyStore& keystore, const std::vector<CSpentOutput>& vSpent,
                                std::vector<CTxOut> vout, uint32_t nTime,
                                int32_t nVersion = CURRENT_TRANSACTION_VERSION) {
    CTransaction tx;
    tx.nTime = nTime;
    tx.SetVersion(nVersion);
    for (const CSpentOutput& spent : vSpent)
        tx.vin.push_back(CTxIn(COutPoint(spent.tx.GetHash(), spent.n), CScript()));
    tx.vout = std::move(vout);
    for (unsigned int i = 0; i < vSpent.size(); i++)
        if (!SignTxInput(keystore, vSpent[i].tx, tx, i)) throw std::runtime_error("signing failed");
    return tx;
}

// nKeys fresh compressed keys in one store, and a pay-to-key-id script for
// each.
struct CTestKeys {
    explicit CTestKeys(int nKeys) {
        for (int i = 0; i < nKeys; i++) {
            CKey key;
            key.GenerateNew(true);
            keystore.AddKeyPubKey(key, key.GetPubKey());
            vScripts.push_back(GetScriptForDestination(key.GetPubKey().GetID()));
        }
    }
    CBasicKeyStore keystore;
    std::vector<CScript> vScripts;
};

// Makes blocks whose coinbases pay to one test key. From height
// COINBASE_MATURITY + 2 on, each block also spends the coinbase of the block
// COINBASE_MATURITY + 1 below it into two halves, the second of which the
// next block's spend takes along, so that coins are created, spent and partly
// spent by real signed transactions.
class CSpendingChainMaker {
public:
    explicit CSpendingChainMaker(bool fCompressedKey) {
        key.GenerateNew(fCompressedKey);
        keystore.AddKey(key);
        scriptPayTo.PushPubKey(key.GetPubKey()).PushOpcode(OP_CHECKSIG);
    }

    // The next block on pindexPrev at nTime, mined, not processed; vChain[i]
    // is the block at height i + 1.
    CBlock Make(const CBlockIndexNode* pindexPrev, uint32_t nTime, const std::vector<CBlock>& vChain,
                int64_t nExtra = 0) const {
        CBlock block = NextBlock(pindexPrev, nTime, {scriptPayTo}, nExtra);
        const int32_t nHeight = pindexPrev->nHeight + 1;
        const int32_t nSourceHeight = nHeight - COINBASE_MATURITY - 1;
        if (nSourceHeight >= 1 && static_cast<size_t>(nSourceHeight) <= vChain.size()) {
            std::vector<CSpentOutput> vSpent{{vChain[nSourceHeight - 1].vtx[0], 0}};
            // The change of the previous block's spend goes along.
            const CBlock* pblockPrev = nHeight >= 2 && vChain.size() >= static_cast<size_t>(nHeight - 1)
                                           ? &vChain[nHeight - 2]
                                           : nullptr;
            if (pblockPrev && pblockPrev->vtx.size() > 1) vSpent.push_back({pblockPrev->vtx[1], 1});
            int64_t nValueIn = 0;
            for (const CSpentOutput& spent : vSpent)
                nValueIn += spent.tx.vout[spent.n].nValue;
            block.vtx.push_back(
                SignedSpend(keystore, vSpent,
                            {CTxOut(nValueIn / 2, scriptPayTo), CTxOut(nValueIn - nValueIn / 2, scriptPayTo)},
                            block.nTime));
        }
        SealBlock(block);
        return block;
    }

private:
    CKey key;
    CBasicKeyStore keystore;
    CScript scriptPayTo;
};

// Appends the block as a record of a block file or block-import file: the
// network's message start, the size (4 bytes, little-endian), the block.
inline void AppendBlockRecord(std::vector<unsigned char>& vch, const CBlock& block) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << block;
    const uint32_t nSize = static_cast<uint32_t>(ss.size());
    vch.insert(vch.end(), pchNetMagic, pchNetMagic + 4);
    for (int i = 0; i < 4; i++)
        vch.push_back(static_cast<unsigned char>(nSize >> (8 * i)));
    vch.insert(vch.end(), ss.begin(), ss.end());
}

} // namespace easychain
