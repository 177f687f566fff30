/*
 * Compares the text of BuildHelpMessage, line by line, with tables of expected options and
 * descriptions. The text is cut into lines, and option rows are taken apart into option, column
 * width and description; the tests then check layout and order, exact wording, and the effect of a
 * translation. The section table is the full list in its documented order, so an option added,
 * removed or moved in the help text needs the same change there. The wording tables cover a
 * selection of rows.
 */
#include "node/help.h"

#include "core/uisignals.h"

#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The final line break yields no extra element, while an empty line in the middle is kept as an
// empty string: "a\n\nb\n" gives "a", "" and "b". The layout test relies on both.
std::vector<std::string> SplitLines(const std::string& strText) {
    std::vector<std::string> vLines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);)
        vLines.push_back(strLine);
    return vLines;
}

// One option row taken apart: the option with its argument form, the width
// of its column (where the description starts) and the description.
struct ParsedRow {
    std::string strOption;
    size_t nColumnWidth = 0;
    std::string strDescription;
};

// The line must begin with two blanks and an option without blanks in it; callers check for the "
// -" prefix first, because a line shorter than two characters would make substr throw. In the row
// for "-?" the option ends at position 4 and the description starts at 25.
ParsedRow ParseRow(const std::string& strLine) {
    ParsedRow row;
    const size_t nOptionEnd = strLine.find(' ', 2);
    row.strOption = strLine.substr(2, nOptionEnd - 2);
    // Counted from the start of the line, so the width includes the two blanks of the indent. A
    // row without a description gives npos here, and strDescription then stays empty.
    row.nColumnWidth = strLine.find_first_not_of(' ', nOptionEnd);
    if (row.nColumnWidth != std::string::npos) row.strDescription = strLine.substr(row.nColumnWidth);
    return row;
}

// The text is searched for as a fragment, so rewording a description passes this table while a
// changed default fails it.
struct ExpectedRow {
    const char* pszOption;
    const char* pszStated; // the default the description states, or what it must say
};

// Every option in order, per section, with the default its description gives.
const std::vector<std::vector<ExpectedRow>> vExpectedSections = {
    {{"-?", "help"},
     {"-conf=<file>", "(default: quorvelle.conf)"},
     {"-pid=<file>", "(default: quorvelled.pid)"},
     {"-staking", "(default: 1)"},
     {"-datadir=<dir>", "data directory"},
     {"-dbcache=<n>", "(default: 25)"},
     {"-timeout=<n>", "(default: 5000)"},
     {"-proxy=<ip:port>", "proxy"},
     {"-socks=<n>", "default: 5)"},
     {"-tor=<ip:port>", "(default: same as -proxy)"},
     {"-dns", "DNS"},
     {"-port=<port>", "(default: 7143 or testnet: 17143)"},
     {"-maxconnections=<n>", "(default: 125)"},
     {"-addnode=<ip>", "node"},
     {"-connect=<ip>", "node"},
     {"-seednode=<ip>", "node"},
     {"-externalip=<ip>", "address"},
     {"-onlynet=<net>", "network <net>"},
     {"-discover", "(default: 1 when listening and no -externalip)"},
     {"-listen", "(default: 1 if no -proxy or -connect)"},
     {"-bind=<addr>", "address"},
     {"-dnsseed", "(default: 1 unless -connect)"},
     {"-banscore=<n>", "(default: 100)"},
     {"-bantime=<n>", "(default: 86400)"},
     {"-maxreceivebuffer=<n>", "(default: 5000)"},
     {"-maxsendbuffer=<n>", "(default: 1000)"},
     {"-bloomfilters", "(default: 1)"},
     {"-upnp", "(default: 1 when listening)"},
     {"-paytxfee=<amt>", "Fee"},
     {"-mininput=<amt>", "(default: 0.01)"},
     {"-server", "JSON-RPC"},
     {"-testnet", "test network"},
     {"-debug", "debugging"},
     {"-debugnet", "network debugging"},
     {"-logtimestamps", "(default: 1)"},
     {"-shrinkdebugfile", "(default: 1 when no -debug)"},
     {"-printtoconsole", "console"},
     {"-printtodebugger", "debugger"},
     {"-rpcuser=<user>", "JSON-RPC"},
     {"-rpcpassword=<pw>", "JSON-RPC"},
     {"-rpcport=<port>", "(default: 7142 or testnet: 17142)"},
     {"-rpcallowip=<ip>", "JSON-RPC"},
     {"-rpcthreads=<n>", "(default: 4)"},
     {"-blocknotify=<cmd>", "%s in cmd"},
     {"-walletnotify=<cmd>", "%s in cmd"},
     {"-stakenotify=<cmd>", "%s in cmd"},
     {"-spendzeroconfchange", "(default: 1)"},
     {"-alertnotify=<cmd>", "%s in cmd"},
     {"-upgradewallet", "wallet"},
     {"-keypool=<n>", "(default: 100)"},
     {"-rescan", "wallet transactions"},
     {"-salvagewallet", "wallet.dat"},
     {"-checkblocks=<n>", "(default: 288, 0 = all)"},
     {"-checklevel=<n>", "(0-4, default: 3)"},
     {"-txindex", "(default: 1)"},
     {"-loadblock=<file>", "blk000??.dat"},
     {"-reindex", "blk000??.dat"},
     {"-par=<n>", "default: 0)"}},
    {{"-blockminsize=<n>", "(default: 0)"},
     {"-blockmaxsize=<n>", "(default: 250000)"},
     {"-blockprioritysize=<n>", "(default: 27000)"}},
    {{"-rpcssl", "JSON-RPC"},
     {"-rpcsslcertificatechainfile=<file.cert>", "(default: server.cert)"},
     {"-rpcsslprivatekeyfile=<file.pem>", "(default: server.pem)"},
     {"-rpcsslciphers=<ciphers>", "(default: TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)"}},
};

} // namespace

// The layout of the whole text: the three section headers with an empty line
// before the second and third, and every row an indented option in a column
// of its section's width (25, 43 for TLS) followed by its description, in the
// documented order with the defaults stated.
TEST(HelpMessageTest, SectionsRowsAndColumnsFollowTheLayout) {
    const std::string strText = BuildHelpMessage();
    ASSERT_FALSE(strText.empty());
    // The last row must be closed by a line break too. Three breaks in a row would mean two empty
    // lines, which the layout does not have anywhere.
    EXPECT_EQ(strText.back(), '\n');
    EXPECT_EQ(strText.find("\n\n\n"), std::string::npos);

    const std::vector<std::string> vLines = SplitLines(strText);
    // Indexed in step with vExpectedSections. The longest option of the first two sections,
    // "-blockprioritysize=<n>", ends at position 24 and leaves one blank before column 25. The
    // certificate chain option ends at 41, so the last section needs the wider column.
    const size_t vColumnWidths[] = {25, 25, 43};
    // One position runs through all sections. It moves on with each line read, and an assertion
    // before each read keeps it inside vLines, so a text that is too short fails the test instead
    // of reading past the end.
    size_t nLine = 0;
    for (size_t nSection = 0; nSection < vExpectedSections.size(); nSection++) {
        SCOPED_TRACE("section " + std::to_string(nSection));
        if (nSection > 0) {
            ASSERT_LT(nLine, vLines.size());
            EXPECT_EQ(vLines[nLine++], "") << "no empty line before the section";
        }
        ASSERT_LT(nLine, vLines.size());
        const std::string& strHeader = vLines[nLine++];
        if (nSection < 2) {
            EXPECT_EQ(strHeader, nSection == 0 ? "Options:" : "Block creation options:");
        } else {
            // A search backwards from position 0 can match at the very start alone, which makes
            // this a prefix test. What stands between the prefix and the tail is left open.
            EXPECT_EQ(strHeader.rfind("SSL options: (see ", 0), 0u) << strHeader;
            const std::string strTail = " for SSL setup instructions)";
            // 18 is the length of the prefix "SSL options: (see ". The header must be longer than
            // prefix and tail together, so something stands between them, and the subtraction
            // below cannot wrap around.
            ASSERT_GT(strHeader.size(), strTail.size() + 18);
            EXPECT_EQ(strHeader.substr(strHeader.size() - strTail.size()), strTail) << strHeader;
        }
        for (const ExpectedRow& expected : vExpectedSections[nSection]) {
            ASSERT_LT(nLine, vLines.size()) << "missing " << expected.pszOption;
            const std::string& strLine = vLines[nLine++];
            // An assertion, because ParseRow depends on this prefix and because one misplaced line
            // would shift all the comparisons after it.
            ASSERT_EQ(strLine.rfind("  -", 0), 0u) << strLine;
            const ParsedRow row = ParseRow(strLine);
            EXPECT_EQ(row.strOption, expected.pszOption) << strLine;
            EXPECT_EQ(row.nColumnWidth, vColumnWidths[nSection]) << strLine;
            EXPECT_NE(row.strDescription.find(expected.pszStated), std::string::npos) << strLine;
        }
    }
    // Catches options that the help text has and the table lacks. The message reads vLines[nLine]
    // just when the check fails; the position cannot have passed the end, so a difference means
    // that a line is left there.
    EXPECT_EQ(nLine, vLines.size()) << "rows after the last section: " << vLines[nLine];
}

// The descriptions users quote, word for word. A few rows are given whole to
// pin the exact blanks of their columns.
TEST(HelpMessageTest, RowsCarryTheirExactTexts) {
    const std::vector<std::string> vLines = SplitLines(BuildHelpMessage());
    // The rows are chosen for their columns: a short option with much padding, the longest one
    // with a single blank, and one from the wide section.
    const std::vector<std::string> vWholeRows = {
        "  -?                     This help message",
        "  -blockprioritysize=<n> Set maximum size of high-priority/low-fee transactions in bytes (default: "
        "27000)",
        "  -maxreceivebuffer=<n>  Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)",
        "  -rpcsslciphers=<ciphers>                 Acceptable ciphers (default: "
        "TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)",
    };
    // A count of exactly one finds a missing row as well as a repeated one.
    for (const std::string& strRow : vWholeRows)
        EXPECT_EQ(std::count(vLines.begin(), vLines.end(), strRow), 1) << strRow;

    // Here the whole description must be equal, unlike the fragments in the section table. A
    // changed wording therefore has to be entered here as well.
    const std::vector<std::pair<std::string, std::string>> vDescriptions = {
        {"-conf=<file>", "Specify configuration file (default: quorvelle.conf)"},
        {"-pid=<file>", "Specify pid file (default: quorvelled.pid)"},
        {"-staking", "Stake your coins to support network and gain reward (default: 1)"},
        {"-dbcache=<n>", "Set database cache size in megabytes (default: 25)"},
        {"-socks=<n>", "Select the version of socks proxy to use (4-5, default: 5)"},
        {"-tor=<ip:port>", "Use proxy to reach tor hidden services (default: same as -proxy)"},
        {"-dns", "Allow DNS lookups for -addnode, -seednode and -connect"},
        {"-onlynet=<net>", "Only connect to nodes in network <net> (IPv4, IPv6 or Tor)"},
        {"-discover", "Discover own IP address (default: 1 when listening and no -externalip)"},
        {"-listen", "Accept connections from outside (default: 1 if no -proxy or -connect)"},
        {"-bind=<addr>", "Bind to given address and always listen on it. Use [host]:port notation for IPv6"},
        {"-dnsseed", "Find peers using DNS lookup (default: 1 unless -connect)"},
        {"-upnp", "Use UPnP to map the listening port (default: 1 when listening)"},
        {"-paytxfee=<amt>", "Fee per KB to add to transactions you send"},
        {"-mininput=<amt>",
         "When creating transactions, ignore inputs with value less than this (default: 0.01)"},
        {"-server", "Accept command line and JSON-RPC commands"},
        {"-debug", "Output extra debugging information. Implies all other -debug* options"},
        {"-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)"},
        {"-stakenotify=<cmd>",
         "Execute command when a coinstake transaction is created (%s in cmd is replaced by TxID)"},
        {"-alertnotify=<cmd>",
         "Execute command when a relevant alert is received (%s in cmd is replaced by message)"},
        {"-salvagewallet", "Attempt to recover private keys from a corrupt wallet.dat"},
        {"-checkblocks=<n>", "How many blocks to check at startup (default: 288, 0 = all)"},
        {"-checklevel=<n>", "How thorough the block verification is (0-4, default: 3)"},
        {"-txindex", "Maintain a full transaction index (default: 1)"},
        {"-loadblock=<file>", "Imports blocks from external blk000??.dat file"},
        {"-reindex", "Rebuild block chain index from current blk000??.dat files"},
        {"-par=<n>",
         "Set the number of script verification threads (up to 16, 0 = auto, <0 = leave that many "
         "cores free, default: 0)"},
    };
    for (const auto& [strOption, strDescription] : vDescriptions) {
        SCOPED_TRACE(strOption);
        int nFound = 0;
        for (const std::string& strLine : vLines) {
            // Skips headers and empty lines, which ParseRow cannot take apart.
            if (strLine.rfind("  -", 0) != 0) continue;
            const ParsedRow row = ParseRow(strLine);
            // Compares the whole option with its argument form, so "-debug" does not pick up the
            // row of "-debugnet".
            if (row.strOption != strOption) continue;
            nFound++;
            EXPECT_EQ(row.strDescription, strDescription);
        }
        // Without this an option absent from the text would pass unnoticed, as the comparison in
        // the loop would not run for it.
        EXPECT_EQ(nFound, 1);
    }
}

// A front end's translation reaches the headers and each description as a
// whole, never the option columns or the line breaks, and the text follows a
// translation installed or removed between calls.
TEST(HelpMessageTest, TranslatesHeadersAndDescriptionsOnly) {
    // Built before the translation is connected, as the reference for the translated text and for
    // the text after the translation is gone.
    const std::string strPlain = BuildHelpMessage();
    // Declared outside the block because the connected function refers to it and the count is
    // checked after the disconnection.
    std::vector<std::string> vAsked;
    {
        // The scoped connection disconnects at the end of this block, so the last call of the test
        // runs without a translation.
        const boost::signals2::scoped_connection connection =
            uiSignalHub.LookupTranslation.connect([&vAsked](const char* pszMessage) {
                vAsked.emplace_back(pszMessage);
                // The brackets mark exactly what was handed over as one message. A description
                // translated in pieces, or together with its column, would show them in the wrong
                // place.
                return "<" + std::string(pszMessage) + ">";
            });
        const std::vector<std::string> vPlain = SplitLines(strPlain);
        const std::vector<std::string> vTranslated = SplitLines(BuildHelpMessage());
        // A translation must not add or remove lines. The equal sizes also make the same index
        // valid in both lists below.
        ASSERT_EQ(vTranslated.size(), vPlain.size());
        for (size_t i = 0; i < vPlain.size(); i++) {
            SCOPED_TRACE(vPlain[i]);
            if (vPlain[i].empty()) {
                EXPECT_EQ(vTranslated[i], "");
            } else if (vPlain[i].rfind("  -", 0) != 0) {
                // A header is translated as one message: "Options:" becomes "<Options:>".
                EXPECT_EQ(vTranslated[i], "<" + vPlain[i] + ">");
            } else {
                const ParsedRow row = ParseRow(vPlain[i]);
                // The first part of the row, up to the column width, must be unchanged. For "-?"
                // these are 25 characters, followed by "<This help message>".
                EXPECT_EQ(vTranslated[i],
                          vPlain[i].substr(0, row.nColumnWidth) + "<" + row.strDescription + ">");
            }
        }
    }
    // The two empty lines between the three sections are not looked up, hence the 2. One text was
    // built while the translation was connected, so each remaining line accounts for one lookup.
    EXPECT_EQ(vAsked.size(), SplitLines(strPlain).size() - 2) << "one lookup per header and per row";
    // The text is put together anew on each call: a result kept from the translated call would
    // still contain the brackets.
    EXPECT_EQ(BuildHelpMessage(), strPlain);
}
