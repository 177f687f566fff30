/*
 * Keeps private keys and redeem scripts in maps keyed by their hash identifiers, in plain form or
 * with the secrets encrypted. The encrypting store starts out by handing key operations to the
 * plain store. Once fEncrypted is set, it answers from mapCryptedKeys and goes through DecryptKey
 * for each private key asked for. Scripts stay in the plain store's map in both modes. cs_KeyStore
 * covers the maps, the flag and the master key together, and the nested calls here rely on its
 * being recursive.
 */
#include "core/keystore.h"

#include "core/crypter.h"
#include "core/hash.h"

bool CKeyStore::AddKey(const CKey& key) {
    return AddKeyPubKey(key, key.GetPubKey());
}

bool CKeyStore::GetPubKey(const CKeyID& keyID, CPubKey& pubkeyOut) const {
    CKey key;
    // GetKey is virtual, so this fetches from whichever store is in use. On failure pubkeyOut
    // keeps its old contents.
    if (!GetKey(keyID, key)) return false;
    pubkeyOut = key.GetPubKey();
    return true;
}

bool CBasicKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey) {
    LOCK(cs_KeyStore);
    // Adding an id that is already present replaces the stored key, and the result is still true.
    mapKeys[pubkey.GetID()] = key;
    return true;
}

bool CBasicKeyStore::HaveKey(const CKeyID& keyID) const {
    LOCK(cs_KeyStore);
    return mapKeys.count(keyID) > 0;
}

bool CBasicKeyStore::GetKey(const CKeyID& keyID, CKey& keyOut) const {
    LOCK(cs_KeyStore);
    const auto it = mapKeys.find(keyID);
    if (it == mapKeys.end()) return false;
    keyOut = it->second;
    return true;
}

void CBasicKeyStore::GetKeys(std::set<CKeyID>& setKeyIDs) const {
    LOCK(cs_KeyStore);
    setKeyIDs.clear();
    for (const auto& entry : mapKeys)
        setKeyIDs.insert(entry.first);
}

bool CBasicKeyStore::AddCScript(const CScript& redeemScript) {
    LOCK(cs_KeyStore);
    mapScripts[CScriptID(Sha256Ripemd160(redeemScript.begin(), redeemScript.end()))] = redeemScript;
    return true;
}

bool CBasicKeyStore::HaveCScript(const CScriptID& scriptID) const {
    LOCK(cs_KeyStore);
    return mapScripts.count(scriptID) > 0;
}

bool CBasicKeyStore::GetCScript(const CScriptID& scriptID, CScript& redeemScriptOut) const {
    LOCK(cs_KeyStore);
    const auto it = mapScripts.find(scriptID);
    if (it == mapScripts.end()) return false;
    redeemScriptOut = it->second;
    return true;
}

CCryptoKeyStore::~CCryptoKeyStore() {
    NotifyStatusChanged.disconnect_all_slots();
}

bool CCryptoKeyStore::IsEncrypted() const {
    LOCK(cs_KeyStore);
    return fEncrypted;
}

bool CCryptoKeyStore::IsLocked() const {
    LOCK(cs_KeyStore);
    return fEncrypted && vMasterKey.empty();
}

bool CCryptoKeyStore::SetCrypted() {
    LOCK(cs_KeyStore);
    if (fEncrypted) return true;
    // In encrypted mode lookups no longer consult mapKeys, so switching over with plain keys
    // present would make them unreachable.
    if (!mapKeys.empty()) return false;
    fEncrypted = true;
    return true;
}

bool CCryptoKeyStore::DecryptKey(const CSecretBytes& vMasterKeyIn, const CPubKey& pubkey,
                                 const std::vector<unsigned char>& vchCryptedSecret, CKey& keyOut) {
    CSecretBytes vchSecret;
    // The public key's hash has to be the same one EncryptSecret was given, or the secret does not
    // come back.
    if (!DecryptSecret(vMasterKeyIn, vchCryptedSecret, pubkey.GetHash(), vchSecret)) return false;
    if (vchSecret.size() != CKey::SECRET_SIZE) return false;
    // The secret bytes do not say whether the public key is compressed. Taking the flag from
    // pubkey makes the rebuilt key yield the same public key and id.
    keyOut.SetSecret(vchSecret.begin(), vchSecret.end(), pubkey.IsCompressed());
    return true;
}

bool CCryptoKeyStore::EncryptKeys(const CSecretBytes& vMasterKeyIn) {
    LOCK(cs_KeyStore);
    if (!mapCryptedKeys.empty() || fEncrypted) return false;

    // Must come before the loop: AddCryptedKey calls SetCrypted, which refuses while mapKeys is
    // non-empty unless the flag is already set.
    fEncrypted = true;
    for (const auto& entry : mapKeys) {
        const CKey& key = entry.second;
        const CPubKey pubkey = key.GetPubKey();
        const CSecretBytes vchSecret(key.begin(), key.end());
        std::vector<unsigned char> vchCryptedSecret;
        if (!EncryptSecret(vMasterKeyIn, vchSecret, pubkey.GetHash(), vchCryptedSecret)) return false;
        if (!AddCryptedKey(pubkey, vchCryptedSecret)) return false;
    }
    // Plain keys go only after each one has its encrypted entry.
    mapKeys.clear();
    return true;
}

bool CCryptoKeyStore::Unlock(const CSecretBytes& vMasterKeyIn) {
    {
        LOCK(cs_KeyStore);
        // On a store with no keys at all this turns on encrypted mode. The test below then has no
        // entry to try, and the given master key is accepted as it is.
        if (!SetCrypted()) return false;

        // Testing one key is enough: every key was encrypted under the same
        // master key, and a wrong key decrypts to garbage or fails the padding.
        if (!mapCryptedKeys.empty()) {
            const auto& entry = mapCryptedKeys.begin()->second;
            const CPubKey& pubkey = entry.first;
            CKey key;
            if (!DecryptKey(vMasterKeyIn, pubkey, entry.second, key)) return false;
            // Decryption can succeed by chance under a wrong key, so the public key is derived
            // again and compared.
            if (key.GetPubKey() != pubkey) return false;
        }
        vMasterKey = vMasterKeyIn;
    }
    NotifyStatusChanged(this);
    return true;
}

bool CCryptoKeyStore::Lock() {
    {
        LOCK(cs_KeyStore);
        if (!SetCrypted()) return false;
        // Swap the key out rather than clear() it, so its buffer is wiped
        // and released now instead of lingering as spare capacity.
        CSecretBytes().swap(vMasterKey);
    }
    NotifyStatusChanged(this);
    return true;
}

bool CCryptoKeyStore::AddCryptedKey(const CPubKey& pubkey,
                                    const std::vector<unsigned char>& vchCryptedSecret) {
    LOCK(cs_KeyStore);
    if (!SetCrypted()) return false;
    mapCryptedKeys[pubkey.GetID()] = std::make_pair(pubkey, vchCryptedSecret);
    return true;
}

bool CCryptoKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey) {
    LOCK(cs_KeyStore);
    if (!fEncrypted) return CBasicKeyStore::AddKeyPubKey(key, pubkey);
    // A locked store cannot take a new plain key, as there is no master key to encrypt it with.
    // AddCryptedKey still works then.
    if (vMasterKey.empty()) return false;

    const CSecretBytes vchSecret(key.begin(), key.end());
    std::vector<unsigned char> vchCryptedSecret;
    if (!EncryptSecret(vMasterKey, vchSecret, pubkey.GetHash(), vchCryptedSecret)) return false;
    return AddCryptedKey(pubkey, vchCryptedSecret);
}

bool CCryptoKeyStore::HaveKey(const CKeyID& keyID) const {
    LOCK(cs_KeyStore);
    if (!fEncrypted) return CBasicKeyStore::HaveKey(keyID);
    // Ids are stored unencrypted, so this answers while locked too.
    return mapCryptedKeys.count(keyID) > 0;
}

bool CCryptoKeyStore::GetKey(const CKeyID& keyID, CKey& keyOut) const {
    LOCK(cs_KeyStore);
    if (!fEncrypted) return CBasicKeyStore::GetKey(keyID, keyOut);
    const auto it = mapCryptedKeys.find(keyID);
    if (it == mapCryptedKeys.end()) return false;
    // An empty master key (locked) is refused by the decryption.
    return DecryptKey(vMasterKey, it->second.first, it->second.second, keyOut);
}

void CCryptoKeyStore::GetKeys(std::set<CKeyID>& setKeyIDs) const {
    LOCK(cs_KeyStore);
    if (!fEncrypted) {
        CBasicKeyStore::GetKeys(setKeyIDs);
        return;
    }
    setKeyIDs.clear();
    for (const auto& entry : mapCryptedKeys)
        setKeyIDs.insert(entry.first);
}

// Reads the public key kept beside the encrypted secret, so it works while locked. The base
// version goes through GetKey and would need the master key.
bool CCryptoKeyStore::GetPubKey(const CKeyID& keyID, CPubKey& pubkeyOut) const {
    LOCK(cs_KeyStore);
    if (!fEncrypted) return CKeyStore::GetPubKey(keyID, pubkeyOut);
    const auto it = mapCryptedKeys.find(keyID);
    if (it == mapCryptedKeys.end()) return false;
    pubkeyOut = it->second.first;
    return true;
}
