// The rows of the command table in their fixed order, and the table built from
// them. Both live in this file so that the rows exist before the table's
// constructor reads them during static initialization.

#include "rpc/blockchain.h"
#include "rpc/commandtable.h"
#include "rpc/net.h"
#include "rpc/protocol.h"
#include "rpc/servercommands.h"

namespace {

// A command whose group is still to come: "Method not found", and no line in
// "help". Each row gets a handler of its own, as every finished command has.
template <int N> JSONValue CommandToCome(const JSONArray&, bool fWantHelp) {
    if (fWantHelp) return JSONValue();
    throw MakeRPCError(RPC_ERR_METHOD_NOT_FOUND, "Method not found");
}

} // namespace

// name, handler, okSafeMode, threadSafe, reqWallet
const CRPCCommandEntry rpcCommandRows[RPC_COMMAND_COUNT] = {
    {"help", HelpCommand, true, true, false},
    {"stop", StopCommand, true, true, false},
    {"getblockcount", GetBlockCountCommand, true, false, false},
    {"getbestblockhash", GetBestBlockHashCommand, true, false, false},
    {"getconnectioncount", GetConnectionCountCommand, true, false, false},
    {"getpeerinfo", GetPeerInfoCommand, true, false, false},
    {"addnode", AddNodeCommand, true, true, false},
    {"getaddednodeinfo", GetAddedNodeInfoCommand, true, true, false},
    {"getdifficulty", GetDifficultyCommand, true, false, false},
    {"getnetworkhashps", CommandToCome<10>, true, false, false},
    {"getgenerate", CommandToCome<11>, true, false, false},
    {"setgenerate", CommandToCome<12>, true, false, true},
    {"gethashespersec", CommandToCome<13>, true, false, false},
    {"getinfo", CommandToCome<14>, true, false, false},
    {"getmininginfo", CommandToCome<15>, true, false, false},
    {"getnewaddress", CommandToCome<16>, true, false, true},
    {"getaccountaddress", CommandToCome<17>, true, false, true},
    {"setaccount", CommandToCome<18>, true, false, true},
    {"getaccount", CommandToCome<19>, false, false, true},
    {"getaddressesbyaccount", CommandToCome<20>, true, false, true},
    {"sendtoaddress", CommandToCome<21>, false, false, true},
    {"getreceivedbyaddress", CommandToCome<22>, false, false, true},
    {"getreceivedbyaccount", CommandToCome<23>, false, false, true},
    {"listreceivedbyaddress", CommandToCome<24>, false, false, true},
    {"listreceivedbyaccount", CommandToCome<25>, false, false, true},
    {"backupwallet", CommandToCome<26>, true, false, true},
    {"keypoolrefill", CommandToCome<27>, true, false, true},
    {"walletpassphrase", CommandToCome<28>, true, false, true},
    {"walletpassphrasechange", CommandToCome<29>, false, false, true},
    {"walletlock", CommandToCome<30>, true, false, true},
    {"encryptwallet", CommandToCome<31>, false, false, true},
    {"validateaddress", CommandToCome<32>, true, false, false},
    {"getbalance", CommandToCome<33>, false, false, true},
    {"move", CommandToCome<34>, false, false, true},
    {"sendfrom", CommandToCome<35>, false, false, true},
    {"sendmany", CommandToCome<36>, false, false, true},
    {"addmultisigaddress", CommandToCome<37>, false, false, true},
    {"createmultisig", CommandToCome<38>, true, true, false},
    {"getrawmempool", GetRawMempoolCommand, true, false, false},
    {"getblock", GetBlockCommand, false, false, false},
    {"getblockhash", GetBlockHashCommand, false, false, false},
    {"gettransaction", CommandToCome<42>, false, false, true},
    {"listtransactions", CommandToCome<43>, false, false, true},
    {"listaddressgroupings", CommandToCome<44>, false, false, true},
    {"signmessage", CommandToCome<45>, false, false, true},
    {"verifymessage", CommandToCome<46>, false, false, false},
    {"getwork", CommandToCome<47>, true, false, true},
    {"getworkex", CommandToCome<48>, true, false, true},
    {"listaccounts", CommandToCome<49>, false, false, true},
    {"settxfee", SetTxFeeCommand, false, false, true},
    {"getblocktemplate", CommandToCome<51>, true, false, false},
    {"submitblock", CommandToCome<52>, false, false, false},
    {"setmininput", CommandToCome<53>, false, false, false},
    {"listsinceblock", CommandToCome<54>, false, false, true},
    {"dumpprivkey", CommandToCome<55>, true, false, true},
    {"importprivkey", CommandToCome<56>, false, false, true},
    {"listunspent", CommandToCome<57>, false, false, true},
    {"getrawtransaction", CommandToCome<58>, false, false, false},
    {"createrawtransaction", CommandToCome<59>, false, false, false},
    {"decoderawtransaction", CommandToCome<60>, false, false, false},
    {"signrawtransaction", CommandToCome<61>, false, false, false},
    {"sendrawtransaction", CommandToCome<62>, false, false, false},
    {"getnormalizedtxid", CommandToCome<63>, true, true, false},
    {"gettxoutsetinfo", GetTxOutSetInfoCommand, true, false, false},
    {"gettxout", GetTxOutCommand, true, false, false},
    {"lockunspent", CommandToCome<66>, false, false, true},
    {"listlockunspent", CommandToCome<67>, false, false, true},
    {"verifychain", VerifyChainCommand, true, false, false},
    {"getunconfirmedbalance", CommandToCome<69>, false, false, true},
    {"getstakinginfo", CommandToCome<70>, true, false, false},
    {"getcheckpoint", GetCheckpointCommand, true, true, false},
    {"reservebalance", CommandToCome<72>, false, false, false},
    {"getinterest", CommandToCome<73>, false, false, true},
};

const CRPCCommandTable rpcCommandTable;
