#include "node/nodemain.h"

#include "chain/base/fatalerror.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "node/help.h"
#include "nodefixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

class NodeMainTest : public NodeTest {
protected:
    // Runs the headless entry point on these arguments; its standard output
    // and error are kept in strOut and strErr.
    int Run(std::vector<std::string> vArgs) {
        vArgs.insert(vArgs.begin(), "quorvelled");
        std::vector<char*> argv;
        for (std::string& str : vArgs)
            argv.push_back(&str[0]);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int nCode = RunNode(static_cast<int>(argv.size()), argv.data());
        strOut = ::testing::internal::GetCapturedStdout();
        strErr = ::testing::internal::GetCapturedStderr();
        return nCode;
    }
    void WriteConfig(const std::string& strText) {
        std::ofstream file((pathTemp / "quorvelle.conf").string());
        file << strText;
    }

    std::string strOut;
    std::string strErr;
};

} // namespace

TEST_F(NodeMainTest, AnUnusableDataDirectoryFromTheConfigFileIsAnErrorNotACrash) {
    // Exists but cannot be written, even by root.
    WriteConfig("datadir=/proc/self\n");
    EXPECT_EQ(Run({"-conf=" + (pathTemp / "quorvelle.conf").string()}), 1);
    EXPECT_NE(strErr.find("Error: Cannot use data directory /proc/self"), std::string::npos) << strErr;
}

TEST_F(NodeMainTest, ABadConfigLineIsReportedByNumberWithoutItsText) {
    WriteConfig("testnet=1\nrpcpassword hunter2secret\n");
    EXPECT_EQ(Run({"-datadir=" + pathTemp.string()}), 1);
    EXPECT_NE(strErr.find("Error: Error reading configuration file"), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("line 2"), std::string::npos) << strErr;
    EXPECT_EQ(strErr.find("hunter2secret"), std::string::npos) << "a secret was printed: " << strErr;
}

// Help is answered from the command line alone: the configuration file is
// never read (its bad line would stop the node) and the data directory named,
// present or not, stays as it was on either network.
TEST_F(NodeMainTest, HelpPrintsTheOptionsAndTouchesNoFiles) {
    WriteConfig("rpcpassword hunter2secret\n");
    const std::string strConf = "-conf=" + (pathTemp / "quorvelle.conf").string();
    const boost::filesystem::path pathData = pathTemp / "data";
    boost::filesystem::create_directory(pathData);
    const std::vector<std::vector<std::string>> vCases = {
        {"-?"},
        {"--help"},
        {"-testnet", "-?"},
        {"-datadir=" + (pathTemp / "missing").string(), "--help"},
    };
    for (std::vector<std::string> vArgs : vCases) {
        vArgs.insert(vArgs.begin(), {"-datadir=" + pathData.string(), strConf});
        SCOPED_TRACE(vArgs.back() + " " + vArgs[2]);
        EXPECT_EQ(Run(vArgs), 0);
        EXPECT_EQ(strErr, "");
        EXPECT_EQ(strOut.rfind("Quorvelle version ", 0), 0u) << strOut;
        EXPECT_NE(strOut.find("Usage:\n  quorvelled [options]  "), std::string::npos) << strOut;
        EXPECT_NE(strOut.find("\n  quorvelled [options] <command> [params]  "), std::string::npos) << strOut;
        const std::string strHelp = BuildHelpMessage();
        ASSERT_GT(strOut.size(), strHelp.size());
        EXPECT_EQ(strOut.substr(strOut.size() - strHelp.size()), strHelp);
        EXPECT_EQ(strOut.substr(strOut.size() - strHelp.size() - 2, 2), "\n\n")
            << "no empty line before the options";
        EXPECT_TRUE(boost::filesystem::is_empty(pathData));
        EXPECT_FALSE(boost::filesystem::exists(pathTemp / "missing"));
    }
}

// A fatal error once the node runs stops it with a failure code, where a
// requested stop gives 0. The node runs in a child process, as the record of
// a fatal error lasts for the process.
TEST_F(NodeMainTest, AStopForcedByAFatalErrorExitsWithFailure) {
    for (const bool fFatal : {false, true}) {
        SCOPED_TRACE(fFatal ? "fatal error" : "requested stop");
        boost::filesystem::remove_all(pathTemp / "testnet");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(120); // never outlive a stuck start
            const int hNull = open("/dev/null", O_WRONLY);
            dup2(hNull, 1);
            dup2(hNull, 2);
            // The stop comes as soon as the node says it runs: from then on
            // it is no failed start-up.
            uiSignalHub.ShowInitMessage.connect([fFatal](const std::string& strMessage) {
                if (strMessage != "Done loading") return;
                if (fFatal)
                    AbortOnFatalError("Error: test failure");
                else
                    RequestShutdown();
            });
            std::vector<std::string> vArgs = {"quorvelled",
                                              "-testnet",
                                              "-datadir=" + pathTemp.string(),
                                              "-listen=0",
                                              "-connect=127.0.0.1:1",
                                              "-dnsseed=0",
                                              "-upnp=0",
                                              "-discover=0",
                                              "-par=1"};
            std::vector<char*> argv;
            for (std::string& str : vArgs)
                argv.push_back(&str[0]);
            _exit(RunNode(static_cast<int>(argv.size()), argv.data()));
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(nStatus)) << "status " << nStatus;
        EXPECT_EQ(WEXITSTATUS(nStatus), fFatal ? 1 : 0);
        std::ifstream file((pathTemp / "testnet" / "debug.log").string());
        const std::string strLog((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(strLog.find("*** Error: test failure\n") != std::string::npos, fFatal) << strLog;
        EXPECT_NE(strLog.find("Shutdown : done\n"), std::string::npos) << strLog;
    }
}
