// A node killed at any moment while it connects blocks must come back, with
// nothing but the block-index load and the database check, on a tip that is
// a fully connected block and the coin set of exactly that block.
//
// The parent makes a fixture chain and the coin set after each of its
// blocks, then runs this same test program again as a child (the
// ChainKillChild case) that imports the fixture into one data directory,
// and kills it with SIGKILL after a random delay, over and over; after each
// kill it reopens the directory and checks it.
#include "chain/chainstate_fixture.h"

#include "chain/blockimport.h"
#include "core/random.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace chainstate;

namespace {

const char* const ENV_CHILD_DIR = "QUORVELLE_KILL_CHILD_DIR";
const char* const ENV_FIXTURE = "QUORVELLE_KILL_FIXTURE";

// Starts this program as the child; its output goes nowhere.
pid_t SpawnChild(const std::string& strDir, const std::string& strFixture) {
    std::string strExe(4096, '\0');
    const ssize_t nLen = readlink("/proc/self/exe", &strExe[0], strExe.size() - 1);
    if (nLen <= 0) return -1;
    strExe.resize(static_cast<size_t>(nLen));
    std::string strFilter = "--gtest_filter=ChainKillChild.*";
    std::string strEnvDir = std::string(ENV_CHILD_DIR) + "=" + strDir;
    std::string strEnvFixture = std::string(ENV_FIXTURE) + "=" + strFixture;
    std::vector<char*> vArgv{&strExe[0], &strFilter[0], nullptr};
    std::vector<char*> vEnvp{&strEnvDir[0], &strEnvFixture[0], nullptr};

    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execve(vArgv[0], vArgv.data(), vEnvp.data());
        _exit(127);
    }
    return pid;
}

} // namespace

// The child's part; does nothing in an ordinary run.
TEST(ChainKillChild, ImportsTheFixture) {
    const char* pszDir = std::getenv(ENV_CHILD_DIR);
    const char* pszFixture = std::getenv(ENV_FIXTURE);
    if (!pszDir || !pszFixture) GTEST_SKIP() << "runs only as the child of ChainKill";
    CTempDataDir dir(pszDir, true);
    // Frequent coin flushes, so kills land between them as well as in them.
    nCoinCacheEntryLimit = 40;
    ASSERT_TRUE(StartChain());
    {
        // As start-up does: connect what the index has beyond the tip.
        LOCK(cs_main);
        CValidationResult state;
        ConnectBestCandidateChain(state);
    }
    LoadExternalBlockFile(std::fopen(pszFixture, "rb"), nullptr);
    CloseDatabases();
}

TEST(ChainKill, KilledWhileConnectingComesBackOnAConnectedTip) {
    // Below height 144 every block gets the eased target (above it a fixed
    // hard one comes at 160).
    constexpr int FIXTURE_LENGTH = COINBASE_MATURITY + 90;
    constexpr int MIN_KILLS = 20;
    constexpr int MAX_ROUNDS = 80;

    // The fixture and the coin set after each of its blocks (index: height).
    std::vector<CBlock> vChain;
    std::vector<uint256> vCoinHashes;
    const fs::path pathWork = fs::temp_directory_path() / fs::unique_path("quorvelle-kill-%%%%-%%%%-%%%%");
    fs::create_directories(pathWork);
    const fs::path pathFixture = pathWork / "fixture.dat";
    const fs::path pathNode = pathWork / "node";
    {
        CTempDataDir dirBuild;
        ASSERT_TRUE(StartChain());
        vCoinHashes.push_back(FlushedCoinStats().hashSerialized);
        CBlockMaker maker;
        for (int i = 0; i < FIXTURE_LENGTH; i++) {
            ASSERT_TRUE(maker.Extend(vChain, 1));
            vCoinHashes.push_back(FlushedCoinStats().hashSerialized);
        }
    }
    std::vector<unsigned char> vchFixture;
    for (const CBlock& block : vChain)
        AppendBlockRecord(vchFixture, block);
    WriteFile(pathFixture, vchFixture);

    // Reopens the node's folder with the index load and the deepest check,
    // nothing else, and checks the tip and its coins; the tip's height.
    const auto CheckNode = [&](const std::string& strWhen) -> int {
        CTempDataDir dirCheck(pathNode, true);
        OpenDatabases(false);
        int nTipHeight = -1;
        {
            LOCK(cs_main);
            EXPECT_TRUE(LoadBlockIndex()) << strWhen;
            EXPECT_TRUE(VerifyDB(4, 0)) << strWhen;
            if (pindexChainTip) {
                nTipHeight = nBestHeight;
                EXPECT_LE(nTipHeight, FIXTURE_LENGTH) << strWhen;
                if (nTipHeight <= FIXTURE_LENGTH) {
                    const uint256 hashExpected =
                        nTipHeight == 0 ? hashGenesisBlockMainNet : vChain[nTipHeight - 1].GetHash();
                    EXPECT_EQ(hashExpected, hashBestChain) << strWhen;
                    if (nTipHeight > 0) {
                        EXPECT_TRUE(pindexChainTip->HasValidity(VALIDITY_SCRIPTS_CHECKED)) << strWhen;
                        EXPECT_TRUE(pindexChainTip->nStatus & STATUS_HAVE_UNDO) << strWhen;
                    }
                    CCoinsStats stats;
                    EXPECT_TRUE(pcoinsDBView->GetStats(stats)) << strWhen;
                    EXPECT_EQ(vCoinHashes[nTipHeight], stats.hashSerialized)
                        << strWhen << ", height " << nTipHeight;
                }
            }
        }
        AbandonDatabases();
        return nTipHeight;
    };
    const auto RunChild = [&](int64_t nKillAfterMicros) -> bool {
        const pid_t pid = SpawnChild(pathNode.string(), pathFixture.string());
        EXPECT_GT(pid, 0);
        if (pid <= 0) return false;
        if (nKillAfterMicros >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(nKillAfterMicros));
            kill(pid, SIGKILL);
        }
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        if (nKillAfterMicros < 0) {
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
        }
        return WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL;
    };

    // How long a whole undisturbed run takes: the span the kills are spread
    // over.
    const auto tStart = std::chrono::steady_clock::now();
    RunChild(-1);
    const int64_t nRunMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - tStart)
            .count();
    EXPECT_EQ(FIXTURE_LENGTH, CheckNode("undisturbed run"));

    int nKills = 0;
    std::vector<int> vHeights;
    for (int nRound = 0; nRound < MAX_ROUNDS && nKills < MIN_KILLS + 4; nRound++) {
        // Mostly from nothing, sometimes resuming after the previous kill.
        if (nRound % 3 != 2) {
            boost::system::error_code ec;
            fs::remove_all(pathNode, ec);
        }
        if (RunChild(static_cast<int64_t>(GetRandomBelow(static_cast<uint64_t>(nRunMicros))))) nKills++;
        vHeights.push_back(CheckNode("round " + std::to_string(nRound)));
    }
    // And the killed node finishes the chain when left alone.
    RunChild(-1);
    EXPECT_EQ(FIXTURE_LENGTH, CheckNode("final run"));

    EXPECT_GE(nKills, MIN_KILLS);
    std::string strHeights;
    for (int n : vHeights)
        strHeights += std::to_string(n) + " ";
    std::printf("whole run %.0f ms; kills: %d; tips after each round: %s\n",
                0.001 * static_cast<double>(nRunMicros), nKills, strHeights.c_str());

    boost::system::error_code ec;
    fs::remove_all(pathWork, ec);
}
