#include "rpc/walletsecurity.h"

#include "rpc/protocol.h"
#include "rpc/wallethelpers.h"

#include "core/allocators.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "wallet/wallet.h"
#include "wallet/walletflush.h"
#include "wallet/walletsettings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Wakes a sleeping relock thread: when the relock time is cleared, and when
// shutdown ends the threads. Used with cs_nWalletRelockTime.
std::condition_variable_any cvRelockTime;
// Set while StopWalletUnlockThreads runs; guarded by cs_nWalletRelockTime.
bool fStoppingRelock = false;

// The longest single wait, so that a far-off wake time never overflows the
// clock arithmetic of the wait itself.
constexpr int64_t MAX_RELOCK_WAIT_MILLIS = 3600 * 1000;

// The threads a timed unlock starts. Finished ones are joined whenever a new
// one starts, the rest by JoinAll.
class CUnlockThreads {
public:
    CUnlockThreads() = default;
    CUnlockThreads(const CUnlockThreads&) = delete;
    CUnlockThreads& operator=(const CUnlockThreads&) = delete;
    // Only reached at exit without a shutdown: nothing may wait then.
    ~CUnlockThreads() {
        for (CEntry& entry : listThreads)
            entry.thread.detach();
    }

    // False, logged, when no thread can be created.
    bool Start(const char* pszName, std::function<void()> func) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = listThreads.begin(); it != listThreads.end();) {
            if (*it->pfDone) {
                it->thread.join();
                it = listThreads.erase(it);
            } else {
                ++it;
            }
        }
        auto pfDone = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([pszName, func = std::move(func), pfDone] {
                SetThreadName(pszName);
                func();
                *pfDone = true;
            });
            listThreads.push_back(CEntry{std::move(thread), std::move(pfDone)});
            return true;
        } catch (const std::system_error& e) {
            return LogError("Error creating thread: %s", e.what());
        }
    }

    void JoinAll() {
        std::list<CEntry> listJoin;
        {
            std::lock_guard<std::mutex> lock(mutex);
            listJoin.swap(listThreads);
        }
        for (CEntry& entry : listJoin)
            entry.thread.join();
    }

private:
    struct CEntry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> pfDone;
    };
    std::mutex mutex;
    std::list<CEntry> listThreads;
};

CUnlockThreads unlockThreads;

void KeyPoolTopUpThread(CWallet* pwallet) {
    // Waits for cs_wallet, so it runs once the unlocking command is done.
    try {
        pwallet->TopUpKeyPool();
    } catch (const std::exception& e) {
        LogError("KeyPoolTopUpThread() : %s", e.what());
    }
}

// Keeps the pending relock: sleeps until nWalletRelockTime (which a later
// unlock may move on) and locks the wallet then, unless "walletlock" cleared
// the time first. Shutdown ends the wait early and locks at once.
void WalletRelockThread(CWallet* pwallet) {
    boost::unique_lock<CRecursiveMutex> lock(cs_nWalletRelockTime);
    while (nWalletRelockTime != 0 && !fStoppingRelock) {
        const int64_t nLeft = nWalletRelockTime - GetWallClockMillis();
        if (nLeft <= 0) break;
        cvRelockTime.wait_for(lock, std::chrono::milliseconds(std::min(nLeft, MAX_RELOCK_WAIT_MILLIS)));
    }
    if (nWalletRelockTime != 0) {
        nWalletRelockTime = 0;
        pwallet->Lock();
    }
}

// Sets the relock nSeconds from now. With a relock pending already, that
// one is moved later when this one is later, and its thread keeps it;
// otherwise a thread is started for it. The time is in place before the
// command returns, so "getinfo" shows it at once.
void ScheduleRelock(CWallet* pwallet, int64_t nSeconds) {
    {
        LOCK(cs_nWalletRelockTime);
        const int64_t nWakeTime = RelockWakeTime(GetWallClockMillis(), nSeconds);
        if (nWalletRelockTime != 0) {
            nWalletRelockTime = std::max(nWalletRelockTime, nWakeTime);
            return;
        }
        nWalletRelockTime = nWakeTime;
    }
    if (unlockThreads.Start("quorvelle-lock-wa", [pwallet] { WalletRelockThread(pwallet); })) return;
    // Nothing would keep the time: the wallet does not stay open past it.
    LOCK(cs_nWalletRelockTime);
    nWalletRelockTime = 0;
    pwallet->Lock();
}

// A passphrase parameter in locked, wiped storage.
SecretString PassphraseFromParam(const JSONValue& value) {
    const std::string& str = value.GetStr();
    SecretString strPassphrase;
    strPassphrase.reserve(100);
    strPassphrase.assign(str.data(), str.size());
    return strPassphrase;
}

} // namespace

int64_t RelockWakeTime(int64_t nNowMillis, int64_t nSeconds) {
    if (nSeconds <= 0) return nNowMillis;
    if (nSeconds > (std::numeric_limits<int64_t>::max() - nNowMillis) / 1000)
        return std::numeric_limits<int64_t>::max();
    return nNowMillis + nSeconds * 1000;
}

void StopWalletUnlockThreads() {
    {
        LOCK(cs_nWalletRelockTime);
        fStoppingRelock = true;
    }
    cvRelockTime.notify_all();
    unlockThreads.JoinAll();
    LOCK(cs_nWalletRelockTime);
    fStoppingRelock = false;
}

JSONValue EncryptWalletCommand(const JSONArray& params, bool fWantHelp) {
    CWallet& wallet = *pwalletMain;
    if (wallet.IsEncrypted()) {
        if (fWantHelp) return true;
        throw MakeRPCError(RPC_ERR_WRONG_ENCRYPTION_STATE,
                           "Error: running with an encrypted wallet, but encryptwallet was called.");
    }
    const char* const pszUsage = "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>.";
    if (fWantHelp || params.size() != 1) throw std::runtime_error(pszUsage);
    const SecretString strPassphrase = PassphraseFromParam(params[0]);
    if (strPassphrase.empty()) throw std::runtime_error(pszUsage);

    if (!wallet.EncryptWallet(strPassphrase))
        throw MakeRPCError(RPC_ERR_ENCRYPTION_FAILED, "Error: Failed to encrypt the wallet.");
    // The node stops so that it starts again with only the encrypted keys.
    RequestShutdown();
    return "wallet encrypted; Quorvelle server stopping, restart to run with encrypted wallet. The keypool "
           "has "
           "been flushed, you need to make a new backup.";
}

JSONValue WalletPassphraseCommand(const JSONArray& params, bool fWantHelp) {
    CWallet& wallet = *pwalletMain;
    if (wallet.IsEncrypted() && (fWantHelp || params.size() < 2 || params.size() > 3))
        throw std::runtime_error("walletpassphrase <passphrase> <timeout> [stakingonly]\nStores the wallet "
                                 "decryption key in memory for <timeout> seconds.\nif [stakingonly] is true "
                                 "sending functions are disabled.");
    if (!wallet.IsEncrypted()) {
        if (fWantHelp) return true;
        throw MakeRPCError(RPC_ERR_WRONG_ENCRYPTION_STATE,
                           "Error: running with an unencrypted wallet, but walletpassphrase was called.");
    }
    if (!wallet.IsLocked())
        throw MakeRPCError(RPC_ERR_ALREADY_UNLOCKED, "Error: Wallet is already unlocked.");
    const SecretString strPassphrase = PassphraseFromParam(params[0]);
    if (strPassphrase.empty())
        throw std::runtime_error(
            "walletpassphrase <passphrase> <timeout>\nStores the wallet decryption key in "
            "memory for <timeout> seconds.");
    // Read before the unlock: a wrong type then leaves the wallet locked.
    const int64_t nSeconds = params[1].GetInt64();
    const bool fStakingOnly = params.size() > 2 ? params[2].GetBool() : false;

    if (!wallet.Unlock(strPassphrase))
        throw MakeRPCError(RPC_ERR_PASSPHRASE_INCORRECT,
                           "Error: The wallet passphrase entered was incorrect.");
    CWallet* const pwallet = &wallet;
    unlockThreads.Start("quorvelle-key-top", [pwallet] { KeyPoolTopUpThread(pwallet); });
    ScheduleRelock(pwallet, nSeconds);
    fUnlockedForStakingOnly = fStakingOnly;
    return JSONValue();
}

JSONValue WalletPassphraseChangeCommand(const JSONArray& params, bool fWantHelp) {
    CWallet& wallet = *pwalletMain;
    const char* const pszUsage = "walletpassphrasechange <oldpassphrase> <newpassphrase>\nChanges the wallet "
                                 "passphrase from <oldpassphrase> to <newpassphrase>.";
    if (wallet.IsEncrypted() && (fWantHelp || params.size() != 2)) throw std::runtime_error(pszUsage);
    if (!wallet.IsEncrypted()) {
        if (fWantHelp) return true;
        throw MakeRPCError(
            RPC_ERR_WRONG_ENCRYPTION_STATE,
            "Error: running with an unencrypted wallet, but walletpassphrasechange was called.");
    }
    const SecretString strOldPassphrase = PassphraseFromParam(params[0]);
    const SecretString strNewPassphrase = PassphraseFromParam(params[1]);
    if (strOldPassphrase.empty() || strNewPassphrase.empty()) throw std::runtime_error(pszUsage);

    bool fWriteFailed = false;
    if (!wallet.ChangeWalletPassphrase(strOldPassphrase, strNewPassphrase, &fWriteFailed)) {
        if (fWriteFailed) throw MakeRPCError(RPC_ERR_WALLET, "Error: the new passphrase could not be stored");
        throw MakeRPCError(RPC_ERR_PASSPHRASE_INCORRECT,
                           "Error: The wallet passphrase entered was incorrect.");
    }
    return JSONValue();
}

JSONValue WalletLockCommand(const JSONArray& params, bool fWantHelp) {
    CWallet& wallet = *pwalletMain;
    if (!wallet.IsEncrypted()) {
        if (fWantHelp) return true;
        throw MakeRPCError(RPC_ERR_WRONG_ENCRYPTION_STATE,
                           "Error: running with an unencrypted wallet, but walletlock was called.");
    }
    if (fWantHelp || !params.empty())
        throw std::runtime_error("walletlock\nRemoves the wallet encryption key from memory, locking the "
                                 "wallet.\nAfter calling this "
                                 "method, you will need to call walletpassphrase again\nbefore being able to "
                                 "call any methods which "
                                 "require the wallet to be unlocked.");
    {
        LOCK(cs_nWalletRelockTime);
        wallet.Lock();
        nWalletRelockTime = 0;
    }
    // The sleeping relock thread has nothing left to do.
    cvRelockTime.notify_all();
    return JSONValue();
}

JSONValue KeyPoolRefillCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("keypoolrefill\nFills the keypool." + PassphraseHelpSuffix());
    RequireUnlockedWallet();
    CWallet& wallet = *pwalletMain;
    wallet.TopUpKeyPool();
    if (static_cast<int64_t>(wallet.setKeyPool.size()) < GetOptionInt64("-keypool", 100))
        throw MakeRPCError(RPC_ERR_WALLET, "Error refreshing keypool.");
    return JSONValue();
}

JSONValue BackupWalletCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "backupwallet <destination>\nSafely copies wallet.dat to destination, which can "
            "be a directory or a path with filename.");
    const std::string& strDest = params[0].GetStr();
    if (!BackupWallet(*pwalletMain, strDest))
        throw MakeRPCError(RPC_ERR_WALLET, "Error: Wallet backup failed!");
    return JSONValue();
}
