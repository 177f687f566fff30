#include "node/plainhandlers.h"

#include "core/uisignals.h"
#include "nodefixture.h"

namespace {

std::string PrintedBy(const std::string& strMessage, const std::string& strCaption, unsigned int nStyle,
                      bool& fAnswer) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout(); // the log line
    fAnswer = PlainMessageBox(strMessage, strCaption, nStyle);
    ::testing::internal::GetCapturedStdout();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace

TEST_F(NodeTest, PlainMessageBoxCaptionsByExactStyleAndAnswersNo) {
    const struct {
        unsigned int nStyle;
        std::string strCaption;
        std::string strExpected;
    } vCases[] = {
        {MSG_ERROR, "ignored", "Error: Error loading wallet.dat\n"},
        {MSG_WARNING, "", "Warning: Error loading wallet.dat\n"},
        {0, "", "Information: Error loading wallet.dat\n"},
        // The rebuild question: not one of the three, so the caption passed (empty) shows.
        {MSG_QUESTION, "", ": Error loading wallet.dat\n"},
        {MSG_ERROR | 0x20, "Own", "Own: Error loading wallet.dat\n"},
    };
    for (const auto& c : vCases) {
        bool fAnswer = true;
        EXPECT_EQ(PrintedBy("Error loading wallet.dat", c.strCaption, c.nStyle, fAnswer), c.strExpected);
        EXPECT_FALSE(fAnswer);
    }
    EXPECT_TRUE(PlainConfirmFee(1000000000));
}

// Before the data directory is locked the log goes to standard error too;
// the message is printed there once, not twice.
TEST_F(NodeTest, PlainMessageBoxPrintsOnceWhileTheLogIsOnStandardError) {
    logToConsole = false;
    logFileAllowed = false;
    ASSERT_TRUE(IsLogOnStandardError());
    bool fAnswer = true;
    EXPECT_EQ(PrintedBy("Cannot obtain a lock", "", MSG_ERROR, fAnswer), "Error: Cannot obtain a lock\n");
    ::testing::internal::CaptureStderr();
    DebugLogPrintf("a log line\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a log line\n");
}
