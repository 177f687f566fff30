/*
 * Brings the node up from its options in a fixed order and supplies the message helpers that the
 * start-up steps report through. InitApplication hands one CInitContext from step to step and
 * returns false at the first step that fails, so a later step can count on what the earlier ones
 * set. The option step writes node-wide globals; the data-directory step then claims the directory
 * and opens the log; the workers, the wallet environment, the network and the chain follow.
 */
#include "node/init.h"

#include "chain/base/checkqueue.h"
#include "chain/mining/blockcreate.h"
#include "chain/mining/miner.h"
#include "chain/syncpoint/syncpoint.h"
#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/sockethandler.h"
#include "node/datadirlock.h"
#include "node/initoptions.h"
#include "node/initsteps.h"
#include "node/pidfile.h"
#include "wallet/walletsettings.h"

#include <openssl/crypto.h>

#include <boost/filesystem/operations.hpp>

bool ShowInitError(const std::string& strMessage) {
    uiSignalHub.ShowMessageBox(strMessage, "", MSG_ERROR);
    return false;
}

bool ShowInitWarning(const std::string& strMessage) {
    uiSignalHub.ShowMessageBox(strMessage, "", MSG_WARNING);
    return true;
}

namespace {

// Node-wide flags, limits and fees from the options.
bool InitOptionSettings(CInitContext& ctx) {
    nStakeMinerSleep = StakeMinerSleepFromOption(GetOptionInt64("-minersleep", DEFAULT_STAKE_MINER_SLEEP));

    syncCheckpointPolicy = Checkpoints::SyncCheckpointPolicyFromText(GetOptionString("-cppolicy", "strict"));

    fTestNet = GetBoolOption("-testnet", false);
    SelectNetMagic(fTestNet);
    fBloomFilters = GetBoolOption("-bloomfilters", true);
    if (fBloomFilters) nOwnServices |= SERVICE_BLOOM;

    // Placed ahead of the reads below, so whatever it changes in the option tables counts for
    // "-maxconnections", "-listen" and the others read after it.
    ApplyOptionInteractions();

    nMaxPeerConnections = ClampMaxConnections(GetOptionInt64("-maxconnections", 125));
    ctx.nFileDescriptors = RaiseOpenFileLimit(nMaxPeerConnections);
    // A negative result stops start-up, while a small one only lowers the peer limit: with 125
    // peers wanted and 100 descriptors granted, nMaxPeerConnections becomes 100.
    if (ctx.nFileDescriptors < 0)
        return ShowInitError(TranslateText("Not enough file descriptors available."));
    if (ctx.nFileDescriptors < nMaxPeerConnections) nMaxPeerConnections = ctx.nFileDescriptors;

    logDebug = GetBoolOption("-debug", false);
    fBenchmarkLog = GetBoolOption("-benchmark", false);

    // The default 0 leaves the count to the resolver, which is given the number of hardware
    // threads; boost reports 0 when it cannot tell.
    nScriptCheckWorkers = ResolveScriptCheckThreads(GetOptionInt64("-par", 0),
                                                    static_cast<int>(boost::thread::hardware_concurrency()));

    // "-debug" switches the network messages on too; "-debugnet" gives them without the rest.
    logDebugNet = logDebug || GetBoolOption("-debugnet", false);
    // "-server" is read where the RPC server starts.
    logToConsole = GetBoolOption("-printtoconsole", false);
    logToDebugger = GetBoolOption("-printtodebugger", false);
    logTimestamps = GetBoolOption("-logtimestamps", true);
    ctx.fWalletDisabled = GetBoolOption("-disablewallet", false);

    if (mapOptionValues.count("-timeout"))
        nConnectTimeoutMs = ResolveConnectTimeout(GetOptionInt64("-timeout", 5000), nConnectTimeoutMs);

    // Marks the blocks this node builds as understanding pay-to-script-hash.
    const std::string strP2SH = "/P2SH/";
    // Appended as a byte vector, so the script receives the text as one data push and not as
    // opcodes.
    scriptCoinbaseFlags << std::vector<unsigned char>(strP2SH.begin(), strP2SH.end());

    std::string strError;
    // The two base fees are parsed straight into their globals. "-paytxfee" and "-mininput" go
    // through a local first, so those globals change only when the text parses.
    if (mapOptionValues.count("-mintxfee") && !ParseAmountOption("-mintxfee", true, nBaseTxFee, strError))
        return ShowInitError(strError);
    if (mapOptionValues.count("-minrelaytxfee") &&
        !ParseAmountOption("-minrelaytxfee", true, nBaseRelayFee, strError))
        return ShowInitError(strError);
    if (mapOptionValues.count("-paytxfee")) {
        int64_t nFee = 0;
        if (!ParseAmountOption("-paytxfee", false, nFee, strError)) return ShowInitError(strError);
        nTransactionFee = nFee;
        // The fee is kept even when it is this high; the warning does not stop start-up. Exactly a
        // quarter of a coin passes without one.
        if (static_cast<double>(nFee) > 0.25 * COIN)
            ShowInitWarning(
                TranslateText("Warning: -paytxfee is set very high! This is the transaction fee you "
                              "will pay if you send a transaction."));
    }
    // Read as a number, so a value other than 0 turns it on, and it is on when the option is
    // absent.
    bSpendZeroConfChange = GetOptionInt64("-spendzeroconfchange", 1) != 0;
    if (mapOptionValues.count("-mininput")) {
        int64_t nAmount = 0;
        if (!ParseAmountOption("-mininput", false, nAmount, strError)) return ShowInitError(strError);
        nMinInputValue = nAmount;
    }
    return true;
}

// The data-directory lock, the pid file and the log header.
bool InitDataDirectoryAndLog(CInitContext& ctx) {
    const boost::filesystem::path pathDataDir = GetDataDirectory(true);
    ctx.strDataDir = pathDataDir.string();
    if (!LockDataDirectory(pathDataDir))
        return ShowInitError(FormatString(
            TranslateText("Cannot obtain a lock on data directory %s. Quorvelle is probably already running.")
                .c_str(),
            ctx.strDataDir.c_str()));
    // The data directory is ours from here on: the log may go to its file.
    logFileAllowed = true;
    std::string strError;
    // Written after the lock is held: a second node on the same directory has returned by now and
    // leaves the first one's pid file alone.
    if (!WritePidFile(GetPidFilePath(), strError))
        return ShowInitError(FormatString(TranslateText("Cannot write the pid file %s: %s").c_str(),
                                          GetPidFilePath().string().c_str(), strError.c_str()));

    // Without the option, the log is shrunk unless "-debug" is on; a given value wins either way.
    if (GetBoolOption("-shrinkdebugfile", !logDebug)) ShrinkDebugLog();

    DebugLogPrintf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    DebugLogPrintf("Quorvelle version %s (%s)\n", GetFullVersionString().c_str(), strClientDate.c_str());
    DebugLogPrintf("Using OpenSSL version %s\n", OpenSSL_version(OPENSSL_VERSION));
    // With timestamps off the log lines carry no time, so the start is recorded once here.
    if (!logTimestamps)
        DebugLogPrintf("Startup time: %s\n", FormatDateTime("%Y-%m-%d %H:%M:%S", GetTimeSeconds()).c_str());
    DebugLogPrintf("Default data directory %s\n", GetDefaultDataDirectory().string().c_str());
    DebugLogPrintf("Using data directory %s\n", ctx.strDataDir.c_str());
    DebugLogPrintf("Using at most %i connections (%i file descriptors available)\n", nMaxPeerConnections,
                   ctx.nFileDescriptors);
    // Later steps append to this text instead of stopping; InitChainAndThreads shows the whole of
    // it and ends start-up if it is not empty.
    ctx.startupErrors.clear();
    return true;
}

// The script-check workers: the connecting thread is the last of them, so one
// fewer thread is started.
void StartScriptCheckWorkers(CInitContext& ctx) {
    if (nScriptCheckWorkers == 0) return;
    DebugLogPrintf("Using %u threads for script verification\n",
                   static_cast<unsigned int>(nScriptCheckWorkers));
    // With 4 workers three threads start; with 1 none does, and the connecting thread checks
    // alone.
    for (int i = 0; i < nScriptCheckWorkers - 1; ++i)
        ctx.threadGroup.create_thread(&ScriptCheckThread);
}

} // namespace

bool InitApplication(boost::thread_group& threadGroup) {
    // The context lives on this call's stack, so a thread that outlasts start-up must not keep a
    // reference to it. The thread group belongs to the caller.
    CInitContext ctx(threadGroup);
    // Data-execution prevention and starting the socket library, which other
    // platforms need first, have nothing to do on this one.
    ConnectNodeServices();
    // Has to come first: the log header needs logDebug, logTimestamps and the connection limit,
    // and the worker step needs nScriptCheckWorkers.
    if (!InitOptionSettings(ctx)) return false;
    if (!InitDataDirectoryAndLog(ctx)) return false;
    StartScriptCheckWorkers(ctx);
    if (!OpenWalletEnvironment(ctx)) return false;
    if (!InitNetworkSettings(ctx)) return false;
    return InitChainAndThreads(ctx);
}
