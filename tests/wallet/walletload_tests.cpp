/*
 * Writes wallet files record by record, sound, damaged or in an older form, and checks what
 * CWallet::LoadWallet makes of them: its result, its log, the state in memory and the records it
 * writes back. Files are filled through CRawDB, whose PutRaw takes hex for records the typed
 * writers would not produce, or through CWalletDB. The writing handle lives in an inner block, so
 * it is closed before a wallet loads the file. KeyHex and TxValueHex supply the serialized bytes
 * that such raw records are built from.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/base58.h"
#include "core/util/options.h"
#include "core/util/version.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

using walletfixture::CheckedWalletTx;
using walletfixture::CountRecords;
using walletfixture::CRawDB;
using walletfixture::WalletDirTest;

namespace {

class WalletLoadTest : public WalletDirTest {
protected:
    // Loads the wallet's file; the log goes to strLog.
    WalletLoadResult Load(CWallet& wallet, std::string& strLog, bool& fFirstRun) {
        // Starts as a failure, so success can only come from the load itself.
        WalletLoadResult result = LOAD_FAIL;
        strLog = CaptureLog([&] { result = wallet.LoadWallet(fFirstRun); });
        return result;
    }
};

// Pairs a record's type with its key, the form in which records are looked up. The type has to be
// a std::string, so that it is serialized as text and not handled as a pointer.
template <typename K> std::pair<std::string, K> Key(const char* pszType, const K& key) {
    return std::make_pair(std::string(pszType), key);
}

CKey NewKey() {
    CKey key;
    key.GenerateNew(true);
    return key;
}

// The serialized key of a record, as hex.
template <typename K> std::string KeyHex(const K& key) {
    // The stream uses the disk settings, so the bytes match those the typed writers produce and a
    // raw record lands under the key the loader expects.
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << key;
    return HexEncode(ss.begin(), ss.end());
}

// Gives the transaction's value as hex, so a test can store it under a wrong key or append bytes
// to it.
std::string TxValueHex(const CWalletTx& wtx) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << wtx;
    return HexEncode(ss.begin(), ss.end());
}

// A sound wallet: a key with its label, a pool entry and the default key.
void WriteSoundRecords(CWalletDB& db, const CKey& key) {
    const CPubKey pubkey = key.GetPubKey();
    EXPECT_TRUE(db.WriteKey(pubkey, key.ExportPrivKey()));
    // The label is stored under the address text, but loading files it in mapAddressBook under the
    // key's id, which is how the test finds it again.
    EXPECT_TRUE(db.WriteName(CDastrelAddress(pubkey.GetID()).ToString(), "label"));
    EXPECT_TRUE(db.WritePool(7, CKeyPoolEntry(1400000000, pubkey)));
    EXPECT_TRUE(db.WriteDefaultKey(pubkey));
}

} // namespace

// Adds one kind of damage at a time to an otherwise sound file. Damaged keys make the file
// corrupt, while a bad transaction or label is a lesser error that leaves the rest usable; only
// the transaction cases also switch on -rescan. A null pszLogged means that the log is not
// checked.
TEST_F(WalletLoadTest, EachKindOfDamageGivesItsResult) {
    struct Case {
        const char* pszName;
        std::function<void(CRawDB& db, const CKey& key)> fnDamage;
        WalletLoadResult nExpected;
        const char* pszLogged;
        bool fRescan;
    };
    const Case cases[] = {
        {"sound", [](CRawDB&, const CKey&) {}, LOAD_OK, "nFileVersion = 2000001\n", false},
        {"a key stored under another public key",
         [](CRawDB& db, const CKey&) {
             // Both halves are valid by themselves; only deriving the public key from the private
             // one shows that they do not belong together.
             const CKey keyA = NewKey(), keyB = NewKey();
             EXPECT_TRUE(db.WriteKey(keyA.GetPubKey(), keyB.ExportPrivKey()));
         },
         LOAD_CORRUPT, "Error reading wallet database: CPrivKey pubkey inconsistency\n", false},
        {"a key record with a broken public key",
         [](CRawDB& db, const CKey&) {
             // The length 21 is hexadecimal for 33 bytes: the 05 and the 32 bytes given by 64
             // digits. The length fits a compressed public key, but no standard encoding begins
             // with 05.
             EXPECT_TRUE(db.PutRaw("036b6579"
                                   "21"
                                   "05" +
                                       std::string(64, '1'),
                                   "00"));
         },
         LOAD_CORRUPT, "Error reading wallet database: CPubKey corrupt\n", false},
        {"a key whose private key does not parse",
         [](CRawDB& db, const CKey&) {
             const CKey keyA = NewKey();
             // The public key is fine; the value is a length of 3 followed by three bytes, far too
             // short for a private key.
             EXPECT_TRUE(db.PutRaw(KeyHex(Key("key", keyA.GetPubKey())), "03010203"));
         },
         LOAD_CORRUPT, "Error reading wallet database: CPrivKey corrupt\n", false},
        {"two master keys of one id",
         [](CRawDB& db, const CKey&) {
             // The id 5 once as a 4-byte key, once with a byte more that the
             // reader does not look at.
             EXPECT_TRUE(db.WriteMasterKey(5, CMasterKey()));
             EXPECT_TRUE(
                 db.PutRaw(KeyHex(Key("mkey", static_cast<uint32_t>(5))) + "00", std::string(22, '0')));
         },
         LOAD_CORRUPT, "Error reading wallet database: duplicate CMasterKey id 5\n", false},
        {"an unreadable transaction",
         [](CRawDB& db, const CKey&) { EXPECT_TRUE(db.PutRaw(KeyHex(Key("tx", uint256("1234"))), "01")); },
         LOAD_NONCRITICAL_ERROR, nullptr, true},
        {"a transaction under another hash",
         [](CRawDB& db, const CKey&) {
             // The transaction itself is readable, but its hash is not the one it is stored under,
             // so the loader must compare the two and not just parse the value.
             EXPECT_TRUE(db.PutRaw(KeyHex(Key("tx", uint256("1234"))), TxValueHex(CheckedWalletTx(1))));
         },
         LOAD_NONCRITICAL_ERROR, nullptr, true},
        {"an unreadable label",
         [](CRawDB& db, const CKey&) {
             // A length prefix of fd takes the next two bytes as the size, here 65535, and nothing
             // follows, so reading the label runs past the end.
             EXPECT_TRUE(db.PutRaw(KeyHex(Key("name", std::string("x"))), "fdffff"));
         },
         LOAD_NONCRITICAL_ERROR, nullptr, false},
        {"a file for a newer version",
         [](CRawDB& db, const CKey&) { EXPECT_TRUE(db.WriteMinVersion(CLIENT_VERSION + 1)); }, LOAD_TOO_NEW,
         nullptr, false},
    };
    int nFile = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Loading can set this option, and it is global: left in place, it would carry over from a
        // transaction case into the next one.
        mapOptionValues.erase("-rescan");
        const std::string strFile = "load" + std::to_string(nFile++) + ".dat";
        const CKey key = NewKey();
        {
            // The block closes the database before the wallet opens the same file.
            CRawDB db(strFile, "cr+");
            WriteSoundRecords(db, key);
            c.fnDamage(db, key);
        }
        CWallet wallet(strFile);
        std::string strLog;
        // Starts as true and must end as false in every case: the sound file has a default key,
        // and a failed load clears the flag as well.
        bool fFirstRun = true;
        EXPECT_EQ(c.nExpected, Load(wallet, strLog, fFirstRun));
        if (c.pszLogged) {
            EXPECT_NE(std::string::npos, strLog.find(c.pszLogged)) << strLog;
        }
        EXPECT_EQ(c.fRescan, GetBoolOption("-rescan", false));
        // A damaged file is read to its end (the sound records come before
        // and after the damage in key order), but only a sound file gets the
        // first-run flag.
        if (c.nExpected == LOAD_TOO_NEW) {
            EXPECT_TRUE(wallet.mapAddressBook.empty());
            EXPECT_FALSE(wallet.HaveKey(key.GetPubKey().GetID()));
        } else {
            EXPECT_EQ(1u, wallet.mapAddressBook.count(key.GetPubKey().GetID()));
            EXPECT_EQ(1u, wallet.setKeyPool.count(7));
            EXPECT_TRUE(wallet.HaveKey(key.GetPubKey().GetID()));
            EXPECT_EQ(key.GetPubKey(), wallet.vchDefaultKey);
        }
        EXPECT_FALSE(fFirstRun);
    }
}

// The counterpart of the too-new case: a minimum version equal to CLIENT_VERSION still loads, and
// one more is refused.
TEST_F(WalletLoadTest, TheHighestAllowedVersionLoads) {
    {
        CWalletDB db("wallet.dat", "cr+");
        EXPECT_TRUE(db.WriteMinVersion(CLIENT_VERSION));
    }
    CWallet wallet("wallet.dat");
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, wallet.LoadWallet(fFirstRun));
    // The stored minimum version becomes both the current level and the allowed maximum.
    EXPECT_EQ(CLIENT_VERSION, wallet.nWalletVersion);
    EXPECT_EQ(CLIENT_VERSION, wallet.nWalletMaxVersion);
    // No default key: a first run.
    EXPECT_TRUE(fFirstRun);

    // Without a file nothing is read and the flag is left alone.
    CWallet walletScratch;
    // This wallet has no default key either, so a flag worked out by the load would turn true.
    // Staying false shows that it was not touched.
    fFirstRun = false;
    EXPECT_EQ(LOAD_OK, walletScratch.LoadWallet(fFirstRun));
    EXPECT_FALSE(fFirstRun);
}

// An encrypted wallet at file version 40000 must be rewritten. Its pool is dropped from memory and
// file, the encrypted key stays, and the caller learns of the rewrite through LOAD_NEED_REWRITE.
TEST_F(WalletLoadTest, AnEncryptedFileOfAnOldVersionIsRewrittenWithoutItsPool) {
    CWalletTx wtxOld = CheckedWalletTx(3);
    // Lies between 31404 and 31703, the two values the next test upgrades, so this record also has
    // to be repaired and written back.
    wtxOld.fTimeReceivedIsTxTime = 31500;
    {
        CRawDB db("wallet.dat", "cr+");
        const CKey key = NewKey();
        // Filler in place of real ciphertext. Loading has no passphrase, so the bytes are stored
        // without being decrypted.
        EXPECT_TRUE(db.WriteCryptedKey(key.GetPubKey(), std::vector<unsigned char>(48, 0x42)));
        EXPECT_TRUE(db.WritePool(1, CKeyPoolEntry(1400000000, key.GetPubKey())));
        EXPECT_TRUE(db.WritePool(2, CKeyPoolEntry(1400000000, key.GetPubKey())));
        EXPECT_TRUE(db.WriteTx(wtxOld.GetHash(), wtxOld));
        EXPECT_TRUE(db.WriteVersion(40000));
    }
    CWallet wallet("wallet.dat");
    std::string strLog;
    bool fFirstRun = true;
    EXPECT_EQ(LOAD_NEED_REWRITE, Load(wallet, strLog, fFirstRun));
    // The file has no default key, yet this is no first run: the flag is cleared because the load
    // did not end in LOAD_OK.
    EXPECT_FALSE(fFirstRun);
    EXPECT_TRUE(wallet.setKeyPool.empty());
    // The records must go as well as the set, or the next load would bring the old pool back.
    EXPECT_EQ(0u, CountRecords("wallet.dat", "pool"));
    EXPECT_EQ(1u, CountRecords("wallet.dat", "ckey"));
    EXPECT_NE(std::string::npos, strLog.find("Rewriting wallet.dat...\n"));
    // The old transaction was written back before the rewrite.
    CWalletDB db("wallet.dat", "r");
    CWalletTx wtxStored;
    ASSERT_TRUE(db.Read(Key("tx", wtxOld.GetHash()), wtxStored));
    // The stored value was 31500; 0 is what a record without the older trailing fields is repaired
    // to.
    EXPECT_EQ(0u, wtxStored.fTimeReceivedIsTxTime);
}

// Loads three transactions that differ in fTimeReceivedIsTxTime and in the bytes after their
// fields, then loads the file again to show that the upgrade was written and happens once.
TEST_F(WalletLoadTest, OldTransactionRecordsAndVersionsAreUpgraded) {
    CWalletTx wtxBare = CheckedWalletTx(1), wtxWithAccount = CheckedWalletTx(2),
              wtxPlain = CheckedWalletTx(3);
    // 31404 and 31703 are both upgraded, and 1 lies outside that range, so the third record must
    // come through unchanged.
    wtxBare.fTimeReceivedIsTxTime = 31404;
    wtxWithAccount.fTimeReceivedIsTxTime = 31703;
    wtxPlain.fTimeReceivedIsTxTime = 1;
    // With a position already set, these records do not call for the reordering by time, which
    // could rewrite them for another reason.
    for (CWalletTx* pwtx : {&wtxBare, &wtxWithAccount, &wtxPlain})
        pwtx->nOrderPos = 0;
    {
        CRawDB db("wallet.dat", "cr+");
        EXPECT_TRUE(db.WriteTx(wtxBare.GetHash(), wtxBare));
        // The older layout ends with a flag byte, a byte nobody reads and the
        // sending account; a record outside that range may carry bytes after
        // its fields too.
        EXPECT_TRUE(db.PutRaw(KeyHex(Key("tx", wtxWithAccount.GetHash())), TxValueHex(wtxWithAccount) +
                                                                               "01"
                                                                               "ff"
                                                                               "0461636374"));
        EXPECT_TRUE(db.PutRaw(KeyHex(Key("tx", wtxPlain.GetHash())), TxValueHex(wtxPlain) + "deadbeef"));
        EXPECT_TRUE(db.WriteVersion(10300));
    }
    CWallet wallet("wallet.dat");
    std::string strLog;
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, Load(wallet, strLog, fFirstRun));
    EXPECT_NE(std::string::npos,
              strLog.find("LoadWallet() repairing tx ver=31404 " + wtxBare.GetHash().ToHex() + "\n"));
    EXPECT_NE(std::string::npos, strLog.find("LoadWallet() upgrading tx ver=31703 1 'acct' " +
                                             wtxWithAccount.GetHash().ToHex() + "\n"));
    // The stored 10300 is taken as 300.
    EXPECT_NE(std::string::npos, strLog.find("nFileVersion = 300\n"));
    EXPECT_EQ(0u, wallet.mapWallet[wtxBare.GetHash()].fTimeReceivedIsTxTime);
    EXPECT_EQ(1u, wallet.mapWallet[wtxWithAccount.GetHash()].fTimeReceivedIsTxTime);
    EXPECT_EQ("acct", wallet.mapWallet[wtxWithAccount.GetHash()].strFromAccount);
    EXPECT_EQ(1u, wallet.mapWallet[wtxPlain.GetHash()].fTimeReceivedIsTxTime);
    // A loaded transaction must point back to the wallet that now holds it, since that link does
    // not come from the file.
    EXPECT_EQ(&wallet, wallet.mapWallet[wtxPlain.GetHash()].pwallet);

    // Written back: the next load has nothing to upgrade.
    CWallet walletAgain("wallet.dat");
    EXPECT_EQ(LOAD_OK, Load(walletAgain, strLog, fFirstRun));
    // Repairs and upgrades both log lines with this prefix, so its absence shows that neither took
    // place.
    EXPECT_EQ(std::string::npos, strLog.find("LoadWallet()"));
    EXPECT_NE(std::string::npos, strLog.find("nFileVersion = 2000001\n"));
    EXPECT_EQ("acct", walletAgain.mapWallet[wtxWithAccount.GetHash()].strFromAccount);
}

// The load must merge transactions without positions into a history that partly has them. By time
// the order is 100, 200, 300 and then the two at 400, which gives positions 0 to 4, so the stored
// 0 and 1 move up by one to make room for the oldest.
TEST_F(WalletLoadTest, HistoryWithoutPositionsIsOrderedByTime) {
    // Two transactions with positions 0 and 1, and an older one without.
    CWalletTx wtxOldest = CheckedWalletTx(1, 100), wtxFirst = CheckedWalletTx(2, 200),
              wtxSecond = CheckedWalletTx(3, 300);
    wtxFirst.nOrderPos = 0;
    wtxSecond.nOrderPos = 1;
    // Two more received at the same second, without positions: hash order.
    CWalletTx wtxTieA = CheckedWalletTx(4, 400), wtxTieB = CheckedWalletTx(5, 400);
    // Makes wtxTieA the one with the lower hash, so the expected positions do not depend on how
    // the hashes happen to fall.
    if (wtxTieB.GetHash() < wtxTieA.GetHash()) std::swap(wtxTieA, wtxTieB);
    CAccountEntry entryNamed;
    entryNamed.strAccount = "named";
    // Earlier than every transaction. If this entry counted in the ordering, it would take
    // position 0 and push the others up by one.
    entryNamed.nTime = 50;
    {
        CWalletDB db("wallet.dat", "cr+");
        for (const CWalletTx* pwtx : {&wtxOldest, &wtxFirst, &wtxSecond, &wtxTieA, &wtxTieB})
            EXPECT_TRUE(db.WriteTx(pwtx->GetHash(), *pwtx));
        EXPECT_TRUE(db.WriteAccountingEntry(9, entryNamed));
    }
    // The counter is global and may hold a value from an earlier load; from 0, the 9 expected
    // below must come from this file's entry.
    nAccountingEntryCounter = 0;
    CWallet wallet("wallet.dat");
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, wallet.LoadWallet(fFirstRun));
    EXPECT_EQ(0, wallet.mapWallet[wtxOldest.GetHash()].nOrderPos);
    EXPECT_EQ(1, wallet.mapWallet[wtxFirst.GetHash()].nOrderPos);
    EXPECT_EQ(2, wallet.mapWallet[wtxSecond.GetHash()].nOrderPos);
    EXPECT_EQ(3, wallet.mapWallet[wtxTieA.GetHash()].nOrderPos);
    EXPECT_EQ(4, wallet.mapWallet[wtxTieB.GetHash()].nOrderPos);
    // One past the highest position given, so the next transaction goes to the end.
    EXPECT_EQ(5, wallet.nOrderPosNext);
    EXPECT_EQ(9u, nAccountingEntryCounter);

    // The moved ones were written back; new positions stay in memory, and an
    // entry of a named account gets none.
    CWalletDB db("wallet.dat", "r");
    CWalletTx wtxStored;
    ASSERT_TRUE(db.Read(Key("tx", wtxFirst.GetHash()), wtxStored));
    // Stored as 0 before the load. A stale 0 would clash with the position the oldest transaction
    // now has.
    EXPECT_EQ(1, wtxStored.nOrderPos);
    ASSERT_TRUE(db.Read(Key("tx", wtxSecond.GetHash()), wtxStored));
    EXPECT_EQ(2, wtxStored.nOrderPos);
    ASSERT_TRUE(db.Read(Key("tx", wtxOldest.GetHash()), wtxStored));
    // Since its record still says -1, a later load has to work out this position again.
    EXPECT_EQ(-1, wtxStored.nOrderPos);
    std::list<CAccountEntry> entries;
    db.ListAccountCreditDebit("named", entries);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(-1, entries.front().nOrderPos);
}

// The entry names no account, unlike the one in the test before, so it takes part in the ordering.
TEST_F(WalletLoadTest, EntriesOfTheDefaultAccountGetPositionsAndAreWritten) {
    CWalletTx wtx = CheckedWalletTx(1, 200);
    CAccountEntry entry;
    // Older than the transaction at 200, so the entry must get position 0 and the transaction 1.
    entry.nTime = 100;
    entry.nAmount = 5;
    {
        CWalletDB db("wallet.dat", "cr+");
        EXPECT_TRUE(db.WriteTx(wtx.GetHash(), wtx));
        EXPECT_TRUE(db.WriteAccountingEntry(3, entry));
    }
    CWallet wallet("wallet.dat");
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, wallet.LoadWallet(fFirstRun));
    EXPECT_EQ(1, wallet.mapWallet[wtx.GetHash()].nOrderPos);
    CWalletDB db("wallet.dat", "r");
    std::list<CAccountEntry> entries;
    db.ListAccountCreditDebit("", entries);
    ASSERT_EQ(1u, entries.size());
    // Read from the file, not from the wallet: an entry's new position is written at once, while a
    // transaction's new one stayed in memory in the previous test.
    EXPECT_EQ(0, entries.front().nOrderPos);
    // A single entry that still has number 3 shows that the update replaced its record and did not
    // add a second one.
    EXPECT_EQ(3u, entries.front().nEntryNumber);
}
