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
//                                     [<extension file> <extension count>]
// With an extension file, that many further blocks continuing the same chain
// go there (for a test to hand to a node that already has the first file).
// The hash of the last block of each file is printed on its own line on
// standard output; the block times end a few minutes before now, so a node
// that has them all is out of initial sync at its tip.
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

struct COutputFile {
    std::string strPath;
    int nBlocks;
};

int Run(const std::vector<COutputFile>& vOut) {
    const fs::path pathScratch =
        fs::temp_directory_path() / fs::unique_path("quorvelle-fixture-%%%%-%%%%-%%%%");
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
        } else {
            CFixtureChainMaker maker;
            std::vector<CBlock> vChain;
            int nTotal = 0;
            for (const COutputFile& out : vOut)
                nTotal += out.nBlocks;
            // One block a target spacing, the last a few minutes ago.
            const int64_t nFirstTime = GetTimeSeconds() - (nTotal + 5) * KGW_TARGET_SPACING;
            bool fOk = true;
            std::string strHashes;
            for (const COutputFile& out : vOut) {
                std::FILE* file = std::fopen(out.strPath.c_str(), "wb");
                if (!file) {
                    std::fprintf(stderr, "Error: cannot write %s\n", out.strPath.c_str());
                    fOk = false;
                    break;
                }
                for (int i = 0; i < out.nBlocks && fOk; i++) {
                    const int64_t nTime =
                        nFirstTime + static_cast<int64_t>(vChain.size()) * KGW_TARGET_SPACING;
                    const CBlock block = maker.Make(pindexChainTip, static_cast<uint32_t>(nTime), vChain);
                    CValidationResult state;
                    if (!ProcessBlock(state, nullptr, block) || hashBestChain != block.GetHash()) {
                        std::fprintf(stderr, "Error: block %zu was not accepted\n", vChain.size() + 1);
                        fOk = false;
                        break;
                    }
                    AppendRecord(file, block);
                    vChain.push_back(block);
                }
                if (std::ferror(file)) {
                    std::fprintf(stderr, "Error: cannot write %s\n", out.strPath.c_str());
                    fOk = false;
                }
                if (std::fclose(file) != 0) fOk = false;
                if (!fOk) break;
                strHashes += hashBestChain.ToHex() + "\n";
            }
            if (fOk) {
                std::fputs(strHashes.c_str(), stdout);
                nResult = 0;
            }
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
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "Usage: %s <output file> <block count> [<extension file> <extension count>]\n",
                     argv[0]);
        return 2;
    }
    std::vector<COutputFile> vOut;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int nBlocks = std::atoi(argv[i + 1]);
        if (nBlocks < 1) {
            std::fprintf(stderr, "Error: a block count must be at least 1\n");
            return 2;
        }
        vOut.push_back({argv[i], nBlocks});
    }
    // Proof-of-work blocks end at the test network's switch height.
    int64_t nTotal = 0;
    for (const COutputFile& out : vOut)
        nTotal += out.nBlocks;
    if (nTotal > LAST_PROOF_OF_WORK_HEIGHT_TESTNET) {
        std::fprintf(stderr,
                     "Error: at most %d blocks in all (the test network's last proof-of-work height)\n",
                     LAST_PROOF_OF_WORK_HEIGHT_TESTNET);
        return 2;
    }
    CBigNum bnEasy;
    bnEasy.FromCompactBits(0x207fffff);
    SetWorkTargetLimit(bnEasy);
    return Run(vOut);
}
