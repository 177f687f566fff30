// Key stores: which keys and redeem scripts are held, and the public key,
// private key or redeem script for an identifier.
//
//  - CKeyStore: the interface that signing and ownership tests use.
//  - CBasicKeyStore: plain keys and scripts in memory.
//  - CCryptoKeyStore: can instead keep every private key encrypted under a
//    master key; it is locked (master key forgotten) or unlocked (master key
//    held and tested), and announces each lock and unlock.
//
// A derived store (the wallet) adds persistence by overriding AddKeyPubKey,
// AddCScript and AddCryptedKey; the stores call those through the virtual
// slots, so an override runs. Every failure is a false result.
#pragma once

#include "core/allocators.h"
#include "core/destination.h"
#include "core/key.h"
#include "core/script/script.h"
#include "core/sync.h"

#include <boost/signals2/signal.hpp>

#include <map>
#include <set>
#include <utility>
#include <vector>

class CKeyStore {
public:
    // Guards every map and the master key of the stores below; recursive so
    // that operations may call one another.
    mutable CRecursiveMutex cs_KeyStore;

    virtual ~CKeyStore() = default;

    // Stores the key under the id of the given public key (not checked
    // against the key).
    virtual bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) = 0;
    // AddKeyPubKey(key, key's public key).
    virtual bool AddKey(const CKey& key);
    virtual bool HaveKey(const CKeyID& keyID) const = 0;
    virtual bool GetKey(const CKeyID& keyID, CKey& keyOut) const = 0;
    virtual void GetKeys(std::set<CKeyID>& setKeyIDs) const = 0;
    // The public key of the key that GetKey yields.
    virtual bool GetPubKey(const CKeyID& keyID, CPubKey& pubkeyOut) const;
    // Stores a redeem script under its CScriptID (no size limit here).
    virtual bool AddCScript(const CScript& redeemScript) = 0;
    virtual bool HaveCScript(const CScriptID& scriptID) const = 0;
    virtual bool GetCScript(const CScriptID& scriptID, CScript& redeemScriptOut) const = 0;
};

typedef std::map<CKeyID, CKey> KeyMap;
typedef std::map<CScriptID, CScript> ScriptMap;

class CBasicKeyStore : public CKeyStore {
public:
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool HaveKey(const CKeyID& keyID) const override;
    bool GetKey(const CKeyID& keyID, CKey& keyOut) const override;
    void GetKeys(std::set<CKeyID>& setKeyIDs) const override;
    bool AddCScript(const CScript& redeemScript) override;
    bool HaveCScript(const CScriptID& scriptID) const override;
    bool GetCScript(const CScriptID& scriptID, CScript& redeemScriptOut) const override;

protected:
    // Plain keys; every key's secret sits in locked memory.
    KeyMap mapKeys;
    ScriptMap mapScripts;
};

// Public key and the encrypted secret (48 bytes for a 32-byte secret).
typedef std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>> CryptedKeyMap;

// Plain mode: keys in the plain map. Encrypted mode (no way back): keys only
// in the encrypted map, each under the master key with the DoubleSha256 of
// its public key as IV; locked while the master key is empty, so private
// keys are decrypted on demand and never kept in plain form.
class CCryptoKeyStore : public CBasicKeyStore {
public:
    // Emitted with the store after each Lock and Unlock, once the store's
    // own hold on cs_KeyStore has ended, on the calling thread.
    boost::signals2::signal<void(CCryptoKeyStore* keystore)> NotifyStatusChanged;

    CCryptoKeyStore() = default;
    ~CCryptoKeyStore() override;
    CCryptoKeyStore(const CCryptoKeyStore&) = delete;
    CCryptoKeyStore& operator=(const CCryptoKeyStore&) = delete;

    bool IsEncrypted() const;
    // False in plain mode; in encrypted mode, whether the master key is empty.
    bool IsLocked() const;

    // Enters encrypted mode; true if already there, false while plain keys
    // are held.
    bool SetCrypted();

    // Encrypts every plain key under vMasterKeyIn and empties the plain map.
    // The master key is not kept: the store is then encrypted and locked. A
    // failure part-way leaves encrypted mode with a partial encrypted map and
    // the plain map untouched (the caller treats it as fatal).
    bool EncryptKeys(const CSecretBytes& vMasterKeyIn);
    // Tests vMasterKeyIn on the lowest-id encrypted key and keeps a copy of it
    // when it decrypts that key to its public key. A wrong key changes nothing.
    bool Unlock(const CSecretBytes& vMasterKeyIn);
    // Forgets the master key.
    bool Lock();

    // Stores the pair under the public key's id; does not need the store to
    // be unlocked.
    virtual bool AddCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& vchCryptedSecret);

    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool HaveKey(const CKeyID& keyID) const override;
    bool GetKey(const CKeyID& keyID, CKey& keyOut) const override;
    void GetKeys(std::set<CKeyID>& setKeyIDs) const override;
    bool GetPubKey(const CKeyID& keyID, CPubKey& pubkeyOut) const override;

protected:
    CryptedKeyMap mapCryptedKeys;

private:
    // Decrypts one encrypted entry into keyOut; false when decryption fails
    // or the plaintext is not 32 bytes. Caller holds cs_KeyStore.
    static bool DecryptKey(const CSecretBytes& vMasterKeyIn, const CPubKey& pubkey,
                           const std::vector<unsigned char>& vchCryptedSecret, CKey& keyOut);

    // Empty while locked.
    CSecretBytes vMasterKey;
    bool fEncrypted = false;
};
