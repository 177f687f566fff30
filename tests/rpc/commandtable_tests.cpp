/*
 * Checks the RPC command table: its rows, the rules applied when a command is dispatched, and the
 * help text put together from the handlers. Dispatch looks the name up, then checks for a wallet,
 * then safe mode, and takes the main and wallet locks around a handler unless its row is marked
 * thread-safe. Small tables of probe handlers, which report held locks or throw a chosen kind of
 * exception, show each rule on its own. The node's real table is used for row counts, policies,
 * the full help list and stop. Wallet, options and the shutdown flag are global state, so the
 * tests set them in scopes or clear them by hand.
 */
#include "rpc/commandtable.h"
#include "rpc/json/writer.h"
#include "rpc/protocol.h"

#include "chain/base/chainlock.h"
#include "core/settings.h"
#include "core/util/options.h"
#include "outcome.h"
#include "walletscope.h"

#include <gtest/gtest.h>

#include <boost/thread/exceptions.hpp>

#include <cctype>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Options set for the life of the scope.
class COptionScope {
public:
    // Each option gets the value "1". An empty list is fine and sets nothing.
    explicit COptionScope(std::vector<std::string> vNamesIn) : vNames(std::move(vNamesIn)) {
        for (const std::string& str : vNames)
            mapOptionValues[str] = "1";
    }
    // A copy would erase the options when it died, while the first scope still relied on them.
    COptionScope(const COptionScope&) = delete;
    COptionScope& operator=(const COptionScope&) = delete;
    // Erases the names and does not bring back earlier values, so an option that was already set
    // before the scope is lost.
    ~COptionScope() {
        for (const std::string& str : vNames)
            mapOptionValues.erase(str);
    }

private:
    std::vector<std::string> vNames;
};

} // namespace

TEST(RPCCommandTableTest, RowsAsTabled) {
    std::set<std::string> setNames, setThreadSafe;
    std::set<RPCHandlerFn> setHandlers;
    size_t nSafeMode = 0, nWallet = 0;
    for (const CRPCCommandEntry& row : rpcCommandRows) {
        // The second member of the insert result is false for a duplicate, so this fails on a
        // repeated name, and the next line on a handler used by two rows.
        EXPECT_TRUE(setNames.insert(row.name).second) << row.name;
        EXPECT_TRUE(setHandlers.insert(row.handler).second) << row.name;
        EXPECT_FALSE(row.name.empty());
        // The cast matters because islower is undefined for negative char values. Digits,
        // underscores and capitals all fail here.
        for (const char c : row.name)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c))) << row.name;
        // Compares addresses: Find must return the row of the array itself, not a copy. The loop
        // variable has to be a reference for this to hold.
        EXPECT_EQ(rpcCommandTable.Find(row.name), &row);
        if (row.okSafeMode) ++nSafeMode;
        if (row.threadSafe) setThreadSafe.insert(row.name);
        if (row.reqWallet) ++nWallet;
    }
    // Adding or removing a row means changing this total, and also the counts and the name set
    // below when the row carries those flags.
    EXPECT_EQ(std::size(rpcCommandRows), 73u);
    EXPECT_EQ(nSafeMode, 36u);
    EXPECT_EQ(nWallet, 38u);
    // These handlers run without the dispatcher's locks, so a name belongs here only if its
    // handler does its own locking where it needs any.
    EXPECT_EQ(setThreadSafe,
              (std::set<std::string>{"help", "stop", "addnode", "getaddednodeinfo", "createmultisig",
                                     "getnormalizedtxid", "getcheckpoint", "signrawtransaction"}));
    EXPECT_EQ(rpcCommandRows[0].name, "help");
    EXPECT_EQ(rpcCommandRows[72].name, "getinterest");
    EXPECT_FALSE(rpcCommandTable.Find("setmininput")->reqWallet);
    EXPECT_FALSE(rpcCommandTable.Find("reservebalance")->reqWallet);
    EXPECT_TRUE(rpcCommandTable.Find("setgenerate")->reqWallet);
    // The lookup is case-sensitive, and a name that is not found gives a null pointer.
    EXPECT_EQ(rpcCommandTable.Find("GETINFO"), nullptr);
    EXPECT_EQ(rpcCommandTable.Find(""), nullptr);
}

TEST(RPCCommandTableTest, ExecutePolicies) {
    const std::string strNotFound = "-32601 Method not found";
    const std::string strDisabled = "-32601 Method not found (disabled)";
    const std::string strSafeMode = "-2 Safe mode: test";
    const std::string strGetBlockHelp =
        "-1 getblock <hash> [verbose=true]\n"
        "If verbose is false, returns a string that is serialized, hex-encoded data for block <hash>.\n"
        "If verbose is true, returns an Object with information about block <hash>.";
    const std::string strValidateAddressHelp =
        "-1 validateaddress <quorvelleaddress>\nReturn information about <quorvelleaddress>.";
    const std::string strVerifyMessageHelp =
        "-1 verifymessage <quorvelleaddress> <signature> <message>\nVerify a signed message";
    const std::string strSetMinInputHelp =
        "-1 setmininput <amount>\n<amount> is a real and is rounded to the nearest 0.00000001";
    const std::string strSendToAddressHelp =
        "-1 sendtoaddress <quorvelleaddress> <amount> [comment] [comment-to]\n<amount> is a real and is "
        "rounded to the nearest 0.00000001";
    const std::string strGetInfoHelp = "-1 getinfo\nReturns an object containing various state info.";
    // Each case names the surroundings, the call and the exact outcome. Where the help text is
    // expected, the call passed the policy checks and reached the handler, which then refused the
    // parameters. With both safe mode options set, -disablesafemode wins, so sendtoaddress answers
    // with its help instead of the safe mode error.
    const struct {
        bool fWallet;
        bool fTestSafeMode;
        bool fDisableSafeMode;
        std::string strMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        // Names match exactly.
        {false, false, false, "GETINFO", {}, strNotFound},
        {false, false, false, "getinfo ", {}, strNotFound},
        {false, false, false, "", {}, strNotFound},
        // Wallet rows exist only with a wallet; the others without one too.
        {false, false, false, "getbalance", {}, strDisabled},
        {false, false, false, "setgenerate", {}, strDisabled},
        {true, false, false, "getbalance", {}, "0.00000000"},
        {true, false, false, "listunspent", {}, "[]"},
        {false, false, false, "validateaddress", {}, strValidateAddressHelp},
        {false, false, false, "verifymessage", {}, strVerifyMessageHelp},
        {false, false, false, "reservebalance", {}, R"({"reserve":false,"amount":0.00000000})"},
        {false, false, false, "setmininput", {}, strSetMinInputHelp},
        // Safe mode refuses rows that do not allow it, after the wallet check.
        {true, true, false, "sendtoaddress", {}, strSafeMode},
        {false, true, false, "sendtoaddress", {}, strDisabled},
        {false, true, false, "getblock", {}, strSafeMode},
        {false, true, false, "getinfo", {1}, strGetInfoHelp},
        {false, true, false, "help", {"stop"}, R"("stop\nStop Quorvelle server.")"},
        {true, true, true, "sendtoaddress", {}, strSendToAddressHelp},
        {false, true, true, "getblock", {}, strGetBlockHelp},
        {false, false, true, "getblock", {}, strGetBlockHelp},
        // A wrong parameter count answers -1 with the help text.
        {false, false, false, "stop", {1, 2}, "-1 stop\nStop Quorvelle server."},
        {false,
         false,
         false,
         "help",
         {"a", "b"},
         "-1 help [command]\nList commands, or get help for a command."},
        {false, false, false, "help", {JSONObject()}, "-1 value is type obj, expected str"},
    };
    for (const auto& c : vCases) {
        // Declared inside the loop so that the wallet goes away after its case and the next one
        // starts without it.
        std::unique_ptr<CMainWalletScope> pwalletScope;
        if (c.fWallet) pwalletScope = std::make_unique<CMainWalletScope>();
        std::vector<std::string> vOptions;
        if (c.fTestSafeMode) vOptions.push_back("-testsafemode");
        if (c.fDisableSafeMode) vOptions.push_back("-disablesafemode");
        const COptionScope options(vOptions);
        EXPECT_EQ(Outcome(rpcCommandTable, c.strMethod, c.params), c.strOutcome)
            << c.strMethod << " wallet " << c.fWallet << " safe mode " << c.fTestSafeMode
            << c.fDisableSafeMode;
    }
    // The table above calls stop with two parameters and asks for its help. Neither may request a
    // shutdown.
    EXPECT_FALSE(IsShutdownRequested());
}

namespace {

// Whether another thread finds the lock taken.
bool HeldElsewhere(CRecursiveMutex& mutex) {
    bool fHeld = false;
    // The mutex is recursive, so a try from the calling thread would succeed even while that
    // thread holds it. The join comes before fHeld is read, so the two threads never touch it at
    // once.
    std::thread([&] {
        TRY_LOCK(mutex, lockTry);
        fHeld = !lockTry.owns();
    }).join();
    return fHeld;
}

// Reports which of the dispatcher's locks are held while it runs.
JSONValue LockProbe(const JSONArray&, bool fWantHelp) {
    if (fWantHelp) throw std::runtime_error("probe");
    JSONObject obj{{"cs_main", HeldElsewhere(cs_main)}};
    // Without a wallet there is no cs_wallet to try, so the key is left out. The expected texts
    // use this to tell the two situations apart.
    if (pwalletMain != nullptr) obj.emplace_back("cs_wallet", HeldElsewhere(pwalletMain->cs_wallet));
    return obj;
}

// The caller chooses the message through the first parameter. If that is not a string, GetStr
// throws its type error instead, which a test below relies on.
JSONValue ThrowRuntime(const JSONArray& params, bool) {
    throw std::runtime_error(params.at(0).GetStr());
}
// A logic_error is not a runtime_error, so this shows that the dispatcher handles other standard
// exceptions too.
JSONValue ThrowLogic(const JSONArray&, bool) {
    throw std::logic_error("logic");
}
// Throws a JSONObject, which does not derive from std::exception.
JSONValue ThrowErrorObject(const JSONArray&, bool) {
    throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid address");
}
// boost::thread_interrupted does not derive from std::exception either, so a handler for standard
// exceptions lets it through.
JSONValue ThrowInterruption(const JSONArray&, bool) {
    throw boost::thread_interrupted();
}

// The flags are okSafeMode, threadSafe and reqWallet, in that order. "locked" and "free" share a
// handler and differ only in threadSafe. "logic" is thread-safe, so exceptions are covered with
// and without the locks.
const CRPCCommandEntry vPolicyRows[] = {
    {"locked", LockProbe, true, false, false},       {"free", LockProbe, true, true, false},
    {"runtime", ThrowRuntime, true, false, false},   {"logic", ThrowLogic, true, true, false},
    {"error", ThrowErrorObject, true, false, false}, {"interrupt", ThrowInterruption, true, false, false},
};

} // namespace

TEST(RPCCommandTableTest, LocksOnlyAroundRowsThatAreNotThreadSafe) {
    const CRPCCommandTable table(vPolicyRows, std::size(vPolicyRows));
    EXPECT_EQ(Outcome(table, "locked"), R"({"cs_main":true})");
    EXPECT_EQ(Outcome(table, "free"), R"({"cs_main":false})");
    {
        CMainWalletScope wallet;
        EXPECT_EQ(Outcome(table, "locked"), R"({"cs_main":true,"cs_wallet":true})");
        EXPECT_EQ(Outcome(table, "free"), R"({"cs_main":false,"cs_wallet":false})");
        // Released on every way out.
        Outcome(table, "runtime", {"x"});
        // Runs with both locks taken and leaves by an exception that the dispatcher does not
        // catch. The checks below would find a lock that stayed behind.
        EXPECT_THROW(table.Execute("interrupt", {}), boost::thread_interrupted);
        EXPECT_FALSE(HeldElsewhere(cs_main));
        EXPECT_FALSE(HeldElsewhere(wallet.wallet().cs_wallet));
    }
}

TEST(RPCCommandTableTest, ExecuteTurnsStandardExceptionsIntoMiscErrors) {
    const CRPCCommandTable table(vPolicyRows, std::size(vPolicyRows));
    // The whole message is kept, line break included. Help texts reach the caller this way.
    EXPECT_EQ(Outcome(table, "runtime", {"some help\nmore"}), "-1 some help\nmore");
    EXPECT_EQ(Outcome(table, "logic"), "-1 logic");
    // A type error of the handler's own reading.
    EXPECT_EQ(Outcome(table, "runtime", {5}), "-1 value is type int, expected str");
    // Error objects pass unchanged; a thread interruption is not caught.
    try {
        // Execute must not return here. If it does, ADD_FAILURE marks the test as failed, since
        // the catch block would be skipped without a word.
        table.Execute("error", {});
        ADD_FAILURE() << "no error object";
    } catch (const JSONObject& error) {
        EXPECT_EQ(error, MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid address"));
    }
    EXPECT_THROW(table.Execute("interrupt", {}), boost::thread_interrupted);
}

namespace {

// What the work a handler queued found: which locks were held when it ran,
// and after which handler step.
std::vector<std::string> vDeferredSeen;

// Queues a lock probe, then records its own end. The order of the two entries in vDeferredSeen
// tells whether the probe ran at once or waited for the dispatcher.
JSONValue QueueLockProbe(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp) throw std::runtime_error("queue");
    RunAfterCommandLocks([] { vDeferredSeen.push_back(WriteJSON(LockProbe(JSONArray(), false))); });
    vDeferredSeen.push_back("handler done");
    // Fails after queueing, so the dispatcher has to drop work that is already in the queue.
    if (!params.empty()) throw std::runtime_error("failed");
    return JSONValue();
}

const CRPCCommandEntry vDeferRows[] = {
    {"locked", QueueLockProbe, true, false, false},
    {"free", QueueLockProbe, true, true, false},
};

} // namespace

TEST(RPCCommandTableTest, WorkQueuedByAHandlerRunsOnceTheLocksAreReleased) {
    const CRPCCommandTable table(vDeferRows, std::size(vDeferRows));
    // With a wallet present the probe reports both locks, so the cases show that both are released
    // before queued work runs.
    CMainWalletScope wallet;
    const struct {
        const char* pszMethod;
        JSONArray params;
        std::vector<std::string> vSeen;
    } vCases[] = {
        {"locked", {}, {"handler done", R"({"cs_main":false,"cs_wallet":false})"}},
        // A failed command leaves nothing to run.
        {"locked", {"fail"}, {"handler done"}},
        // Without a dispatch that holds locks it runs at once.
        {"free", {}, {R"({"cs_main":false,"cs_wallet":false})", "handler done"}},
    };
    for (const auto& c : vCases) {
        // The record is global, so each case starts from an empty one.
        vDeferredSeen.clear();
        Outcome(table, c.pszMethod, c.params);
        EXPECT_EQ(vDeferredSeen, c.vSeen) << c.pszMethod << " " << c.params.size();
    }
    vDeferredSeen.clear();
    // Nothing is left over for the next dispatch either.
    Outcome(table, "locked", {"fail"});
    Outcome(table, "free", {"fail"});
    // The failed "locked" call adds only "handler done", and "free" adds its immediate probe and
    // "handler done", which makes three. A probe left over from the first call would make four.
    EXPECT_EQ(vDeferredSeen.size(), 3u);
}

namespace {

// Like the other help handlers here, it ignores the flag and always throws. Help takes the
// exception's message as the command's text and its first line as the usage line.
JSONValue AddNodeHelp(const JSONArray&, bool) {
    throw std::runtime_error(
        "addnode <node> <add|remove|onetry>\nAttempts add or remove <node> from the addnode list.");
}
JSONValue AddMultisigHelp(const JSONArray&, bool) {
    throw std::runtime_error(
        "addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]\nAdd a multisignature address.");
}
// The usage line says "shared", which is neither row's name, so the tests can see that the list is
// made from the handler's text.
JSONValue SharedHelp(const JSONArray&, bool) {
    throw std::runtime_error("shared\nOne handler, two rows.");
}
JSONValue WalletHelp(const JSONArray&, bool) {
    throw std::runtime_error("walletcommand\nNeeds the wallet.");
}
// Help expects an exception, so a handler that returns a value counts as having no help.
JSONValue ReturnsInstead(const JSONArray&, bool) {
    return "not listed";
}

// The rows are out of name order on purpose of the test: the sorted output can't come from the
// table's own order. Two rows need a wallet, and one of them is not allowed in safe mode, which
// must not affect help.
const CRPCCommandEntry vHelpRows[] = {
    {"walletcommand", WalletHelp, true, false, true},
    {"addnode", AddNodeHelp, true, true, false},
    {"returns", ReturnsInstead, true, false, false},
    {"shared2", SharedHelp, true, false, false},
    {"shared1", SharedHelp, true, false, false},
    {"addmultisigaddress", AddMultisigHelp, false, false, true},
};

JSONValue HelpRefused(const JSONArray&, bool) {
    throw MakeRPCError(RPC_ERR_WALLET, "refused");
}

} // namespace

TEST(RPCCommandTableTest, HelpListsUsageLinesInNameOrder) {
    const CRPCCommandTable table(vHelpRows, std::size(vHelpRows));
    // Without a wallet: no wallet rows; a handler that returns is left out; a
    // handler serving two rows is asked once.
    EXPECT_EQ(table.Help(""), "addnode <node> <add|remove|onetry>\nshared");
    // An unknown name is answered with a plain string, not an error. A wallet command without a
    // wallet gets the same answer as a name that does not exist.
    EXPECT_EQ(table.Help("walletcommand"), "help: unknown command: walletcommand");
    EXPECT_EQ(table.Help("returns"), "help: unknown command: returns");
    EXPECT_EQ(table.Help("nosuchcommand"), "help: unknown command: nosuchcommand");
    EXPECT_EQ(table.Help("addnode"),
              "addnode <node> <add|remove|onetry>\nAttempts add or remove <node> from the addnode list.");
    EXPECT_EQ(table.Help("shared2"), "shared\nOne handler, two rows.");
    {
        CMainWalletScope wallet;
        // The two wallet rows now appear, each in its sorted place: addmultisigaddress comes
        // before addnode because m sorts before n.
        EXPECT_EQ(table.Help(""), "addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]\n"
                                  "addnode <node> <add|remove|onetry>\n"
                                  "shared\n"
                                  "walletcommand");
        EXPECT_EQ(table.Help("walletcommand"), "walletcommand\nNeeds the wallet.");
    }

    // An error object thrown by a handler ends the whole help call.
    const CRPCCommandEntry vRefusing[] = {{"a", AddNodeHelp, true, true, false},
                                          {"b", HelpRefused, true, true, false}};
    const CRPCCommandTable tableRefusing(vRefusing, std::size(vRefusing));
    // The thrown object is not a standard exception, so it leaves Help and the usage line already
    // gathered from "a" is lost. Asking for "a" alone never reaches the refusing handler and still
    // works.
    EXPECT_THROW(tableRefusing.Help(""), JSONObject);
    EXPECT_EQ(tableRefusing.Help("a"), "addnode <node> <add|remove|onetry>\n"
                                       "Attempts add or remove <node> from the addnode list.");

    // The node's own table lists what is built.
    EXPECT_EQ(rpcCommandTable.Help(""),
              "addnode <node> <add|remove|onetry>\n"
              "createmultisig <nrequired> <'[\"key\",\"key\"]'>\n"
              "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\n"
              "decoderawtransaction <hex string>\n"
              "getaddednodeinfo <dns> [node]\n"
              "getbestblockhash\n"
              "getblock <hash> [verbose=true]\n"
              "getblockcount\n"
              "getblockhash <index>\n"
              "getblocktemplate [params]\n"
              "getcheckpoint\n"
              "getconnectioncount\n"
              "getdifficulty\n"
              "getgenerate\n"
              "gethashespersec\n"
              "getinfo\n"
              "getmininginfo\n"
              "getnetworkhashps [blocks] [height]\n"
              "getnormalizedtxid <hex string>\n"
              "getpeerinfo\n"
              "getrawmempool\n"
              "getrawtransaction <txid> [verbose=0]\n"
              "getstakinginfo\n"
              "gettxout <txid> <n> [includemempool=true]\n"
              "gettxoutsetinfo\n"
              "help [command]\n"
              "reservebalance [<reserve> [amount]]\n"
              "sendrawtransaction <hex string> [allowhighfees=false]\n"
              "setmininput <amount>\n"
              "signrawtransaction <hex string> "
              "[{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] "
              "[<privatekey1>,...] [sighashtype=\"ALL\"]\n"
              "stop\n"
              "submitblock <hex data> [optional-params-obj]\n"
              "validateaddress <quorvelleaddress>\n"
              "verifychain [check level] [num blocks]\n"
              "verifymessage <quorvelleaddress> <signature> <message>");
    EXPECT_EQ(rpcCommandTable.Help("help"), "help [command]\nList commands, or get help for a command.");
    // This row exists but needs a wallet, so without one it is reported as unknown.
    EXPECT_EQ(rpcCommandTable.Help("listunspent"), "help: unknown command: listunspent");
}

TEST(RPCCommandTableTest, StopTakesAtMostOneParameterOfAnyType) {
    // No parameter at all, then one each of bool, string, object and null. The handler accepts
    // them all alike.
    const JSONArray vAccepted[] = {{}, {true}, {"x"}, {JSONObject()}, {JSONValue()}};
    for (const JSONArray& params : vAccepted) {
        // Cleared before every call, so the flag seen afterwards was set by this call and not by
        // the one before.
        ClearShutdownRequest();
        EXPECT_EQ(Outcome(rpcCommandTable, "stop", params), R"("Quorvelle server stopping")")
            << WriteJSON(params);
        EXPECT_TRUE(IsShutdownRequested());
    }
    // The loop leaves the flag set. Clearing it lets the last check prove that a refused stop
    // requests nothing, and later tests find it clear.
    ClearShutdownRequest();
    EXPECT_EQ(Outcome(rpcCommandTable, "stop", {true, true}), "-1 stop\nStop Quorvelle server.");
    EXPECT_FALSE(IsShutdownRequested());
}
