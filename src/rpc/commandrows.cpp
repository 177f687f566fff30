// The rows of the command table in their fixed order, and the table built from
// them. Both live in this file so that the rows exist before the table's
// constructor reads them during static initialization.

#include "rpc/blockchain.h"
#include "rpc/coinlock.h"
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
#include "rpc/walletbalance.h"
#include "rpc/wallethelpers.h"
#include "rpc/walletlist.h"
#include "rpc/walletreceived.h"
#include "rpc/walletsecurity.h"
#include "rpc/walletsend.h"
#include "rpc/walletstake.h"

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
    {"sendtoaddress", SendToAddressCommand, false, false, true},
    {"getreceivedbyaddress", GetReceivedByAddressCommand, false, false, true},
    {"getreceivedbyaccount", GetReceivedByAccountCommand, false, false, true},
    {"listreceivedbyaddress", ListReceivedByAddressCommand, false, false, true},
    {"listreceivedbyaccount", ListReceivedByAccountCommand, false, false, true},
    {"backupwallet", BackupWalletCommand, true, false, true},
    {"keypoolrefill", KeyPoolRefillCommand, true, false, true},
    {"walletpassphrase", WalletPassphraseCommand, true, false, true},
    {"walletpassphrasechange", WalletPassphraseChangeCommand, false, false, true},
    {"walletlock", WalletLockCommand, true, false, true},
    {"encryptwallet", EncryptWalletCommand, false, false, true},
    {"validateaddress", ValidateAddressCommand, true, false, false},
    {"getbalance", GetBalanceCommand, false, false, true},
    {"move", MoveCommand, false, false, true},
    {"sendfrom", SendFromCommand, false, false, true},
    {"sendmany", SendManyCommand, false, false, true},
    {"addmultisigaddress", AddMultisigAddressCommand, false, false, true},
    {"createmultisig", CreateMultisigCommand, true, true, false},
    {"getrawmempool", GetRawMempoolCommand, true, false, false},
    {"getblock", GetBlockCommand, false, false, false},
    {"getblockhash", GetBlockHashCommand, false, false, false},
    {"gettransaction", GetTransactionCommand, false, false, true},
    {"listtransactions", ListTransactionsCommand, false, false, true},
    {"listaddressgroupings", ListAddressGroupingsCommand, false, false, true},
    {"signmessage", SignMessageCommand, false, false, true},
    {"verifymessage", VerifyMessageCommand, false, false, false},
    {"getwork", GetWorkCommand, true, false, true},
    {"getworkex", GetWorkExCommand, true, false, true},
    {"listaccounts", ListAccountsCommand, false, false, true},
    {"settxfee", SetTxFeeCommand, false, false, true},
    {"getblocktemplate", GetBlockTemplateCommand, true, false, false},
    {"submitblock", SubmitBlockCommand, false, false, false},
    {"setmininput", SetMinInputCommand, false, false, false},
    {"listsinceblock", ListSinceBlockCommand, false, false, true},
    {"dumpprivkey", DumpPrivKeyCommand, true, false, true},
    {"importprivkey", ImportPrivKeyCommand, false, false, true},
    {"listunspent", ListUnspentCommand, false, false, true},
    {"getrawtransaction", GetRawTransactionCommand, false, false, false},
    {"createrawtransaction", CreateRawTransactionCommand, false, false, false},
    {"decoderawtransaction", DecodeRawTransactionCommand, false, false, false},
    // Signing costs the inputs times the transaction's size: it takes cs_main
    // only to look the spent outputs up.
    {"signrawtransaction", SignRawTransactionCommand, false, true, false},
    {"sendrawtransaction", SendRawTransactionCommand, false, false, false},
    {"getnormalizedtxid", GetNormalizedTxIdCommand, true, true, false},
    {"gettxoutsetinfo", GetTxOutSetInfoCommand, true, false, false},
    {"gettxout", GetTxOutCommand, true, false, false},
    {"lockunspent", LockUnspentCommand, false, false, true},
    {"listlockunspent", ListLockUnspentCommand, false, false, true},
    {"verifychain", VerifyChainCommand, true, false, false},
    {"getunconfirmedbalance", GetUnconfirmedBalanceCommand, false, false, true},
    {"getstakinginfo", GetStakingInfoCommand, true, false, false},
    {"getcheckpoint", GetCheckpointCommand, true, true, false},
    {"reservebalance", ReserveBalanceCommand, false, false, false},
    {"getinterest", GetInterestCommand, false, false, true},
};

// Must stay below the rows: objects of one source file are initialized in the order of their
// definitions, and the rows hold std::string names that may need construction at run time. The
// table keeps pointers into the array instead of copies, so both have to live equally long. A new
// command needs its row and a higher RPC_COMMAND_COUNT together. With too many rows the array does
// not compile; with too few the rest would be filled with empty names and null handlers, which
// Help would then call. A row's position does not affect lookup or help, which go by name.
const CRPCCommandTable rpcCommandTable;
