#include "node/nodemain.h"

#include "nodefixture.h"

#include <fstream>

namespace {

class NodeMainTest : public NodeTest {
protected:
    // Runs the headless entry point on these arguments; its standard error
    // is kept in strErr.
    int Run(std::vector<std::string> vArgs) {
        vArgs.insert(vArgs.begin(), "quorvelled");
        std::vector<char*> argv;
        for (std::string& str : vArgs)
            argv.push_back(&str[0]);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int nCode = RunNode(static_cast<int>(argv.size()), argv.data());
        ::testing::internal::GetCapturedStdout();
        strErr = ::testing::internal::GetCapturedStderr();
        return nCode;
    }
    void WriteConfig(const std::string& strText) {
        std::ofstream file((pathTemp / "quorvelle.conf").string());
        file << strText;
    }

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
