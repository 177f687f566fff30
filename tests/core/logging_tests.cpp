/*
 * Checks the log file writer, the line buffer for debugger output, the exception reports and the
 * trimming of large logs. A log file object asks a callback for its path, and the tests read the
 * file back to compare the bytes. Options, output switches and the reopen flag are shared by the
 * whole process, so the fixture gives each test its own temporary directory and resets the options
 * and switches afterwards. Tests that use the process's own log must redirect the data directory
 * before the first line is logged.
 */
#include "core/util/logging.h"
#include "core/util/options.h"
#include "platform/files.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// Matches the shape only, for example "2011-02-03 04:05:06 " with its trailing space, so no test
// depends on the clock.
const std::string STAMP = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each percent sign becomes a random hex digit, so test runs side by side do not share a
        // directory.
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-logging-%%%%-%%%%");
        fs::create_directories(pathTemp);
    }
    void TearDown() override {
        logToConsole = logToDebugger = false;
        mapOptionValues.clear();
        // The cached directory is dropped after the options are cleared, so a later test does not
        // get this test's deleted path. The error code overload below keeps a failed removal from
        // throwing.
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }
    // The process's log would otherwise land in the user's data directory.
    void UseTempDataDirectory() {
        mapOptionValues["-datadir"] = pathTemp.string();
        // The order matters: a path cached before the option was set would otherwise stay in use.
        ClearDataDirectoryCache();
    }
    fs::path pathTemp;
};

} // namespace

TEST_F(LoggingTest, TimeStampOnlyAfterANewline) {
    const fs::path path = pathTemp / "debug.log";
    {
        CDebugLogFile log([&] { return path; });
        // The first write of a new log starts a line, so it gets a stamp.
        log.Write("a", "a", true);
        log.Write("%s", "b\n", true); // the format, not the text, decides the next line
        // No stamp here: the previous format was "%s", which does not end in a newline, although
        // its text did. This format does end in one, so "d" is stamped next.
        log.Write("c\n", "c\n", true);
        log.Write("d", "d", true);
        log.Write("", "", true); // an empty format keeps the line open
        log.Write("e\n", "e\n", true);
    }
    EXPECT_TRUE(std::regex_match(ReadFile(path), std::regex(STAMP + "ab\nc\n" + STAMP + "de\n")))
        << ReadFile(path);

    const fs::path pathPlain = pathTemp / "plain.log";
    {
        CDebugLogFile log([&] { return pathPlain; });
        // The result is the number of characters written, here 2 for "x" and the newline.
        EXPECT_EQ(log.Write("x\n", "x\n", false), 2);
        log.Write("y\n", "y\n", false);
    }
    EXPECT_EQ(ReadFile(pathPlain), "x\ny\n");
}

TEST_F(LoggingTest, AppendsAndDropsWithoutAFile) {
    const fs::path path = pathTemp / "debug.log";
    {
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before the log opens the file.
        std::ofstream(path.string()) << "old\n";
        CDebugLogFile log([&] { return path; });
        log.Write("new\n", "new\n", false);
    }
    EXPECT_EQ(ReadFile(path), "old\nnew\n");

    // An empty path, a callback that throws and a missing parent directory all end the same way:
    // the line is dropped, 0 is returned and nothing is thrown.
    CDebugLogFile none([] { return fs::path(); });
    EXPECT_EQ(none.Write("x\n", "x\n", true), 0);
    CDebugLogFile failing([]() -> fs::path { throw std::runtime_error("no data directory"); });
    EXPECT_EQ(failing.Write("x\n", "x\n", true), 0);
    CDebugLogFile unopenable([&] { return pathTemp / "missing" / "debug.log"; });
    EXPECT_EQ(unopenable.Write("x\n", "x\n", true), 0);
}

// Log rotation: the file is renamed away, the flag is set, and the next line
// starts a fresh file at the original path; without the flag lines keep
// going to the renamed file. A reopen that fails keeps the open file.
TEST_F(LoggingTest, ReopensAfterRotation) {
    const fs::path path = pathTemp / "debug.log";
    const fs::path pathRotated = pathTemp / "debug.log.1";
    reopenDebugLog = false;
    {
        CDebugLogFile log([&] { return path; });
        log.Write("one\n", "one\n", false);
        fs::rename(path, pathRotated);
        log.Write("two\n", "two\n", false);
        EXPECT_FALSE(fs::exists(path));

        reopenDebugLog = true;
        // The reopen happens inside this write, before the text goes out, so "three" is already in
        // the new file and the flag is used up.
        log.Write("three\n", "three\n", false);
        EXPECT_FALSE(reopenDebugLog);
        log.Write("four\n", "four\n", false);
        // The log is still open at this point, so each line must have reached the file by the time
        // Write returns.
        EXPECT_EQ(ReadFile(pathRotated), "one\ntwo\n");
        EXPECT_EQ(ReadFile(path), "three\nfour\n");

        // The directory is gone, so the path cannot be opened again.
        fs::rename(pathTemp, pathTemp.string() + "-moved");
        // The fixture's path follows the move, so the check below finds the file and TearDown
        // removes the right directory.
        pathTemp = pathTemp.string() + "-moved";
        reopenDebugLog = true;
        EXPECT_EQ(log.Write("five\n", "five\n", false), 5);
        // The flag is cleared even though the reopen failed, so later lines do not retry it.
        EXPECT_FALSE(reopenDebugLog);
    }
    EXPECT_EQ(ReadFile(pathTemp / "debug.log"), "three\nfour\nfive\n");

    // A logger without a file stays without one.
    reopenDebugLog = true;
    CDebugLogFile none([] { return fs::path(); });
    EXPECT_EQ(none.Write("x\n", "x\n", true), 0);
    // Reset by hand, because TearDown does not touch this flag.
    reopenDebugLog = false;
}

TEST_F(LoggingTest, ConcurrentLinesStayWhole) {
    const fs::path path = pathTemp / "debug.log";
    {
        CDebugLogFile log([&] { return path; });
        std::vector<std::thread> vThreads;
        for (int t = 0; t < 4; t++)
            vThreads.emplace_back([&log, t] {
                for (int i = 0; i < 200; i++) {
                    const std::string str =
                        "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
                    // The text is already formatted; the format is passed only because its final
                    // newline decides that the next line gets a stamp, whichever thread writes it.
                    log.Write("thread %d line %d\n", str, true);
                }
            });
        for (std::thread& thread : vThreads)
            thread.join();
    }
    std::istringstream lines(ReadFile(path));
    const std::regex line(STAMP + "thread [0-3] line [0-9]+");
    int nLines = 0;
    for (std::string str; std::getline(lines, str); nLines++)
        ASSERT_TRUE(std::regex_match(str, line)) << str;
    // Four threads with 200 lines each: none may be lost, split or merged.
    EXPECT_EQ(nLines, 800);
}

TEST(Logging, DebuggerGetsCompleteLines) {
    std::vector<std::string> vLines;
    // The callback gets a line only when its newline arrives, and without that newline. After
    // "c\nd" the "d" waits; the next text completes it, adds an empty line and "x", and leaves "y"
    // waiting.
    CDebuggerLineBuffer buffer([&](const std::string& str) { vLines.push_back(str); });
    buffer.Append("ab");
    EXPECT_TRUE(vLines.empty());
    buffer.Append("c\nd");
    EXPECT_EQ(vLines, (std::vector<std::string>{"abc"}));
    buffer.Append("\n\nx\ny");
    EXPECT_EQ(vLines, (std::vector<std::string>{"abc", "d", "", "x"}));
}

TEST_F(LoggingTest, ConsoleAndDebuggerBypassTheFile) {
    UseTempDataDirectory();
    logToConsole = true;
    ::testing::internal::CaptureStdout();
    DebugLogPrintf("to console %d\n", 7);
    // LogError adds the prefix and the newline, and returns false so that a caller can log and
    // fail in one statement.
    EXPECT_FALSE(LogError("CheckBlock() : size limits failed"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "to console 7\nERROR: CheckBlock() : size limits failed\n");

    logToConsole = false;
    logToDebugger = true;
    ::testing::internal::CaptureStderr();
    DebugLogPrintf("ab");
    DebugLogPrintf("c\nd");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "abc\n");
    ::testing::internal::CaptureStderr();
    // The "d" was held back across the two captures. This newline completes it and also leaves
    // nothing pending in the shared buffer for later tests.
    DebugLogPrintf("\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "d\n");

    EXPECT_FALSE(fs::exists(pathTemp / "debug.log"));
}

TEST(Logging, ExceptionReports) {
    const std::string strProgram = platform::GetProgramPath();
    ASSERT_FALSE(strProgram.empty());
    // A null pointer stands for an exception of unknown type, so the report has no type or message
    // line.
    EXPECT_EQ(FormatExceptionText(nullptr, "net"),
              "UNKNOWN EXCEPTION       \n" + strProgram + " in net       \n");
    const std::runtime_error e("boom");
    EXPECT_EQ(FormatExceptionText(&e, "msghand"),
              "EXCEPTION: std::runtime_error       \nboom       \n" + strProgram + " in msghand       \n");
}

TEST_F(LoggingTest, ExceptionReportIsLoggedKeptAndRethrown) {
    UseTempDataDirectory();
    logToConsole = true; // keep the report out of any log file
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
        try {
            throw std::logic_error("broken");
        } catch (const std::exception& e) {
            // Must be called from within a catch block, since rethrowing needs a current
            // exception. The outer handler shows that type and message survive.
            LogExceptionAndRethrow(&e, "dumpaddr");
        }
        ADD_FAILURE() << "not rethrown";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "broken");
    }
    // Built with the same arguments as the call below, so it gives the exact text to expect.
    const std::string strReport = FormatExceptionText(nullptr, "ProcessMessages()");
    LogExceptionContinue(nullptr, "ProcessMessages()");
    const std::string strOut = ::testing::internal::GetCapturedStdout();
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    const std::string strBanner = "\n\n************************\n" + strReport + "\n";
    // The warning text is the bare report, without the banner that surrounds it in the output.
    EXPECT_EQ(strWarningText.Get(), strReport);
    EXPECT_NE(strErr.find("************************\nEXCEPTION: std::logic_error       \nbroken       \n"),
              std::string::npos)
        << strErr;
    // Only the tail is compared, because the rethrown exception's report was written to the same
    // stream earlier.
    EXPECT_EQ(strErr.substr(strErr.size() - strBanner.size()), strBanner);
    EXPECT_EQ(strOut.substr(strOut.size() - strBanner.size()), strBanner);
}

TEST_F(LoggingTest, ShrinkKeepsTheLastBytesOfALargeLog) {
    struct Case {
        size_t nSize;
        bool fTrimmed;
    };
    // The limit is exact: 10000000 bytes are left alone and one more triggers the trim to the last
    // 200000.
    for (const Case& c : {Case{10000000, false}, {10000001, true}, {100, false}}) {
        const fs::path path = pathTemp / "big.log";
        std::string strText(c.nSize, 'a');
        // A digit every 1000 bytes, such as '2' at offset 12000, makes a tail cut a few bytes off
        // show up in the comparison.
        for (size_t i = 0; i < strText.size(); i += 1000)
            strText[i] = static_cast<char>('0' + (i / 1000) % 10);
        std::ofstream(path.string(), std::ios::binary) << strText;
        EXPECT_EQ(ShrinkLogFile(path), c.fTrimmed) << c.nSize;
        EXPECT_EQ(ReadFile(path), c.fTrimmed ? strText.substr(strText.size() - 200000) : strText) << c.nSize;
    }
    // A missing file is not an error, just nothing to trim.
    EXPECT_FALSE(ShrinkLogFile(pathTemp / "none.log"));
}

TEST_F(LoggingTest, ShrinkDebugLogUsesTheDataDirectory) {
    UseTempDataDirectory();
    // Set before anything asks for the data directory again, so the lookup in ShrinkDebugLog ends
    // in the testnet subdirectory.
    mapOptionValues["-testnet"] = "1";
    fs::create_directories(pathTemp / "testnet");
    std::ofstream(pathTemp.string() + "/testnet/debug.log", std::ios::binary) << std::string(10000001, 'z');
    ShrinkDebugLog();
    EXPECT_EQ(fs::file_size(pathTemp / "testnet" / "debug.log"), 200000u);
}
