// Test tool: the next block on a chain file, holding given transactions, for
// whole-node tests that need a payment of a running node confirmed. The
// chain's blocks (a block-import file) are accepted onto a scratch chain;
// then one more block, its coinbase paying a fresh key, its time now, with
// the transactions after the coinbase, is accepted and written to the output
// file as a block-import record. Its hash is printed on standard output.
//
// Usage: quorvelle-make-next-block <chain file> <output file> [<transaction hex> ...]
#include "chaintool.h"

#include "chain/storage/blockindex.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "support/easychain.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// The blocks of a block-import file; false, with an error, when it cannot be read.
bool ReadChainFile(const std::string& strPath, std::vector<CBlock>& vBlocks) {
    std::FILE* file = std::fopen(strPath.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "Error: cannot read %s\n", strPath.c_str());
        return false;
    }
    std::vector<unsigned char> vch;
    unsigned char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0)
        vch.insert(vch.end(), buf, buf + n);
    std::fclose(file);
    try {
        size_t nPos = 0;
        while (nPos + 8 <= vch.size()) {
            uint32_t nSize = 0;
            std::memcpy(&nSize, &vch[nPos + 4], 4);
            if (nPos + 8 + nSize > vch.size()) break;
            CDataStream ss(std::vector<unsigned char>(vch.begin() + nPos + 8, vch.begin() + nPos + 8 + nSize),
                           SERIALIZE_NETWORK, CLIENT_VERSION);
            CBlock block;
            ss >> block;
            vBlocks.push_back(block);
            nPos += 8 + nSize;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s holds a block that does not read: %s\n", strPath.c_str(), e.what());
        return false;
    }
    return true;
}

int Run(const std::vector<CBlock>& vChain, const std::vector<CTransaction>& vtx, const std::string& strOut) {
    for (size_t i = 0; i < vChain.size(); i++) {
        CValidationResult state;
        if (!ProcessBlock(state, nullptr, vChain[i])) {
            std::fprintf(stderr, "Error: block %zu of the chain file was not accepted\n", i + 1);
            return 1;
        }
    }
    const easychain::CTestKeys keys(1);
    const uint32_t nTime =
        static_cast<uint32_t>(std::max<int64_t>(GetTimeSeconds(), pindexChainTip->GetBlockTime() + 1));
    CBlock block = easychain::NextBlock(pindexChainTip, nTime, {keys.vScripts[0]});
    block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
    easychain::SealBlock(block);
    std::FILE* file = std::fopen(strOut.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "Error: cannot write %s\n", strOut.c_str());
        return 1;
    }
    const bool fOk = chaintool::AcceptAndWrite(block, pindexChainTip->nHeight + 1, file);
    if (std::fclose(file) != 0 || !fOk) return 1;
    std::printf("%s\n", block.GetHash().ToHex().c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: %s <chain file> <output file> [<transaction hex> ...]\n", argv[0]);
        return 2;
    }
    std::vector<CTransaction> vtx;
    for (int i = 3; i < argc; i++) {
        try {
            CDataStream ss(DecodeHex(argv[i]), SERIALIZE_NETWORK, CLIENT_VERSION);
            CTransaction tx;
            ss >> tx;
            vtx.push_back(tx);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Error: transaction %d does not read: %s\n", i - 2, e.what());
            return 2;
        }
    }
    std::vector<CBlock> vChain;
    if (!ReadChainFile(argv[1], vChain)) return 1;
    return chaintool::RunOnScratchChain("quorvelle-next-block-%%%%-%%%%-%%%%",
                                        [&] { return Run(vChain, vtx, argv[2]); });
}
