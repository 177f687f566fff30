// CScriptCheck: one deferred script verification, the job the script-check
// queue (chain/base/checkqueue.h) runs. It touches no coin view and may run on any
// thread.
#pragma once

#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/script.h"

#include <cstdint>
#include <utility>

// Verifies input nIn of a transaction against the locking script it spends.
// The job owns its copy of the locking script and borrows the transaction,
// which must outlive it. Jobs are moved, never copied, so that handing them
// through the queue costs no script copies.
class CScriptCheck {
public:
    CScriptCheck() = default;
    CScriptCheck(const CScript& scriptPubKeyIn, const CTransaction& txToIn, uint32_t nInIn, uint32_t nFlagsIn,
                 int nHashTypeIn)
        : scriptPubKey(scriptPubKeyIn), ptxTo(&txToIn), nIn(nInIn), nFlags(nFlagsIn), nHashType(nHashTypeIn) {
    }

    CScriptCheck(CScriptCheck&&) = default;
    CScriptCheck& operator=(CScriptCheck&&) = default;
    CScriptCheck(const CScriptCheck&) = delete;
    CScriptCheck& operator=(const CScriptCheck&) = delete;

    // VerifyScriptSig of the input's unlocking script against the locking
    // script; a failure is logged ("CScriptCheck() : <txid> VerifySignature
    // failed") and gives false.
    bool operator()() const;

    void swap(CScriptCheck& other) noexcept {
        scriptPubKey.swap(other.scriptPubKey);
        std::swap(ptxTo, other.ptxTo);
        std::swap(nIn, other.nIn);
        std::swap(nFlags, other.nFlags);
        std::swap(nHashType, other.nHashType);
    }

private:
    CScript scriptPubKey;
    const CTransaction* ptxTo = nullptr;
    uint32_t nIn = 0;
    uint32_t nFlags = 0;
    int nHashType = 0;
};
