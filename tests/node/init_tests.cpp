#include "node/datadirlock.h"
#include "node/init.h"
#include "node/initsteps.h"
#include "node/shutdown.h"

#include "core/settings.h"
#include "core/uisignals.h"
#include "initfixture.h"
#include "nodefixture.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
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

    // Once the other process is gone, the directory is free again; taking it
    // again within the same process keeps it.
    holder.Release();
    EXPECT_TRUE(LockDataDirectory(pathTemp));
    EXPECT_TRUE(LockDataDirectory(pathTemp));
}

TEST_F(InitTest, ShutdownAfterAnEarlyStopLeavesAPidFileItDidNotWrite) {
    EXPECT_FALSE(RunInit({"-socks=3", "-pid=other.pid"}));
    const boost::filesystem::path pathPid = GetPidFilePath();
    EXPECT_EQ(pathPid, pathTemp / "other.pid");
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
