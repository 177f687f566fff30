/*
 * Drives a wallet's key pool, feature level, key and script storage, default key and address book
 * through CWallet, and compares what the object holds in memory with the records that reach its
 * file. Wallets come from the fixture's LoadedWallet, directly or through LockedEmptyWallet, and
 * file contents are read back with CountRecords, a separate CWalletDB or a second CWallet loaded
 * from the same file. The pool tests follow one cycle: top up, reserve the lowest index, then keep
 * it, which erases its record, or return it. Options such as -keypool sit in the global
 * mapOptionValues, so a test sets them before the pool calls that depend on them.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "chain/pool/walletiface.h"
#include "core/base58.h"
#include "core/hash.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

using walletfixture::CountRecords;
using walletfixture::WalletDirTest;

namespace {

class WalletKeysTest : public WalletDirTest {
protected:
    // Copies the pool's indices into a vector so that they compare directly with Range. Tests call
    // this while they already hold cs_wallet, so it relies on the same thread being able to take
    // that lock twice.
    static std::vector<int64_t> Pool(const CWallet& wallet) {
        LOCK(wallet.cs_wallet);
        return std::vector<int64_t>(wallet.setKeyPool.begin(), wallet.setKeyPool.end());
    }
    // Both ends are included, and an nLast below nFirst gives an empty vector: Range(1, 0) is the
    // expected pool for -keypool=0.
    static std::vector<int64_t> Range(int64_t nFirst, int64_t nLast) {
        std::vector<int64_t> v;
        for (int64_t n = nFirst; n <= nLast; n++)
            v.push_back(n);
        return v;
    }
    // Asks the file, not setKeyPool. The two differ while a key is lent: its index has left the
    // set, but its record stays until KeepKey.
    static bool HasPoolRecord(const CWallet& wallet, int64_t nIndex) {
        CKeyPoolEntry keypool;
        return CWalletDB(wallet.strWalletFile).ReadPool(nIndex, keypool);
    }
    // An encrypted wallet, locked, with its default key set first when
    // fDefaultKey, and its pool emptied: the state in which keys run out.
    std::unique_ptr<CWallet> LockedEmptyWallet(bool fDefaultKey, const std::string& strFile) {
        auto pwallet = LoadedWallet(strFile);
        LOCK(pwallet->cs_wallet);
        // This has to come before EncryptWallet: taking a key from the pool may need a new one
        // generated, and that works only while the wallet is not locked.
        if (fDefaultKey) {
            CPubKey pubkey;
            EXPECT_TRUE(pwallet->GetKeyFromPool(pubkey, false));
            EXPECT_TRUE(pwallet->SetDefaultKey(pubkey));
        }
        EXPECT_TRUE(pwallet->EncryptWallet(walletfixture::Passphrase("pass")));
        // Empties only the set in memory. With no index left to count on from, the next successful
        // top-up numbers its keys from 1 again.
        pwallet->setKeyPool.clear();
        EXPECT_TRUE(pwallet->IsLocked());
        // The lock was declared after pwallet, so it is released before pwallet goes; the wallet
        // itself lives on the heap and moves out to the caller.
        return pwallet;
    }
};

} // namespace

TEST_F(WalletKeysTest, PoolIndicesCountUpAndAReturnedKeyIsLentNext) {
    auto pwallet = LoadedWallet();
    CWallet& wallet = *pwallet;
    LOCK(wallet.cs_wallet);
    // Without -keypool a fresh pool holds 100 keys, numbered from 1 and each with its own record
    // in the file.
    std::string strLog = CaptureLog([&] { EXPECT_TRUE(wallet.NewKeyPool()); });
    EXPECT_NE(std::string::npos, strLog.find("CWallet::NewKeyPool wrote 100 new keys\n"));
    EXPECT_EQ(Range(1, 100), Pool(wallet));
    EXPECT_EQ(100u, CountRecords("wallet.dat", "pool"));

    // A top-up aims at one key more than the configured size, so a pool of 100 grows to 101 and a
    // second call in a row would add nothing.
    strLog = CaptureLog([&] { EXPECT_TRUE(wallet.TopUpKeyPool()); });
    EXPECT_EQ(Range(1, 101), Pool(wallet));
    EXPECT_NE(std::string::npos, strLog.find("keypool added key 101, size=101\n"));

    // Keeping 1 and 2: each reservation tops up first, so 102 and 103 follow.
    for (const int64_t nExpected : {1, 2}) {
        // Reset in each round, so the expected index can only come from the reservation.
        int64_t nIndex = 0;
        CKeyPoolEntry keypool;
        strLog = CaptureLog([&] { wallet.ReserveKeyFromKeyPool(nIndex, keypool); });
        EXPECT_EQ(nExpected, nIndex);
        EXPECT_NE(std::string::npos, strLog.find("keypool reserve " + std::to_string(nExpected) + "\n"));
        EXPECT_TRUE(wallet.HaveKey(keypool.vchPubKey.GetID()));
        EXPECT_LE(keypool.nTime, GetTimeSeconds());
        // Keeping the key is what uses it up: its pool record goes, while the key itself stays in
        // the wallet.
        wallet.KeepKey(nIndex);
        EXPECT_FALSE(HasPoolRecord(wallet, nIndex));
    }
    // The pool of 101 was full for the first reservation, which left 2 to 101. The second added
    // 102 and took 2, leaving 3 to 102, so this call adds only 103.
    EXPECT_TRUE(wallet.TopUpKeyPool());
    EXPECT_EQ(Range(3, 103), Pool(wallet));

    // A key lent and given back is older than every later key: it goes next,
    // under its old index, with its record untouched.
    int64_t nIndex = 0;
    CKeyPoolEntry keypool, keypoolAgain;
    wallet.ReserveKeyFromKeyPool(nIndex, keypool);
    EXPECT_EQ(3, nIndex);
    // The log is compared whole here, not searched, so a return must log this one line and nothing
    // else, such as a top-up.
    strLog = CaptureLog([&] { wallet.ReturnKey(nIndex); });
    EXPECT_EQ("keypool return 3\n", strLog);
    EXPECT_TRUE(HasPoolRecord(wallet, 3));
    wallet.ReserveKeyFromKeyPool(nIndex, keypoolAgain);
    EXPECT_EQ(3, nIndex);
    // The same public key shows that index 3 still names the same key and was not filled anew.
    EXPECT_EQ(keypool.vchPubKey, keypoolAgain.vchPubKey);

    // The oldest key's time is read through a reservation it gives back.
    const int64_t nOldest = wallet.GetOldestKeyPoolTime();
    EXPECT_GT(nOldest, 0);
    EXPECT_LE(nOldest, GetTimeSeconds());
    // Key 3 is still lent from the second reservation, so 4 is the lowest index left. Had
    // GetOldestKeyPoolTime kept its reservation, the set would begin at 5.
    EXPECT_EQ(4, *wallet.setKeyPool.begin());
}

// Covers a small size, zero and a negative one. A negative size counts as 0, and since a top-up
// aims at the size plus one, even 0 yields one key: the fresh pool is empty and the top-up makes
// it {1}.
TEST_F(WalletKeysTest, KeyPoolSizeOption) {
    // -keypool: what a fresh pool holds, and what a top-up then adds.
    const std::vector<std::tuple<const char*, int64_t, int64_t>> vCases = {
        {"3", 3, 4},
        {"0", 0, 1},
        {"-5", 0, 1},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(std::get<0>(c));
        mapOptionValues["-keypool"] = std::get<0>(c);
        // Each case gets a file of its own, so its indices start at 1 and no earlier pool is
        // loaded.
        auto pwallet = LoadedWallet(std::string("pool") + std::get<0>(c) + ".dat");
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->NewKeyPool());
        EXPECT_EQ(Range(1, std::get<1>(c)), Pool(*pwallet));
        EXPECT_TRUE(pwallet->TopUpKeyPool());
        EXPECT_EQ(Range(1, std::get<2>(c)), Pool(*pwallet));
    }
}

// Follows a wallet that cannot make keys through every way of asking for one, then unlocks it and
// shows that the same CReserveKey returns to pool keys.
TEST_F(WalletKeysTest, ALockedWalletWithoutPoolKeysFallsBackOnItsDefaultKey) {
    auto pwallet = LockedEmptyWallet(true, "wallet.dat");
    CWallet& wallet = *pwallet;
    const CPubKey vchDefaultKey = wallet.vchDefaultKey;
    ASSERT_TRUE(vchDefaultKey.IsValid());

    // Nothing can be generated while locked: the pool stays empty.
    EXPECT_FALSE(wallet.TopUpKeyPool());
    int64_t nIndex = 0;
    CKeyPoolEntry keypool;
    wallet.ReserveKeyFromKeyPool(nIndex, keypool);
    // The index -1 tells the caller that nothing was reserved. It started as 0, so the call must
    // have set it.
    EXPECT_EQ(-1, nIndex);
    EXPECT_FALSE(keypool.vchPubKey.IsValid());

    CPubKey pubkey;
    // The second argument decides what happens when the pool has nothing: true accepts the default
    // key, which may then be handed out repeatedly, and false makes the call fail.
    EXPECT_TRUE(wallet.GetKeyFromPool(pubkey, true));
    EXPECT_EQ(vchDefaultKey, pubkey);
    EXPECT_FALSE(wallet.GetKeyFromPool(pubkey, false));
    // With no key to date, the oldest time is the present. The clock is read before and after the
    // call because a second may tick over in between.
    const int64_t nBefore = GetTimeSeconds();
    const int64_t nOldest = wallet.GetOldestKeyPoolTime();
    EXPECT_GE(nOldest, nBefore);
    EXPECT_LE(nOldest, GetTimeSeconds());

    // The reservation of a block's key: the default key with the warning,
    // held by nobody, so each call asks the pool again.
    CReserveKey reservekey(wallet);
    const std::string strWarning =
        "CReserveKey::GetReservedKey(): Warning: Using default key instead of a new "
        "key, top up your keypool!";
    for (int i = 0; i < 2; i++) {
        // Cleared so that the default key left from an earlier call cannot pass for this call's
        // result.
        pubkey = CPubKey();
        const std::string strLog = CaptureLog([&] { EXPECT_TRUE(reservekey.GetReservedKey(pubkey)); });
        EXPECT_EQ(vchDefaultKey, pubkey);
        EXPECT_EQ(strWarning, strLog);
    }
    // Unlocked, the pool fills again and the next call gets a pool key, which
    // a kept reservation then uses up.
    ASSERT_TRUE(wallet.Unlock(walletfixture::Passphrase("pass")));
    // The reservation now tops the empty pool up to 1 to 101 and takes 1, which leaves 2 to 101 in
    // the set.
    std::string strLog = CaptureLog([&] { EXPECT_TRUE(reservekey.GetReservedKey(pubkey)); });
    EXPECT_NE(vchDefaultKey, pubkey);
    EXPECT_EQ(std::string::npos, strLog.find("Warning"));
    EXPECT_EQ(Range(2, 101), Pool(wallet));
    reservekey.KeepKey();
    EXPECT_FALSE(HasPoolRecord(wallet, 1));

    // Without a default key there is nothing to give.
    auto pwalletBare = LockedEmptyWallet(false, "bare.dat");
    CReserveKey reservekeyBare(*pwalletBare);
    // No pool key and no valid default key: the reservation fails instead of handing out an
    // invalid public key.
    EXPECT_FALSE(reservekeyBare.GetReservedKey(pubkey));
    EXPECT_FALSE(pwalletBare->GetKeyFromPool(pubkey, true));
}

// With a pool size of 0, a request still finds a key as long as the wallet can generate one,
// because the top-up before it makes one. The set proves that no key is handed out twice,
// whichever of the two ways it was asked for.
TEST_F(WalletKeysTest, AnUnlockedWalletNeverRunsDry) {
    mapOptionValues["-keypool"] = "0";
    auto pwallet = LoadedWallet();
    LOCK(pwallet->cs_wallet);
    std::set<CPubKey> setSeen;
    for (int i = 0; i < 3; i++) {
        CPubKey pubkey;
        ASSERT_TRUE(pwallet->GetKeyFromPool(pubkey, false));
        // insert reports false in second for a key already in the set, so a repeated key fails
        // here.
        EXPECT_TRUE(setSeen.insert(pubkey).second);
        CReserveKey reservekey(*pwallet);
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
        EXPECT_TRUE(setSeen.insert(pubkey).second);
        // Uses the key up before the next round. A key given back would be lent again and would
        // turn up twice in setSeen.
        reservekey.KeepKey();
    }
}

// Raises the level from several starting points and checks the version and maximum in memory
// against the two kinds of record in the file: the "setting" marker and "minversion".
TEST_F(WalletKeysTest, FeatureLevelWritesItsRecords) {
    struct Case {
        const char* pszName;
        int nMaxVersion; // allowed maximum set first (0: none)
        int nFirst;      // a level raised to first (0: none)
        int nLevel;
        bool fExplicit;
        int nVersionAfter;
        int nMaxAfter;
        size_t nMarkers;
        int nMinVersionRecord; // 0: no record
    };
    // The marker appears from level 40000 on and minversion only above it, so 40000 writes the
    // first alone and 20000 writes neither. A plain raise pulls the maximum up with it. An
    // explicit raise beyond the maximum goes to 60000 instead: asked for 50000, the wallet ends at
    // 60000. With the maximum at 2000001, the same request stays at 50000. A level at or below the
    // current one changes nothing.
    const Case cases[] = {
        {"encryption level", 0, 0, 40000, false, 40000, 40000, 1, 0},
        {"compressed keys", 0, 0, 60000, false, 60000, 60000, 1, 60000},
        {"between the two", 0, 0, 50000, false, 50000, 50000, 1, 50000},
        {"below the marker", 0, 0, 20000, false, 20000, 20000, 0, 0},
        {"explicit above the maximum", 0, 0, 50000, true, 60000, 60000, 1, 60000},
        {"explicit within the maximum", 2000001, 0, 50000, true, 50000, 2000001, 1, 50000},
        {"at the current level", 0, 60000, 60000, false, 60000, 60000, 1, 60000},
        {"below the current level", 0, 60000, 40000, false, 60000, 60000, 1, 60000},
    };
    int nFile = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        auto pwallet = LoadedWallet("level" + std::to_string(nFile++) + ".dat");
        if (c.nMaxVersion) {
            EXPECT_TRUE(pwallet->SetMaxVersion(c.nMaxVersion));
        }
        if (c.nFirst) {
            EXPECT_TRUE(pwallet->SetMinVersion(c.nFirst));
        }
        // No database is passed in, yet the records must still reach the wallet's file. The call
        // also returns true when the level is already reached and there is nothing to raise.
        EXPECT_TRUE(pwallet->SetMinVersion(c.nLevel, nullptr, c.fExplicit));
        EXPECT_EQ(c.nVersionAfter, pwallet->nWalletVersion);
        EXPECT_EQ(c.nMaxAfter, pwallet->nWalletMaxVersion);
        // Cases that set a level twice still expect one marker, so a second call must not add
        // another.
        EXPECT_EQ(c.nMarkers, CountRecords(pwallet->strWalletFile, "setting"));
        CWalletDB walletdb(pwallet->strWalletFile, "r");
        int32_t nMinVersion = 0;
        // Read fails when there is no such record, which is what a 0 in the table stands for.
        EXPECT_EQ(c.nMinVersionRecord != 0, walletdb.Read(std::string("minversion"), nMinVersion));
        if (c.nMinVersionRecord) {
            EXPECT_EQ(c.nMinVersionRecord, nMinVersion);
        }
    }

    // The allowed maximum never goes below the current level.
    auto pwallet = LoadedWallet("max.dat");
    // Raises the current level and the maximum together, so the lower maximum tried next is
    // refused and changes nothing, while one equal to the level is accepted.
    pwallet->SetMinVersion(FEATURE_COMPRPUBKEY);
    EXPECT_FALSE(pwallet->SetMaxVersion(FEATURE_WALLETCRYPT));
    EXPECT_EQ(FEATURE_COMPRPUBKEY, pwallet->nWalletMaxVersion);
    EXPECT_TRUE(pwallet->SetMaxVersion(FEATURE_COMPRPUBKEY));
}

// Raising the maximum only permits compressed keys. The wallet's own version moves when the first
// such key is generated, so the two checks of nWalletVersion frame that step.
TEST_F(WalletKeysTest, NewKeysAreCompressedOnceTheWalletMayBe) {
    auto pwallet = LoadedWallet();
    LOCK(pwallet->cs_wallet);
    const CPubKey pubkeyOld = pwallet->GenerateNewKey();
    EXPECT_FALSE(pubkeyOld.IsCompressed());
    EXPECT_EQ(FEATURE_BASE, pwallet->nWalletVersion);

    EXPECT_TRUE(pwallet->SetMaxVersion(FEATURE_COMPRPUBKEY));
    const CPubKey pubkeyNew = pwallet->GenerateNewKey();
    EXPECT_TRUE(pubkeyNew.IsCompressed());
    EXPECT_EQ(FEATURE_COMPRPUBKEY, pwallet->nWalletVersion);

    // Both went to the file as plain keys that load back.
    EXPECT_EQ(2u, CountRecords("wallet.dat", "key"));
    CWallet walletLoaded("wallet.dat");
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, walletLoaded.LoadWallet(fFirstRun));
    for (const CPubKey& pubkey : {pubkeyOld, pubkeyNew}) {
        CKey key;
        ASSERT_TRUE(walletLoaded.GetKey(pubkey.GetID(), key));
        // Compares the public key derived from the loaded private key. Compressed and uncompressed
        // forms differ in their bytes, so each key must also have kept its form in the file.
        EXPECT_EQ(pubkey, key.GetPubKey());
    }
}

// The same key and script go first into a wallet with no file, where adding succeeds in memory
// alone, and then into one with a file, where the result also depends on the write.
TEST_F(WalletKeysTest, KeysAndScriptsReachTheFileOnlyWithAFile) {
    CKey key;
    key.GenerateNew(true);
    // A one-of-one multisig script: one signature required, one public key listed.
    const CScript script = CScript() << OP_1 << std::vector<unsigned char>(key.GetPubKey().Raw()) << OP_1
                                     << OP_CHECKMULTISIG;

    CWallet walletScratch;
    EXPECT_TRUE(walletScratch.AddKey(key));
    EXPECT_TRUE(walletScratch.AddCScript(script));
    EXPECT_TRUE(walletScratch.HaveKey(key.GetPubKey().GetID()));

    auto pwallet = LoadedWallet();
    EXPECT_TRUE(pwallet->AddKey(key));
    EXPECT_TRUE(pwallet->AddCScript(script));
    EXPECT_EQ(1u, CountRecords("wallet.dat", "key"));
    EXPECT_EQ(1u, CountRecords("wallet.dat", "cscript"));
    // Records are never replaced: a second add keeps the store's copy and
    // reports the refused write.
    EXPECT_FALSE(pwallet->AddKey(key));
    EXPECT_FALSE(pwallet->AddCScript(script));

    CWallet walletLoaded("wallet.dat");
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, walletLoaded.LoadWallet(fFirstRun));
    // A script is looked up by the hash of its raw bytes, so the id can be worked out here without
    // asking the wallet that stored it.
    const CScriptID scriptID(Sha256Ripemd160(script.begin(), script.end()));
    CScript scriptLoaded;
    ASSERT_TRUE(walletLoaded.GetCScript(scriptID, scriptLoaded));
    EXPECT_EQ(script, scriptLoaded);
    EXPECT_TRUE(walletLoaded.HaveKey(key.GetPubKey().GetID()));
}

// Checks what address book changes announce, what a second load finds in the file, and how the
// same calls behave in a wallet that has none.
TEST_F(WalletKeysTest, DefaultKeyAndAddressBook) {
    auto pwallet = LoadedWallet();
    CWallet& wallet = *pwallet;
    LOCK(wallet.cs_wallet);
    CPubKey pubkey;
    ASSERT_TRUE(wallet.GetKeyFromPool(pubkey, false));
    EXPECT_TRUE(wallet.SetDefaultKey(pubkey));
    EXPECT_EQ(pubkey, wallet.vchDefaultKey);

    // Holds copies of a notification's arguments, so they can be compared after the call that sent
    // them has returned.
    struct Notice {
        CDestination address;
        std::string strLabel;
        bool fMine;
        ChangeType status;
    };
    std::vector<Notice> vNotices;
    wallet.NotifyAddressBookChanged.connect([&](CWallet* pwalletIn, const CDestination& address,
                                                const std::string& strLabel, bool fMine, ChangeType status) {
        EXPECT_EQ(&wallet, pwalletIn);
        vNotices.push_back({address, strLabel, fMine, status});
    });
    CKey keyForeign;
    keyForeign.GenerateNew(true);
    // Only the first address belongs to a key in this wallet. That difference is what fMine must
    // report.
    const CDestination own = pubkey.GetID(), foreign = keyForeign.GetPubKey().GetID();

    EXPECT_TRUE(wallet.SetAddressBookName(own, "mine"));
    EXPECT_TRUE(wallet.SetAddressBookName(own, "still mine"));
    EXPECT_TRUE(wallet.SetAddressBookName(foreign, "theirs"));
    EXPECT_TRUE(wallet.DelAddressBookName(foreign));
    // Removing what is not there still notifies.
    EXPECT_TRUE(wallet.DelAddressBookName(foreign));
    // Stops the test on a wrong count, since the loop below indexes vNotices by the length of
    // vExpected.
    ASSERT_EQ(5u, vNotices.size());
    // The first name for an address is announced as new and the next as an update. A removal
    // carries an empty label, whatever the old one was.
    const std::vector<std::tuple<CDestination, std::string, bool, ChangeType>> vExpected = {
        {own, "mine", true, CT_NEW},        {own, "still mine", true, CT_UPDATED},
        {foreign, "theirs", false, CT_NEW}, {foreign, "", false, CT_DELETED},
        {foreign, "", false, CT_DELETED},
    };
    for (size_t i = 0; i < vExpected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::get<0>(vExpected[i]) == vNotices[i].address);
        EXPECT_EQ(std::get<1>(vExpected[i]), vNotices[i].strLabel);
        EXPECT_EQ(std::get<2>(vExpected[i]), vNotices[i].fMine);
        EXPECT_EQ(std::get<3>(vExpected[i]), vNotices[i].status);
    }

    CWallet walletLoaded("wallet.dat");
    // Starts as true, so the false expected below must come from LoadWallet, which found a default
    // key in the file.
    bool fFirstRun = true;
    EXPECT_EQ(LOAD_OK, walletLoaded.LoadWallet(fFirstRun));
    EXPECT_FALSE(fFirstRun);
    EXPECT_EQ(pubkey, walletLoaded.vchDefaultKey);
    // One entry means that the foreign address was removed from the file too. The size is checked
    // before the lookup because operator[] would add a missing entry.
    ASSERT_EQ(1u, walletLoaded.mapAddressBook.size());
    EXPECT_EQ("still mine", walletLoaded.mapAddressBook[own]);

    // Without a file the book changes and notifies, and reports no write.
    CWallet walletScratch;
    LOCK(walletScratch.cs_wallet);
    // The false speaks only of the file: the entry is in the map all the same, as the next check
    // shows.
    EXPECT_FALSE(walletScratch.SetAddressBookName(own, "x"));
    EXPECT_EQ(1u, walletScratch.mapAddressBook.size());
    EXPECT_FALSE(walletScratch.DelAddressBookName(own));
    EXPECT_TRUE(walletScratch.mapAddressBook.empty());
}
