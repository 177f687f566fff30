/*
 * Checks how the basic and the encrypting key store hold keys, and how the encrypting one moves
 * between plain, locked and unlocked. Test keys are freshly generated, and a master key is one
 * byte repeated, so different fill values serve as the right and the wrong key. The fixture's
 * recording subclass counts the calls that reach the overridable slots and exposes the sizes of
 * the inherited maps. EncryptKeys leaves the store locked, so a test must call Unlock before it
 * reads or adds a private key. Counting the status signal shows which transitions are announced.
 */
#include "core/allocators.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/keystore.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <vector>

namespace {

CKey NewKey(bool fCompressed) {
    CKey key;
    key.GenerateNew(fCompressed);
    return key;
}

// The length matters as well as the content: 32 bytes is accepted, while the 31 bytes used in
// FailedEncryptionLeavesPlainKeys make encryption fail.
CSecretBytes MasterKey(unsigned char chFill) {
    return CSecretBytes(32, chFill);
}

// A store that, like the wallet, persists through the overridable slots; it
// counts what reaches them and can be told to refuse encrypted keys.
class CRecordingStore : public CCryptoKeyStore {
public:
    int nAddKeyPubKey = 0;
    int nAddCryptedKey = 0;
    int nRefuseAfter = -1; // AddCryptedKey fails once this many have passed

    // Counted before the base class decides, so a refused add counts too.
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override {
        nAddKeyPubKey++;
        return CCryptoKeyStore::AddKeyPubKey(key, pubkey);
    }
    bool AddCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& vchCryptedSecret) override {
        // A negative limit never refuses. With a limit of 1, the first call compares 0 >= 1 and
        // passes, the second compares 1 >= 1 and returns false with neither the counter nor the
        // base class touched.
        if (nRefuseAfter >= 0 && nAddCryptedKey >= nRefuseAfter) return false;
        nAddCryptedKey++;
        return CCryptoKeyStore::AddCryptedKey(pubkey, vchCryptedSecret);
    }
    size_t PlainKeyCount() const { return mapKeys.size(); }
    size_t CryptedKeyCount() const { return mapCryptedKeys.size(); }
};

class CryptoKeyStoreTest : public ::testing::Test {
protected:
    // The handler is connected only after both keys are in, so nSignals covers just what a test
    // does itself. One key is compressed and one is not, so a round trip through encryption must
    // bring back the flag as well as the secret.
    void SetUp() override {
        keyCompressed = NewKey(true);
        keyUncompressed = NewKey(false);
        ASSERT_TRUE(store.AddKey(keyCompressed));
        ASSERT_TRUE(store.AddKey(keyUncompressed));
        store.NotifyStatusChanged.connect([this](CCryptoKeyStore* p) {
            EXPECT_EQ(p, &store);
            nSignals++;
        });
    }

    CRecordingStore store;
    CKey keyCompressed, keyUncompressed;
    int nSignals = 0;
};

} // namespace

TEST(BasicKeyStoreTest, KeysAndScripts) {
    CBasicKeyStore store;
    const CKey key = NewKey(true);
    const CPubKey pubkey = key.GetPubKey();
    ASSERT_TRUE(store.AddKey(key));

    CPubKey pubkeyOut;
    ASSERT_TRUE(store.GetPubKey(pubkey.GetID(), pubkeyOut));
    EXPECT_EQ(pubkeyOut, pubkey);
    CKey keyOut;
    ASSERT_TRUE(store.GetKey(pubkey.GetID(), keyOut));
    EXPECT_EQ(keyOut, key);
    EXPECT_FALSE(store.HaveKey(NewKey(true).GetPubKey().GetID()));
    EXPECT_FALSE(store.GetKey(CKeyID(), keyOut));
    EXPECT_FALSE(store.GetPubKey(CKeyID(), pubkeyOut));

    // The id comes from the public key passed in, not from the key.
    const CPubKey other = NewKey(false).GetPubKey();
    // The pair does not match on purpose: the same secret ends up under two ids, and GetKeys must
    // list both.
    ASSERT_TRUE(store.AddKeyPubKey(key, other));
    std::set<CKeyID> setIDs;
    setIDs.insert(CKeyID()); // GetKeys clears first
    store.GetKeys(setIDs);
    EXPECT_EQ(setIDs, (std::set<CKeyID>{pubkey.GetID(), other.GetID()}));

    CScript script;
    script << OP_1 << OP_CHECKSIG;
    ASSERT_TRUE(store.AddCScript(script));
    // Adding a script that is already there succeeds and is not an error.
    ASSERT_TRUE(store.AddCScript(script));
    // The id is computed here from the script's bytes, so the lookup tests how the store derives
    // its key.
    const CScriptID scriptID(Sha256Ripemd160(script.begin(), script.end()));
    EXPECT_TRUE(store.HaveCScript(scriptID));
    CScript scriptOut;
    ASSERT_TRUE(store.GetCScript(scriptID, scriptOut));
    EXPECT_EQ(scriptOut, script);
    EXPECT_FALSE(store.HaveCScript(CScriptID()));
    EXPECT_FALSE(store.GetCScript(CScriptID(), scriptOut));
}

// AddKey is inherited, yet it must go through the virtual AddKeyPubKey; otherwise a subclass that
// persists keys in its override would miss them.
TEST(BasicKeyStoreTest, AddKeyRunsTheOverride) {
    CRecordingStore store;
    ASSERT_TRUE(store.AddKey(NewKey(true)));
    EXPECT_EQ(store.nAddKeyPubKey, 1);
}

TEST_F(CryptoKeyStoreTest, PlainStoreRefusesCryptedMode) {
    EXPECT_FALSE(store.IsEncrypted());
    EXPECT_FALSE(store.IsLocked());
    EXPECT_FALSE(store.SetCrypted());
    EXPECT_FALSE(store.Lock());
    EXPECT_FALSE(store.Unlock(MasterKey(1)));
    // The recorder's own limit is off here, so this refusal comes from the base class, which takes
    // no encrypted key while plain ones are held.
    EXPECT_FALSE(store.AddCryptedKey(keyCompressed.GetPubKey(), std::vector<unsigned char>(48, 0)));
    EXPECT_FALSE(store.IsEncrypted());
    EXPECT_EQ(store.PlainKeyCount(), 2u);
    EXPECT_EQ(nSignals, 0);
}

TEST_F(CryptoKeyStoreTest, EncryptedStoreIsLockedUntilUnlocked) {
    ASSERT_TRUE(store.EncryptKeys(MasterKey(1)));
    // Each key is handed to the virtual AddCryptedKey, which gives a subclass the chance to
    // persist the ciphertext.
    EXPECT_EQ(store.nAddCryptedKey, 2);
    EXPECT_EQ(store.PlainKeyCount(), 0u);
    EXPECT_TRUE(store.IsEncrypted());
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(nSignals, 0);
    // A second encryption is refused even with the same master key.
    EXPECT_FALSE(store.EncryptKeys(MasterKey(1)));

    // Locked: ids and public keys are there, private keys are not.
    for (const CKey* pkey : {&keyCompressed, &keyUncompressed}) {
        const CPubKey pubkey = pkey->GetPubKey();
        EXPECT_TRUE(store.HaveKey(pubkey.GetID()));
        CPubKey pubkeyOut;
        ASSERT_TRUE(store.GetPubKey(pubkey.GetID(), pubkeyOut));
        EXPECT_EQ(pubkeyOut, pubkey);
        CKey keyOut;
        EXPECT_FALSE(store.GetKey(pubkey.GetID(), keyOut));
        EXPECT_FALSE(keyOut.IsValid());
    }
    std::set<CKeyID> setIDs;
    store.GetKeys(setIDs);
    EXPECT_EQ(setIDs,
              (std::set<CKeyID>{keyCompressed.GetPubKey().GetID(), keyUncompressed.GetPubKey().GetID()}));
    // A new key cannot be accepted while locked, as there is no master key to encrypt it with.
    EXPECT_FALSE(store.AddKey(NewKey(true)));

    // A wrong master key changes nothing and announces nothing.
    EXPECT_FALSE(store.Unlock(MasterKey(2)));
    EXPECT_FALSE(store.Unlock(CSecretBytes()));
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(nSignals, 0);

    ASSERT_TRUE(store.Unlock(MasterKey(1)));
    EXPECT_FALSE(store.IsLocked());
    EXPECT_EQ(nSignals, 1);
    for (const CKey* pkey : {&keyCompressed, &keyUncompressed}) {
        CKey keyOut;
        ASSERT_TRUE(store.GetKey(pkey->GetPubKey().GetID(), keyOut));
        EXPECT_EQ(keyOut, *pkey); // same secret and compressed flag
    }

    // A wrong key while unlocked keeps the right one.
    EXPECT_FALSE(store.Unlock(MasterKey(2)));
    EXPECT_FALSE(store.IsLocked());
    EXPECT_EQ(nSignals, 1);

    ASSERT_TRUE(store.Lock());
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(nSignals, 2);
    CKey keyOut;
    EXPECT_FALSE(store.GetKey(keyCompressed.GetPubKey().GetID(), keyOut));
}

TEST_F(CryptoKeyStoreTest, KeyAddedWhileUnlockedIsStoredEncrypted) {
    ASSERT_TRUE(store.EncryptKeys(MasterKey(7)));
    ASSERT_TRUE(store.Unlock(MasterKey(7)));
    const CKey key = NewKey(false);
    ASSERT_TRUE(store.AddKey(key));
    // Two calls came from EncryptKeys; the third is AddKey diverting the new key to the encrypted
    // slot instead of the plain map.
    EXPECT_EQ(store.nAddCryptedKey, 3);
    EXPECT_EQ(store.PlainKeyCount(), 0u);

    // Locking and unlocking again shows that the new ciphertext opens with a master key supplied
    // afresh, not only with the one held when the key was added.
    ASSERT_TRUE(store.Lock());
    ASSERT_TRUE(store.Unlock(MasterKey(7)));
    CKey keyOut;
    ASSERT_TRUE(store.GetKey(key.GetPubKey().GetID(), keyOut));
    EXPECT_EQ(keyOut, key);
}

TEST_F(CryptoKeyStoreTest, FailedEncryptionLeavesPlainKeys) {
    // A master key of the wrong size makes the encryption itself fail.
    EXPECT_FALSE(store.EncryptKeys(CSecretBytes(31, 1)));
    // The store already counts as encrypted although no key was converted. The plain map is
    // emptied only once every key has gone through.
    EXPECT_TRUE(store.IsEncrypted());
    EXPECT_EQ(store.PlainKeyCount(), 2u);
    EXPECT_EQ(store.CryptedKeyCount(), 0u);

    // The persistence slot refusing the second key stops at once.
    CRecordingStore other;
    ASSERT_TRUE(other.AddKey(NewKey(true)));
    ASSERT_TRUE(other.AddKey(NewKey(true)));
    other.nRefuseAfter = 1;
    EXPECT_FALSE(other.EncryptKeys(MasterKey(1)));
    EXPECT_TRUE(other.IsEncrypted());
    EXPECT_EQ(other.PlainKeyCount(), 2u);
    // The first key's ciphertext stays, while both plain keys, including that one, are still held.
    EXPECT_EQ(other.CryptedKeyCount(), 1u);
}

TEST(CryptoKeyStoreEmptyTest, EmptyStoreEntersCryptedMode) {
    CCryptoKeyStore storeUnlock;
    int nSignals = 0;
    storeUnlock.NotifyStatusChanged.connect([&](CCryptoKeyStore*) { nSignals++; });
    ASSERT_TRUE(storeUnlock.Unlock(MasterKey(9))); // nothing to test the key on
    EXPECT_TRUE(storeUnlock.IsEncrypted());
    EXPECT_FALSE(storeUnlock.IsLocked());
    EXPECT_EQ(nSignals, 1);

    CCryptoKeyStore storeLock;
    // Both stores share the counter, so the final 2 is one signal from each.
    storeLock.NotifyStatusChanged.connect([&](CCryptoKeyStore*) { nSignals++; });
    ASSERT_TRUE(storeLock.Lock());
    EXPECT_TRUE(storeLock.IsEncrypted());
    EXPECT_TRUE(storeLock.IsLocked());
    EXPECT_EQ(nSignals, 2);

    // Loading encrypted keys into a fresh store (as a wallet file does).
    CCryptoKeyStore storeLoad;
    ASSERT_TRUE(storeLoad.AddCryptedKey(NewKey(true).GetPubKey(), std::vector<unsigned char>(48, 0)));
    EXPECT_TRUE(storeLoad.IsEncrypted());
    // Encrypted keys arrive without a master key, so the store goes straight to locked.
    EXPECT_TRUE(storeLoad.IsLocked());
    EXPECT_FALSE(storeLoad.Unlock(MasterKey(9))); // garbage ciphertext never passes
}

TEST_F(CryptoKeyStoreTest, SignalArrivesAfterTheStoreLockIsReleased) {
    // A handler on another thread (the GUI's) must be able to query the store.
    std::future<bool> fQuery;
    // A task started with std::launch::async never reports deferred, so a final value of ready can
    // only come from the handler's wait.
    std::future_status status = std::future_status::deferred;
    store.NotifyStatusChanged.connect([&](CCryptoKeyStore* p) {
        // The future is kept outside the handler because the destructor of a std::async future
        // waits for its task. A local one would hang here if the store lock were still held; this
        // way the bounded wait simply times out and the test fails.
        fQuery = std::async(std::launch::async, [p] { return p->IsLocked(); });
        status = fQuery.wait_for(std::chrono::milliseconds(WAIT_BOUND_MS));
    });
    ASSERT_TRUE(store.EncryptKeys(MasterKey(3)));
    // EncryptKeys sends no signal, so the handler runs once, here, and the query must already see
    // the unlocked state.
    ASSERT_TRUE(store.Unlock(MasterKey(3)));
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_FALSE(fQuery.get());
}
