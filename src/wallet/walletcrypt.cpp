// Wallet encryption: encrypting a plain wallet, unlocking it and changing
// its passphrase.
#include "wallet/walletcrypt.h"

#include "wallet/db.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/random.h"
#include "core/util/logging.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr double TARGET_MILLIS = 100.0;

// What the target allows at nRounds per nMillis, truncated to a 32-bit
// count; 0 for a time of 0 ms.
uint32_t RoundsInTarget(uint32_t nRounds, int64_t nMillis) {
    if (nMillis <= 0) return 0;
    const double dRounds = static_cast<double>(nRounds) * TARGET_MILLIS / static_cast<double>(nMillis);
    return static_cast<uint32_t>(
        std::min(dRounds, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

int64_t TimeDerivation(const std::function<void(uint32_t)>& fnDerive,
                       const std::function<int64_t()>& fnClockMillis, uint32_t nRounds) {
    const int64_t nStart = fnClockMillis();
    fnDerive(nRounds);
    return fnClockMillis() - nStart;
}

// The process ends at once: the file's transaction was not committed, so it
// still holds the plain wallet, which the next start loads.
[[noreturn]] void EndProcessAfterFailedEncryption(const char* pszCause) {
    LogError("CWallet::EncryptWallet() : %s; the wallet file keeps its unencrypted keys", pszCause);
    std::_Exit(1);
}

} // namespace

uint32_t ComputeDeriveIterations(const std::function<void(uint32_t nRounds)>& fnDerive,
                                 const std::function<int64_t()>& fnClockMillis, uint32_t nFirstRounds) {
    const uint32_t nEstimate =
        RoundsInTarget(nFirstRounds, TimeDerivation(fnDerive, fnClockMillis, nFirstRounds));
    if (nEstimate == 0) return MIN_DERIVE_ITERATIONS;
    const int64_t nMillis = TimeDerivation(fnDerive, fnClockMillis, nEstimate);
    if (nMillis <= 0) return MIN_DERIVE_ITERATIONS;
    const uint64_t nMean = (static_cast<uint64_t>(nEstimate) + RoundsInTarget(nEstimate, nMillis)) / 2;
    return std::max(static_cast<uint32_t>(nMean), MIN_DERIVE_ITERATIONS);
}

uint32_t CWallet::CalibrateDeriveIterations(const SecretString& strPassphrase, const CMasterKey& kMasterKey,
                                            uint32_t nFirstRounds) const {
    CWalletCrypter crypter;
    return ComputeDeriveIterations(
        [&](uint32_t nRounds) {
            crypter.SetKeyFromPassphrase(strPassphrase, kMasterKey.vchKeySalt, nRounds,
                                         kMasterKey.nDeriveMethod);
        },
        fnClockMillis, nFirstRounds);
}

bool CWallet::EncryptWallet(const SecretString& strWalletPassphrase) {
    if (IsEncrypted()) return false;

    CSecretBytes vMasterKey(WALLET_CRYPTO_KEY_SIZE);
    SeedRandomFromPerfData();
    GetRandomBytes(vMasterKey.data(), WALLET_CRYPTO_KEY_SIZE);

    CMasterKey kMasterKey;
    SeedRandomFromPerfData();
    kMasterKey.vchKeySalt.resize(WALLET_CRYPTO_SALT_SIZE);
    GetRandomBytes(kMasterKey.vchKeySalt.data(), WALLET_CRYPTO_SALT_SIZE);
    kMasterKey.nDeriveMethod = 0;
    kMasterKey.nDeriveIterations =
        CalibrateDeriveIterations(strWalletPassphrase, kMasterKey, MIN_DERIVE_ITERATIONS);
    DebugLogPrintf("Encrypting Wallet with an nDeriveIterations of %i\n",
                   static_cast<int>(kMasterKey.nDeriveIterations));

    {
        CWalletCrypter crypter;
        if (!crypter.SetKeyFromPassphrase(strWalletPassphrase, kMasterKey.vchKeySalt,
                                          kMasterKey.nDeriveIterations, kMasterKey.nDeriveMethod))
            return false;
        if (!crypter.Encrypt(vMasterKey, kMasterKey.vchEncryptedKey)) return false;
    }

    {
        LOCK(cs_wallet);
        const unsigned int nID = nMasterKeyMaxID + 1;
        // Owned here; pwalletdbEncryption lends it to AddCryptedKey while
        // the transaction runs.
        std::unique_ptr<CWalletDB> pwalletdb;
        if (fFileBacked) {
            pwalletdb = std::make_unique<CWalletDB>(strWalletFile);
            // Nothing is changed yet: the handle closes, the new master key
            // is never entered.
            if (!pwalletdb->TxnBegin()) return false;
            // Keys encrypted under a master key the file does not hold would
            // be lost: without the record the wallet stays plain.
            if (!pwalletdb->WriteMasterKey(nID, kMasterKey)) {
                pwalletdb->TxnAbort();
                return LogError("CWallet::EncryptWallet() : writing the master key failed");
            }
            // Committed with the erasure of the plain keys: a process that
            // ends before the rewrite below leaves a file that says it still
            // needs one.
            if (!pwalletdb->WriteCryptRewriteMark()) {
                pwalletdb->TxnAbort();
                return LogError("CWallet::EncryptWallet() : writing the rewrite mark failed");
            }
            pwalletdbEncryption = pwalletdb.get();
        }
        mapMasterKeys[nID] = kMasterKey;
        nMasterKeyMaxID = nID;

        if (!EncryptKeys(vMasterKey)) {
            if (pwalletdb) pwalletdb->TxnAbort();
            EndProcessAfterFailedEncryption("encrypting the keys failed");
        }
        SetMinVersion(FEATURE_WALLETCRYPT, pwalletdbEncryption, true);
        if (pwalletdb) {
            if (!pwalletdb->TxnCommit())
                EndProcessAfterFailedEncryption("committing the encrypted keys failed");
            pwalletdbEncryption = nullptr;
            pwalletdb.reset();
        }

        Lock();
        Unlock(strWalletPassphrase);
        NewKeyPool();
        Lock();

        // What does not go through here (a failure, or a process that ends
        // first) is done at the next load.
        if (fFileBacked) RewriteAfterEncryption();
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::RewriteAfterEncryption() {
    // The erased plain keys linger in the file's free space, in the
    // environment's cache and in its log: the file is compacted into a fresh
    // copy, and the environment is closed (once no file is in use; the next
    // handle opens it again) so that its memory and its log files go too.
    if (!CDB::Rewrite(strWalletFile)) return false;
    if (walletDbEnv.IsMock()) return CWalletDB(strWalletFile).EraseCryptRewriteMark();
    walletDbEnv.Flush(true);
    // Another file in use keeps the environment, and with it the log.
    if (walletDbEnv.IsOpen()) return false;
    // Only now: a process that ends before this still finds the mark.
    const bool fErased = CWalletDB(strWalletFile).EraseCryptRewriteMark();
    // Closed again, as the rewrite left it.
    walletDbEnv.Flush(true);
    return fErased;
}

bool CWallet::Unlock(const SecretString& strWalletPassphrase) {
    if (!IsEncrypted() || !IsLocked()) return false;
    LOCK(cs_wallet);
    for (const auto& entry : mapMasterKeys) {
        const CMasterKey& kMasterKey = entry.second;
        CWalletCrypter crypter;
        CSecretBytes vMasterKey;
        if (!crypter.SetKeyFromPassphrase(strWalletPassphrase, kMasterKey.vchKeySalt,
                                          kMasterKey.nDeriveIterations, kMasterKey.nDeriveMethod))
            return false;
        if (!crypter.Decrypt(kMasterKey.vchEncryptedKey, vMasterKey)) return false;
        if (CCryptoKeyStore::Unlock(vMasterKey)) return true;
    }
    return false;
}

bool CWallet::ChangeWalletPassphrase(const SecretString& strOldWalletPassphrase,
                                     const SecretString& strNewWalletPassphrase, bool* pfWriteFailed) {
    if (pfWriteFailed != nullptr) *pfWriteFailed = false;
    const bool fWasLocked = IsLocked();
    LOCK(cs_wallet);
    Lock();
    for (auto& entry : mapMasterKeys) {
        CWalletCrypter crypter;
        CSecretBytes vMasterKey;
        if (!crypter.SetKeyFromPassphrase(strOldWalletPassphrase, entry.second.vchKeySalt,
                                          entry.second.nDeriveIterations, entry.second.nDeriveMethod))
            return false;
        if (!crypter.Decrypt(entry.second.vchEncryptedKey, vMasterKey)) return false;
        if (!CCryptoKeyStore::Unlock(vMasterKey)) continue;

        // Changed in a copy: the record in memory stays the file's until the
        // file holds the new one.
        CMasterKey kMasterKey = entry.second;
        kMasterKey.nDeriveIterations =
            CalibrateDeriveIterations(strNewWalletPassphrase, kMasterKey, kMasterKey.nDeriveIterations);
        DebugLogPrintf("Wallet passphrase changed to an nDeriveIterations of %i\n",
                       static_cast<int>(kMasterKey.nDeriveIterations));
        if (!crypter.SetKeyFromPassphrase(strNewWalletPassphrase, kMasterKey.vchKeySalt,
                                          kMasterKey.nDeriveIterations, kMasterKey.nDeriveMethod) ||
            !crypter.Encrypt(vMasterKey, kMasterKey.vchEncryptedKey)) {
            Lock();
            return false;
        }
        if (fFileBacked && !CWalletDB(strWalletFile).WriteMasterKey(entry.first, kMasterKey)) {
            if (pfWriteFailed != nullptr) *pfWriteFailed = true;
            Lock();
            return LogError("CWallet::ChangeWalletPassphrase() : writing the master key failed");
        }
        entry.second = kMasterKey;
        if (fWasLocked) Lock();
        return true;
    }
    return false;
}
