// Block files from outside ("bootstrap.dat", "-loadblock"): the whole input is
// the file that LoadExternalBlockFile scans and feeds to ProcessBlock on a
// node with only its genesis block. Damaged records, forged sizes and cut
// files may be refused; nothing may crash, and the chain stays at a valid
// tip.
#include "chain/base/chainlock.h"
#include "chain/blockaccept.h"
#include "chain/blockimport.h"
#include "chain/chaininit.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "chain/syncpoint/syncpoint.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

// A node in a data directory of its own, removed at exit.
struct CFuzzNode {
    boost::filesystem::path path;

    CFuzzNode() {
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("quorvelle-fuzz-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
        InitBlockChecks();
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20);
        pcoinsDBView = std::make_unique<CCoinsViewDB>(1 << 20);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(*pcoinsDBView);
        LOCK(cs_main);
        Check(LoadBlockIndex() && InitBlockIndex());
    }
    ~CFuzzNode() {
        pcoinsChainTip.reset();
        pcoinsDBView.reset();
        pblockTreeDB.reset();
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CFuzzNode node;
    // fmemopen refuses an empty buffer; an empty file is one byte of
    // nothing useful.
    std::vector<unsigned char> vch(data, data + size);
    if (vch.empty()) vch.push_back(0);
    std::FILE* file = fmemopen(vch.data(), vch.size(), "rb");
    if (!file) return 0;
    LoadExternalBlockFile(file, nullptr);
    LOCK(cs_main);
    Check(pindexChainTip != nullptr && pindexGenesis != nullptr);
    return 0;
}
