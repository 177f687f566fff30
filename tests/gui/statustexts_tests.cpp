/*
 * Checks the functions that turn seconds, peer counts, message styles and staking weights into
 * display texts, icon paths and clamped numbers. They are called directly, with no window or
 * wallet, and mostly from tables that place values on either side of a boundary.
 */
#include "gui/statustexts.h"

#include "core/uisignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace statustexts;

TEST(StatusTexts, TimeBehindChangesUnitAtTwoDaysAndTwoWeeks) {
    // Units are whole and rounded down: 91 minutes give 1 hour, and 172799 seconds, one short of
    // two days, are still 47 hours.
    const struct {
        int64_t nSecs;
        const char* pszText;
    } cases[] = {
        {0, "0 hour(s)"},       {91 * 60, "1 hour(s)"}, {172799, "47 hour(s)"},      {172800, "2 day(s)"},
        {1209599, "13 day(s)"}, {1209600, "2 week(s)"}, {52 * 604800, "52 week(s)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.pszText), TimeBehindText(c.nSecs)) << c.nSecs;
}

TEST(StatusTexts, ExpectedStakeTimeChangesUnitAtEachBoundary) {
    // Here a unit takes over as soon as one whole of it is reached: 86399 seconds are 23 hours,
    // 86400 are 1 day.
    const struct {
        uint64_t nSecs;
        const char* pszText;
    } cases[] = {
        {0, "0 second(s)"},  {59, "59 second(s)"},  {60, "1 minute(s)"}, {3599, "59 minute(s)"},
        {3600, "1 hour(s)"}, {86399, "23 hour(s)"}, {86400, "1 day(s)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.pszText), ExpectedTimeText(c.nSecs)) << c.nSecs;
    // Beyond what an int counts the days stay positive.
    EXPECT_FALSE(ExpectedTimeText(std::numeric_limits<uint64_t>::max()).startsWith(QLatin1Char('-')));
}

TEST(StatusTexts, ConnectionIconsByPeerCount) {
    // Three peers per level: 1 to 3, 4 to 6, 7 to 9, then level 4 from 10 upwards.
    const struct {
        int nCount;
        int nLevel;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {9, 3}, {10, 4}, {125, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(QStringLiteral(":/icons/connect_%1").arg(c.nLevel), ConnectionIconPath(c.nCount))
            << c.nCount;
}

TEST(StatusTexts, CaptionTakesTheTitleElseTheCompositeStylesType) {
    const struct {
        const char* pszTitle;
        unsigned int nStyle;
        const char* pszCaption;
    } cases[] = {
        {"", MSG_ERROR, "Quorvelle - Error"},
        {"", MSG_WARNING, "Quorvelle - Warning"},
        {"", 0, "Quorvelle - Information"},
        // A bare icon bit is none of the composites.
        {"", MSG_ICON_WARNING, "Quorvelle"},
        {"", MSG_QUESTION, "Quorvelle"},
        {"URI handling", MSG_ICON_WARNING, "Quorvelle - URI handling"},
        {"Backup Failed", MSG_ERROR, "Quorvelle - Backup Failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.pszCaption),
                  MessageCaption(QString::fromLatin1(c.pszTitle), c.nStyle));
}

TEST(StatusTexts, NetworkWeightConversionIsClamped) {
    // C++ leaves the conversion of a negative, NaN or too large double to an unsigned integer
    // undefined, so such input must be caught before the cast. Fractions are cut off: 12.9 gives
    // 12.
    EXPECT_EQ(0u, NetworkWeightToUint64(-5.0));
    EXPECT_EQ(0u, NetworkWeightToUint64(std::nan("")));
    EXPECT_EQ(12u, NetworkWeightToUint64(12.9));
    EXPECT_EQ(std::numeric_limits<uint64_t>::max(), NetworkWeightToUint64(1e30));
    EXPECT_EQ(std::numeric_limits<uint64_t>::max(),
              NetworkWeightToUint64(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(60u, ExpectedStakeSeconds(1000, 1000));
    // The result falls as the second argument grows: 60 * 1000 / 10000 = 6.
    EXPECT_EQ(6u, ExpectedStakeSeconds(1000, 10000));
}
