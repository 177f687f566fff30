// The wallet's keys: the key-store overrides that also write the file, new
// keys and the feature level, the default key, the key pool and the address
// book.
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/base58.h"
#include "core/hash.h"
#include "core/random.h"
#include "core/script/standard.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/time.h"

#include <algorithm>
#include <cinttypes>
#include <memory>
#include <stdexcept>

namespace {

constexpr int64_t DEFAULT_KEYPOOL_SIZE = 100;

// "-keypool", 0 when negative.
int64_t KeyPoolSizeOption() {
    return std::max<int64_t>(GetOptionInt64("-keypool", DEFAULT_KEYPOOL_SIZE), 0);
}

} // namespace

// The store comes first: a key it refuses never reaches the file. False after that point means the
// key is in memory but its record wasn't written.
bool CWallet::AddKeyPubKey(const CKey& key, const CPubKey& pubkey) {
    if (!CCryptoKeyStore::AddKeyPubKey(key, pubkey)) return false;
    // Encrypted, the store has passed the key on to AddCryptedKey, which
    // wrote it.
    if (!fFileBacked || IsEncrypted()) return true;
    const CPrivKey vchPrivKey = key.ExportPrivKey();
    return CWalletDB(strWalletFile).WriteKey(pubkey, vchPrivKey);
}

// Writes the encrypted secret just as it is handed in; nothing is decrypted or encrypted here.
bool CWallet::AddCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& vchCryptedSecret) {
    if (!CCryptoKeyStore::AddCryptedKey(pubkey, vchCryptedSecret)) return false;
    if (!fFileBacked) return true;
    LOCK(cs_wallet);
    // Inside the encryption's transaction while it runs.
    if (pwalletdbEncryption) return pwalletdbEncryption->WriteCryptedKey(pubkey, vchCryptedSecret);
    return CWalletDB(strWalletFile).WriteCryptedKey(pubkey, vchCryptedSecret);
}

bool CWallet::AddCScript(const CScript& redeemScript) {
    if (!CBasicKeyStore::AddCScript(redeemScript)) return false;
    if (!fFileBacked) return true;
    return CWalletDB(strWalletFile)
        .WriteCScript(Sha256Ripemd160(redeemScript.begin(), redeemScript.end()), redeemScript);
}

// Calls the base class directly, since the record being loaded is already in the file and the
// override above would write it again.
bool CWallet::LoadCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& vchCryptedSecret) {
    return CCryptoKeyStore::AddCryptedKey(pubkey, vchCryptedSecret);
}

// Makes a key, stores it through AddKeyPubKey and returns the public half. A failed add throws, so
// a caller that gets a key back needn't check for failure.
CPubKey CWallet::GenerateNewKey() {
    // Taken before the store's lock, which an encrypted add holds while it
    // comes back here to write.
    LOCK(cs_wallet);
    const bool fCompressed = nWalletMaxVersion >= FEATURE_COMPRPUBKEY;
    SeedRandomFromPerfData();
    CKey secret;
    secret.GenerateNew(fCompressed);
    // The minimum version rises before the compressed key is added. SetMinVersion does nothing
    // when the wallet is already at that level.
    if (fCompressed) SetMinVersion(FEATURE_COMPRPUBKEY);
    const CPubKey pubkey = secret.GetPubKey();
    if (!AddKeyPubKey(secret, pubkey)) throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
    return pubkey;
}

// Raises the wallet's version and never lowers it: a request at or below the present one succeeds
// without a write. The maximum is pulled up with it, so that it doesn't fall below the version in
// use.
bool CWallet::SetMinVersion(int nVersion, CWalletDB* pwalletdb, bool fExplicit) {
    LOCK(cs_wallet);
    if (nWalletVersion >= nVersion) return true;
    // An explicit request beyond the allowed maximum becomes FEATURE_LATEST instead of the number
    // asked for.
    if (fExplicit && nVersion > nWalletMaxVersion) nVersion = FEATURE_LATEST;
    nWalletVersion = nVersion;
    if (nVersion > nWalletMaxVersion) nWalletMaxVersion = nVersion;
    if (!fFileBacked) return true;

    // A handle passed in is used for the writes, so that they go through what the caller already
    // has open; without one, a handle lives until the return.
    std::unique_ptr<CWalletDB> pwalletdbOwn;
    if (!pwalletdb) {
        pwalletdbOwn = std::make_unique<CWalletDB>(strWalletFile);
        pwalletdb = pwalletdbOwn.get();
    }
    if (nWalletVersion >= FEATURE_WALLETCRYPT) pwalletdb->WriteAddrIncomingMarker();
    // Strictly greater: a wallet exactly at FEATURE_WALLETCRYPT gets the marker above but no
    // "minversion" record.
    if (nWalletVersion > FEATURE_WALLETCRYPT) pwalletdb->WriteMinVersion(nWalletVersion);
    return true;
}

// Sets the ceiling that GenerateNewKey reads when it chooses compressed keys. It can't go below
// the version in use, and it stays in memory only.
bool CWallet::SetMaxVersion(int nVersion) {
    LOCK(cs_wallet);
    if (nWalletVersion > nVersion) return false;
    nWalletMaxVersion = nVersion;
    return true;
}

int CWallet::GetVersion() const {
    LOCK(cs_wallet);
    return nWalletVersion;
}

// The file is written first, so a failed write leaves the old default key in memory.
bool CWallet::SetDefaultKey(const CPubKey& vchPubKey) {
    LOCK(cs_wallet);
    if (fFileBacked && !CWalletDB(strWalletFile).WriteDefaultKey(vchPubKey)) return false;
    vchDefaultKey = vchPubKey;
    return true;
}

CKeyPoolEntry CWallet::NewKeyPoolEntry() {
    // The time is read once the key exists.
    const CPubKey pubkey = GenerateNewKey();
    return CKeyPoolEntry(GetTimeSeconds(), pubkey);
}

// Replaces the whole pool. Old entries go before the lock check, so a locked wallet returns false
// with an empty pool; the old keys themselves stay in the key store.
bool CWallet::NewKeyPool() {
    LOCK(cs_wallet);
    // A wallet without a file has no name: the handle stays closed.
    CWalletDB walletdb(strWalletFile);
    for (const int64_t nIndex : setKeyPool)
        walletdb.ErasePool(nIndex);
    setKeyPool.clear();
    if (IsLocked()) return false;

    const int64_t nKeys = KeyPoolSizeOption();
    for (int64_t i = 1; i <= nKeys; i++) {
        walletdb.WritePool(i, NewKeyPoolEntry());
        setKeyPool.insert(i);
    }
    DebugLogPrintf("CWallet::NewKeyPool wrote %" PRId64 " new keys\n", nKeys);
    return true;
}

bool CWallet::TopUpKeyPool() {
    LOCK(cs_wallet);
    if (IsLocked()) return false;
    CWalletDB walletdb(strWalletFile);
    // One more than a fresh pool holds, so "-keypool=0" still keeps a key.
    const uint64_t nTarget = static_cast<uint64_t>(static_cast<uint32_t>(KeyPoolSizeOption())) + 1;
    while (setKeyPool.size() < nTarget) {
        // The set is ordered, so new keys go after the highest index and reservations take the
        // lowest: {5, 6, 9} is extended with 10 and gives out 5 first. An empty pool starts at 1.
        const int64_t nEnd = setKeyPool.empty() ? 1 : *setKeyPool.rbegin() + 1;
        if (!walletdb.WritePool(nEnd, NewKeyPoolEntry()))
            throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
        // The index joins the set only once its record is written, because a later reservation
        // reads that record back.
        setKeyPool.insert(nEnd);
        DebugLogPrintf("keypool added key %" PRId64 ", size=%u\n", nEnd,
                       static_cast<unsigned int>(setKeyPool.size()));
    }
    return true;
}

// Takes the lowest index out of the set but leaves its record in the file. The caller then settles
// it with KeepKey or ReturnKey; if neither happens, the next load finds the record and puts the
// index back. An empty pool leaves nIndex at -1.
void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPoolEntry& keypool) {
    nIndex = -1;
    keypool.vchPubKey = CPubKey();
    {
        LOCK(cs_wallet);
        // The result isn't needed: a locked wallet can't make keys but still hands out those left
        // in the pool.
        if (!IsLocked()) TopUpKeyPool();
        if (setKeyPool.empty()) return;

        CWalletDB walletdb(strWalletFile);
        nIndex = *setKeyPool.begin();
        setKeyPool.erase(setKeyPool.begin());
        if (!walletdb.ReadPool(nIndex, keypool))
            throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
        // An entry whose key isn't in the store must not be handed out, since the wallet couldn't
        // spend what is paid to it.
        if (!keypool.vchPubKey.IsValid() || !HaveKey(keypool.vchPubKey.GetID()))
            throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
    }
    DebugLogPrintf("keypool reserve %" PRId64 "\n", nIndex);
}

// Falls back to the default key when the pool is empty. It returns true with nIndex still -1,
// which KeepKey and ReturnKey ignore.
bool CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CPubKey& pubkey) {
    CKeyPoolEntry keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex != -1) {
        pubkey = keypool.vchPubKey;
        return true;
    }
    LOCK(cs_wallet);
    if (!vchDefaultKey.IsValid()) return false;
    pubkey = vchDefaultKey;
    return true;
}

// Makes a reservation final by erasing the record, so that the next load doesn't offer the key
// again.
void CWallet::KeepKey(int64_t nIndex) {
    // -1 holds no pool key (the default key stood in).
    if (nIndex == -1) return;
    if (fFileBacked) CWalletDB(strWalletFile).ErasePool(nIndex);
    DebugLogPrintf("keypool keep %" PRId64 "\n", nIndex);
}

void CWallet::ReturnKey(int64_t nIndex) {
    if (nIndex == -1) return;
    {
        LOCK(cs_wallet);
        // No write is needed, as reserving left the record in the file.
        setKeyPool.insert(nIndex);
    }
    DebugLogPrintf("keypool return %" PRId64 "\n", nIndex);
}

// Tries the pool, then the default key if reuse is allowed, then a new key. A pool key is settled
// at once, so the caller has no index to return.
bool CWallet::GetKeyFromPool(CPubKey& vchPubKeyOut, bool fAllowReuse) {
    LOCK(cs_wallet);
    int64_t nIndex = 0;
    CKeyPoolEntry keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex != -1) {
        KeepKey(nIndex);
        vchPubKeyOut = keypool.vchPubKey;
        return true;
    }
    if (fAllowReuse && vchDefaultKey.IsValid()) {
        vchPubKeyOut = vchDefaultKey;
        return true;
    }
    if (IsLocked()) return false;
    vchPubKeyOut = GenerateNewKey();
    return true;
}

// Reserves the lowest index just to read its record's time, then puts it back. With an empty pool
// the present time is the answer.
int64_t CWallet::GetOldestKeyPoolTime() {
    int64_t nIndex = 0;
    CKeyPoolEntry keypool(GetTimeSeconds(), CPubKey());
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1) return GetTimeSeconds();
    ReturnKey(nIndex);
    return keypool.nTime;
}

bool CWallet::SetAddressBookName(const CDestination& address, const std::string& strName) {
    // Must be read before the assignment below, which creates a missing entry.
    const bool fUpdated = mapAddressBook.count(address) > 0;
    mapAddressBook[address] = strName;
    NotifyAddressBookChanged(this, address, strName, ::IsMine(*this, address),
                             fUpdated ? CT_UPDATED : CT_NEW);
    // The result speaks for the file only: without one it is false although the name was set and
    // announced.
    if (!fFileBacked) return false;
    return CWalletDB(strWalletFile).WriteName(CDastrelAddress(address).ToString(), strName);
}

bool CWallet::DelAddressBookName(const CDestination& address) {
    mapAddressBook.erase(address);
    NotifyAddressBookChanged(this, address, "", ::IsMine(*this, address), CT_DELETED);
    if (!fFileBacked) return false;
    return CWalletDB(strWalletFile).EraseName(CDastrelAddress(address).ToString());
}
