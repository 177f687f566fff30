/*
 * Finds a command by name, applies the policies of its row and runs its handler, with or without
 * the node's locks. Execute passes through name, wallet and safe-mode checks before it calls the
 * handler. For a command under locks it also sets up a queue, reached through a thread-local
 * pointer, into which the handler can put work by RunAfterCommandLocks; the queue runs once the
 * locks are released. Help uses the same handlers differently, asking each for its help text and
 * catching the exception that carries it.
 */
#include "rpc/commandtable.h"

#include "chain/base/chainlock.h"
#include "chain/syncstate.h"
#include "core/util/options.h"
#include "rpc/protocol.h"
#include "wallet/wallet.h"

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The work queued by the handler running on this thread, null outside a
// dispatch that holds locks.
thread_local std::vector<std::function<void()>>* pvDeferredWork = nullptr;

// Collects what the handler queues; dropped unless Run is reached, so a
// failed command leaves nothing behind.
class CDeferredWork {
public:
    // Remembers the queue that was active before, so that a dispatch started inside another one
    // restores it at its end.
    CDeferredWork() : pvOuter(pvDeferredWork) { pvDeferredWork = &vWork; }
    ~CDeferredWork() { pvDeferredWork = pvOuter; }
    CDeferredWork(const CDeferredWork&) = delete;
    CDeferredWork& operator=(const CDeferredWork&) = delete;

    void Run() {
        // The pointer is restored before the loop: work that itself calls RunAfterCommandLocks
        // must not append to vWork while it is being iterated, as growth would invalidate the
        // iterators.
        pvDeferredWork = pvOuter;
        for (const auto& fn : vWork)
            fn();
    }

private:
    std::vector<std::function<void()>> vWork;
    std::vector<std::function<void()>>* const pvOuter;
};

} // namespace

void RunAfterCommandLocks(std::function<void()> fn) {
    if (pvDeferredWork != nullptr)
        pvDeferredWork->push_back(std::move(fn));
    else
        fn();
}

CRPCCommandTable::CRPCCommandTable() : CRPCCommandTable(rpcCommandRows, RPC_COMMAND_COUNT) {}

CRPCCommandTable::CRPCCommandTable(const CRPCCommandEntry* pRows, size_t nRows) {
    // Should a name occur twice, the later row replaces the earlier one.
    for (size_t i = 0; i < nRows; ++i)
        mapCommandsByName[pRows[i].name] = &pRows[i];
}

const CRPCCommandEntry* CRPCCommandTable::Find(const std::string& strName) const {
    const auto it = mapCommandsByName.find(strName);
    return it == mapCommandsByName.end() ? nullptr : it->second;
}

JSONValue CRPCCommandTable::Execute(const std::string& strMethod, const JSONArray& params) const {
    const CRPCCommandEntry* pcmd = Find(strMethod);
    if (pcmd == nullptr) throw MakeRPCError(RPC_ERR_METHOD_NOT_FOUND, "Method not found");
    // Read once, so that the check and the lock below use the same wallet pointer.
    CWallet* const pwallet = pwalletMain;
    if (pcmd->reqWallet && pwallet == nullptr)
        throw MakeRPCError(RPC_ERR_METHOD_NOT_FOUND, "Method not found (disabled)");

    const std::string strWarning = GetWarnings("rpc");
    if (!strWarning.empty() && !GetBoolOption("-disablesafemode", false) && !pcmd->okSafeMode)
        throw MakeRPCError(RPC_ERR_SAFE_MODE, "Safe mode: " + strWarning);

    try {
        // No queue exists on this path, so work that the handler passes to RunAfterCommandLocks
        // runs at once, unless an enclosing dispatch has its own queue.
        if (pcmd->threadSafe) return pcmd->handler(params, false);
        // Declared outside the locked block, so it outlives the locks. When the handler throws,
        // the locks are released and the queue is destroyed without running.
        CDeferredWork deferred;
        JSONValue result;
        {
            LOCK(cs_main);
            // The wallet lock is optional because a command that needs no wallet may run without
            // one. It is taken after cs_main and released before it.
            std::optional<CScopedMutexLock> lockWallet;
            if (pwallet != nullptr)
                lockWallet.emplace(pwallet->cs_wallet, "pwallet->cs_wallet", __FILE__, __LINE__);
            result = pcmd->handler(params, false);
        }
        deferred.Run();
        return result;
    } catch (const std::exception& e) {
        // Help text thrown for a wrong parameter count ends here too, so the caller receives the
        // usage as the error's message.
        throw MakeRPCError(RPC_ERR_MISC, e.what());
    }
}

std::string CRPCCommandTable::Help(const std::string& strCommand) const {
    std::string strRet;
    std::set<RPCHandlerFn> setDone;
    const bool fWallet = pwalletMain != nullptr;
    for (const auto& [strName, pcmd] : mapCommandsByName) {
        if (!strCommand.empty() && strName != strCommand) continue;
        if (pcmd->reqWallet && !fWallet) continue;
        // Names that share a handler are listed once, under the first in name order. The name
        // filter comes earlier, so asking for one of the other names still finds it.
        if (!setDone.insert(pcmd->handler).second) continue;
        // A handler that answers its help by returning is not listed; an error
        // object it throws ends the whole call.
        try {
            pcmd->handler(JSONArray(), true);
        } catch (const std::runtime_error& e) {
            std::string strHelp = e.what();
            // Text without a newline is kept whole, since find then gives npos.
            if (strCommand.empty()) strHelp = strHelp.substr(0, strHelp.find('\n'));
            strRet += strHelp;
            strRet += '\n';
        }
    }
    // The fallback ends in a newline like the collected texts, so the removal below takes off
    // exactly one and has a character to remove.
    if (strRet.empty()) strRet = "help: unknown command: " + strCommand + "\n";
    strRet.pop_back();
    return strRet;
}
