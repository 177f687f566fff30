// The wallet's part of start-up: its database environment (opened, and a
// damaged "wallet.dat" salvaged, before the network is set up), the wallet
// loaded or created after the block index, its sizes in the log, the staker
// it feeds and its flush thread.
#include "chain/base/chainlock.h"
#include "chain/mining/miner.h"
#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "core/random.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "node/init.h"
#include "node/initsteps.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletflush.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <exception>
#include <memory>
#include <string>

namespace {

const char* const WALLET_FILE = "wallet.dat";

// The environment in the data directory; a "database" log folder it cannot
// use (logs of another library version, say) is moved aside for one more try.
bool OpenEnvironment(const CInitContext& ctx) {
    namespace fs = boost::filesystem;
    const fs::path pathDataDir = GetDataDirectory();
    if (walletDbEnv.Open(pathDataDir)) return true;

    const fs::path pathDatabase = pathDataDir / "database";
    const fs::path pathDatabaseBak = pathDataDir / FormatString("database.%" PRId64 ".bak", GetTimeSeconds());
    boost::system::error_code ec;
    fs::rename(pathDatabase, pathDatabaseBak, ec);
    if (!ec)
        DebugLogPrintf("Moved old %s to %s. Retrying.\n", pathDatabase.string().c_str(),
                       pathDatabaseBak.string().c_str());
    if (walletDbEnv.Open(pathDataDir)) return true;
    return ShowInitError(FormatString(
        TranslateText("Error initializing wallet database environment %s!").c_str(), ctx.strDataDir.c_str()));
}

// Appends a line for each load result that stops start-up; false when the
// wallet cannot be used (the file stays as it is).
bool TakeLoadResult(WalletLoadResult nLoadResult, CInitContext& ctx) {
    switch (nLoadResult) {
    case LOAD_OK:
        return true;
    case LOAD_NONCRITICAL_ERROR:
        ShowInitWarning(
            TranslateText("Warning: error reading wallet.dat! All keys read correctly, but transaction "
                          "data or address book entries might be missing or incorrect."));
        return true;
    case LOAD_CORRUPT:
        ctx.startupErrors += TranslateText("Error loading wallet.dat: Wallet corrupted") + "\n";
        return false;
    case LOAD_TOO_NEW:
        ctx.startupErrors +=
            TranslateText("Error loading wallet.dat: Wallet requires newer version of Quorvelle") + "\n";
        return false;
    case LOAD_NEED_REWRITE:
        ctx.startupErrors +=
            TranslateText("Wallet needed to be rewritten: restart Quorvelle to complete") + "\n";
        return false;
    default:
        ctx.startupErrors += TranslateText("Error loading wallet.dat") + "\n";
        return false;
    }
}

// "-upgradewallet" (on by default for a new file): the wallet may be raised to
// its ceiling; 0 or no number raises it to the latest level at once.
void ApplyUpgradeOption(CWallet& wallet, bool fFirstRun, CInitContext& ctx) {
    if (!GetBoolOption("-upgradewallet", fFirstRun)) return;
    int64_t nMaxVersion = GetOptionInt64("-upgradewallet", 0);
    if (nMaxVersion == 0) {
        DebugLogPrintf("Performing wallet upgrade to %i\n", FEATURE_LATEST);
        nMaxVersion = CLIENT_VERSION;
        wallet.SetMinVersion(FEATURE_LATEST);
    } else {
        DebugLogPrintf("Allowing wallet upgrade up to %" PRId64 "\n", nMaxVersion);
    }
    const int nCeiling =
        static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(nMaxVersion, INT_MAX)));
    if (nCeiling < wallet.GetVersion()) ctx.startupErrors += TranslateText("Cannot downgrade wallet") + "\n";
    wallet.SetMaxVersion(nCeiling);
}

// A new wallet's default key, labelled "" in the address book, and the tip
// as the point it has seen the chain to.
void CreateDefaultKey(CWallet& wallet, CInitContext& ctx) {
    SeedRandomFromPerfData();
    {
        LOCK(wallet.cs_wallet);
        CPubKey pubkeyDefault;
        if (wallet.GetKeyFromPool(pubkeyDefault, false)) {
            wallet.SetDefaultKey(pubkeyDefault);
            if (!wallet.SetAddressBookName(wallet.vchDefaultKey.GetID(), ""))
                ctx.startupErrors += TranslateText("Cannot write default address") + "\n";
        }
    }
    LOCK(cs_main);
    wallet.WriteBestBlockLocator(CChainLocator(pindexChainTip));
}

} // namespace

bool OpenWalletEnvironment(CInitContext& ctx) {
    if (ctx.fWalletDisabled) return true;
    InitMessage(Translatable("Verifying wallet..."));
    if (!OpenEnvironment(ctx)) return false;

    // Verified right after opening: the check reads the file, not pages the
    // environment may cache.
    if (GetBoolOption("-salvagewallet", false) && !CWalletDB::Recover(walletDbEnv, WALLET_FILE, true))
        return false;
    if (!boost::filesystem::exists(GetDataDirectory() / WALLET_FILE)) return true;
    const DbVerifyResult result = walletDbEnv.Verify(WALLET_FILE, CWalletDB::RecoverAllRecords);
    if (result == VERIFY_RECOVERED)
        ShowInitWarning(FormatString(
            TranslateText(
                "Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as "
                "wallet.{timestamp}.bak in %s; if your balance or transactions are incorrect you should "
                "restore from a backup.")
                .c_str(),
            ctx.strDataDir.c_str()));
    if (result == VERIFY_RECOVERY_FAILED)
        return ShowInitError(TranslateText("wallet.dat corrupt, salvage failed"));
    return true;
}

bool LoadMainWallet(CInitContext& ctx) {
    if (ctx.fWalletDisabled) {
        DebugLogPrintf("Wallet disabled!\n");
        return true;
    }
    InitMessage(Translatable("Loading wallet..."));
    const int64_t nStart = GetWallClockMillis();
    bool fFirstRun = true;
    auto pwallet = std::make_unique<CWallet>(WALLET_FILE);
    WalletLoadResult nLoadResult = LOAD_FAIL;
    try {
        nLoadResult = pwallet->LoadWallet(fFirstRun);
    } catch (const std::exception& e) {
        LogError("%s", e.what());
    }
    const bool fUsable = TakeLoadResult(nLoadResult, ctx);
    if (nLoadResult == LOAD_NEED_REWRITE) {
        DebugLogPrintf("%s", ctx.startupErrors.c_str());
        return ShowInitError(ctx.startupErrors);
    }
    // A wallet that did not load is left as it is: nothing is written into
    // it, and start-up stops once every error is collected.
    if (fUsable) {
        ApplyUpgradeOption(*pwallet, fFirstRun, ctx);
        if (fFirstRun) CreateDefaultKey(*pwallet, ctx);
    }
    DebugLogPrintf("%s", ctx.startupErrors.c_str());
    DebugLogPrintf(" wallet      %15" PRId64 "ms\n", GetWallClockMillis() - nStart);
    if (!fUsable) return true;
    pwalletMain = pwallet.release();
    AddRegisteredWallet(pwalletMain);
    return true;
}

void LogWalletSizes() {
    size_t nKeyPool = 0, nWalletTx = 0, nAddressBook = 0;
    if (pwalletMain) {
        LOCK(pwalletMain->cs_wallet);
        nKeyPool = pwalletMain->setKeyPool.size();
        nWalletTx = pwalletMain->mapWallet.size();
        nAddressBook = pwalletMain->mapAddressBook.size();
    }
    DebugLogPrintf("setKeyPool.size() = %u\n", static_cast<unsigned int>(nKeyPool));
    DebugLogPrintf("mapWallet.size() = %u\n", static_cast<unsigned int>(nWalletTx));
    DebugLogPrintf("mapAddressBook.size() = %u\n", static_cast<unsigned int>(nAddressBook));
}

void StartStaking() {
    if (pwalletMain) SetMiningThreads(GetBoolOption("-staking", true), pwalletMain);
}

void StartWalletFlushThread(CInitContext& ctx) {
    if (!pwalletMain) return;
    const std::string strFile = pwalletMain->strWalletFile;
    ctx.threadGroup.create_thread(
        [strFile] { RunTracedThread("wallet", [strFile] { WalletFlushThread(strFile); }); });
}
