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
// Usage: quorvelle-make-fixture-chain [--payto <address>] [--fork <height> <file> <count>]
//                                     [--spacing <seconds>] <output file> <block count>
//                                     [<extension file> <extension count>]
// With an extension file, that many further blocks continuing the same chain
// go there (for a test to hand to a node that already has the first file).
// With "--payto" every coinbase pays the whole reward to that test-network
// address and the blocks hold nothing else. With "--fork" a branch of that
// many blocks on the block at that height, whose coinbases pay a fresh key,
// goes to its own file (longer than the chain, it takes over a node that
// gets it after the chain). The hash of the last block of each file is
// printed on its own line on standard output, the branch's last. Blocks
// follow each other by the target spacing (60 s), or by "--spacing" seconds
// (so that the early coins of a chain of the switch height's length are days
// old and may stake); the block times end five spacings before now, so a
// node that has them all is out of initial sync at its tip.
#include "chaintool.h"

#include "chain/bestchain.h"
#include "chain/blockindex.h"
#include "chain/pow.h"
#include "chain/retarget.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "core/util/time.h"
#include "support/easychain.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct COutputFile {
    std::string strPath;
    int nBlocks;
};

struct CFork {
    int nHeight = -1;
    COutputFile out;
};

// Opens the file, lets fnWrite fill it and closes it; false, with an error,
// when that or a write fails.
bool WriteFile(const std::string& strPath, const std::function<bool(std::FILE*)>& fnWrite) {
    std::FILE* file = std::fopen(strPath.c_str(), "wb");
    bool fOk = file && fnWrite(file);
    if (file && std::ferror(file)) fOk = false;
    if (file && std::fclose(file) != 0) fOk = false;
    if (!fOk) std::fprintf(stderr, "Error: cannot write %s\n", strPath.c_str());
    return fOk;
}

// The time of the block at nHeight: nSpacing seconds after the one below.
uint32_t BlockTime(int64_t nFirstTime, int nHeight, int64_t nSpacing) {
    return static_cast<uint32_t>(nFirstTime + static_cast<int64_t>(nHeight - 1) * nSpacing);
}

int Run(const std::vector<COutputFile>& vOut, const std::string& strPayTo, const CFork& fork,
        int64_t nSpacing) {
    CScript scriptPayTo;
    if (!strPayTo.empty()) {
        const CDastrelAddress address(strPayTo);
        if (!address.IsValid()) {
            std::fprintf(stderr, "Error: %s is no test-network address\n", strPayTo.c_str());
            return 2;
        }
        scriptPayTo = GetScriptForDestination(address.Get());
    }
    int nTotal = 0;
    for (const COutputFile& out : vOut)
        nTotal += out.nBlocks;
    if (fork.nHeight > nTotal) {
        std::fprintf(stderr, "Error: the fork height is above the chain's %d blocks\n", nTotal);
        return 2;
    }
    // One block a spacing, the last five spacings ago.
    const int64_t nFirstTime =
        GetTimeSeconds() - (std::max(nTotal, fork.nHeight + fork.out.nBlocks) + 5) * nSpacing;

    const easychain::CSpendingChainMaker maker(true);
    std::vector<CBlock> vChain;
    std::string strHashes;
    for (const COutputFile& out : vOut) {
        const bool fOk = WriteFile(out.strPath, [&](std::FILE* file) {
            for (int i = 0; i < out.nBlocks; i++) {
                const int nHeight = pindexChainTip->nHeight + 1;
                const uint32_t nTime = BlockTime(nFirstTime, nHeight, nSpacing);
                CBlock block;
                if (scriptPayTo.empty()) {
                    block = maker.Make(pindexChainTip, nTime, vChain);
                } else {
                    block = easychain::NextBlock(pindexChainTip, nTime, {scriptPayTo});
                    easychain::SealBlock(block);
                }
                if (!chaintool::AcceptAndWrite(block, nHeight, file)) return false;
                vChain.push_back(block);
            }
            return true;
        });
        if (!fOk) return 1;
        strHashes += hashBestChain.ToHex() + "\n";
    }

    if (fork.nHeight >= 0) {
        const easychain::CTestKeys keysBranch(1);
        const CBlockIndexNode* pindexBranch = GetBlockIndexAtHeight(fork.nHeight);
        const bool fOk = WriteFile(fork.out.strPath, [&](std::FILE* file) {
            for (int i = 0; i < fork.out.nBlocks; i++) {
                const int nHeight = pindexBranch->nHeight + 1;
                CBlock block = easychain::NextBlock(pindexBranch, BlockTime(nFirstTime, nHeight, nSpacing),
                                                    {keysBranch.vScripts[0]}, 1);
                easychain::SealBlock(block);
                CValidationResult state;
                if (!ProcessBlock(state, nullptr, block)) {
                    std::fprintf(stderr, "Error: branch block %d was not accepted\n", nHeight);
                    return false;
                }
                pindexBranch = mapBlockIndex[block.GetHash()];
                std::vector<unsigned char> vchRecord;
                easychain::AppendBlockRecord(vchRecord, block);
                std::fwrite(vchRecord.data(), 1, vchRecord.size(), file);
            }
            return true;
        });
        if (!fOk) return 1;
        if (pindexBranch != pindexChainTip) {
            std::fprintf(stderr, "Error: the branch is not longer than the chain\n");
            return 2;
        }
        strHashes += hashBestChain.ToHex() + "\n";
    }
    std::fputs(strHashes.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const char* const pszUsage =
        "Usage: %s [--payto <address>] [--fork <height> <file> <count>] [--spacing <seconds>] "
        "<output file> <block count> [<extension file> <extension count>]\n";
    std::string strPayTo;
    int64_t nSpacing = KGW_TARGET_SPACING;
    CFork fork;
    std::vector<std::string> vArgs;
    for (int i = 1; i < argc; i++) {
        const std::string strArg = argv[i];
        if (strArg == "--payto" && i + 1 < argc) {
            strPayTo = argv[++i];
        } else if (strArg == "--spacing" && i + 1 < argc) {
            nSpacing = std::atoll(argv[++i]);
            if (nSpacing < 1 || nSpacing > 86400) {
                std::fprintf(stderr, "Error: the spacing must be 1 to 86400 seconds\n");
                return 2;
            }
        } else if (strArg == "--fork" && i + 3 < argc) {
            fork.nHeight = std::atoi(argv[++i]);
            fork.out.strPath = argv[++i];
            fork.out.nBlocks = std::atoi(argv[++i]);
            if (fork.nHeight < 0 || fork.out.nBlocks < 1) {
                std::fprintf(stderr, "Error: a fork needs a height of 0 or more and at least 1 block\n");
                return 2;
            }
        } else {
            vArgs.push_back(strArg);
        }
    }
    if (vArgs.size() != 2 && vArgs.size() != 4) {
        std::fprintf(stderr, pszUsage, argv[0]);
        return 2;
    }
    std::vector<COutputFile> vOut;
    for (size_t i = 0; i + 1 < vArgs.size(); i += 2) {
        const int nBlocks = std::atoi(vArgs[i + 1].c_str());
        if (nBlocks < 1) {
            std::fprintf(stderr, "Error: a block count must be at least 1\n");
            return 2;
        }
        vOut.push_back({vArgs[i], nBlocks});
    }
    // Proof-of-work blocks end at the test network's switch height.
    int64_t nTotal = 0;
    for (const COutputFile& out : vOut)
        nTotal += out.nBlocks;
    if (std::max<int64_t>(nTotal, static_cast<int64_t>(fork.nHeight) + fork.out.nBlocks) >
        LAST_PROOF_OF_WORK_HEIGHT_TESTNET) {
        std::fprintf(stderr,
                     "Error: at most %d blocks in all (the test network's last proof-of-work height)\n",
                     LAST_PROOF_OF_WORK_HEIGHT_TESTNET);
        return 2;
    }
    return chaintool::RunOnScratchChain("quorvelle-fixture-%%%%-%%%%-%%%%",
                                        [&] { return Run(vOut, strPayTo, fork, nSpacing); });
}
