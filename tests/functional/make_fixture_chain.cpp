// Test tool: writes a chain of test-network blocks as a block-import file
// (records of message start, size, block), the form "-loadblock" and
// "bootstrap.dat" take. The blocks are built and accepted by the node's own
// chain code in a scratch data directory, with the proof-of-work limit eased
// as quorvelled-easywork eases it, so that a node of that program accepts
// every one of them.
//
// By default every coinbase pays to a fresh key; once coinbases mature, each
// block also spends the coinbase COINBASE_MATURITY + 1 blocks below it
// together with the change of the previous block's spend, so the file
// carries real signed transactions whose inputs come from earlier blocks of
// the same file.
//
// With -payments=<n> the blocks are heavy instead: every coinbase pays n
// equal outputs, and once they mature each block carries n signed payments,
// payment i spending output i of the coinbase COINBASE_MATURITY + 1 blocks
// below and the output of payment i of the block before (when that block had
// payments), so the checks of a block touch many coin records.
//
// Usage: quorvelle-make-fixture-chain [-payments=<n>] [-age=<seconds>]
//                                     <output file> <block count>
//                                     [<extension file> <extension count>]
// With an extension file, that many further blocks continuing the same chain
// go there (for a test to hand to a node that already has the first file).
// The hash of the last block of each file is printed on its own line on
// standard output. The last block is dated -age seconds before now (default
// a few minutes, so a node that has them all is out of initial sync at its
// tip; more than eight hours keeps such a node in initial sync).
#include "chaintool.h"

#include "chain/bestchain.h"
#include "chain/blockindex.h"
#include "chain/inputcheck.h"
#include "chain/pow.h"
#include "chain/retarget.h"
#include "core/util/time.h"
#include "support/easychain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct COutputFile {
    std::string strPath;
    int nBlocks;
};

// The fee each payment leaves to the miner.
constexpr int64_t PAYMENT_FEE = 10000;

// The heavy blocks of -payments: see the top of the file.
class CPaymentChainMaker {
public:
    explicit CPaymentChainMaker(int nPaymentsIn) : keys(16), nPayments(nPaymentsIn) {}

    CBlock Make(const CBlockIndexNode* pindexPrev, uint32_t nTime) {
        std::vector<CScript> vPayTo;
        for (int i = 0; i < nPayments; i++)
            vPayTo.push_back(keys.vScripts[i % keys.vScripts.size()]);
        CBlock block = easychain::NextBlock(pindexPrev, nTime, vPayTo);

        std::vector<CTransaction> vPayments;
        // The coinbase at the front is COINBASE_MATURITY + 1 blocks below.
        if (dequeCoinbases.size() == COINBASE_MATURITY + 1) {
            vPayments = SignPayments(dequeCoinbases.front(), nTime);
            dequeCoinbases.pop_front();
        }
        block.vtx.insert(block.vtx.end(), vPayments.begin(), vPayments.end());
        easychain::SealBlock(block);

        dequeCoinbases.push_back(block.vtx[0]);
        vPrevPayments = std::move(vPayments);
        return block;
    }

private:
    // Signing dominates the tool's time, so the payments of a block are
    // signed on every core.
    std::vector<CTransaction> SignPayments(const CTransaction& txCoinbase, uint32_t nTime) const {
        std::vector<CTransaction> vPayments(static_cast<size_t>(nPayments));
        const unsigned int nThreads = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> vThreads;
        std::vector<std::exception_ptr> vErrors(nThreads);
        for (unsigned int t = 0; t < nThreads; t++) {
            vThreads.emplace_back([&, t] {
                try {
                    for (size_t i = t; i < vPayments.size(); i += nThreads)
                        vPayments[i] = SignPayment(txCoinbase, i, nTime);
                } catch (...) {
                    vErrors[t] = std::current_exception();
                }
            });
        }
        for (std::thread& thread : vThreads)
            thread.join();
        for (const std::exception_ptr& error : vErrors)
            if (error) std::rethrow_exception(error);
        return vPayments;
    }

    CTransaction SignPayment(const CTransaction& txCoinbase, size_t i, uint32_t nTime) const {
        std::vector<easychain::CSpentOutput> vSpent{{txCoinbase, static_cast<unsigned int>(i)}};
        if (i < vPrevPayments.size()) vSpent.push_back({vPrevPayments[i], 0});
        int64_t nValueIn = 0;
        for (const easychain::CSpentOutput& spent : vSpent)
            nValueIn += spent.tx.vout[spent.n].nValue;
        const CScript& scriptPayTo = keys.vScripts[(i + 1) % keys.vScripts.size()];
        return easychain::SignedSpend(keys.keystore, vSpent, {CTxOut(nValueIn - PAYMENT_FEE, scriptPayTo)},
                                      nTime);
    }

    const easychain::CTestKeys keys;
    const int nPayments;
    std::deque<CTransaction> dequeCoinbases;
    std::vector<CTransaction> vPrevPayments;
};

int Run(const std::vector<COutputFile>& vOut, int nPayments, int64_t nAge) {
    const easychain::CSpendingChainMaker maker(true);
    std::unique_ptr<CPaymentChainMaker> pheavy;
    if (nPayments > 0) pheavy = std::make_unique<CPaymentChainMaker>(nPayments);
    std::vector<CBlock> vChain;
    int nTotal = 0;
    for (const COutputFile& out : vOut)
        nTotal += out.nBlocks;
    // One block a target spacing, the last nAge seconds ago.
    const int64_t nFirstTime = GetTimeSeconds() - nAge - (nTotal - 1) * KGW_TARGET_SPACING;
    std::string strHashes;
    int nMade = 0;
    for (const COutputFile& out : vOut) {
        std::FILE* file = std::fopen(out.strPath.c_str(), "wb");
        if (!file) {
            std::fprintf(stderr, "Error: cannot write %s\n", out.strPath.c_str());
            return 1;
        }
        bool fOk = true;
        for (int i = 0; i < out.nBlocks && fOk; i++) {
            const uint32_t nTime = static_cast<uint32_t>(nFirstTime + nMade * KGW_TARGET_SPACING);
            // The heavy chain needs no blocks kept: its maker holds what
            // later blocks spend.
            const CBlock block =
                pheavy ? pheavy->Make(pindexChainTip, nTime) : maker.Make(pindexChainTip, nTime, vChain);
            fOk = chaintool::AcceptAndWrite(block, static_cast<long>(nMade) + 1, file);
            nMade++;
            if (fOk && !pheavy) vChain.push_back(block);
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

// The value of "-name=<n>" when arg is that option, else false.
bool ParseCountOption(const char* pszArg, const char* pszName, int64_t& nValue) {
    const size_t nLen = std::strlen(pszName);
    if (std::strncmp(pszArg, pszName, nLen) != 0 || pszArg[nLen] != '=') return false;
    char* pszEnd = nullptr;
    nValue = std::strtoll(pszArg + nLen + 1, &pszEnd, 10);
    if (pszEnd == pszArg + nLen + 1 || *pszEnd != '\0') nValue = -1;
    return true;
}

int Usage(const char* pszProgram) {
    std::fprintf(stderr,
                 "Usage: %s [-payments=<n>] [-age=<seconds>] <output file> <block count> [<extension file> "
                 "<extension count>]\n",
                 pszProgram);
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    int64_t nPayments = 0;
    int64_t nAge = 6 * KGW_TARGET_SPACING;
    int nFirst = 1;
    for (; nFirst < argc && argv[nFirst][0] == '-'; nFirst++) {
        int64_t nValue = 0;
        if (ParseCountOption(argv[nFirst], "-payments", nValue)) {
            // A block holds at most one payment per output of its coinbase.
            if (nValue < 1 || nValue > 2000) {
                std::fprintf(stderr, "Error: -payments takes 1 to 2000\n");
                return 2;
            }
            nPayments = nValue;
        } else if (ParseCountOption(argv[nFirst], "-age", nValue)) {
            if (nValue < 0) {
                std::fprintf(stderr, "Error: -age takes a number of seconds\n");
                return 2;
            }
            nAge = nValue;
        } else {
            return Usage(argv[0]);
        }
    }
    const int nFiles = argc - nFirst;
    if (nFiles != 2 && nFiles != 4) return Usage(argv[0]);
    std::vector<COutputFile> vOut;
    for (int i = nFirst; i + 1 < argc; i += 2) {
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
    return chaintool::RunOnScratchChain("quorvelle-fixture-%%%%-%%%%-%%%%",
                                        [&] { return Run(vOut, static_cast<int>(nPayments), nAge); });
}
