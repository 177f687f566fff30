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
#include "chaintool.h"

#include "chain/bestchain.h"
#include "chain/rules/inputcheck.h"
#include "chain/rules/retarget.h"
#include "chain/storage/blockindex.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/money.h"
#include "core/util/time.h"
#include "support/easychain.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Paid by each pool transaction, well above the relay minimum.
constexpr int64_t POOL_TX_FEE = COIN / 100;

class CFilterChainMaker {
public:
    CFilterChainMaker() {
        keyMiner.GenerateNew(true);
        keystore.AddKey(keyMiner);
        scriptMiner.PushPubKey(keyMiner.GetPubKey()).PushOpcode(OP_CHECKSIG);
    }

    // The key hash inside A's pay-to-key-hash script (OP_DUP OP_HASH160 <20>).
    std::string KeyHashA() const { return HexEncode(ScriptA().begin() + 3, ScriptA().begin() + 23); }

    // Spends output n of txSource wholly (less nFee) to scriptTo.
    CTransaction Spend(const CTransaction& txSource, unsigned int n, const CScript& scriptTo, uint32_t nTime,
                       int64_t nFee) const {
        return easychain::SignedSpend(keystore, {{txSource, n}},
                                      {CTxOut(txSource.vout[n].nValue - nFee, scriptTo)}, nTime);
    }

    // Both pool transactions spending the coinbase of block nSourceHeight.
    std::vector<CTransaction> PoolTransactions(const std::vector<CBlock>& vChain,
                                               int32_t nSourceHeight) const {
        const CTransaction& txSource = vChain[nSourceHeight - 1].vtx[0];
        const uint32_t nTime = static_cast<uint32_t>(GetTimeSeconds());
        return {Spend(txSource, 0, ScriptA(), nTime, POOL_TX_FEE),
                Spend(txSource, 1, ScriptB(), nTime, POOL_TX_FEE)};
    }

    // The next block on pindexPrev at nTime, mined; vChain[i] is the block at
    // height i + 1. With fSpend, it also spends a matured coinbase to A and B.
    CBlock Make(const CBlockIndexNode* pindexPrev, uint32_t nTime, const std::vector<CBlock>& vChain,
                bool fSpend) const {
        CBlock block = easychain::NextBlock(pindexPrev, nTime, {scriptMiner, scriptMiner});
        const int32_t nSourceHeight = pindexPrev->nHeight + 1 - COINBASE_MATURITY - 1;
        if (fSpend && nSourceHeight >= 1) {
            const CTransaction& txSource = vChain[nSourceHeight - 1].vtx[0];
            block.vtx.push_back(Spend(txSource, 0, ScriptA(), block.nTime, 0));
            block.vtx.push_back(Spend(txSource, 1, ScriptB(), block.nTime, 0));
        }
        easychain::SealBlock(block);
        return block;
    }

private:
    const CScript& ScriptA() const { return payees.vScripts[0]; }
    const CScript& ScriptB() const { return payees.vScripts[1]; }

    CKey keyMiner;
    CBasicKeyStore keystore;
    CScript scriptMiner;
    // A and B; their keys are not needed.
    const easychain::CTestKeys payees{2};
};

std::string NetworkHex(const CTransaction& tx) {
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << tx;
    return HexEncode(ss.begin(), ss.end());
}

int Run(const std::string& strOut, int nBlocks) {
    std::FILE* file = std::fopen(strOut.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "Error: cannot write %s\n", strOut.c_str());
        return 1;
    }
    const CFilterChainMaker maker;
    std::vector<CBlock> vChain;
    // One block a target spacing, the last a few minutes ago.
    const int64_t nFirstTime = GetTimeSeconds() - (nBlocks + 5) * KGW_TARGET_SPACING;
    bool fOk = true;
    for (int i = 0; i < nBlocks && fOk; i++) {
        const CBlock block =
            maker.Make(pindexChainTip, static_cast<uint32_t>(nFirstTime + i * KGW_TARGET_SPACING), vChain,
                       i + 1 < nBlocks);
        fOk = chaintool::AcceptAndWrite(block, i + 1, file);
        if (fOk) vChain.push_back(block);
    }
    fOk = std::fclose(file) == 0 && fOk;
    if (!fOk) return 1;
    std::printf("tip %s\nkeyhash %s\n", hashBestChain.ToHex().c_str(), maker.KeyHashA().c_str());
    for (const CTransaction& tx : maker.PoolTransactions(vChain, nBlocks - COINBASE_MATURITY - 1))
        std::printf("tx %s\n", NetworkHex(tx).c_str());
    return 0;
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
    return chaintool::RunOnScratchChain("quorvelle-filter-chain-%%%%-%%%%-%%%%",
                                        [&] { return Run(argv[1], nBlocks); });
}
