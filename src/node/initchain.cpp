/*
 * Loads the block index and then brings up the wallet, the best chain, the import thread, the peer
 * addresses, the network threads and the RPC server, in that order. The reindex decision runs
 * through the whole of it: PrepareBlockFiles sets fReindexing from the option or after adopting
 * old files, LoadBlockIndexStage may set it after a failed load, and the import thread does the
 * work and clears it. A diagnostic option ends start-up with false just as a failed load does.
 */
#include "chain/base/chainlock.h"
#include "chain/bestchain.h"
#include "chain/chaininit.h"
#include "chain/pool/merkletx.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "net/netstart.h"
#include "node/import.h"
#include "node/init.h"
#include "node/initoptions.h"
#include "node/initsteps.h"
#include "rpc/httpserver.h"
#include "rpc/mining.h"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <string>
#include <vector>

// The "blocks" folder, adopting block files of the older layout
// (blk0001.dat ... in the data directory) as hard links, which a reindex then
// reads.
bool PrepareBlockFiles() {
    // Set before the early return below, so "-reindex" also counts when the "blocks" folder is
    // already there.
    fReindexing = GetBoolOption("-reindex", false);
    namespace fs = boost::filesystem;
    const fs::path pathDataDir = GetDataDirectory();
    const fs::path pathBlocks = pathDataDir / "blocks";
    // Older files are looked for only when the folder is first created; later starts leave here.
    if (fs::exists(pathBlocks)) return false;
    fs::create_directories(pathBlocks);
    bool fLinked = false;
    for (unsigned int i = 1; i < 10000; ++i) {
        const fs::path pathSource = pathDataDir / FormatString("blk%04u.dat", i);
        if (!fs::exists(pathSource)) break;
        // The old names count from 1 and the new ones from 0, so blk0001.dat becomes blk00000.dat.
        // The reindex starts at file 0 and stops at the first gap, so the shift must be kept.
        const fs::path pathDest = pathBlocks / FormatString("blk%05u.dat", i - 1);
        boost::system::error_code ec;
        fs::create_hard_link(pathSource, pathDest, ec);
        // A failed link ends the adoption, but the links already made stay and still lead to a
        // reindex.
        if (ec) {
            DebugLogPrintf("Error hardlinking blk%04u.dat : %s\n", i, ec.message().c_str());
            break;
        }
        DebugLogPrintf("Hardlinked %s -> %s\n", pathSource.string().c_str(), pathDest.string().c_str());
        fLinked = true;
    }
    // The block index has no entries for freshly linked files, so one link is enough to force a
    // reindex without the option.
    if (fLinked) fReindexing = true;
    return fLinked;
}

void InitMessage(CTranslatableText text) {
    uiSignalHub.ShowInitMessage(TranslateText(text));
}

namespace {

// LOADED ends the loop. RETRY lets the user choose a rebuild, unless one was already under way.
// STOP ends start-up at once, its error having been shown.
enum class IndexLoad { LOADED, RETRY, STOP };

// One attempt at loading the block index. strLoadError is set for a failure the user may
// answer with a rebuild.
IndexLoad LoadBlockIndexOnce(const CDbCacheSizes& sizes, std::string& strLoadError) {
    // Held for the whole attempt, as the global index, the databases and the coins cache are all
    // replaced in it.
    LOCK(cs_main);
    try {
        ClearLoadedBlockIndex();
        // A repeated attempt needs these resets: make_unique builds the new object before the
        // assignment drops the old one, so each database would be opened while its earlier handle
        // was still open. The cache goes first because it refers to the view below it.
        pcoinsChainTip.reset();
        pcoinsDBView.reset();
        pblockTreeDB.reset();

        pblockTreeDB = std::make_unique<CBlockTreeDB>(static_cast<size_t>(sizes.nBlockTreeCache), false,
                                                      static_cast<bool>(fReindexing));
        pcoinsDBView = std::make_unique<CCoinsViewDB>(static_cast<size_t>(sizes.nCoinDBCache), false,
                                                      static_cast<bool>(fReindexing));
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(*pcoinsDBView);
        // Stored in the database so that the mark outlasts this process; ImportBlocksThread clears
        // it after the last block file.
        if (fReindexing) pblockTreeDB->SetReindexFlag(true);

        if (!LoadBlockIndex()) {
            strLoadError = TranslateText("Error loading block database");
            return IndexLoad::RETRY;
        }
        // Entries without the genesis block point to another network's data, which a rebuild would
        // not cure, hence STOP. An empty index passes and is left to InitBlockIndex.
        if (!mapBlockIndex.empty() && !pindexGenesis) {
            ShowInitError(TranslateText("Incorrect or no genesis block found. Wrong datadir for network?"));
            return IndexLoad::STOP;
        }
        if (!InitBlockIndex()) {
            strLoadError = TranslateText("Error initializing block database");
            return IndexLoad::RETRY;
        }
        if (fTransactionIndex != GetBoolOption("-txindex", true)) {
            strLoadError =
                TranslateText("You need to rebuild the database using -reindex to change -txindex");
            return IndexLoad::RETRY;
        }
        InitMessage(Translatable("Verifying blocks..."));
        if (!VerifyDB(static_cast<int>(GetOptionInt64("-checklevel", 3)),
                      static_cast<int>(GetOptionInt64("-checkblocks", 288)))) {
            strLoadError = TranslateText("Corrupted block database detected");
            return IndexLoad::RETRY;
        }
    } catch (const std::exception& e) {
        // The detail goes to the log only; the user sees the general text and may still choose a
        // rebuild.
        DebugLogPrintf("%s\n", e.what());
        strLoadError = TranslateText("Error opening block database");
        return IndexLoad::RETRY;
    }
    return IndexLoad::LOADED;
}

// Loading the block index, repeated until it loads; a failure offers one rebuild.
bool LoadBlockIndexStage(const CDbCacheSizes& sizes, int64_t& nStartMillis) {
    for (;;) {
        // Noted before the attempt, because a failure during a rebuild is final. The first failure
        // of a normal load asks the question, and the next one, now with fReindexing set, ends
        // start-up.
        const bool fAlreadyReindexing = fReindexing;
        std::string strLoadError;
        InitMessage(Translatable("Loading block index..."));
        // Taken anew for each attempt, so the logged time covers only the one that succeeded.
        nStartMillis = GetWallClockMillis();
        const IndexLoad result = LoadBlockIndexOnce(sizes, strLoadError);
        if (result == IndexLoad::LOADED) return true;
        if (result == IndexLoad::STOP) return false;
        if (fAlreadyReindexing) return ShowInitError(strLoadError);
        const bool fRebuild = uiSignalHub.ShowMessageBox(
            strLoadError + ".\n\n" + TranslateText("Do you want to rebuild the block database now?"), "",
            MSG_QUESTION);
        if (!fRebuild) return false;
        fReindexing = true;
        // A stop requested during the failed attempt is dropped once the user has chosen to
        // rebuild; otherwise InitChainAndThreads would quit right after the successful load.
        ClearShutdownRequest();
    }
}

// The diagnostic options end start-up after printing.
bool HandleDiagnosticOptions() {
    if (GetBoolOption("-printblockindex", false) || GetBoolOption("-printblocktree", false)) {
        PrintBlockIndexTree();
        return false;
    }
    if (!mapOptionValues.count("-printblock")) return true;
    const std::string strMatch = GetOptionString("-printblock", "");
    int nFound = 0;
    LOCK(cs_main);
    for (const auto& item : mapBlockIndex) {
        // Compares only the leading characters of the hash, so a short prefix can print several
        // blocks and an empty value matches every one.
        if (item.first.ToHex().compare(0, strMatch.size(), strMatch) != 0) continue;
        CBlock block;
        if (ReadBlockFromDisk(block, item.second)) {
            block.ComputeMerkleTree();
            block.PrintToLog();
            DebugLogPrintf("\n");
        }
        // Counts matching entries even when the block cannot be read, so the message below means
        // that no hash matched.
        ++nFound;
    }
    if (nFound == 0) DebugLogPrintf("No blocks matching %s were found\n", strMatch.c_str());
    return false;
}

} // namespace

bool InitChainAndThreads(CInitContext& ctx) {
    // Must precede the load, which passes fReindexing to the databases. The return value is not
    // needed, as the flag carries the result.
    PrepareBlockFiles();

    const CDbCacheSizes sizes = ComputeDbCacheSizes(GetOptionInt64("-dbcache", DEFAULT_DB_CACHE_MIB),
                                                    GetBoolOption("-txindex", false));
    nCoinCacheEntryLimit = sizes.nCoinCacheEntryLimit;

    int64_t nStartMillis = 0;
    if (!LoadBlockIndexStage(sizes, nStartMillis)) return false;

    // Loading and verifying can take long, so a stop requested meanwhile is honoured before the
    // wallet is touched.
    if (IsShutdownRequested()) {
        DebugLogPrintf("Shutdown requested. Exiting.\n");
        return false;
    }
    DebugLogPrintf(" block index %15lldms\n", static_cast<long long>(GetWallClockMillis() - nStartMillis));
    if (!HandleDiagnosticOptions()) return false;

    if (!LoadMainWallet(ctx)) return false;
    RescanMainWallet();

    {
        LOCK(cs_main);
        CValidationResult state;
        // A failure is only noted here; start-up goes on as far as the startupErrors test below,
        // which shows it and returns false.
        if (!ConnectBestCandidateChain(state)) ctx.startupErrors += "Failed to connect best block";
    }

    std::vector<boost::filesystem::path> vImportFiles;
    const auto itLoad = mapOptionMultiValues.find("-loadblock");
    if (itLoad != mapOptionMultiValues.end())
        for (const std::string& strFile : itLoad->second)
            vImportFiles.emplace_back(strFile);
    // Both lambdas copy the list, since the local vector is gone once this function returns while
    // the import may still be running.
    ctx.threadGroup.create_thread(
        [vImportFiles] { RunTracedThread("loadblk", [vImportFiles] { ImportBlocksThread(vImportFiles); }); });

    InitMessage(Translatable("Loading addresses..."));
    LoadAddressBook();

    if (!EnsureDiskSpace(0)) return false;
    if (!ctx.startupErrors.empty()) return ShowInitError(ctx.startupErrors);
    SeedRandomFromPerfData();

    DebugLogPrintf("mapBlockIndex.size() = %u\n", static_cast<unsigned int>(mapBlockIndex.size()));
    DebugLogPrintf("nBestHeight = %d\n", static_cast<int>(nBestHeight));
    LogWalletSizes();

    // Held back until the index, the wallet and the best chain are in place, so that work from
    // peers does not meet half-built state.
    StartNodeThreads(ctx.threadGroup);

    // Before the RPC server: "getwork" pays to it from the first call.
    CreateMiningReserveKey();
    if (GetBoolOption("-server", false)) {
        std::string strError;
        // A server that cannot start has asked for the shutdown: start-up runs
        // to its end and reports false.
        if (!StartRPCServer(strError)) ShowInitError(strError);
    }
    StartStaking();

    // Settled before "Done loading" is shown: a stop asked for once the node
    // has said it runs is a normal stop, not a failed start-up.
    const bool fStarted = !IsShutdownRequested();
    InitMessage(Translatable("Done loading"));
    ReacceptMainWallet();
    StartWalletFlushThread(ctx);
    return fStarted;
}
