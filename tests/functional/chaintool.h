// What the chain-writing test tools share: the test network's chain in a
// scratch data directory, brought up to its genesis block, and blocks
// accepted onto it and written to a block-import file.
#pragma once

#include "chain/base/chainlock.h"
#include "chain/bestchain.h"
#include "chain/blockprocess.h"
#include "chain/chainstate_fixture.h"
#include "core/settings.h"
#include "support/easychain.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <functional>
#include <vector>

namespace chaintool {

// Runs fn under the chain lock on a fresh test-network chain in a scratch
// data directory named after pszPattern (with the eased work limit); the
// folder is gone afterwards. fn's result, or 1 when the chain cannot start.
inline int RunOnScratchChain(const char* pszPattern, const std::function<int()>& fn) {
    fTestNet = true;
    const chainstate::CTempDataDir dir(
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(pszPattern), false);
    if (!chainstate::StartChain()) {
        std::fprintf(stderr, "Error: the test-network chain could not be started\n");
        return 1;
    }
    LOCK(cs_main);
    return fn();
}

// Hands the block (of height nHeight) to the chain as a peer's would be and,
// once it is the new tip, appends its record to file. False, with an error,
// when the chain refuses it.
inline bool AcceptAndWrite(const CBlock& block, long nHeight, std::FILE* file) {
    CValidationResult state;
    if (!ProcessBlock(state, nullptr, block) || hashBestChain != block.GetHash()) {
        std::fprintf(stderr, "Error: block %ld was not accepted\n", nHeight);
        return false;
    }
    std::vector<unsigned char> vchRecord;
    easychain::AppendBlockRecord(vchRecord, block);
    std::fwrite(vchRecord.data(), 1, vchRecord.size(), file);
    return true;
}

} // namespace chaintool
