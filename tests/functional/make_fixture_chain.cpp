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
// Usage: quorvelle-make-fixture-chain [--payto <address> [--v1-coinbase] | --payments <n>] [--age <seconds>]
//                                     [--spacing <seconds>] [--fork <height> <file> <count>]
//                                     <output file> <block count>
//                                     [<extension file> <extension count>]
// With an extension file, that many further blocks continuing the same chain
// go there (for a test to hand to a node that already has the first file).
// With "--payto" every coinbase pays the whole reward to that test-network
// address and the blocks hold nothing else; "--v1-coinbase" makes those
// coinbases version 1, as the node's own miner makes them below the switch
// height (their coins carry no time, like the wallet's version-1 payments on
// the wire, so such payments pass other nodes' input checks). With "--payments" the blocks are
// heavy instead: every coinbase pays n equal outputs, and once they mature
// each block carries n signed payments, payment i spending output i of the
// coinbase COINBASE_MATURITY + 1 blocks below and the output of payment i of
// the block before (when that block had payments), so the checks of a block
// touch many coin records. With "--fork" a branch of that many blocks on the
// block at that height, whose coinbases pay a fresh key, goes to its own file
// (longer than the chain, it takes over a node that gets it after the
// chain). The hash of the last block of each file is printed on its own line
// on standard output, the branch's last. Blocks follow each other by the
// target spacing (60 s), or by "--spacing" seconds (so that the early coins
// of a chain of the switch height's length are days old and may stake). The
// last block is dated "--age"
// seconds before now (default a few minutes, so a node that has them all is
// out of initial sync at its tip; more than eight hours keeps such a node in
// initial sync).
#include "chaintool.h"

#include "chain/bestchain.h"
#include "chain/params/blockkind.h"
#include "chain/rules/inputcheck.h"
#include "chain/rules/retarget.h"
#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "core/util/time.h"
#include "support/easychain.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct COutputFile {
    std::string strPath;
    int nBlocks = 0;
};

struct CFork {
    int nHeight = -1;
    COutputFile out;
};

// The fee each payment leaves to the miner.
constexpr int64_t PAYMENT_FEE = 10000;

// The heavy blocks of "--payments": see the top of the file.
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

// The time of the block at nHeight: one target spacing after the one below.
uint32_t BlockTime(int64_t nFirstTime, int nHeight, int64_t nSpacing) {
    return static_cast<uint32_t>(nFirstTime + static_cast<int64_t>(nHeight - 1) * nSpacing);
}

int Run(const std::vector<COutputFile>& vOut, const std::string& strPayTo, bool fV1Coinbase, int nPayments,
        int64_t nAge, int64_t nSpacing, const CFork& fork) {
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
    // One block a spacing, the last nAge seconds ago.
    const int64_t nFirstTime =
        GetTimeSeconds() - nAge - (std::max(nTotal, fork.nHeight + fork.out.nBlocks) - 1) * nSpacing;

    const easychain::CSpendingChainMaker maker(true);
    std::unique_ptr<CPaymentChainMaker> pheavy;
    if (nPayments > 0) pheavy = std::make_unique<CPaymentChainMaker>(nPayments);
    std::vector<CBlock> vChain;
    std::string strHashes;
    for (const COutputFile& out : vOut) {
        const bool fOk = WriteFile(out.strPath, [&](std::FILE* file) {
            for (int i = 0; i < out.nBlocks; i++) {
                const int nHeight = pindexChainTip->nHeight + 1;
                const uint32_t nTime = BlockTime(nFirstTime, nHeight, nSpacing);
                CBlock block;
                if (pheavy) {
                    block = pheavy->Make(pindexChainTip, nTime);
                } else if (scriptPayTo.empty()) {
                    block = maker.Make(pindexChainTip, nTime, vChain);
                } else {
                    block = easychain::NextBlock(pindexChainTip, nTime, {scriptPayTo});
                    if (fV1Coinbase) block.vtx[0].SetVersion(1);
                    easychain::SealBlock(block);
                }
                if (!chaintool::AcceptAndWrite(block, nHeight, file)) return false;
                // The heavy chain needs no blocks kept: its maker holds what
                // later blocks spend.
                if (!pheavy) vChain.push_back(block);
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
        "Usage: %s [--payto <address> [--v1-coinbase] | --payments <n>] [--age <seconds>] [--spacing "
        "<seconds>] "
        "[--fork <height> <file> <count>] <output file> <block count> [<extension file> <extension count>]\n";
    std::string strPayTo;
    bool fV1Coinbase = false;
    int nPayments = 0;
    int64_t nAge = 6 * KGW_TARGET_SPACING;
    int64_t nSpacing = KGW_TARGET_SPACING;
    CFork fork;
    std::vector<std::string> vArgs;
    for (int i = 1; i < argc; i++) {
        const std::string strArg = argv[i];
        if (strArg == "--payto" && i + 1 < argc) {
            strPayTo = argv[++i];
        } else if (strArg == "--v1-coinbase") {
            fV1Coinbase = true;
        } else if (strArg == "--payments" && i + 1 < argc) {
            // A block holds at most one payment per output of its coinbase.
            nPayments = std::atoi(argv[++i]);
            if (nPayments < 1 || nPayments > 2000) {
                std::fprintf(stderr, "Error: --payments takes 1 to 2000\n");
                return 2;
            }
        } else if (strArg == "--age" && i + 1 < argc) {
            char* pszEnd = nullptr;
            const char* const pszAge = argv[++i];
            nAge = std::strtoll(pszAge, &pszEnd, 10);
            if (pszEnd == pszAge || *pszEnd != '\0' || nAge < 0) {
                std::fprintf(stderr, "Error: --age takes a number of seconds\n");
                return 2;
            }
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
    if ((vArgs.size() != 2 && vArgs.size() != 4) || (!strPayTo.empty() && nPayments > 0)) {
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
    return chaintool::RunOnScratchChain("quorvelle-fixture-%%%%-%%%%-%%%%", [&] {
        return Run(vOut, strPayTo, fV1Coinbase, nPayments, nAge, nSpacing, fork);
    });
}
