#include "node/datadirlock.h"
#include "node/help.h"
#include "node/init.h"
#include "node/initsteps.h"
#include "node/shutdown.h"

#include "chain/base/chainlock.h"
#include "chain/params/genesis.h"
#include "chain/pool/merkletx.h"
#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "core/primitives/transaction.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/money.h"
#include "initfixture.h"
#include "nodefixture.h"
#include "rpc/httpserver.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A child process that holds the data-directory lock until told to go.
class LockHolder {
public:
    explicit LockHolder(const boost::filesystem::path& pathDir) {
        int pipeReady[2], pipeGo[2];
        EXPECT_EQ(pipe(pipeReady), 0);
        EXPECT_EQ(pipe(pipeGo), 0);
        pid = fork();
        if (pid == 0) {
            close(pipeReady[0]);
            close(pipeGo[1]);
            char c = LockDataDirectory(pathDir) ? '1' : '0';
            if (write(pipeReady[1], &c, 1) != 1) _exit(2);
            // Waits until the parent closes its end.
            (void)read(pipeGo[0], &c, 1);
            _exit(0);
        }
        close(pipeReady[1]);
        close(pipeGo[0]);
        fdGo = pipeGo[1];
        char c = 0;
        fLocked = read(pipeReady[0], &c, 1) == 1 && c == '1';
        close(pipeReady[0]);
    }
    ~LockHolder() { Release(); }
    void Release() {
        if (pid <= 0) return;
        close(fdGo);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        pid = -1;
    }
    bool fLocked = false;

private:
    pid_t pid = -1;
    int fdGo = -1;
};

// Fails when the texts do not all appear in strText in this order; names the
// first one missing or out of place.
::testing::AssertionResult InOrder(const std::string& strText, const std::vector<std::string>& vParts) {
    size_t nPos = 0;
    for (const std::string& strPart : vParts) {
        const size_t nFound = strText.find(strPart, nPos);
        if (nFound == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << strPart << "\" missing or out of order in:\n"
                                                 << strText;
        nPos = nFound + strPart.size();
    }
    return ::testing::AssertionSuccess();
}

// The wallet's "bestblock" record as the file holds it.
std::vector<uint256> StoredBestBlock() {
    CChainLocator locator;
    {
        CWalletDB walletdb("wallet.dat", "r");
        EXPECT_TRUE(walletdb.ReadBestBlockLocator(locator));
    }
    walletDbEnv.Flush(true);
    return locator.vHave;
}

// The process id a pid file holds; 0 when there is none.
long StoredPid(const boost::filesystem::path& path) {
    std::ifstream file(path.string());
    long nPid = 0;
    file >> nPid;
    return nPid;
}

// A coin database whose write fails as a broken disk would.
class ThrowingCoinsView : public CCoinsView {
public:
    bool ApplyCoinsBatch(CCoinsMap&, CBlockIndexNode*) override { throw std::runtime_error("disk gone"); }
};

// The whole node: wallet, RPC server (on a port the system gives) and staker.
std::vector<std::string> FullNodeArgs() {
    std::vector<std::string> vArgs = QuietNodeArgs();
    vArgs.insert(vArgs.end(), {"-server", "-rpcpassword=x", "-rpcport=0"});
    return vArgs;
}

} // namespace

TEST_F(InitTest, BadOptionValuesStopStartUpWithAClearError) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> vCases = {
        {{"-mintxfee=0"}, "Invalid amount for -mintxfee=<amount>: '0'"},
        {{"-minrelaytxfee=lots"}, "Invalid amount for -minrelaytxfee=<amount>: 'lots'"},
        {{"-socks=3"}, "Unknown -socks proxy version requested: 3"},
        // 2^32 + 5 must not wrap to a valid version.
        {{"-socks=4294967301"}, "Unknown -socks proxy version requested: 2147483647"},
        // A port that does not fit would be bound and announced as another one.
        {{"-listen=0", "-port=70000"}, "Invalid port in -port: '70000'"},
        {{"-listen=0", "-port=4294967297"}, "Invalid port in -port: '4294967297'"},
        {{"-listen=0", "-port=-1"}, "Invalid port in -port: '-1'"},
        {{"-listen=0", "-port=abc"}, "Invalid port in -port: 'abc'"},
        {{"-onlynet=ipx"}, "Unknown network specified in -onlynet: 'ipx'"},
        {{"-proxy=not-an-address"}, "Invalid -proxy address: 'not-an-address'"},
        {{"-listen=0", "-tor=not-an-address"}, "Invalid -tor address: 'not-an-address'"},
        {{"-bind=not-an-address"}, "Cannot resolve -bind address: 'not-an-address'"},
        {{"-listen=0", "-dns=0", "-externalip=not-an-address"},
         "Cannot resolve -externalip address: 'not-an-address'"},
        {{"-paytxfee=much"}, "Invalid amount for -paytxfee=<amount>: 'much'"},
        {{"-mininput=-"}, "Invalid amount for -mininput=<amount>: '-'"},
        {{"-listen=0", "-reservebalance=1.2.3"}, "Invalid amount for -reservebalance=<amount>"},
        {{"-pid=" + (pathTemp / "missing" / "node.pid").string()},
         "Cannot write the pid file " + (pathTemp / "missing" / "node.pid").string() +
             ": No such file or directory"},
    };
    for (const auto& c : vCases) {
        EXPECT_FALSE(RunInit(c.first)) << c.second;
        ASSERT_EQ(vMessages.size(), 1u) << c.second;
        EXPECT_EQ(vMessages[0].first, c.second);
        EXPECT_EQ(vMessages[0].second, static_cast<unsigned int>(MSG_ERROR));
    }
}

TEST_F(InitTest, ASecondNodeOnTheSameDataDirectoryStopsWithTheLockMessage) {
    LockHolder holder(pathTemp);
    ASSERT_TRUE(holder.fLocked);
    EXPECT_FALSE(LockDataDirectory(pathTemp));

    EXPECT_FALSE(RunInit({"-listen=0"}));
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_EQ(vMessages[0].first, "Cannot obtain a lock on data directory " + pathTemp.string() +
                                      ". Quorvelle is probably already running.");
    // The wallet's environment belongs to the node holding the directory.
    EXPECT_FALSE(walletDbEnv.IsOpen());
    EXPECT_FALSE(boost::filesystem::exists(pathTemp / "database"));
    EXPECT_FALSE(boost::filesystem::exists(pathTemp / "quorvelled.pid"));
    EXPECT_EQ(strLog.find("Verifying wallet"), std::string::npos);
    // Nothing was built, and the other process's address book is left alone.
    const std::string strShutdownLog = RunShutdown();
    EXPECT_TRUE(InOrder(strShutdownLog, {"Shutdown : In progress...\n", "Shutdown : done\n"}));
    EXPECT_EQ(strShutdownLog.find("peers.dat"), std::string::npos) << strShutdownLog;
    EXPECT_EQ(strShutdownLog.find("failed"), std::string::npos) << strShutdownLog;

    // Once the other process is gone, the directory is free again; taking it
    // again within the same process keeps it.
    holder.Release();
    EXPECT_TRUE(LockDataDirectory(pathTemp));
    EXPECT_TRUE(LockDataDirectory(pathTemp));
}

// The pid file is written once the data directory is held: a start turned
// away before writes none, and one that stops later has written it. At
// shutdown a file there that holds another process's id (another node took
// the name meanwhile) is left alone.
TEST_F(InitTest, ThePidFileIsWrittenOnceTheDataDirectoryIsHeld) {
    EXPECT_FALSE(RunInit({"-mintxfee=0", "-pid=other.pid"}));
    const boost::filesystem::path pathPid = GetPidFilePath();
    EXPECT_EQ(pathPid, pathTemp / "other.pid");
    EXPECT_FALSE(boost::filesystem::exists(pathPid));

    EXPECT_FALSE(RunInit({"-socks=3", "-pid=other.pid"}));
    EXPECT_EQ(StoredPid(pathPid), getpid());
    {
        std::ofstream file(pathPid.string());
        file << "4242\n";
    }
    ::testing::internal::CaptureStdout();
    Shutdown();
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(strLog.find("Shutdown : In progress...\n"), std::string::npos);
    EXPECT_NE(strLog.find("Shutdown : done\n"), std::string::npos);
    EXPECT_TRUE(boost::filesystem::exists(pathPid)) << "another process's pid file was deleted";
}

TEST_F(InitTest, WatchForShutdownInterruptsTheThreadGroupOnRequest) {
    // The request must come while the watch waits: one that came before its
    // first look only ends it (the caller interrupts the group then). Which
    // happened shows in the outcome, so an attempt whose request came too
    // early on a loaded machine is made again with a later request.
    bool fInterrupted = false;
    for (int nDelayMs = 100; nDelayMs <= 3200 && !fInterrupted; nDelayMs *= 2) {
        boost::thread_group threadGroup;
        std::atomic<bool> fThreadInterrupted{false};
        std::atomic<bool> fStopProbe{false};
        // Sees an interruption made before it is told to stop.
        threadGroup.create_thread([&fThreadInterrupted, &fStopProbe] {
            try {
                for (;;) {
                    boost::this_thread::interruption_point();
                    if (fStopProbe) {
                        boost::this_thread::interruption_point();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } catch (const boost::thread_interrupted&) {
                fThreadInterrupted = true;
            }
        });
        boost::thread requester([nDelayMs] {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(nDelayMs));
            RequestShutdown();
        });
        WatchForShutdown(threadGroup);
        fStopProbe = true;
        requester.join();
        threadGroup.join_all();
        ClearShutdownRequest();
        fInterrupted = fThreadInterrupted;
    }
    EXPECT_TRUE(fInterrupted);
}

TEST_F(InitTest, OlderLayoutBlockFilesAreAdoptedAsLinksUpToTheFirstGap) {
    SetArgs({});
    for (const char* pszName : {"blk0001.dat", "blk0002.dat", "blk0004.dat"}) {
        std::ofstream file((pathTemp / pszName).string());
        file << pszName;
    }
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(PrepareBlockFiles());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fReindexing);
    const boost::filesystem::path pathBlocks = pathTemp / "blocks";
    EXPECT_EQ(boost::filesystem::hard_link_count(pathBlocks / "blk00000.dat"), 2u);
    std::ifstream file((pathBlocks / "blk00001.dat").string());
    std::string strContent;
    file >> strContent;
    EXPECT_EQ(strContent, "blk0002.dat");
    EXPECT_FALSE(boost::filesystem::exists(pathBlocks / "blk00002.dat"));
    EXPECT_FALSE(boost::filesystem::exists(pathBlocks / "blk00003.dat"));

    // With "blocks" in place nothing is adopted again, and reindexing follows
    // the option alone.
    EXPECT_FALSE(PrepareBlockFiles());
    EXPECT_FALSE(fReindexing);
}

// The whole node with wallet, RPC server and staker: start-up reports its
// stages in order, the stop takes everything down in order and leaves the
// wallet at the tip, so the next start has nothing to rescan.
TEST_F(InitTest, TheWholeNodeStartsAndStopsInOrder) {
    std::vector<std::string> vInitMessages;
    boost::signals2::scoped_connection initConnection = uiSignalHub.ShowInitMessage.connect(
        [&vInitMessages](const std::string& strMessage) { vInitMessages.push_back(strMessage); });
    const std::vector<std::string> vStages = {"Verifying wallet...",  "Loading block index...",
                                              "Verifying blocks...",  "Loading wallet...",
                                              "Loading addresses...", "Done loading"};
    for (const bool fFirst : {true, false}) {
        SCOPED_TRACE(fFirst ? "fresh data directory" : "restart");
        vInitMessages.clear();
        ASSERT_TRUE(RunInit(FullNodeArgs())) << strLog;
        EXPECT_TRUE(vMessages.empty()) << vMessages[0].first;
        EXPECT_EQ(vInitMessages, vStages);
        EXPECT_TRUE(boost::filesystem::exists(pathTemp / "wallet.dat"));
        EXPECT_FALSE(GetRPCListenEndpoints().empty());
        ASSERT_NE(pwalletMain, nullptr);
        EXPECT_EQ(setRegisteredWallets.count(pwalletMain), 1u);
        EXPECT_TRUE(InOrder(strLog, {"Quorvelle version ", "Using data directory " + pathTemp.string() + "\n",
                                     " block index ", " wallet      ", " addresses from peers.dat  ",
                                     "mapBlockIndex.size() = 1\n", "nBestHeight = 0\n",
                                     "mapAddressBook.size() = 1\n"}));
        EXPECT_EQ(strLog.find("Rescanning"), std::string::npos);
        EXPECT_EQ(StoredPid(pathTemp / "quorvelled.pid"), getpid());

        const std::string strShutdownLog = RunShutdown();
        EXPECT_TRUE(InOrder(strShutdownLog, {"Shutdown : In progress...\n", "StakeMiner terminated\n",
                                             "StopNode()", "addresses to peers.dat", "Shutdown : done\n"}));
        EXPECT_EQ(strShutdownLog.compare(strShutdownLog.size() - 16, 16, "Shutdown : done\n"), 0)
            << strShutdownLog;
        EXPECT_EQ(strShutdownLog.find("failed"), std::string::npos) << strShutdownLog;
        EXPECT_TRUE(GetRPCListenEndpoints().empty());
        EXPECT_EQ(pwalletMain, nullptr);
        EXPECT_TRUE(setRegisteredWallets.empty());
        EXPECT_EQ(pcoinsChainTip, nullptr);
        EXPECT_EQ(pblockTreeDB, nullptr);
        EXPECT_FALSE(walletDbEnv.IsOpen());
        EXPECT_FALSE(boost::filesystem::exists(pathTemp / "quorvelled.pid"));
        LOCK(cs_main);
        EXPECT_EQ(StoredBestBlock(), CChainLocator(pindexChainTip).vHave);
    }
}

// What the help says a default is, the node does when the option is absent.
TEST_F(InitTest, TheHelpStatesTheDefaultsTheNodeUses) {
    ASSERT_TRUE(RunInit(QuietNodeArgs())) << strLog;
    const std::string strHelp = BuildHelpMessage();
    const std::vector<std::pair<std::string, std::string>> vDefaults = {
        {"-txindex", fTransactionIndex ? "1" : "0"},
        {"-mininput=<amt>", FormatCoinAmount(nMinInputValue)},
    };
    for (const auto& [strOption, strDefault] : vDefaults) {
        const size_t nRow = strHelp.find("\n  " + strOption + " ");
        ASSERT_NE(nRow, std::string::npos) << strOption;
        const std::string strRow = strHelp.substr(nRow + 1, strHelp.find('\n', nRow + 1) - nRow - 1);
        EXPECT_NE(strRow.find("(default: " + strDefault + ")"), std::string::npos) << strRow;
    }
    // An option nothing reads is not offered.
    EXPECT_EQ(strHelp.find("-checkpoints"), std::string::npos);
    RunShutdown();
}

// A step that throws is logged and the rest still run: the block databases
// and the wallet file are closed cleanly (a restart opens them), and the
// failure reaches the caller at the end.
TEST_F(InitTest, AThrowingShutdownStepStillClosesWhatFollows) {
    ASSERT_TRUE(RunInit(QuietNodeArgs())) << strLog;
    ThrowingCoinsView brokenDisk;
    {
        LOCK(cs_main);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(brokenDisk);
        CTransaction tx;
        tx.vout.push_back(CTxOut(5, CScript()));
        pcoinsChainTip->SetCoins(tx.GetHash(), CCoins(tx, 1));
    }
    ::testing::internal::CaptureStdout();
    std::string strError;
    try {
        Shutdown();
    } catch (const shutdown_error& e) {
        strError = e.what();
    }
    const std::string strShutdownLog = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(strError, "coin cache flush failed");
    EXPECT_TRUE(
        InOrder(strShutdownLog, {"Shutdown : coin cache flush failed: disk gone\n", "Shutdown : done\n"}));
    EXPECT_EQ(pcoinsChainTip, nullptr);
    EXPECT_EQ(pcoinsDBView, nullptr);
    EXPECT_EQ(pblockTreeDB, nullptr);
    EXPECT_FALSE(walletDbEnv.IsOpen());
    EXPECT_EQ(pwalletMain, nullptr);
    {
        LOCK(cs_main);
        EXPECT_EQ(StoredBestBlock(), CChainLocator(pindexChainTip).vHave);
    }

    EXPECT_TRUE(RunInit(QuietNodeArgs())) << strLog;
    EXPECT_TRUE(vMessages.empty());
    RunShutdown();
}

// A wallet written before any block index exists records the genesis block
// alone as what it has seen.
TEST_F(InitTest, WithoutATipTheWalletStoresAGenesisOnlyLocator) {
    CBlockIndexNode* const pindexTipBefore = pindexChainTip;
    ASSERT_TRUE(walletDbEnv.Open(pathTemp));
    auto pwallet = std::make_unique<CWallet>("wallet.dat");
    bool fFirstRun = true;
    ASSERT_EQ(pwallet->LoadWallet(fFirstRun), LOAD_OK);
    pwalletMain = pwallet.release();
    AddRegisteredWallet(pwalletMain);
    {
        LOCK(cs_main);
        pindexChainTip = nullptr;
    }
    const std::string strShutdownLog = RunShutdown();
    EXPECT_NE(strShutdownLog.find("Shutdown : done\n"), std::string::npos);
    EXPECT_EQ(pwalletMain, nullptr);
    EXPECT_EQ(StoredBestBlock(), std::vector<uint256>{hashGenesisBlock});
    LOCK(cs_main);
    pindexChainTip = pindexTipBefore;
}

// The RPC server that cannot start asks for the shutdown; start-up runs to
// its end and reports false, so the front end stops the node with a failure.
TEST_F(InitTest, AnRpcServerThatCannotStartFailsTheStartUp) {
    std::vector<std::string> vArgs = QuietNodeArgs();
    vArgs.insert(vArgs.end(), {"-server", "-rpcuser=same", "-rpcpassword=same", "-rpcport=0"});
    EXPECT_FALSE(RunInit(vArgs));
    EXPECT_TRUE(IsShutdownRequested());
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_NE(vMessages[0].first.find("The username and password MUST NOT be the same."), std::string::npos);
    EXPECT_EQ(vMessages[0].second, static_cast<unsigned int>(MSG_ERROR));
    EXPECT_TRUE(GetRPCListenEndpoints().empty());
    ClearShutdownRequest();
    EXPECT_NE(RunShutdown().find("Shutdown : done\n"), std::string::npos);
    EXPECT_EQ(pwalletMain, nullptr);
}
