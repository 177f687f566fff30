// Test tool for the bloom filter tests: writes a block-import file of easy
// test-network blocks ("-loadblock" form: message start, size, block) whose
// transactions pay to two different addresses, A and B, so that a filter on
// one of them matches some transactions of a block and not others; and two
// signed, not yet mined transactions, one to A and one to B, for the memory
// pool. The blocks are built and accepted by the node's own chain code in a
// scratch data directory, with the proof-of-work limit eased as
// quorvelled-easywork eases it.
//
// Every coinbase pays two outputs to a miner key. Block h (once coinbases
// mature, up to the one before the last) also holds a transaction spending
// output 0 of the coinbase COINBASE_MATURITY + 1 blocks below to A and one
// spending its output 1 to B; the last block holds only its coinbase, and
// the two pool transactions spend the coinbase the last block would have.
//
// Usage: quorvelle-make-filter-chain <output file> <block count>
// Prints on standard output:
//   tip <hash of the last block>
//   keyhash <the 20-byte key hash of A, as in its output scripts, hex>
//   tx <pool transaction to A, network form, hex>
//   tx <pool transaction to B, network form, hex>
#include "chain/blockcheck.h"
#include "chain/blockindex.h"
#include "chain/blockprocess.h"
#include "chain/chaininit.h"
#include "chain/chainlock.h"
#include "chain/checkpointdb.h"
#include "chain/coinsview.h"
#include "chain/inputcheck.h"
#include "chain/pow.h"
#include "chain/retarget.h"
#include "chain/syncpoint.h"
#include "chain/txdb.h"
#include "core/bignum.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/primitives/block.h"
#include "core/protocol.h"
#include "core/script/script.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/serialize.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/money.h"
#include "core/util/options.h"
#include "core/util/time.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Paid by each pool transaction, well above the relay minimum.
constexpr int64_t POOL_TX_FEE = COIN / 100;

class CFilterChainMaker {
public:
    CFilterChainMaker() {
        keyMiner.GenerateNew(true);
        keystore.AddKey(keyMiner);
        scriptMiner.PushPubKey(keyMiner.GetPubKey()).PushOpcode(OP_CHECKSIG);
        CKey keyA, keyB;
        keyA.GenerateNew(true);
        keyB.GenerateNew(true);
        scriptA = GetScriptForDestination(CDestination(keyA.GetPubKey().GetID()));
        scriptB = GetScriptForDestination(CDestination(keyB.GetPubKey().GetID()));
    }

    // The key hash inside A's pay-to-key-hash script (OP_DUP OP_HASH160 <20>).
    std::string KeyHashA() const { return HexEncode(scriptA.begin() + 3, scriptA.begin() + 23); }

    // Spends output n of txSource wholly (less nFee) to scriptTo.
    CTransaction Spend(const CTransaction& txSource, unsigned int n, const CScript& scriptTo, uint32_t nTime,
                       int64_t nFee) const {
        CTransaction tx;
        tx.nTime = nTime;
        tx.vin.push_back(CTxIn(COutPoint(txSource.GetHash(), n), CScript()));
        tx.vout.push_back(CTxOut(txSource.vout[n].nValue - nFee, scriptTo));
        SignTxInput(keystore, txSource, tx, 0);
        return tx;
    }

    // Both pool transactions spending the coinbase of block nSourceHeight.
    std::vector<CTransaction> PoolTransactions(const std::vector<CBlock>& vChain,
                                               int32_t nSourceHeight) const {
        const CTransaction& txSource = vChain[nSourceHeight - 1].vtx[0];
        const uint32_t nTime = static_cast<uint32_t>(GetTimeSeconds());
        return {Spend(txSource, 0, scriptA, nTime, POOL_TX_FEE),
                Spend(txSource, 1, scriptB, nTime, POOL_TX_FEE)};
    }

    // The next block on pindexPrev at nTime, mined; vChain[i] is the block at
    // height i + 1. With fSpend, it also spends a matured coinbase to A and B.
    CBlock Make(const CBlockIndexNode* pindexPrev, uint32_t nTime, const std::vector<CBlock>& vChain,
                bool fSpend) const {
        const int32_t nHeight = pindexPrev->nHeight + 1;
        CBlock block;
        block.nVersion = 3;
        block.hashPrevBlock = pindexPrev->GetBlockHash();
        block.nTime = nTime;
        block.nBits = ComputeNextTarget(pindexPrev);

        CTransaction txCoinbase;
        txCoinbase.nTime = block.nTime;
        CScript scriptSig;
        scriptSig.PushInt64(nHeight).PushInt64(0);
        txCoinbase.vin.push_back(CTxIn(COutPoint(), scriptSig));
        const int64_t nReward = GetProofOfWorkReward(nHeight, 0);
        txCoinbase.vout.push_back(CTxOut(nReward / 2, scriptMiner));
        txCoinbase.vout.push_back(CTxOut(nReward - nReward / 2, scriptMiner));
        block.vtx.push_back(txCoinbase);

        const int32_t nSourceHeight = nHeight - COINBASE_MATURITY - 1;
        if (fSpend && nSourceHeight >= 1) {
            const CTransaction& txSource = vChain[nSourceHeight - 1].vtx[0];
            block.vtx.push_back(Spend(txSource, 0, scriptA, block.nTime, 0));
            block.vtx.push_back(Spend(txSource, 1, scriptB, block.nTime, 0));
        }

        block.hashMerkleRoot = block.ComputeMerkleTree();
        CBigNum bnTarget;
        bnTarget.FromCompactBits(block.nBits);
        const uint256 target = bnTarget.ToUint256();
        while (block.GetWorkHash() > target)
            block.nNonce++;
        return block;
    }

private:
    CKey keyMiner;
    CBasicKeyStore keystore;
    CScript scriptMiner;
    CScript scriptA;
    CScript scriptB;
};

void AppendRecord(std::FILE* file, const CBlock& block) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << block;
    const uint32_t nSize = static_cast<uint32_t>(ss.size());
    unsigned char header[8];
    for (int i = 0; i < 4; i++) {
        header[i] = pchNetMagic[i];
        header[4 + i] = static_cast<unsigned char>(nSize >> (8 * i));
    }
    std::fwrite(header, 1, sizeof(header), file);
    std::fwrite(ss.data(), 1, ss.size(), file);
}

std::string NetworkHex(const CTransaction& tx) {
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << tx;
    return HexEncode(ss.begin(), ss.end());
}

int Run(const std::string& strOut, int nBlocks) {
    const fs::path pathScratch =
        fs::temp_directory_path() / fs::unique_path("quorvelle-filter-chain-%%%%-%%%%-%%%%");
    fs::create_directories(pathScratch);
    mapOptionValues["-datadir"] = pathScratch.string();
    ClearDataDirectoryCache();
    fTestNet = true;
    InitBlockChecks();
    Checkpoints::RegisterSyncCheckpointHooks();

    int nResult = 1;
    {
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20, false, false);
        pcoinsDBView = std::make_unique<CCoinsViewDB>(1 << 22, false, false);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(*pcoinsDBView);
        LOCK(cs_main);
        if (!LoadBlockIndex() || !InitBlockIndex()) {
            std::fprintf(stderr, "Error: the test-network chain could not be started\n");
        } else if (std::FILE* file = std::fopen(strOut.c_str(), "wb")) {
            CFilterChainMaker maker;
            std::vector<CBlock> vChain;
            // One block a target spacing, the last a few minutes ago.
            const int64_t nFirstTime = GetTimeSeconds() - (nBlocks + 5) * KGW_TARGET_SPACING;
            bool fOk = true;
            for (int i = 0; i < nBlocks && fOk; i++) {
                const CBlock block =
                    maker.Make(pindexChainTip, static_cast<uint32_t>(nFirstTime + i * KGW_TARGET_SPACING),
                               vChain, i + 1 < nBlocks);
                CValidationResult state;
                if (!ProcessBlock(state, nullptr, block) || hashBestChain != block.GetHash()) {
                    std::fprintf(stderr, "Error: block %d was not accepted\n", i + 1);
                    fOk = false;
                    break;
                }
                AppendRecord(file, block);
                vChain.push_back(block);
            }
            fOk = std::fclose(file) == 0 && fOk;
            if (fOk) {
                std::printf("tip %s\nkeyhash %s\n", hashBestChain.ToHex().c_str(), maker.KeyHashA().c_str());
                for (const CTransaction& tx : maker.PoolTransactions(vChain, nBlocks - COINBASE_MATURITY - 1))
                    std::printf("tx %s\n", NetworkHex(tx).c_str());
                nResult = 0;
            }
        } else {
            std::fprintf(stderr, "Error: cannot write %s\n", strOut.c_str());
        }
    }
    pcoinsChainTip.reset();
    pcoinsDBView.reset();
    pblockTreeDB.reset();
    CloseTxLevelDB();
    boost::system::error_code ec;
    fs::remove_all(pathScratch, ec);
    return nResult;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s <output file> <block count>\n", argv[0]);
        return 2;
    }
    const int nBlocks = std::atoi(argv[2]);
    // Room for matured coinbases spent in blocks and by the pool transactions.
    if (nBlocks < COINBASE_MATURITY + 3 || nBlocks > 100000) {
        std::fprintf(stderr, "Error: block count must be %d..100000\n", COINBASE_MATURITY + 3);
        return 2;
    }
    CBigNum bnEasy;
    bnEasy.FromCompactBits(0x207fffff);
    SetWorkTargetLimit(bnEasy);
    return Run(argv[1], nBlocks);
}
