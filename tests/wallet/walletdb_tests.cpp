/*
 * Checks the bytes the wallet database stores and the rules its write calls keep. RecordCases
 * pairs hand-written hex for a key and a value with one function that writes the record and one
 * that reads it back. EveryRecordHasItsLayout runs each pair on wallet.dat and compares the raw
 * bytes in between, so a layout change that still reads its own output is caught. The object
 * builders and the hex helpers describe the same data twice and must be changed together. The
 * other tests cover order and numbering of accounting entries, encrypted keys, refused overwrites
 * and a missing account.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/walletdb.h"
#include "wallet/walletrecords.h"
#include "wallet/wallettx.h"

#include "chain/storage/blockindex.h"
#include "core/crypter.h"
#include "core/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

using walletfixture::CRawDB;
using walletfixture::WalletDirTest;

namespace {

class WalletDBTest : public WalletDirTest {};

// Hex written from the record layouts, not by the serializer; blanks between
// fields for the reader.
std::string Repeat(const std::string& strHex, int n) {
    // Blanks inside strHex are repeated too, which is harmless because the result goes through
    // Normalized before it is compared. A count of 0 gives an empty string.
    std::string str;
    for (int i = 0; i < n; i++)
        str += strHex;
    return str;
}

std::string Normalized(const std::string& strHex) {
    // Decoding and encoding again drops the blanks and gives the form HexEncode produces, so
    // expected text and database text can be compared as plain strings.
    return HexEncode(DecodeHex(strHex));
}

// The version field: 2000001, little-endian.
const std::string VERSION_FIELD = "81841e00";
// A compressed public key (02, then 32 bytes of 0x11) with its length.
const std::string PUBKEY_HEX = "21 02" + Repeat("11", 32);
// 1400000000 as int64.
const std::string TIME_HEX = "004e725300000000";

// Must stay the same key as PUBKEY_HEX: 33 bytes, the first 0x02 and the rest 0x11. The length
// byte 21 in the hex is 33 and comes from serialization, not from the key itself.
CPubKey TestPubKey() {
    std::vector<unsigned char> vch(33, 0x11);
    vch[0] = 0x02;
    return CPubKey(vch);
}

// With all 32 bytes equal, the stored hash looks the same in either byte order, so the expected
// hex can be written without thinking about how a hash is reversed for display.
uint256 FilledHash(unsigned char c) {
    uint256 hash;
    std::memset(hash.begin(), c, 32);
    return hash;
}

// The transaction part of the test wallet transaction, as built by
// TestWalletTx: one input (prevout 0x11..., 1, script OP_1), nOutputs
// outputs of 1000 to OP_1, lock time 0; version 2 adds the time.
std::string TxHex(int32_t nVersion, int nOutputs) {
    // Any nVersion other than 1 is written as 2 here, while TestWalletTx stores the number it is
    // given, so the two agree only for versions 1 and 2.
    std::string str = nVersion == 1 ? "01000000" : "02000000";
    str += "01" + Repeat("11", 32) + "01000000 0151 ffffffff";
    // The count is a "0" followed by one decimal digit, so nOutputs must be 1 to 9; 4 gives "04",
    // but 10 would give "010" and break the hex. Each output is 1000 as eight little-endian bytes
    // (e803...) and a one-byte script, 0151.
    str += "0" + std::to_string(nOutputs) + Repeat("e803000000000000 0151", nOutputs);
    str += "00000000";
    if (nVersion >= 2) str += "014e7253"; // nTime 1400000001
    // Block position: hash 0x22..., branch of one 0x33... hash, index 2.
    str += Repeat("22", 32) + "01" + Repeat("33", 32) + "02000000";
    return str;
}

// Builds the object whose bytes TxHex spells out; a change to a field here needs the same change
// there. nTimeReceived is the exception: it comes after the value map and is spelled out in
// WALLET_TAIL.
CWalletTx TestWalletTx(int32_t nVersion, int nOutputs) {
    CWalletTx wtx;
    wtx.SetVersion(nVersion);
    wtx.vin.push_back(CTxIn(FilledHash(0x11), 1, CScript() << OP_1));
    for (int i = 0; i < nOutputs; i++)
        wtx.vout.push_back(CTxOut(1000, CScript() << OP_1));
    wtx.nLockTime = 0;
    // Version 1 has no time field on disk, so nTime must be 0 here. Another value would be lost in
    // the write and the comparison after reading would fail.
    wtx.nTime = nVersion >= 2 ? 1400000001 : 0;
    wtx.hashBlock = FilledHash(0x22);
    wtx.vMerkleBranch.push_back(FilledHash(0x33));
    wtx.nIndex = 2;
    wtx.nTimeReceived = 1400000000;
    return wtx;
}

// The stored value map's entries, hand-encoded.
const std::string MAP_FROMACCOUNT_EMPTY = "0b66726f6d6163636f756e74 00";
// Both entries are expected even when their values are empty, so the plain transaction's map has a
// count of 2. Map entries appear in key order: "comment", "fromaccount", "n", "spent",
// "timesmart".
const std::string MAP_SPENT_EMPTY = "057370656e74 00";
// After the map of a plain received transaction: no order form, not our
// time, received at 1400000000, not from us, nothing spent.
const std::string WALLET_TAIL = "00 00000000 004e7253 00 00";

// The casts to CTransaction limit the first comparison to the transaction part, so the wallet's
// own fields have to be compared one by one. A new stored field needs a line here, or its loss on
// reading goes unnoticed.
void ExpectSameWalletTx(const CWalletTx& a, const CWalletTx& b) {
    EXPECT_TRUE(static_cast<const CTransaction&>(a) == static_cast<const CTransaction&>(b));
    EXPECT_EQ(a.hashBlock, b.hashBlock);
    EXPECT_EQ(a.vMerkleBranch, b.vMerkleBranch);
    EXPECT_EQ(a.nIndex, b.nIndex);
    // Stops before the loop when the sizes differ, since the loop indexes b with a's size. An
    // ASSERT leaves only this function; the calling test carries on with the failure recorded.
    ASSERT_EQ(a.vtxPrev.size(), b.vtxPrev.size());
    for (size_t i = 0; i < a.vtxPrev.size(); i++) {
        EXPECT_TRUE(static_cast<const CTransaction&>(a.vtxPrev[i]) ==
                    static_cast<const CTransaction&>(b.vtxPrev[i]));
        EXPECT_EQ(a.vtxPrev[i].hashBlock, b.vtxPrev[i].hashBlock);
        EXPECT_EQ(a.vtxPrev[i].nIndex, b.vtxPrev[i].nIndex);
    }
    // Also checks that entries made from other fields are taken out of the map on reading. With
    // nOrderPos 7 the stored map holds "n" = "7", yet the map read back must equal the original,
    // which has no "n".
    EXPECT_EQ(a.mapValue, b.mapValue);
    EXPECT_EQ(a.vOrderForm, b.vOrderForm);
    EXPECT_EQ(a.fTimeReceivedIsTxTime, b.fTimeReceivedIsTxTime);
    EXPECT_EQ(a.nTimeReceived, b.nTimeReceived);
    EXPECT_EQ(a.nTimeSmart, b.nTimeSmart);
    EXPECT_EQ(a.fFromMe, b.fFromMe);
    EXPECT_EQ(a.strFromAccount, b.strFromAccount);
    EXPECT_EQ(a.vfSpent, b.vfSpent);
    EXPECT_EQ(a.nOrderPos, b.nOrderPos);
}

// strAccount and nEntryNumber are compared too, although they are in the record's key and not in
// its value, so this also covers the decoding of the key.
void ExpectSameEntry(const CAccountEntry& a, const CAccountEntry& b) {
    EXPECT_EQ(a.strAccount, b.strAccount);
    EXPECT_EQ(a.nAmount, b.nAmount);
    EXPECT_EQ(a.nTime, b.nTime);
    EXPECT_EQ(a.strOtherAccount, b.strOtherAccount);
    EXPECT_EQ(a.strComment, b.strComment);
    EXPECT_EQ(a.mapValue, b.mapValue);
    EXPECT_EQ(a.nOrderPos, b.nOrderPos);
    EXPECT_EQ(a.nEntryNumber, b.nEntryNumber);
    EXPECT_EQ(a.vchExtra, b.vchExtra);
}

CAccountEntry TestEntry() {
    CAccountEntry entry;
    entry.strAccount = "acct";
    // A negative amount shows the sign survives: -250 is stored as 06ffffffffffffff, the
    // little-endian two's complement in eight bytes.
    entry.nAmount = -250;
    entry.nTime = 1400000000;
    entry.strOtherAccount = "bob";
    entry.strComment = "hi";
    // Must equal the number passed to WriteAccountingEntry(5, entry) and the one in strEntryKey,
    // because the listed entry gets its number from the key.
    entry.nEntryNumber = 5;
    return entry;
}

// Reads the one accounting entry of "acct" back.
void ExpectEntryReadsBack(CWalletDB& db, const CAccountEntry& expected) {
    std::list<CAccountEntry> entries;
    db.ListAccountCreditDebit("acct", entries);
    // One entry exactly, so a leftover from an earlier case fails here; the check also guards
    // front(), which must not be called on an empty list.
    ASSERT_EQ(1u, entries.size());
    ExpectSameEntry(expected, entries.front());
}

// Turns a read function and an expected value into a check for RecordCase. T needs a default
// constructor and operator==, and callers name it explicitly because it cannot be deduced from a
// lambda. Both arguments are captured by value, since the check runs after RecordCases has
// returned.
template <typename T>
std::function<void(CWalletDB&)> ReadsBack(std::function<bool(CWalletDB&, T&)> fnRead, const T& expected) {
    return [fnRead, expected](CWalletDB& db) {
        T value;
        ASSERT_TRUE(fnRead(db, value));
        EXPECT_TRUE(value == expected);
    };
}

// One record to test. The hex strings may contain blanks, and the functions take the database as
// an argument so that writing and reading can use separate handles. They must own what they
// capture, because they outlive the function that builds them.
struct RecordCase {
    const char* pszName;
    std::string strKeyHex;
    std::string strValueHex;
    // True if the write must raise nWalletDBUpdateCount by exactly one, false if it must leave the
    // count alone.
    bool fCounted;
    std::function<bool(CWalletDB&)> fnWrite;
    std::function<void(CWalletDB&)> fnReadBack;
};

CPeerAddress TestPeerAddress() {
    return CPeerAddress(CService("127.0.0.1", 9050), 1);
}

std::vector<RecordCase> RecordCases() {
    const CPubKey pubkey = TestPubKey();
    const uint256 hashTx = FilledHash(0x44);
    // Key strings start with a length byte: 02, then 7478 for "tx", then the 32 bytes of the hash,
    // which has no length because its size is fixed.
    const std::string strTxKey = "027478" + Repeat("44", 32);
    const CPrivKey privkey = {0x01, 0x02, 0x03};

    std::vector<RecordCase> vCases;
    vCases.push_back({"name", "046e616d65 055141646472", "034c6162", true,
                      [](CWalletDB& db) { return db.WriteName("QAddr", "Lab"); },
                      ReadsBack<std::string>(
                          [](CWalletDB& db, std::string& str) {
                              return db.Read(std::make_pair(std::string("name"), std::string("QAddr")), str);
                          },
                          "Lab")});

    // Wallet transactions, each with what differs from the plain one.
    struct TxCase {
        const char* pszName;
        std::function<void(CWalletTx&)> fnSetUp;
        int32_t nVersion;
        int nOutputs;
        std::string strAfterTx; // vtxPrev onwards
    };
    // Each strAfterTx starts with the number of supporting transactions and the number of map
    // entries. "00 02" means none and two; the cases that add "n" or "timesmart" have "00 03".
    const TxCase txCases[] = {
        {"tx version 1, no time field", [](CWalletTx&) {}, 1, 1,
         "00 02" + MAP_FROMACCOUNT_EMPTY + MAP_SPENT_EMPTY + WALLET_TAIL},
        {"tx version 2, supporting tx, order form, sent by us",
         [](CWalletTx& wtx) {
             // The supporting transaction is left empty on purpose, so its bytes are short:
             // version 1, no inputs, no outputs, lock time 0, a zero block hash, an empty branch
             // and index -1 (ffffffff). Being version 1, it has no time field.
             CMerkleBranchTx txPrev;
             txPrev.SetVersion(1);
             wtx.vtxPrev.push_back(txPrev);
             wtx.mapValue["comment"] = "hi";
             wtx.vOrderForm.emplace_back("a", "b");
             wtx.fTimeReceivedIsTxTime = 1;
             wtx.fFromMe = true;
         },
         2, 1,
         "01 01000000 00 00 00000000" + Repeat("00", 32) + "00 ffffffff" + "03 07636f6d6d656e74 026869" +
             MAP_FROMACCOUNT_EMPTY + MAP_SPENT_EMPTY + "01 0161 0162" + "01000000 004e7253 01 00"},
        {"tx spent flags 0101",
         [](CWalletTx& wtx) {
             // The flags are stored as text, one character for each: 0, 1, 0, 1 becomes "0101", or
             // 0430313031 with its length. The final byte of the record turns from 00 to 01
             // because something is spent. The case uses four outputs, one for each flag.
             wtx.vfSpent = {0, 1, 0, 1};
         },
         1, 4, "00 02" + MAP_FROMACCOUNT_EMPTY + "057370656e74 0430313031 00 00000000 004e7253 00 01"},
        {"tx order position", [](CWalletTx& wtx) { wtx.nOrderPos = 7; }, 1, 1,
         "00 03" + MAP_FROMACCOUNT_EMPTY + "016e 0137" + MAP_SPENT_EMPTY + WALLET_TAIL},
        {"tx display time", [](CWalletTx& wtx) { wtx.nTimeSmart = 1234; }, 1, 1,
         "00 03" + MAP_FROMACCOUNT_EMPTY + MAP_SPENT_EMPTY + "0974696d65736d617274 0431323334" + WALLET_TAIL},
        {"tx sent from an account", [](CWalletTx& wtx) { wtx.strFromAccount = "acct"; }, 1, 1,
         "00 02 0b66726f6d6163636f756e74 0461636374" + MAP_SPENT_EMPTY + WALLET_TAIL},
    };
    for (const TxCase& c : txCases) {
        CWalletTx wtx = TestWalletTx(c.nVersion, c.nOutputs);
        c.fnSetUp(wtx);
        // The six cases share strTxKey, which works because the test erases the record after each
        // one. The lambdas copy wtx, as the loop variable is gone when they run.
        vCases.push_back({c.pszName, strTxKey, TxHex(c.nVersion, c.nOutputs) + c.strAfterTx, true,
                          [wtx, hashTx](CWalletDB& db) { return db.WriteTx(hashTx, wtx); },
                          [wtx, hashTx](CWalletDB& db) {
                              CWalletTx wtxRead;
                              ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), hashTx), wtxRead));
                              ExpectSameWalletTx(wtx, wtxRead);
                          }});
    }

    // Accounting entries: a plain comment, a position, values and kept bytes.
    const std::string strEntryKey = "076163656e747279 0461636374 0500000000000000";
    // The fixed front of the value: version, amount -250, time, and "bob" with its length 03. The
    // account and the entry number are missing because the key already holds them.
    const std::string strEntryHead = VERSION_FIELD + "06ffffffffffffff" + TIME_HEX + "03626f62";
    CAccountEntry entryPlain = TestEntry();
    CAccountEntry entryPos = TestEntry();
    entryPos.nOrderPos = 7;
    CAccountEntry entryExtra = TestEntry();
    entryExtra.mapValue["a"] = "b";
    entryExtra.vchExtra = {static_cast<char>(0xab)};
    const std::pair<const char*, CAccountEntry> entryCases[] = {{"acentry plain comment", entryPlain},
                                                                {"acentry order position", entryPos},
                                                                {"acentry values and extra", entryExtra}};
    // The map and the extra bytes travel inside the comment string, after a zero byte. In the
    // second case the length 08 is "hi" (2), the zero (1), the map count (1), "n" (2) and "7" (2).
    // In the third, the extra byte ab makes it 09. With neither a map nor extra bytes there is no
    // zero byte, only 026869. These strings run parallel to entryCases.
    const std::string strEntryComments[] = {"026869", "08 6869 00 01 016e 0137",
                                            "09 6869 00 01 0161 0162 ab"};
    for (size_t i = 0; i < 3; i++) {
        const CAccountEntry entry = entryCases[i].second;
        vCases.push_back({entryCases[i].first, strEntryKey, strEntryHead + strEntryComments[i], false,
                          [entry](CWalletDB& db) { return db.WriteAccountingEntry(5, entry); },
                          [entry](CWalletDB& db) { ExpectEntryReadsBack(db, entry); }});
    }

    CAccountRecord account;
    account.vchPubKey = pubkey;
    vCases.push_back({"acc", "03616363 0461636374", VERSION_FIELD + PUBKEY_HEX, false,
                      [account](CWalletDB& db) { return db.WriteAccount("acct", account); },
                      [pubkey](CWalletDB& db) {
                          CAccountRecord read;
                          ASSERT_TRUE(db.ReadAccount("acct", read));
                          EXPECT_EQ(pubkey, read.vchPubKey);
                      }});
    vCases.push_back({"key", "036b6579" + PUBKEY_HEX, "03010203", true,
                      [pubkey, privkey](CWalletDB& db) { return db.WriteKey(pubkey, privkey); },
                      [pubkey, privkey](CWalletDB& db) {
                          CPrivKey read;
                          ASSERT_TRUE(db.Read(std::make_pair(std::string("key"), pubkey), read));
                          EXPECT_TRUE(read == privkey);
                      }});
    CWalletKey wkey;
    wkey.vchPrivKey = privkey;
    wkey.nTimeCreated = 1;
    wkey.nTimeExpires = 2;
    wkey.strComment = "c";
    // Written through the general Write with a hand-made key, and not counted as an update, unlike
    // the "key" record from WriteKey.
    vCases.push_back({"wkey", "04776b6579" + PUBKEY_HEX,
                      VERSION_FIELD + "03010203 0100000000000000 0200000000000000 0163", false,
                      [pubkey, wkey](CWalletDB& db) {
                          return db.Write(std::make_pair(std::string("wkey"), pubkey), wkey);
                      },
                      [pubkey, wkey](CWalletDB& db) {
                          CWalletKey read;
                          ASSERT_TRUE(db.Read(std::make_pair(std::string("wkey"), pubkey), read));
                          EXPECT_TRUE(read.vchPrivKey == wkey.vchPrivKey);
                          EXPECT_EQ(1, read.nTimeCreated);
                          EXPECT_EQ(2, read.nTimeExpires);
                          EXPECT_EQ("c", read.strComment);
                      }});
    CMasterKey mkey;
    mkey.vchEncryptedKey = {0xaa, 0xbb, 0xcc};
    mkey.vchKeySalt = {1, 2, 3, 4, 5, 6, 7, 8};
    // The method, the iteration count and the empty parameters are not set above, so this case
    // also pins the defaults of CMasterKey: a8610000 is 25000. A changed default fails here even
    // if the layout is untouched.
    vCases.push_back({"mkey", "046d6b6579 01000000", "03aabbcc 080102030405060708 00000000 a8610000 00", true,
                      [mkey](CWalletDB& db) { return db.WriteMasterKey(1, mkey); },
                      [mkey](CWalletDB& db) {
                          CMasterKey read;
                          ASSERT_TRUE(db.Read(std::make_pair(std::string("mkey"), uint32_t(1)), read));
                          EXPECT_EQ(mkey.vchEncryptedKey, read.vchEncryptedKey);
                          EXPECT_EQ(mkey.vchKeySalt, read.vchKeySalt);
                          EXPECT_EQ(0u, read.nDeriveMethod);
                          EXPECT_EQ(25000u, read.nDeriveIterations);
                          EXPECT_TRUE(read.vchDeriveParams.empty());
                      }});
    const std::vector<unsigned char> vchCrypted = {0xdd, 0xee, 0xff};
    // WriteCryptedKey also erases the plain records of the same key by default. None exist at this
    // point, so the case shows that a missing plain record is no failure and that the call counts
    // as one update.
    vCases.push_back({"ckey", "04636b6579" + PUBKEY_HEX, "03ddeeff", true,
                      [pubkey, vchCrypted](CWalletDB& db) { return db.WriteCryptedKey(pubkey, vchCrypted); },
                      ReadsBack<std::vector<unsigned char>>(
                          [pubkey](CWalletDB& db, std::vector<unsigned char>& vch) {
                              return db.Read(std::make_pair(std::string("ckey"), pubkey), vch);
                          },
                          vchCrypted)});
    vCases.push_back(
        {"defaultkey", "0a64656661756c746b6579", PUBKEY_HEX, true,
         [pubkey](CWalletDB& db) { return db.WriteDefaultKey(pubkey); },
         ReadsBack<CPubKey>(
             [](CWalletDB& db, CPubKey& key) { return db.Read(std::string("defaultkey"), key); }, pubkey)});
    // The pool index is eight bytes in the key, so 3 is 0300000000000000. The value puts version
    // and time before the public key.
    vCases.push_back({"pool", "04706f6f6c 0300000000000000", VERSION_FIELD + TIME_HEX + PUBKEY_HEX, true,
                      [pubkey](CWalletDB& db) { return db.WritePool(3, CKeyPoolEntry(1400000000, pubkey)); },
                      [pubkey](CWalletDB& db) {
                          CKeyPoolEntry read;
                          ASSERT_TRUE(db.ReadPool(3, read));
                          EXPECT_EQ(1400000000, read.nTime);
                          EXPECT_EQ(pubkey, read.vchPubKey);
                      }});
    // 10300 is 0x283c, stored as 3c280000. This write and the one for "minversion" must not count
    // as updates, while "orderposnext" below must.
    vCases.push_back(
        {"version", "0776657273696f6e", "3c280000", false,
         [](CWalletDB& db) { return db.WriteVersion(10300); },
         ReadsBack<int32_t>([](CWalletDB& db, int32_t& n) { return db.Read(std::string("version"), n); },
                            10300)});
    vCases.push_back(
        {"minversion", "0a6d696e76657273696f6e", "60ea0000", false,
         [](CWalletDB& db) { return db.WriteMinVersion(60000); },
         ReadsBack<int32_t>([](CWalletDB& db, int32_t& n) { return db.Read(std::string("minversion"), n); },
                            60000)});
    uint160 hashScript;
    std::memset(hashScript.begin(), 0x55, 20);
    const CScript script = CScript() << OP_1 << OP_2;
    // The script hash follows the type name without a length, as its 20 bytes are fixed; the
    // script itself has one: 02, then OP_1 (51) and OP_2 (52).
    vCases.push_back({"cscript", "0763736372697074" + Repeat("55", 20), "025152", true,
                      [hashScript, script](CWalletDB& db) { return db.WriteCScript(hashScript, script); },
                      ReadsBack<CScript>(
                          [hashScript](CWalletDB& db, CScript& s) {
                              return db.Read(std::make_pair(std::string("cscript"), hashScript), s);
                          },
                          script)});
    vCases.push_back(
        {"orderposnext", "0c6f72646572706f736e657874", "0c00000000000000", true,
         [](CWalletDB& db) { return db.WriteOrderPosNext(12); },
         ReadsBack<int64_t>([](CWalletDB& db, int64_t& n) { return db.Read(std::string("orderposnext"), n); },
                            12)});
    CChainLocator locator;
    locator.vHave = {FilledHash(0x66), FilledHash(0x77)};
    vCases.push_back({"bestblock", "0962657374626c6f636b",
                      VERSION_FIELD + "02" + Repeat("66", 32) + Repeat("77", 32), true,
                      [locator](CWalletDB& db) { return db.WriteBestBlock(locator); },
                      [locator](CWalletDB& db) {
                          CChainLocator read;
                          ASSERT_TRUE(db.ReadBestBlockLocator(read));
                          EXPECT_EQ(locator.vHave, read.vHave);
                      }});

    // The setting forms.
    const std::string strSetting = "0773657474696e67";
    vCases.push_back(
        {"setting bool", strSetting + "086655736555506e50", "01", true,
         [](CWalletDB& db) { return db.WriteSetting("fUseUPnP", true); },
         ReadsBack<bool>([](CWalletDB& db, bool& f) { return db.ReadSettingBool("fUseUPnP", f); }, true)});
    vCases.push_back(
        {"setting int", strSetting + "0f6e5472616e73616374696f6e466565", "e8030000", true,
         [](CWalletDB& db) { return db.WriteSetting("nTransactionFee", int32_t(1000)); },
         ReadsBack<int32_t>([](CWalletDB& db, int32_t& n) { return db.ReadSettingInt("nTransactionFee", n); },
                            1000)});
    // An IPv4 address is stored in 16 bytes as an IPv6-mapped one: ten zero bytes, ffff, then
    // 7f000001 for 127.0.0.1. The port is big-endian, unlike the other numbers here: 9050 is
    // 0x235a, written 235a.
    const std::string strAddressHex = "00000000000000000000ffff7f000001 235a";
    // The value has a version, a seen time and the service bits before the address. The time bytes
    // 00e1f505 are 100000000, which must read back as UNKNOWN_SEEN_TIME. The next case stores a
    // bare service under the same name, so the reader has to pick the call that fits the form.
    vCases.push_back({"setting peer address", strSetting + "096164647250726f7879",
                      VERSION_FIELD + "00e1f505 0100000000000000" + strAddressHex, true,
                      [](CWalletDB& db) { return db.WriteSetting("addrProxy", TestPeerAddress()); },
                      [](CWalletDB& db) {
                          CPeerAddress addr;
                          ASSERT_TRUE(db.ReadSettingAddress("addrProxy", addr));
                          EXPECT_TRUE(static_cast<const CService&>(addr) == CService("127.0.0.1", 9050));
                          EXPECT_EQ(1u, addr.nServiceBits);
                          EXPECT_EQ(CPeerAddress::UNKNOWN_SEEN_TIME, addr.nSeenTime);
                      }});
    vCases.push_back(
        {"setting service", strSetting + "096164647250726f7879", strAddressHex, true,
         [](CWalletDB& db) { return db.WriteSetting("addrProxy", CService("127.0.0.1", 9050)); },
         ReadsBack<CService>(
             [](CWalletDB& db, CService& addr) { return db.ReadSettingService("addrProxy", addr); },
             CService("127.0.0.1", 9050))});
    // The marker's value is the stream version itself, so it can be read back as a plain int32
    // setting and must equal STREAM_VERSION, 2000001.
    vCases.push_back(
        {"setting addrIncoming marker", strSetting + "0c61646472496e636f6d696e67", VERSION_FIELD, true,
         [](CWalletDB& db) { return db.WriteAddrIncomingMarker(); },
         ReadsBack<int32_t>([](CWalletDB& db, int32_t& n) { return db.ReadSettingInt("addrIncoming", n); },
                            STREAM_VERSION)});
    return vCases;
}

} // namespace

// Each step uses its own handle in its own scope, so the one before is closed first and the check
// does not lean on state kept in the writing object.
TEST_F(WalletDBTest, EveryRecordHasItsLayout) {
    for (const RecordCase& c : RecordCases()) {
        SCOPED_TRACE(c.pszName);
        {
            // "cr+" creates the file for the first case; later cases open the same file, from
            // which the earlier records have been erased.
            CWalletDB db("wallet.dat", "cr+");
            // The counter is shared and keeps growing from case to case, so only the difference
            // across one write means anything.
            const unsigned int nCountBefore = nWalletDBUpdateCount;
            ASSERT_TRUE(c.fnWrite(db));
            EXPECT_EQ(nCountBefore + (c.fCounted ? 1 : 0), nWalletDBUpdateCount);
        }
        {
            CRawDB db("wallet.dat", "r+");
            EXPECT_EQ(Normalized(c.strValueHex), db.ValueHex(Normalized(c.strKeyHex)));
        }
        {
            CWalletDB db("wallet.dat", "r+");
            // An ASSERT inside fnReadBack leaves only that lambda, so the erase below still runs
            // and the next case starts without this record.
            c.fnReadBack(db);
        }
        // Cases that share a key must not see each other.
        CRawDB db("wallet.dat", "r+");
        ASSERT_TRUE(db.EraseRaw(Normalized(c.strKeyHex)));
    }
}

TEST_F(WalletDBTest, AccountingEntriesListByAccountInKeyOrder) {
    CWalletDB db("wallet.dat", "cr+");
    // Entry numbers sort by their little-endian bytes: 256 before 1.
    const struct {
        const char* pszAccount;
        uint64_t nNumber;
        int64_t nAmount;
    } entries[] = {{"b", 1, 10}, {"b", 256, 20}, {"a", 2, 1}, {"", 3, 100}, {"bb", 4, 1000}};
    for (const auto& e : entries) {
        CAccountEntry entry;
        entry.strAccount = e.pszAccount;
        entry.nAmount = e.nAmount;
        ASSERT_TRUE(db.WriteAccountingEntry(e.nNumber, entry));
    }
    ASSERT_TRUE(db.WriteName("after", "the entries"));

    // Reduces each listed entry to account and number, which is enough to show both the filter and
    // the order. The db is captured by reference, so the list reflects the file at the time of the
    // call.
    const auto fnList = [&](const std::string& strAccount) {
        std::list<CAccountEntry> acentries;
        db.ListAccountCreditDebit(strAccount, acentries);
        std::vector<std::pair<std::string, uint64_t>> vListed;
        for (const CAccountEntry& entry : acentries)
            vListed.emplace_back(entry.strAccount, entry.nEntryNumber);
        return vListed;
    };
    using Listed = std::vector<std::pair<std::string, uint64_t>>;
    // "*" lists the entries of all accounts. The account's length byte comes first in the key, so
    // "" (00) sorts before "a" (0161) and "b" (0162), and "bb" (026262) comes last.
    EXPECT_EQ((Listed{{"", 3}, {"a", 2}, {"b", 256}, {"b", 1}, {"bb", 4}}), fnList("*"));
    // The account must match in full: "b" does not pick up "bb", and the empty name below selects
    // only the entry without an account, not all of them.
    EXPECT_EQ((Listed{{"b", 256}, {"b", 1}}), fnList("b"));
    EXPECT_EQ((Listed{{"", 3}}), fnList(""));
    EXPECT_EQ(Listed{}, fnList("c"));
    // The sum of the two entries of "b", 10 + 20. An account without entries gives 0 and not an
    // error.
    EXPECT_EQ(30, db.GetAccountCreditDebit("b"));
    EXPECT_EQ(0, db.GetAccountCreditDebit("none"));

    // Without a file there is no cursor.
    CWalletDB dbClosed("");
    std::list<CAccountEntry> acentries;
    EXPECT_THROW(dbClosed.ListAccountCreditDebit("*", acentries), std::runtime_error);
}

TEST_F(WalletDBTest, AccountingEntriesTakeTheNextNumber) {
    // The counter is a global that other tests in the same process may have moved, so it is reset
    // before exact numbers are expected. The first entry then gets 1, not 0.
    nAccountingEntryCounter = 0;
    CWalletDB db("wallet.dat", "cr+");
    CAccountEntry entry;
    entry.strAccount = "acct";
    ASSERT_TRUE(db.WriteAccountingEntry(entry));
    ASSERT_TRUE(db.WriteAccountingEntry(entry));
    EXPECT_EQ(2u, nAccountingEntryCounter);

    // A comment with a zero byte would be split when read: refused.
    entry.strComment = std::string("cut\0here", 8);
    std::string strLog = CaptureLog([&] { EXPECT_FALSE(db.WriteAccountingEntry(entry)); });
    EXPECT_NE(std::string::npos, strLog.find("zero byte"));
    // The overload with a given number must refuse the comment as well, and neither refusal may
    // use up a number: the counter stays at 2.
    EXPECT_FALSE(db.WriteAccountingEntry(7, entry));
    EXPECT_EQ(2u, nAccountingEntryCounter);

    std::list<CAccountEntry> acentries;
    db.ListAccountCreditDebit("acct", acentries);
    ASSERT_EQ(2u, acentries.size());
    EXPECT_EQ(1u, acentries.front().nEntryNumber);
    EXPECT_EQ(2u, acentries.back().nEntryNumber);
}

TEST_F(WalletDBTest, EncryptedKeyReplacesThePlainRecords) {
    const CPubKey pubkey = TestPubKey();
    // A second key with another first byte and other contents, so the erase for one key can be
    // told apart from the kept records of the other.
    std::vector<unsigned char> vch(33, 0x12);
    vch[0] = 0x03;
    const CPubKey pubkeyOther(vch);
    CWalletDB db("wallet.dat", "cr+");
    for (const CPubKey& key : {pubkey, pubkeyOther}) {
        ASSERT_TRUE(db.WriteKey(key, CPrivKey{1}));
        ASSERT_TRUE(db.Write(std::make_pair(std::string("wkey"), key), CWalletKey()));
    }

    ASSERT_TRUE(db.WriteCryptedKey(pubkey, {0xee}));
    EXPECT_FALSE(db.Exists(std::make_pair(std::string("key"), pubkey)));
    EXPECT_FALSE(db.Exists(std::make_pair(std::string("wkey"), pubkey)));
    // Without the erase flag the plain records stay.
    ASSERT_TRUE(db.WriteCryptedKey(pubkeyOther, {0xee}, false));
    EXPECT_TRUE(db.Exists(std::make_pair(std::string("key"), pubkeyOther)));
    EXPECT_TRUE(db.Exists(std::make_pair(std::string("wkey"), pubkeyOther)));
}

// Covers three record types whose first value must survive a second write. The later write has to
// return false, and the reads then show that the stored value is still the first one, not merely
// that a record exists.
TEST_F(WalletDBTest, KeyAndScriptRecordsAreNeverReplaced) {
    const CPubKey pubkey = TestPubKey();
    uint160 hashScript;
    CWalletDB db("wallet.dat", "cr+");
    ASSERT_TRUE(db.WriteKey(pubkey, CPrivKey{1}));
    // Passes false so that the plain "key" record stays; the check at the end needs it to show
    // that the refused write below, which has erasing on by default, did not touch it.
    ASSERT_TRUE(db.WriteCryptedKey(pubkey, {1}, false));
    ASSERT_TRUE(db.WriteCScript(hashScript, CScript() << OP_1));

    EXPECT_FALSE(db.WriteKey(pubkey, CPrivKey{2}));
    EXPECT_FALSE(db.WriteCryptedKey(pubkey, {2}));
    EXPECT_FALSE(db.WriteCScript(hashScript, CScript() << OP_2));

    CPrivKey privkey;
    std::vector<unsigned char> vchCrypted;
    CScript script;
    ASSERT_TRUE(db.Read(std::make_pair(std::string("key"), pubkey), privkey));
    ASSERT_TRUE(db.Read(std::make_pair(std::string("ckey"), pubkey), vchCrypted));
    ASSERT_TRUE(db.Read(std::make_pair(std::string("cscript"), hashScript), script));
    EXPECT_TRUE(privkey == CPrivKey{1});
    EXPECT_EQ(std::vector<unsigned char>{1}, vchCrypted);
    EXPECT_TRUE(script == CScript() << OP_1);
    // A failed "ckey" write erased nothing.
    EXPECT_TRUE(db.Exists(std::make_pair(std::string("key"), pubkey)));
}

TEST_F(WalletDBTest, MissingAccountReadsAsInvalidKey) {
    CWalletDB db("wallet.dat", "cr+");
    CAccountRecord account;
    // Starts from a valid key on purpose. If ReadAccount left its argument alone when the record
    // is missing, the old key would still be valid and the last check would fail; so a caller that
    // reuses an object never sees the previous account's key.
    account.vchPubKey = TestPubKey();
    EXPECT_FALSE(db.ReadAccount("none", account));
    EXPECT_FALSE(account.vchPubKey.IsValid());
}
