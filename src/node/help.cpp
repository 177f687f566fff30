#include "node/help.h"

#include "core/uisignals.h"

#include <algorithm>
#include <cstddef>

namespace {

struct HelpRow {
    const char* pszOption;      // with its argument form; never translated
    const char* pszDescription; // translated as a whole
};

// Each stated default is the one the node uses, and every option listed has
// an effect.
constexpr HelpRow vGeneralRows[] = {
    {"-?", "This help message"},
    {"-conf=<file>", "Specify configuration file (default: quorvelle.conf)"},
    {"-pid=<file>", "Specify pid file (default: quorvelled.pid)"},
    {"-staking", "Stake your coins to support network and gain reward (default: 1)"},
    {"-datadir=<dir>", "Specify data directory"},
    {"-dbcache=<n>", "Set database cache size in megabytes (default: 25)"},
    {"-timeout=<n>", "Specify connection timeout in milliseconds (default: 5000)"},
    {"-proxy=<ip:port>", "Connect through socks proxy"},
    {"-socks=<n>", "Select the version of socks proxy to use (4-5, default: 5)"},
    {"-tor=<ip:port>", "Use proxy to reach tor hidden services (default: same as -proxy)"},
    {"-dns", "Allow DNS lookups for -addnode, -seednode and -connect"},
    {"-port=<port>", "Listen for connections on <port> (default: 7143 or testnet: 17143)"},
    {"-maxconnections=<n>", "Maintain at most <n> connections to peers (default: 125)"},
    {"-addnode=<ip>", "Add a node to connect to and attempt to keep the connection open"},
    {"-connect=<ip>", "Connect only to the specified node(s)"},
    {"-seednode=<ip>", "Connect to a node to retrieve peer addresses, and disconnect"},
    {"-externalip=<ip>", "Specify your own public address"},
    {"-onlynet=<net>", "Only connect to nodes in network <net> (IPv4, IPv6 or Tor)"},
    {"-discover", "Discover own IP address (default: 1 when listening and no -externalip)"},
    {"-listen", "Accept connections from outside (default: 1 if no -proxy or -connect)"},
    {"-bind=<addr>", "Bind to given address and always listen on it. Use [host]:port notation for IPv6"},
    {"-dnsseed", "Find peers using DNS lookup (default: 1 unless -connect)"},
    {"-banscore=<n>", "Threshold for disconnecting misbehaving peers (default: 100)"},
    {"-bantime=<n>", "Number of seconds to keep misbehaving peers from reconnecting (default: 86400)"},
    {"-maxreceivebuffer=<n>", "Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)"},
    {"-maxsendbuffer=<n>", "Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)"},
    {"-bloomfilters", "Allow peers to set bloom filters (default: 1)"},
    {"-upnp", "Use UPnP to map the listening port (default: 1 when listening)"},
    {"-paytxfee=<amt>", "Fee per KB to add to transactions you send"},
    {"-mininput=<amt>",
     "When creating transactions, ignore inputs with value less than this (default: 0.01)"},
    {"-server", "Accept command line and JSON-RPC commands"},
    {"-testnet", "Use the test network"},
    {"-debug", "Output extra debugging information. Implies all other -debug* options"},
    {"-debugnet", "Output extra network debugging information"},
    {"-logtimestamps", "Prepend debug output with timestamp (default: 1)"},
    {"-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)"},
    {"-printtoconsole", "Send trace/debug info to console instead of debug.log file"},
    {"-printtodebugger", "Send trace/debug info to debugger"},
    {"-rpcuser=<user>", "Username for JSON-RPC connections"},
    {"-rpcpassword=<pw>", "Password for JSON-RPC connections"},
    {"-rpcport=<port>", "Listen for JSON-RPC connections on <port> (default: 7142 or testnet: 17142)"},
    {"-rpcallowip=<ip>", "Allow JSON-RPC connections from specified IP address"},
    {"-rpcthreads=<n>", "Set the number of threads to service RPC calls (default: 4)"},
    {"-blocknotify=<cmd>",
     "Execute command when the best block changes (%s in cmd is replaced by block hash)"},
    {"-walletnotify=<cmd>",
     "Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)"},
    {"-stakenotify=<cmd>",
     "Execute command when a coinstake transaction is created (%s in cmd is replaced by TxID)"},
    {"-spendzeroconfchange", "Spend unconfirmed change when sending transactions (default: 1)"},
    {"-alertnotify=<cmd>",
     "Execute command when a relevant alert is received (%s in cmd is replaced by message)"},
    {"-upgradewallet", "Upgrade wallet to latest format"},
    {"-keypool=<n>", "Set key pool size to <n> (default: 100)"},
    {"-rescan", "Rescan the block chain for missing wallet transactions"},
    {"-salvagewallet", "Attempt to recover private keys from a corrupt wallet.dat"},
    {"-checkblocks=<n>", "How many blocks to check at startup (default: 288, 0 = all)"},
    {"-checklevel=<n>", "How thorough the block verification is (0-4, default: 3)"},
    {"-txindex", "Maintain a full transaction index (default: 1)"},
    {"-loadblock=<file>", "Imports blocks from external blk000??.dat file"},
    {"-reindex", "Rebuild block chain index from current blk000??.dat files"},
    {"-par=<n>",
     "Set the number of script verification threads (up to 16, 0 = auto, <0 = leave that many cores "
     "free, default: 0)"},
};

constexpr HelpRow vBlockCreationRows[] = {
    {"-blockminsize=<n>", "Set minimum block size in bytes (default: 0)"},
    {"-blockmaxsize=<n>", "Set maximum block size in bytes (default: 250000)"},
    {"-blockprioritysize=<n>",
     "Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)"},
};

constexpr HelpRow vTlsRows[] = {
    {"-rpcssl", "Use OpenSSL (https) for JSON-RPC connections"},
    {"-rpcsslcertificatechainfile=<file.cert>", "Server certificate file (default: server.cert)"},
    {"-rpcsslprivatekeyfile=<file.pem>", "Server private key (default: server.pem)"},
    {"-rpcsslciphers=<ciphers>",
     "Acceptable ciphers (default: TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)"},
};

constexpr size_t GENERAL_COLUMN_WIDTH = 25;
constexpr size_t TLS_COLUMN_WIDTH = 43;

template <size_t N> void AppendRows(std::string& strText, const HelpRow (&vRows)[N], size_t nColumnWidth) {
    for (const HelpRow& row : vRows) {
        std::string strColumn = std::string("  ") + row.pszOption;
        // An option too long for its column still keeps one blank before
        // its description.
        strColumn.resize(std::max(nColumnWidth, strColumn.size() + 1), ' ');
        strText += strColumn + TranslateText(row.pszDescription) + "\n";
    }
}

} // namespace

std::string BuildHelpMessage() {
    std::string strText = TranslateText("Options:") + "\n";
    AppendRows(strText, vGeneralRows, GENERAL_COLUMN_WIDTH);
    strText += "\n" + TranslateText("Block creation options:") + "\n";
    AppendRows(strText, vBlockCreationRows, GENERAL_COLUMN_WIDTH);
    strText +=
        "\n" + TranslateText("SSL options: (see README.md#rpc-over-tls for SSL setup instructions)") + "\n";
    AppendRows(strText, vTlsRows, TLS_COLUMN_WIDTH);
    return strText;
}
