/*
 * Tests how a wallet keeps its memory and its file in step: order positions, the best block
 * locator, transaction lookup and the merged history of transactions and accounting entries. A
 * wallet opens its file by name for a write unless the caller passes a handle, and it never
 * creates the file, so tests that expect stored data call CreateFile first. A wallet with no file,
 * or with one that cannot be opened, still changes its memory. Stored values are read back through
 * handles separate from the wallet object.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "chain/storage/blockindex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

using walletfixture::WalletDirTest;

namespace {

class WalletTest : public WalletDirTest {
protected:
    // The handle lives only for this statement: its constructor creates the file and its
    // destructor closes it again.
    static void CreateFile(const std::string& strFile) { CWalletDB db(strFile, "cr+"); }

    // Reads through its own short-lived handle, so the value comes from the database and not from
    // the wallet's memory. A missing record fails the expectation and gives -1.
    static int64_t StoredOrderPosNext(const std::string& strFile) {
        CWalletDB db(strFile, "r+");
        int64_t n = -1;
        EXPECT_TRUE(db.Read(std::string("orderposnext"), n));
        return n;
    }
};

// The transactions differ only in nLockTime, which is enough to give each its own hash while
// keeping the hashes the same from run to run.
CTransaction DistinctTx(uint32_t nLockTime) {
    CTransaction tx;
    tx.vin.push_back(CTxIn(uint256("11"), 0, CScript() << OP_1));
    tx.vout.push_back(CTxOut(1000, CScript() << OP_1));
    tx.nLockTime = nLockTime;
    return tx;
}

} // namespace

TEST_F(WalletTest, WalletFileName) {
    std::string strFile = "unchanged";
    // A wallet without a file returns false and must leave the argument as it was.
    EXPECT_FALSE(CWallet().GetWalletFile(strFile));
    EXPECT_EQ("unchanged", strFile);
    EXPECT_TRUE(CWallet("wallet.dat").GetWalletFile(strFile));
    EXPECT_EQ("wallet.dat", strFile);
    // Constructing wallets must not register any of them as the main wallet.
    EXPECT_EQ(nullptr, pwalletMain);
}

TEST_F(WalletTest, OrderPositionsCountUpAndAreStored) {
    CreateFile("wallet.dat");
    CWallet wallet("wallet.dat");
    LOCK(wallet.cs_wallet);
    for (int64_t n = 0; n < 3; n++) {
        EXPECT_EQ(n, wallet.IncOrderPosNext());
        // The call returns the position it hands out and stores the next one: the first returns 0
        // and leaves 1 in the file, so a restart never gives a position twice.
        EXPECT_EQ(n + 1, StoredOrderPosNext("wallet.dat"));
    }
    // Through the caller's handle, which stays open.
    CWalletDB db("wallet.dat", "r+");
    // The loop used up 0, 1 and 2, so this call returns 3 and stores 4.
    EXPECT_EQ(3, wallet.IncOrderPosNext(&db));
    int64_t nStored = -1;
    EXPECT_TRUE(db.Read(std::string("orderposnext"), nStored));
    EXPECT_EQ(4, nStored);
    // One use is the handle opened here. A higher count would mean the wallet had opened another
    // and left it open.
    EXPECT_EQ(1, walletDbEnv.mapFileUseCount["wallet.dat"]);
}

TEST_F(WalletTest, WritesWithoutAUsableFileOnlyChangeMemory) {
    CWallet walletWithoutFile;
    CWallet walletMissingFile("missing.dat");
    CChainLocator locator;
    locator.vHave.push_back(uint256("abc"));
    // The same steps run for both wallets; only the log tells them apart, as having no file is
    // normal and failing to open one is worth a message.
    for (CWallet* pwallet : {&walletWithoutFile, &walletMissingFile}) {
        LOCK(pwallet->cs_wallet);
        std::string strLog;
        strLog += CaptureLog([&] {
            EXPECT_EQ(0, pwallet->IncOrderPosNext());
            EXPECT_EQ(1, pwallet->IncOrderPosNext());
            pwallet->WriteBestBlockLocator(locator);
        });
        // The counter advanced twice in memory although neither position was stored.
        EXPECT_EQ(2, pwallet->nOrderPosNext);
        // A missing file is logged, never thrown at the caller.
        EXPECT_EQ(pwallet == &walletMissingFile,
                  strLog.find("can't open database file") != std::string::npos);
    }
    // The wallet opens its file without the create mode, so a failed write leaves no new file
    // behind.
    EXPECT_FALSE(boost::filesystem::exists(pathData / "missing.dat"));
}

TEST_F(WalletTest, BestBlockLocatorIsStored) {
    CreateFile("wallet.dat");
    CWallet wallet("wallet.dat");
    CChainLocator locator;
    locator.vHave = {uint256("abc"), uint256("def")};
    // Taken before the write, since earlier activity may already have raised this global counter.
    // The test needs it to grow, not to reach a certain value.
    const unsigned int nCountBefore = nWalletDBUpdateCount;
    wallet.WriteBestBlockLocator(locator);
    EXPECT_LT(nCountBefore, nWalletDBUpdateCount);

    CDB db("wallet.dat", "r+");
    CChainLocator read;
    ASSERT_TRUE(db.ReadBestBlockLocator(read));
    // The comparison covers the order of the hashes too, which a locator depends on.
    EXPECT_EQ(locator.vHave, read.vHave);
}

TEST_F(WalletTest, FindWalletTxCopiesOrLeavesAlone) {
    CWallet wallet;
    CWalletTx wtx(&wallet, DistinctTx(1));
    // Set to values a fresh object would not have, so the lookup below shows that these fields are
    // copied along with the transaction.
    wtx.fFromMe = true;
    wtx.fDebitCached = true;
    wtx.nDebitCached = 7;
    const uint256 hash = wtx.GetHash();
    wallet.mapWallet[hash] = wtx;

    CWalletTx wtxOut;
    // Marks the output object so that a failed lookup that resets or partly fills it is noticed.
    wtxOut.nTimeReceived = 42;
    wtxOut.strFromAccount = "untouched";
    EXPECT_FALSE(wallet.FindWalletTx(uint256("1234"), wtxOut));
    EXPECT_EQ(42u, wtxOut.nTimeReceived);
    EXPECT_EQ("untouched", wtxOut.strFromAccount);
    EXPECT_TRUE(wtxOut.vin.empty());

    ASSERT_TRUE(wallet.FindWalletTx(hash, wtxOut));
    EXPECT_EQ(hash, wtxOut.GetHash());
    EXPECT_TRUE(wtxOut.fFromMe);
    EXPECT_TRUE(wtxOut.fDebitCached);
    EXPECT_EQ(7, wtxOut.nDebitCached);

    // What the network code asks through the interface.
    CWalletInterface& iface = wallet;
    // A bool as second argument selects the overload that reports only whether the transaction is
    // from us.
    bool fFromMe = false;
    EXPECT_TRUE(iface.FindWalletTx(hash, fFromMe));
    EXPECT_TRUE(fFromMe);
    EXPECT_FALSE(iface.FindWalletTx(uint256("1234"), fFromMe));
}

TEST_F(WalletTest, HistoryOrderKeepsTransactionsBeforeEntriesOnTies) {
    CreateFile("wallet.dat");
    CWallet wallet("wallet.dat");
    LOCK(wallet.cs_wallet);
    std::vector<uint256> vHashes;
    for (uint32_t n = 1; n <= 3; n++) {
        CWalletTx wtx(&wallet, DistinctTx(n));
        // The third transaction goes to position 0 and the first two share position 1, so the
        // history cannot simply follow insertion order.
        wtx.nOrderPos = n == 3 ? 0 : 1;
        vHashes.push_back(wtx.GetHash());
        wallet.mapWallet[wtx.GetHash()] = wtx;
    }
    // Transactions at the same position are expected in hash order. The hashes are sorted here, so
    // the test does not depend on which one happens to be smaller.
    const uint256 hashFirst = std::min(vHashes[0], vHashes[1]);
    const uint256 hashSecond = std::max(vHashes[0], vHashes[1]);
    {
        CWalletDB db("wallet.dat", "r+");
        CAccountEntry entry;
        entry.nOrderPos = 1;
        ASSERT_TRUE(db.WriteAccountingEntry(1, entry));
        // The same object is reused with another account and position. Its number 2 keeps it from
        // replacing the first entry in the file.
        entry.strAccount = "other";
        entry.nOrderPos = 0;
        ASSERT_TRUE(db.WriteAccountingEntry(2, entry));
    }

    // (position, transaction hash or the entry's account)
    const auto fnHistory = [&](const std::string& strAccount) {
        // The history items point to the entries in this list, so it has to outlive them. The
        // lambda turns them into text before returning for the same reason.
        std::list<CAccountEntry> acentries;
        const TxItems items = wallet.GetOrderedTxItems(acentries, strAccount);
        std::vector<std::pair<int64_t, std::string>> vItems;
        for (const auto& item : items) {
            // Exactly one of the two pointers is set: the comparison holds only when one is null
            // and the other is not.
            EXPECT_TRUE((item.second.first == nullptr) != (item.second.second == nullptr));
            vItems.emplace_back(item.first, item.second.first ? item.second.first->GetHash().ToHex()
                                                              : "entry " + item.second.second->strAccount);
        }
        return vItems;
    };
    using History = std::vector<std::pair<int64_t, std::string>>;
    // Choosing an account filters the entries but not the transactions: the three of them stay and
    // the entry of "other" is missing. With "*" both entries appear.
    EXPECT_EQ(
        (History{{0, vHashes[2].ToHex()}, {1, hashFirst.ToHex()}, {1, hashSecond.ToHex()}, {1, "entry "}}),
        fnHistory(""));
    EXPECT_EQ((History{{0, vHashes[2].ToHex()},
                       {0, "entry other"},
                       {1, hashFirst.ToHex()},
                       {1, hashSecond.ToHex()},
                       {1, "entry "}}),
              fnHistory("*"));

    // A wallet without a file has only its transactions.
    CWallet walletWithoutFile;
    walletWithoutFile.mapWallet = wallet.mapWallet;
    // Starts with one element to show that the call empties the list even when there is no file to
    // read entries from.
    std::list<CAccountEntry> acentries(1);
    EXPECT_EQ(3u, walletWithoutFile.GetOrderedTxItems(acentries, "*").size());
    EXPECT_TRUE(acentries.empty());
}
