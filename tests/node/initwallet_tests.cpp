/*
 * Starts the node against files prepared in the test's own data directory and checks how start-up
 * ends, what it shows and logs, and what the wallet file then holds. A test typically fills or
 * damages wallet.dat, calls RunInit, reads vMessages and strLog, and calls RunShutdown before it
 * looks at the file again. Preparation, start-up and checks share the global walletDbEnv, so it
 * has to be flushed and closed between these stages. The wallet-wide option values are globals too
 * and outlive a start-up.
 */
#include "initfixture.h"
#include "nodefixture.h"
#include "wallet/walletfixture.h"

#include "chain/pool/walletregistry.h"
#include "core/uisignals.h"
#include "core/util/version.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using walletfixture::FileRecords;
using walletfixture::RecordMap;

namespace {

// Both file helpers close the database environment when they are done, so a following RunInit
// opens it afresh and works from what is on disk.
class InitWalletTest : public InitTest {
protected:
    // Fills wallet.dat of the data directory and closes the environment, as
    // a stopped node leaves them.
    void WriteWallet(const std::function<void(CWalletDB& db)>& fnWrite) {
        SetArgs({});
        {
            // The inner block ends the handle's life before the flush below, so that it no longer
            // uses the file when the environment closes. The mode contains a c, so an absent file
            // is created.
            CWalletDB db("wallet.dat", "cr+");
            fnWrite(db);
        }
        walletDbEnv.Flush(true);
    }
    // The records of wallet.dat now, read with the environment opened for it.
    RecordMap StoredRecords() {
        // The map is a copy taken while the environment is open; it outlives the flush and can be
        // compared with a later one.
        const RecordMap mapRecords = FileRecords("wallet.dat");
        walletDbEnv.Flush(true);
        return mapRecords;
    }
    // The whole text and the style must both match. Other messages may be present as well, so a
    // test that expects exactly one has to check the size of vMessages too.
    bool ShowedMessage(const std::string& strMessage, unsigned int nStyle) const {
        for (const auto& message : vMessages)
            if (message.first == strMessage && message.second == nStyle) return true;
        return false;
    }
};

// Each call makes another random key. The case with a key under another public key relies on this:
// it takes the two halves from two calls, so they cannot match.
CKey NewKey() {
    CKey key;
    key.GenerateNew(true);
    return key;
}

} // namespace

TEST_F(InitWalletTest, AWalletThatCannotBeUsedStopsStartUpWithItsMessage) {
    struct Case {
        const char* pszName;
        std::function<void(CWalletDB& db)> fnWrite;
        std::vector<std::string> vArgs;
        std::string strError;
        bool fKept;      // the wallet stays in service until shutdown
        bool fLeftAlone; // the file afterwards holds exactly what was written
    };
    const Case cases[] = {
        {"too new",
         [](CWalletDB& db) { EXPECT_TRUE(db.WriteMinVersion(CLIENT_VERSION + 1)); },
         {},
         "Error loading wallet.dat: Wallet requires newer version of Quorvelle\n",
         false,
         true},
        {"a key under another public key",
         [](CWalletDB& db) { EXPECT_TRUE(db.WriteKey(NewKey().GetPubKey(), NewKey().ExportPrivKey())); },
         {},
         "Error loading wallet.dat: Wallet corrupted\n",
         false,
         true},
        {"encrypted at an old version",
         [](CWalletDB& db) {
             const CKey key = NewKey();
             // The secret is filler. Loading leaves an encrypted key locked and does not decrypt
             // it, so the bytes need not be real; what matters is an encrypted key next to the old
             // version written below.
             EXPECT_TRUE(db.WriteCryptedKey(key.GetPubKey(), std::vector<unsigned char>(48, 7)));
             EXPECT_TRUE(db.WritePool(1, CKeyPoolEntry(1400000000, key.GetPubKey())));
             EXPECT_TRUE(db.WriteVersion(40000));
         },
         {},
         "Wallet needed to be rewritten: restart Quorvelle to complete\n",
         false,
         false},
        {"a downgrade",
         [](CWalletDB& db) {
             // The stored minimum is above the 10000 that -upgradewallet asks for, which makes
             // this a downgrade. The wallet has been loaded by the time the option is refused,
             // hence fKept.
             EXPECT_TRUE(db.WriteMinVersion(FEATURE_COMPRPUBKEY));
             EXPECT_TRUE(db.WriteDefaultKey(NewKey().GetPubKey()));
         },
         {"-upgradewallet=10000"},
         "Cannot downgrade wallet\n",
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // WriteWallet adds to a file that exists, so the previous case's records would leak into
        // this one. In the first round there is nothing to remove, which is no error.
        fs::remove(pathTemp / "wallet.dat");
        WriteWallet(c.fnWrite);
        const RecordMap mapWritten = StoredRecords();
        std::vector<std::string> vArgs = QuietNodeArgs();
        vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
        EXPECT_FALSE(RunInit(vArgs));
        // An assertion and not an expectation, as the next lines read element 0.
        ASSERT_EQ(1u, vMessages.size()) << strLog;
        EXPECT_EQ(c.strError, vMessages[0].first);
        EXPECT_EQ(static_cast<unsigned int>(MSG_ERROR), vMessages[0].second);
        // Stopped before any network thread.
        EXPECT_EQ(std::string::npos, strLog.find("setKeyPool.size()"));
        // Checked before the shutdown, which resets the pointer in either case; afterwards the two
        // outcomes could not be told apart.
        EXPECT_EQ(c.fKept, pwalletMain != nullptr);
        RunShutdown();
        EXPECT_EQ(nullptr, pwalletMain);
        EXPECT_TRUE(setRegisteredWallets.empty());
        const RecordMap mapAfter = StoredRecords();
        // The rewrite drops the pool record, for example, so equality can be asked only of the
        // cases that promise it.
        if (c.fLeftAlone) {
            EXPECT_EQ(mapWritten, mapAfter);
        }
    }
}

TEST_F(InitWalletTest, AFileNeedingARewriteLosesItsPoolAndLoadsNextTime) {
    const CKey key = NewKey();
    WriteWallet([&](CWalletDB& db) {
        // One key serves the encrypted record, the pool entry and the default key. The pool entry
        // can therefore go without the wallet losing the key its default points to.
        EXPECT_TRUE(db.WriteCryptedKey(key.GetPubKey(), std::vector<unsigned char>(48, 7)));
        EXPECT_TRUE(db.WritePool(1, CKeyPoolEntry(1400000000, key.GetPubKey())));
        EXPECT_TRUE(db.WriteDefaultKey(key.GetPubKey()));
        EXPECT_TRUE(db.WriteVersion(40000));
    });
    EXPECT_FALSE(RunInit(QuietNodeArgs()));
    RunShutdown();
    EXPECT_EQ(0u, walletfixture::CountRecords("wallet.dat", "pool"));
    // CountRecords opened the environment again; it is closed here so that the second start-up
    // begins like that of a stopped node.
    walletDbEnv.Flush(true);

    // The restart the message asks for: the wallet loads, locked and with an
    // empty pool it cannot refill.
    EXPECT_TRUE(RunInit(QuietNodeArgs())) << strLog;
    EXPECT_TRUE(vMessages.empty());
    EXPECT_NE(std::string::npos, strLog.find("setKeyPool.size() = 0\n"));
    ASSERT_NE(nullptr, pwalletMain);
    EXPECT_TRUE(pwalletMain->IsLocked());
    RunShutdown();
}

TEST_F(InitWalletTest, AnUnusableLogFolderIsMovedAsideAndTheOpenRetried) {
    // Logs the library cannot read, and a file where the folder belongs.
    for (const bool fFile : {false, true}) {
        SCOPED_TRACE(fFile ? "a file" : "bad logs");
        // A search from the end limited to position 0 is a test for a prefix. It clears the folder
        // and the moved copy of the previous round, while wallet.dat stays and is loaded again in
        // the second round.
        for (const fs::directory_entry& entry : fs::directory_iterator(pathTemp))
            if (entry.path().filename().string().rfind("database", 0) == 0) fs::remove_all(entry.path());
        if (fFile) {
            std::ofstream file((pathTemp / "database").string());
            file << "not a folder";
        } else {
            fs::create_directories(pathTemp / "database");
            // The name has the form of a Berkeley DB log file, so the library takes it for one of
            // its own and fails on the content.
            std::ofstream file((pathTemp / "database" / "log.0000000001").string(), std::ios::binary);
            file << std::string(20000, '\x5a');
        }
        EXPECT_TRUE(RunInit(QuietNodeArgs())) << strLog;
        // The new name contains a part that differs from run to run. Only the text before it is
        // matched here, and the text after it in the next check.
        EXPECT_NE(std::string::npos, strLog.find("Moved old " + (pathTemp / "database").string() + " to " +
                                                 (pathTemp / "database.").string()))
            << strLog;
        EXPECT_NE(std::string::npos, strLog.find(".bak. Retrying.\n"));
        // The line end pins the number: without it, 1 would also match 10 or 100.
        EXPECT_NE(std::string::npos, strLog.find("mapAddressBook.size() = 1\n"));
        EXPECT_TRUE(fs::is_directory(pathTemp / "database"));
        RunShutdown();
    }
}

TEST_F(InitWalletTest, ADamagedWalletIsSalvagedAndStartUpGoesOn) {
    SetArgs({});
    walletfixture::MakeSplitWallet();
    walletDbEnv.Flush(true);
    // The environment must be closed by now, as the file is changed behind the library's back and
    // pages still cached could hide or overwrite the damage.
    walletfixture::DamageLastLeafPage(pathTemp / "wallet.dat");

    EXPECT_TRUE(RunInit(QuietNodeArgs())) << strLog;
    // The braces are literal text of the message, so it can be compared whole although the
    // backup's real name varies.
    EXPECT_TRUE(ShowedMessage("Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as "
                              "wallet.{timestamp}.bak in " +
                                  pathTemp.string() +
                                  "; if your balance or transactions are incorrect you should restore from a "
                                  "backup.",
                              MSG_WARNING))
        << strLog;
    // Every key, label and transaction came back; the wallet had no default
    // key, so it took its oldest pool key, which already had a label.
    EXPECT_NE(std::string::npos, strLog.find("setKeyPool.size() = 100\n")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("mapWallet.size() = 40\n"));
    EXPECT_NE(std::string::npos, strLog.find("mapAddressBook.size() = 100\n")) << strLog;
    RunShutdown();
    size_t nBackups = 0;
    // The extension is what follows the last dot, dot included, so the varying middle of the
    // backup's name does not matter.
    for (const fs::directory_entry& entry : fs::directory_iterator(pathTemp))
        if (entry.path().extension() == ".bak") nBackups++;
    EXPECT_EQ(1u, nBackups);
}

TEST_F(InitWalletTest, SalvagingKeepsTheKeysOnly) {
    SetArgs({});
    walletfixture::MakeSplitWallet();
    walletDbEnv.Flush(true);
    EXPECT_TRUE(RunInit([] {
        std::vector<std::string> vArgs = QuietNodeArgs();
        vArgs.push_back("-salvagewallet");
        return vArgs;
    }()))
        << strLog;
    EXPECT_NE(std::string::npos, strLog.find("Renamed wallet.dat to wallet."));
    // The pool and the labels are gone; the keys stay, and the first run
    // makes a new pool and default key.
    EXPECT_NE(std::string::npos, strLog.find("mapAddressBook.size() = 1\n")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("mapWallet.size() = 0\n"));
    ASSERT_NE(nullptr, pwalletMain);
    // A set counts a key once however often it is reported. The 201 are the salvaged keys together
    // with those made for the new pool and default key.
    std::set<CKeyID> setKeys;
    pwalletMain->GetKeys(setKeys);
    EXPECT_EQ(201u, setKeys.size());
    RunShutdown();

    // Nothing to salvage stops start-up.
    fs::remove(pathTemp / "wallet.dat");
    std::vector<std::string> vArgs = QuietNodeArgs();
    vArgs.push_back("-salvagewallet");
    EXPECT_FALSE(RunInit(vArgs));
    // Unlike a wallet that fails to load, this refusal shows no message.
    EXPECT_TRUE(vMessages.empty());
    RunShutdown();
}

TEST_F(InitWalletTest, WalletOptionsSetTheWalletWideValues) {
    // A wallet too new to load stops start-up once every option was read.
    WriteWallet([](CWalletDB& db) { EXPECT_TRUE(db.WriteMinVersion(CLIENT_VERSION + 1)); });
    const std::string strHighFee =
        "Warning: -paytxfee is set very high! This is the transaction fee you will pay "
        "if you send a transaction.";
    struct Case {
        std::vector<std::string> vArgs;
        int64_t nFee, nMinInput, nReserve; // -1: the fee left as it was
        bool fSpendZeroConf, fHighFeeWarning;
    };
    // Amounts are in units of 0.00000001, so 0.25 becomes 25000000. That fee is still accepted
    // silently while 0.26 warns, which puts the limit between them. The 7 shows that a nonzero
    // number counts as true.
    const Case cases[] = {
        {{}, -1, 1000000, 0, true, false},
        {{"-paytxfee=0.25", "-mininput=0.5", "-reservebalance=10", "-spendzeroconfchange=0"},
         25000000,
         50000000,
         1000000000,
         false,
         false},
        {{"-paytxfee=0.26", "-spendzeroconfchange=7"}, 26000000, 1000000, 0, true, true},
    };
    // One file serves all rounds, because a wallet that is too new is left unchanged by the failed
    // start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vArgs.empty() ? "defaults" : c.vArgs[0]);
        // The globals keep the values of the previous round, so they are reset first. The flag
        // starts as the opposite of what is expected: it can only come out right if start-up sets
        // it, even when the option is absent.
        nTransactionFee = -1;
        nMinInputValue = DEFAULT_MIN_INPUT_VALUE;
        nReserveBalance = 0;
        bSpendZeroConfChange = !c.fSpendZeroConf;
        std::vector<std::string> vArgs = QuietNodeArgs();
        vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
        EXPECT_FALSE(RunInit(vArgs));
        RunShutdown();
        EXPECT_EQ(c.fHighFeeWarning, ShowedMessage(strHighFee, MSG_WARNING));
        EXPECT_EQ(c.nFee, nTransactionFee);
        EXPECT_EQ(c.nMinInput, nMinInputValue);
        EXPECT_EQ(c.nReserve, nReserveBalance);
        EXPECT_EQ(c.fSpendZeroConf, bSpendZeroConfChange);
    }
}
