/*
 * Checks how packed version numbers become text: 2010300 splits into 2, 1, 3 and 0, and the
 * trailing zero is dropped.
 */
#include "core/util/version.h"

#include <gtest/gtest.h>

TEST(Version, NumbersAndUserAgent) {
    EXPECT_EQ(FormatVersionNumber(2000001), "2.0.0.1");
    EXPECT_EQ(FormatVersionNumber(2010300), "2.1.3");
    EXPECT_EQ(FormatUserAgent(strClientName, CLIENT_VERSION, {}), "/Gorvetta:2.0.0.1/");
    EXPECT_EQ(FormatUserAgent("x", 1020304, {"a", "b"}), "/x:1.2.3.4(a; b)/");
    EXPECT_EQ(GetFullVersionString().rfind("v2.0.0.1-", 0), 0u);
}
