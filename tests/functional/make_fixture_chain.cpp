// Test tool: writes a chain of test-network blocks as a block-import file
// (records of message start, size, block), the form "-loadblock" and
// "bootstrap.dat" take. The blocks are built and accepted by the node's own
// chain code in a scratch data directory, with the proof-of-work limit eased
// as quorvelled-easywork eases it, so that a node of that program accepts
// every one of them.
//
// Every coinbase pays to a fresh key; once coinbases mature, each block also
// spends the coinbase COINBASE_MATURITY + 1 blocks below it together with the
// change of the previous block's spend, so the file carries real signed
// transactions whose inputs come from earlier blocks of the same file.
//
// Usage: quorvelle-make-fixture-chain <output file> <block count>
// The last block's hash is printed on standard output; the block times end a
// few minutes before now, so a node that loads the file is out of initial
// sync at its tip.
#include "chain/blockcheck.h"
#include "chain/blockindex.h"
#include "chain/blockprocess.h"
#include "chain/chaininit.h"
#include "chain/checkpointdb.h"
#include "chain/chainlock.h"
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
#include "core/serialize.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/util/options.h"
#include "core/util/time.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class CFixtureChainMaker {
public:
    CFixtureChainMaker() {
        key.GenerateNew(true);
        keystore.AddKey(key);
        scriptPayTo.PushPubKey(key.GetPubKey()).PushOpcode(OP_CHECKSIG);
    }

    // The next block on pindexPrev at nTime, mined; vChain[i] is the block at
    // height i + 1.
    CBlock Make(const CBlockIndexNode* pindexPrev, uint32_t nTime, const std::vector<CBlock>& vChain) const {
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
        txCoinbase.vout.push_back(CTxOut(GetProofOfWorkReward(nHeight, 0), scriptPayTo));
        block.vtx.push_back(txCoinbase);

        const int32_t nSourceHeight = nHeight - COINBASE_MATURITY - 1;
        if (nSourceHeight >= 1 && static_cast<size_t>(nSourceHeight) <= vChain.size()) {
            const CTransaction& txSource = vChain[nSourceHeight - 1].vtx[0];
            CTransaction tx;
            tx.nTime = block.nTime;
            tx.vin.push_back(CTxIn(COutPoint(txSource.GetHash(), 0), CScript()));
            int64_t nValueIn = txSource.vout[0].nValue;
            std::vector<const CTransaction*> vFrom{&txSource};
            const CBlock* pblockPrev = nHeight >= 2 ? &vChain[nHeight - 2] : nullptr;
            if (pblockPrev && pblockPrev->vtx.size() > 1) {
                const CTransaction& txPrev = pblockPrev->vtx[1];
                tx.vin.push_back(CTxIn(COutPoint(txPrev.GetHash(), 1), CScript()));
                nValueIn += txPrev.vout[1].nValue;
                vFrom.push_back(&txPrev);
            }
            tx.vout.push_back(CTxOut(nValueIn / 2, scriptPayTo));
            tx.vout.push_back(CTxOut(nValueIn - nValueIn / 2, scriptPayTo));
            for (unsigned int i = 0; i < tx.vin.size(); i++)
                SignTxInput(keystore, *vFrom[i], tx, i);
            block.vtx.push_back(tx);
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
    CKey key;
    CBasicKeyStore keystore;
    CScript scriptPayTo;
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

int Run(const std::string& strOut, int nBlocks) {
    const fs::path pathScratch = fs::temp_directory_path() / fs::unique_path("quorvelle-fixture-%%%%-%%%%-%%%%");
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
            CFixtureChainMaker maker;
            std::vector<CBlock> vChain;
            // One block a target spacing, the last a few minutes ago.
            const int64_t nFirstTime = GetTimeSeconds() - (nBlocks + 5) * KGW_TARGET_SPACING;
            bool fOk = true;
            for (int i = 0; i < nBlocks && fOk; i++) {
                const CBlock block =
                    maker.Make(pindexChainTip, static_cast<uint32_t>(nFirstTime + i * KGW_TARGET_SPACING), vChain);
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
                std::printf("%s\n", hashBestChain.ToHex().c_str());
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
    if (nBlocks < 1 || nBlocks > 100000) {
        std::fprintf(stderr, "Error: block count must be 1..100000\n");
        return 2;
    }
    CBigNum bnEasy;
    bnEasy.FromCompactBits(0x207fffff);
    SetWorkTargetLimit(bnEasy);
    return Run(argv[1], nBlocks);
}
