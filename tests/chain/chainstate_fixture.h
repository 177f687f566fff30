// Test helpers for the stored chain state: a data directory of its own with
// the block-tree, coin and checkpoint databases opened the way start-up opens
// them, the process-wide chain state reset around it, an eased proof-of-work
// limit, and a maker of real proof-of-work blocks (coinbases to a test key,
// and once coinbases mature, a spend of an old coinbase in every block).
#pragma once

#include "chain/chainfixture.h"
#include "support/easychain.h"

#include "chain/base/chainlock.h"
#include "chain/bestchain.h"
#include "chain/blockaccept.h"
#include "chain/blockprocess.h"
#include "chain/chaininit.h"
#include "chain/orphanblocks.h"
#include "chain/params/genesis.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/inputcheck.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/checkpointdb.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "chain/syncpoint/syncpoint.h"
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

#include <boost/filesystem.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace chainstate {

namespace fs = boost::filesystem;

// Forgets everything in memory about the chain: the index, the tip, the
// orphans, the current block file and the sync-checkpoint state.
inline void ResetChainMemory() {
    LOCK(cs_main);
    ClearLoadedBlockIndex();
    nBestHeight = -1;
    setSeenStakeKernels.clear();
    hashPrevBestCoinBase.SetNull();
    orphanBlocks.Clear();
    {
        LOCK(cs_LastBlockFile);
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
    }
    LOCK(Checkpoints::cs_hashSyncCheckpoint);
    Checkpoints::hashSyncCheckpoint = hashGenesisBlockMainNet;
    Checkpoints::hashPendingSyncCheckpoint.SetNull();
    Checkpoints::syncCheckpointCurrent.SetNull();
    Checkpoints::syncCheckpointPending.SetNull();
    Checkpoints::hashInvalidSyncCheckpoint.SetNull();
}

// The databases of a data directory, opened like start-up does.
inline void OpenDatabases(bool fWipe) {
    pcoinsChainTip.reset();
    pcoinsDBView.reset();
    pblockTreeDB.reset();
    pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20, false, fWipe);
    pcoinsDBView = std::make_unique<CCoinsViewDB>(1 << 22, false, fWipe);
    pcoinsChainTip = std::make_unique<CCoinsViewCache>(*pcoinsDBView);
    if (fWipe) pblockTreeDB->SetReindexFlag(true);
}

// Like shutdown: the coins written through, every handle closed.
inline void CloseDatabases() {
    {
        LOCK(cs_main);
        if (pcoinsChainTip) pcoinsChainTip->Flush();
        FlushBlockFile();
    }
    pcoinsChainTip.reset();
    pcoinsDBView.reset();
    pblockTreeDB.reset();
    CloseTxLevelDB();
}

// Drops the handles without writing anything, as a killed process would.
inline void AbandonDatabases() {
    pcoinsChainTip.reset();
    pcoinsDBView.reset();
    pblockTreeDB.reset();
    CloseTxLevelDB();
}

// A fresh data directory for the life of the object, made the process's
// "-datadir"; the chain state is reset on entry and on exit.
class CTempDataDir {
public:
    CTempDataDir()
        : CTempDataDir(fs::temp_directory_path() / fs::unique_path("quorvelle-chainstate-%%%%-%%%%-%%%%"),
                       false) {}
    // An existing folder, left in place on exit when fKeepIn.
    CTempDataDir(const fs::path& pathIn, bool fKeepIn) : path(pathIn), fKeep(fKeepIn) {
        CloseTxLevelDB();
        fs::create_directories(path);
        Use(path);
        ResetChainMemory();
        fReindexing = false;
        InitBlockChecks();
    }
    ~CTempDataDir() {
        AbandonDatabases();
        ResetChainMemory();
        fReindexing = false;
        mapOptionValues.clear();
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        if (!fKeep) fs::remove_all(path, ec);
    }
    CTempDataDir(const CTempDataDir&) = delete;
    CTempDataDir& operator=(const CTempDataDir&) = delete;

    static void Use(const fs::path& pathData) {
        mapOptionValues["-datadir"] = pathData.string();
        ClearDataDirectoryCache();
    }

    const fs::path path;

private:
    const bool fKeep;
    testchain::CEasyWorkLimit easyWork;
};

// Opens the databases of the current data directory and brings the chain up
// as start-up does. False when the load or the genesis step fails.
inline bool StartChain(bool fWipe = false) {
    OpenDatabases(fWipe);
    fReindexing = fWipe;
    LOCK(cs_main);
    return LoadBlockIndex() && InitBlockIndex();
}

// Makes real blocks on the current tip, one target spacing apart: every
// coinbase pays to one test key; from height COINBASE_MATURITY + 2 on, each
// block also spends the coinbase of the block COINBASE_MATURITY + 1 below it
// into two outputs, the second of which the next block's spend takes along,
// so that coins are created, spent and partly spent.
class CBlockMaker {
public:
    // The next block on pindexPrev, mined, not processed.
    CBlock Make(const CBlockIndexNode* pindexPrev, const std::vector<CBlock>& vChain) const {
        return maker.Make(pindexPrev, static_cast<uint32_t>(pindexPrev->GetBlockTime() + KGW_TARGET_SPACING),
                          vChain, nExtra);
    }

    // Makes and processes nBlocks blocks on the tip; they are appended to
    // vChain (which holds the blocks above the genesis block in order).
    bool Extend(std::vector<CBlock>& vChain, int nBlocks) const {
        for (int i = 0; i < nBlocks; i++) {
            LOCK(cs_main);
            const CBlock block = Make(pindexChainTip, vChain);
            CValidationResult state;
            if (!ProcessBlock(state, nullptr, block) || hashBestChain != block.GetHash()) return false;
            vChain.push_back(block);
        }
        return true;
    }

    // Distinguishes the coinbases of competing branches.
    int64_t nExtra = 0;

private:
    const easychain::CSpendingChainMaker maker{false};
};

// Writes the blocks as records of a block file (message start, size, block).
using easychain::AppendBlockRecord;

inline void WriteFile(const fs::path& path, const std::vector<unsigned char>& vch) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return;
    // An empty vector's data() may be null, which fwrite must not be given.
    if (!vch.empty()) std::fwrite(vch.data(), 1, vch.size(), file);
    std::fclose(file);
}

// The coin set on disk after the tip cache was written through.
inline CCoinsStats FlushedCoinStats() {
    LOCK(cs_main);
    pcoinsChainTip->Flush();
    CCoinsStats stats;
    pcoinsDBView->GetStats(stats);
    return stats;
}

} // namespace chainstate
