/*
 * Checks the signal hub's two kinds of signal: those that return an answer, where the handler
 * connected last decides, and those that just notify. Translation goes through the global
 * uiSignalHub, so that test relies on finding it without handlers and leaves it that way, while
 * the other test uses a hub of its own.
 */
#include "core/uisignals.h"

#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>

#include <string>

TEST(UISignalsTests, TranslateTextIsIdentityWithoutHandlerAndLastHandlerWins) {
    ASSERT_TRUE(uiSignalHub.LookupTranslation.empty());
    EXPECT_EQ(TranslateText("Loading wallet..."), "Loading wallet...");
    EXPECT_EQ(TranslateText(""), "");

    // scoped_connection disconnects at the end of its scope, which keeps the handler from staying
    // on the global hub; the inner one below shows the first handler taking over again.
    boost::signals2::scoped_connection first =
        uiSignalHub.LookupTranslation.connect([](const char* psz) { return std::string("A:") + psz; });
    EXPECT_EQ(TranslateText("Done loading"), "A:Done loading");
    {
        boost::signals2::scoped_connection second =
            uiSignalHub.LookupTranslation.connect([](const char* psz) { return std::string("B:") + psz; });
        EXPECT_EQ(TranslateText("Done loading"), "B:Done loading");
    }
    EXPECT_EQ(TranslateText("Done loading"), "A:Done loading");
}

TEST(UISignalsTests, AnsweringSignalsNeedAHandlerAndTakeTheLastAnswer) {
    CUISignalHub hub;
    EXPECT_THROW(hub.ShowMessageBox("text", "", MSG_WARNING), boost::signals2::no_slots_error);
    EXPECT_THROW(hub.ConfirmFee(100000), boost::signals2::no_slots_error);

    int nCalls = 0;
    int64_t nSeenFee = 0;
    hub.ConfirmFee.connect([&](int64_t nFee) {
        ++nCalls;
        nSeenFee = nFee;
        return true;
    });
    hub.ConfirmFee.connect([&](int64_t) {
        ++nCalls;
        return false;
    });
    // Both handlers run, hence two calls, and the second one's false replaces the first one's
    // true.
    EXPECT_FALSE(hub.ConfirmFee(123));
    EXPECT_EQ(nCalls, 2);
    EXPECT_EQ(nSeenFee, 123);

    unsigned int nSeenStyle = 0;
    hub.ShowMessageBox.connect([](const std::string&, const std::string&, unsigned int) { return false; });
    hub.ShowMessageBox.connect([&](const std::string&, const std::string&, unsigned int nStyle) {
        nSeenStyle = nStyle;
        return true;
    });
    EXPECT_TRUE(hub.ShowMessageBox("Rebuild?", "", MSG_QUESTION));
    EXPECT_EQ(nSeenStyle, 0x10040402u);

    // Signals without an answer are fine with no handler.
    hub.BlockCountChanged();
    hub.ConnectionCountChanged(8);
    hub.NotifyAlertChanged(uint256(), CT_DELETED);
}
