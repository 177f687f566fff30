/*
 * Feeds blocks from files into the node in up to three passes on one thread: the numbered block
 * files if a reindex is pending, then bootstrap.dat, then the listed files in their order. An
 * ImportingScope covers the loading in each pass, so fImporting is true while
 * LoadExternalBlockFile runs and false again between passes.
 */
#include "node/import.h"

#include "chain/blockimport.h"
#include "chain/chaininit.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/txdb.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "platform/files.h"

#include <boost/filesystem/operations.hpp>

#include <cassert>
#include <cstdio>

ImportingScope::ImportingScope() {
    assert(fImporting == false);
    fImporting = true;
}

ImportingScope::~ImportingScope() {
    assert(fImporting == true);
    fImporting = false;
}

void ImportBlocksThread(std::vector<boost::filesystem::path> vImportFiles) {
    SetThreadName("quorvelle-loadblk");

    if (fReindexing) {
        ImportingScope importing;
        // Numbers run from 0 without gaps and the first file that cannot be opened ends the pass:
        // with blk00000.dat to blk00002.dat present, it stops at nFile 3.
        for (int32_t nFile = 0;; ++nFile) {
            CDiskBlockPos pos(nFile, 0);
            std::FILE* file = OpenBlockFile(pos, true);
            if (!file) break;
            DebugLogPrintf("Reindexing block file blk%05u.dat...\n", static_cast<unsigned int>(nFile));
            LoadExternalBlockFile(file, &pos);
        }
        // Cleared only after the last file, so a run that ends midway leaves the stored flag set.
        pblockTreeDB->SetReindexFlag(false);
        fReindexing = false;
        DebugLogPrintf("Reindexing finished\n");
        // Adds the genesis block when the block files held none.
        InitBlockIndex();
    }

    const boost::filesystem::path pathBootstrap = GetDataDirectory() / "bootstrap.dat";
    if (boost::filesystem::exists(pathBootstrap)) {
        if (std::FILE* file = std::fopen(pathBootstrap.string().c_str(), "rb")) {
            ImportingScope importing;
            DebugLogPrintf("Importing bootstrap.dat...\n");
            LoadExternalBlockFile(file, nullptr);
            // Renamed whatever was accepted, so a restart does not import it again.
            platform::RenameOver(pathBootstrap.string(), pathBootstrap.string() + ".old");
        }
    }

    for (const boost::filesystem::path& path : vImportFiles) {
        std::FILE* file = std::fopen(path.string().c_str(), "rb");
        // A file that cannot be opened is passed over without a message, and the next one is
        // tried.
        if (!file) continue;
        ImportingScope importing;
        DebugLogPrintf("Importing %s...\n", path.string().c_str());
        LoadExternalBlockFile(file, nullptr);
    }
}
