// The rows of the command table in their fixed order, and the table built from
// them. Both live in this file so that the rows exist before the table's
// constructor reads them during static initialization.

#include "rpc/blockchain.h"
#include "rpc/commandtable.h"
#include "rpc/keyimport.h"
#include "rpc/mining.h"
#include "rpc/multisig.h"
#include "rpc/net.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "rpc/servercommands.h"
#include "rpc/signmessage.h"
#include "rpc/walletaddr.h"
#include "rpc/wallethelpers.h"
#include "rpc/walletsecurity.h"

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
    {"getnetworkhashps", GetNetworkHashPsCommand, true, false, false},
    {"getgenerate", GetGenerateCommand, true, false, false},
    {"setgenerate", SetGenerateCommand, true, false, true},
    {"gethashespersec", GetHashesPerSecCommand, true, false, false},
    {"getinfo", GetInfoCommand, true, false, false},
    {"getmininginfo", GetMiningInfoCommand, true, false, false},
    {"getnewaddress", GetNewAddressCommand, true, false, true},
    {"getaccountaddress", GetAccountAddressCommand, true, false, true},
    {"setaccount", SetAccountCommand, true, false, true},
    {"getaccount", GetAccountCommand, false, false, true},
    {"getaddressesbyaccount", GetAddressesByAccountCommand, true, false, true},
    {"sendtoaddress", CommandToCome<21>, false, false, true},
    {"getreceivedbyaddress", CommandToCome<22>, false, false, true},
    {"getreceivedbyaccount", CommandToCome<23>, false, false, true},
    {"listreceivedbyaddress", CommandToCome<24>, false, false, true},
    {"listreceivedbyaccount", CommandToCome<25>, false, false, true},
    {"backupwallet", BackupWalletCommand, true, false, true},
    {"keypoolrefill", KeyPoolRefillCommand, true, false, true},
    {"walletpassphrase", WalletPassphraseCommand, true, false, true},
    {"walletpassphrasechange", WalletPassphraseChangeCommand, false, false, true},
    {"walletlock", WalletLockCommand, true, false, true},
    {"encryptwallet", EncryptWalletCommand, false, false, true},
    {"validateaddress", ValidateAddressCommand, true, false, false},
    {"getbalance", CommandToCome<33>, false, false, true},
    {"move", CommandToCome<34>, false, false, true},
    {"sendfrom", CommandToCome<35>, false, false, true},
    {"sendmany", CommandToCome<36>, false, false, true},
    {"addmultisigaddress", AddMultisigAddressCommand, false, false, true},
    {"createmultisig", CreateMultisigCommand, true, true, false},
    {"getrawmempool", GetRawMempoolCommand, true, false, false},
    {"getblock", GetBlockCommand, false, false, false},
    {"getblockhash", GetBlockHashCommand, false, false, false},
    {"gettransaction", CommandToCome<42>, false, false, true},
    {"listtransactions", CommandToCome<43>, false, false, true},
    {"listaddressgroupings", CommandToCome<44>, false, false, true},
    {"signmessage", SignMessageCommand, false, false, true},
    {"verifymessage", VerifyMessageCommand, false, false, false},
    {"getwork", GetWorkCommand, true, false, true},
    {"getworkex", GetWorkExCommand, true, false, true},
    {"listaccounts", CommandToCome<49>, false, false, true},
    {"settxfee", SetTxFeeCommand, false, false, true},
    {"getblocktemplate", GetBlockTemplateCommand, true, false, false},
    {"submitblock", SubmitBlockCommand, false, false, false},
    {"setmininput", CommandToCome<53>, false, false, false},
    {"listsinceblock", CommandToCome<54>, false, false, true},
    {"dumpprivkey", DumpPrivKeyCommand, true, false, true},
    {"importprivkey", ImportPrivKeyCommand, false, false, true},
    {"listunspent", CommandToCome<57>, false, false, true},
    {"getrawtransaction", GetRawTransactionCommand, false, false, false},
    {"createrawtransaction", CreateRawTransactionCommand, false, false, false},
    {"decoderawtransaction", DecodeRawTransactionCommand, false, false, false},
    {"signrawtransaction", SignRawTransactionCommand, false, false, false},
    {"sendrawtransaction", SendRawTransactionCommand, false, false, false},
    {"getnormalizedtxid", GetNormalizedTxIdCommand, true, true, false},
    {"gettxoutsetinfo", GetTxOutSetInfoCommand, true, false, false},
    {"gettxout", GetTxOutCommand, true, false, false},
    {"lockunspent", CommandToCome<66>, false, false, true},
    {"listlockunspent", CommandToCome<67>, false, false, true},
    {"verifychain", VerifyChainCommand, true, false, false},
    {"getunconfirmedbalance", CommandToCome<69>, false, false, true},
    {"getstakinginfo", GetStakingInfoCommand, true, false, false},
    {"getcheckpoint", GetCheckpointCommand, true, true, false},
    {"reservebalance", CommandToCome<72>, false, false, false},
    {"getinterest", CommandToCome<73>, false, false, true},
};

const CRPCCommandTable rpcCommandTable;
