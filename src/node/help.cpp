/*
 * Builds the option help as one string from three constant tables: general, block creation and TLS
 * options. BuildHelpMessage writes a translated heading for each group and lets AppendRows add the
 * rows in table order, one line per option. Tables hold untranslated text; the translation is
 * looked up each time the message is built. The option column is padded to a width chosen per
 * group, so a longer option name may call for a wider column.
 */
#include "node/help.h"

#include "core/uisignals.h"

#include <algorithm>
#include <cstddef>

namespace {

// One printed line. Both members can be constant-initialized, which lets the tables below be
// constexpr and need no set-up at start.
struct HelpRow {
    // Plain ASCII, so its length in bytes is also its width on screen, and the padding in
    // AppendRows can rely on size().
    const char* pszOption;         // with its argument form; never translated
    // Comes last on the line, so a translation of another length, or with multi-byte characters,
    // does not shift the columns.
    CTranslatableText description; // translated as a whole
};

// Each stated default is the one the node uses, and every option listed has
// an effect.
constexpr HelpRow vGeneralRows[] = {
    {"-?", Translatable("This help message")},
    {"-conf=<file>", Translatable("Specify configuration file (default: quorvelle.conf)")},
    {"-pid=<file>", Translatable("Specify pid file (default: quorvelled.pid)")},
    {"-staking", Translatable("Stake your coins to support network and gain reward (default: 1)")},
    {"-datadir=<dir>", Translatable("Specify data directory")},
    {"-dbcache=<n>", Translatable("Set database cache size in megabytes (default: 25)")},
    {"-timeout=<n>", Translatable("Specify connection timeout in milliseconds (default: 5000)")},
    {"-proxy=<ip:port>", Translatable("Connect through socks proxy")},
    {"-socks=<n>", Translatable("Select the version of socks proxy to use (4-5, default: 5)")},
    {"-tor=<ip:port>", Translatable("Use proxy to reach tor hidden services (default: same as -proxy)")},
    {"-dns", Translatable("Allow DNS lookups for -addnode, -seednode and -connect")},
    {"-port=<port>", Translatable("Listen for connections on <port> (default: 7143 or testnet: 17143)")},
    {"-maxconnections=<n>", Translatable("Maintain at most <n> connections to peers (default: 125)")},
    {"-addnode=<ip>", Translatable("Add a node to connect to and attempt to keep the connection open")},
    {"-connect=<ip>", Translatable("Connect only to the specified node(s)")},
    {"-seednode=<ip>", Translatable("Connect to a node to retrieve peer addresses, and disconnect")},
    {"-externalip=<ip>", Translatable("Specify your own public address")},
    {"-onlynet=<net>", Translatable("Only connect to nodes in network <net> (IPv4, IPv6 or Tor)")},
    {"-discover", Translatable("Discover own IP address (default: 1 when listening and no -externalip)")},
    {"-listen", Translatable("Accept connections from outside (default: 1 if no -proxy or -connect)")},
    {"-bind=<addr>",
     Translatable("Bind to given address and always listen on it. Use [host]:port notation for IPv6")},
    {"-dnsseed", Translatable("Find peers using DNS lookup (default: 1 unless -connect)")},
    {"-banscore=<n>", Translatable("Threshold for disconnecting misbehaving peers (default: 100)")},
    {"-bantime=<n>",
     Translatable("Number of seconds to keep misbehaving peers from reconnecting (default: 86400)")},
    {"-maxreceivebuffer=<n>",
     Translatable("Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)")},
    {"-maxsendbuffer=<n>",
     Translatable("Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)")},
    {"-bloomfilters", Translatable("Allow peers to set bloom filters (default: 1)")},
    {"-upnp", Translatable("Use UPnP to map the listening port (default: 1 when listening)")},
    {"-paytxfee=<amt>", Translatable("Fee per KB to add to transactions you send")},
    {"-mininput=<amt>",
     Translatable("When creating transactions, ignore inputs with value less than this (default: 0.01)")},
    {"-server", Translatable("Accept command line and JSON-RPC commands")},
    {"-testnet", Translatable("Use the test network")},
    {"-debug", Translatable("Output extra debugging information. Implies all other -debug* options")},
    {"-debugnet", Translatable("Output extra network debugging information")},
    {"-logtimestamps", Translatable("Prepend debug output with timestamp (default: 1)")},
    {"-shrinkdebugfile", Translatable("Shrink debug.log file on client startup (default: 1 when no -debug)")},
    {"-printtoconsole", Translatable("Send trace/debug info to console instead of debug.log file")},
    {"-printtodebugger", Translatable("Send trace/debug info to debugger")},
    {"-rpcuser=<user>", Translatable("Username for JSON-RPC connections")},
    {"-rpcpassword=<pw>", Translatable("Password for JSON-RPC connections")},
    {"-rpcport=<port>",
     Translatable("Listen for JSON-RPC connections on <port> (default: 7142 or testnet: 17142)")},
    {"-rpcallowip=<ip>", Translatable("Allow JSON-RPC connections from specified IP address")},
    {"-rpcthreads=<n>", Translatable("Set the number of threads to service RPC calls (default: 4)")},
    {"-blocknotify=<cmd>",
     Translatable("Execute command when the best block changes (%s in cmd is replaced by block hash)")},
    {"-walletnotify=<cmd>",
     Translatable("Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)")},
    {"-stakenotify=<cmd>",
     Translatable("Execute command when a coinstake transaction is created (%s in cmd is replaced by TxID)")},
    {"-spendzeroconfchange", Translatable("Spend unconfirmed change when sending transactions (default: 1)")},
    {"-alertnotify=<cmd>",
     Translatable("Execute command when a relevant alert is received (%s in cmd is replaced by message)")},
    {"-upgradewallet", Translatable("Upgrade wallet to latest format")},
    {"-keypool=<n>", Translatable("Set key pool size to <n> (default: 100)")},
    {"-rescan", Translatable("Rescan the block chain for missing wallet transactions")},
    {"-salvagewallet", Translatable("Attempt to recover private keys from a corrupt wallet.dat")},
    {"-checkblocks=<n>", Translatable("How many blocks to check at startup (default: 288, 0 = all)")},
    {"-checklevel=<n>", Translatable("How thorough the block verification is (0-4, default: 3)")},
    {"-txindex", Translatable("Maintain a full transaction index (default: 1)")},
    {"-loadblock=<file>", Translatable("Imports blocks from external blk000??.dat file")},
    {"-reindex", Translatable("Rebuild block chain index from current blk000??.dat files")},
    {"-par=<n>",
     Translatable(
         "Set the number of script verification threads (up to 16, 0 = auto, <0 = leave that many cores "
         "free, default: 0)")},
};

// Rows print in the order they stand here. The longest option sets the limit for the shared width:
// "-blockprioritysize=<n>" has 22 characters, 24 with the indent, which leaves exactly one blank
// at width 25.
constexpr HelpRow vBlockCreationRows[] = {
    {"-blockminsize=<n>", Translatable("Set minimum block size in bytes (default: 0)")},
    {"-blockmaxsize=<n>", Translatable("Set maximum block size in bytes (default: 250000)")},
    {"-blockprioritysize=<n>",
     Translatable("Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)")},
};

// Kept apart from the general rows because these options are much longer and get a wider column of
// their own.
constexpr HelpRow vTlsRows[] = {
    {"-rpcssl", Translatable("Use OpenSSL (https) for JSON-RPC connections")},
    {"-rpcsslcertificatechainfile=<file.cert>",
     Translatable("Server certificate file (default: server.cert)")},
    {"-rpcsslprivatekeyfile=<file.pem>", Translatable("Server private key (default: server.pem)")},
    {"-rpcsslciphers=<ciphers>",
     Translatable("Acceptable ciphers (default: TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)")},
};

// Counts the two-blank indent as well: "  -?" takes 4 characters and is followed by 21 blanks.
constexpr size_t GENERAL_COLUMN_WIDTH = 25;
constexpr size_t TLS_COLUMN_WIDTH = 43;

// Takes the table by reference so that N is deduced from the array; a row can be added without
// updating a count. Appends to strText and leaves what is already there untouched.
template <size_t N> void AppendRows(std::string& strText, const HelpRow (&vRows)[N], size_t nColumnWidth) {
    for (const HelpRow& row : vRows) {
        // The indent is made a std::string first, because two character pointers cannot be joined
        // with +.
        std::string strColumn = std::string("  ") + row.pszOption;
        // An option too long for its column still keeps one blank before
        // its description.
        strColumn.resize(std::max(nColumnWidth, strColumn.size() + 1), ' ');
        // The description is translated as a whole and not wrapped; the newline is added here, so
        // table texts carry none.
        strText += strColumn + TranslateText(row.description) + "\n";
    }
}

} // namespace

// The notify rows contain a literal "%s", so the result must be printed as an argument and never
// used as a format string itself.
std::string BuildHelpMessage() {
    std::string strText = TranslateText("Options:") + "\n";
    AppendRows(strText, vGeneralRows, GENERAL_COLUMN_WIDTH);
    // The leading newline leaves a blank line between groups, as the last row has already ended
    // its own line. Both newlines stay outside TranslateText, so the text looked up is the bare
    // heading.
    strText += "\n" + TranslateText("Block creation options:") + "\n";
    AppendRows(strText, vBlockCreationRows, GENERAL_COLUMN_WIDTH);
    strText +=
        "\n" + TranslateText("SSL options: (see README.md#rpc-over-tls for SSL setup instructions)") + "\n";
    // Must be given the TLS width; the rows would still print with the general one, but with
    // ragged descriptions.
    AppendRows(strText, vTlsRows, TLS_COLUMN_WIDTH);
    return strText;
}
