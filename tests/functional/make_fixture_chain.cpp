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
#include "chaintool.h"

#include "chain/bestchain.h"
#include "chain/blockindex.h"
#include "chain/pow.h"
#include "chain/retarget.h"
#include "core/util/time.h"
#include "support/easychain.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct COutputFile {
    std::string strPath;
    int nBlocks;
};

int Run(const std::vector<COutputFile>& vOut) {
    const easychain::CSpendingChainMaker maker(true);
    std::vector<CBlock> vChain;
    int nTotal = 0;
    for (const COutputFile& out : vOut)
        nTotal += out.nBlocks;
    // One block a target spacing, the last a few minutes ago.
    const int64_t nFirstTime = GetTimeSeconds() - (nTotal + 5) * KGW_TARGET_SPACING;
    std::string strHashes;
    for (const COutputFile& out : vOut) {
        std::FILE* file = std::fopen(out.strPath.c_str(), "wb");
        if (!file) {
            std::fprintf(stderr, "Error: cannot write %s\n", out.strPath.c_str());
            return 1;
        }
        bool fOk = true;
        for (int i = 0; i < out.nBlocks && fOk; i++) {
            const int64_t nTime = nFirstTime + static_cast<int64_t>(vChain.size()) * KGW_TARGET_SPACING;
            const CBlock block = maker.Make(pindexChainTip, static_cast<uint32_t>(nTime), vChain);
            fOk = chaintool::AcceptAndWrite(block, static_cast<long>(vChain.size()) + 1, file);
            if (fOk) vChain.push_back(block);
        }
        if (std::ferror(file)) {
            std::fprintf(stderr, "Error: cannot write %s\n", out.strPath.c_str());
            fOk = false;
        }
        if (std::fclose(file) != 0) fOk = false;
        if (!fOk) return 1;
        strHashes += hashBestChain.ToHex() + "\n";
    }
    std::fputs(strHashes.c_str(), stdout);
    return 0;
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
    return chaintool::RunOnScratchChain("quorvelle-fixture-%%%%-%%%%-%%%%", [&] { return Run(vOut); });
}
