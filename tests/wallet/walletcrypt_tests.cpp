#include "walletfixture.h"

#include "support/capturelog.h"
#include "support/selfspawn.h"

#include "wallet/wallet.h"
#include "wallet/walletcrypt.h"
#include "wallet/walletdb.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using walletfixture::CountRecords;
using walletfixture::CRawDB;
using walletfixture::Passphrase;
using walletfixture::RecordType;
using walletfixture::WalletDirTest;
namespace fs = boost::filesystem;

namespace {

class WalletCryptTest : public WalletDirTest {
protected:
    // Small pools: every key costs a write.
    void SetUp() override {
        WalletDirTest::SetUp();
        mapOptionValues["-keypool"] = "10";
    }

    // A plain wallet with a default key, a few keys beside its pool, and the
    // secrets of every key it holds.
    std::unique_ptr<CWallet> PlainWallet(std::vector<CSecretBytes>& vSecrets) {
        auto pwallet = LoadedWallet();
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->NewKeyPool());
        CPubKey pubkey;
        EXPECT_TRUE(pwallet->GetKeyFromPool(pubkey, false));
        EXPECT_TRUE(pwallet->SetDefaultKey(pubkey));
        for (int i = 0; i < 3; i++)
            pwallet->GenerateNewKey();
        std::set<CKeyID> setKeys;
        pwallet->GetKeys(setKeys);
        for (const CKeyID& keyID : setKeys) {
            CKey key;
            EXPECT_TRUE(pwallet->GetKey(keyID, key));
            vSecrets.emplace_back(key.begin(), key.end());
        }
        return pwallet;
    }

    // The public keys of the file's records of one type.
    static std::set<std::string> RecordPubKeys(const std::string& strType) {
        std::set<std::string> setKeys;
        CRawDB db("wallet.dat", "r");
        for (const auto& record : db.Records())
            if (RecordType(record.first) == strType)
                setKeys.insert(record.first.substr(2 + 2 * strType.size()));
        return setKeys;
    }

    static CMasterKey StoredMasterKey(unsigned int nID) {
        CWalletDB walletdb("wallet.dat", "r");
        CMasterKey kMasterKey;
        EXPECT_TRUE(
            walletdb.Read(std::make_pair(std::string("mkey"), static_cast<uint32_t>(nID)), kMasterKey));
        return kMasterKey;
    }
};

// The files below the data directory holding any of the byte strings.
std::vector<std::string> FilesHolding(const fs::path& pathDir, const std::vector<CSecretBytes>& vSecrets) {
    std::vector<std::string> vFiles;
    for (fs::recursive_directory_iterator it(pathDir), end; it != end; ++it) {
        if (!fs::is_regular_file(it->path())) continue;
        std::ifstream file(it->path().string(), std::ios::binary);
        const std::string strRead((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::vector<unsigned char> vchContent(strRead.begin(), strRead.end());
        for (const CSecretBytes& vch : vSecrets)
            if (std::search(vchContent.begin(), vchContent.end(), vch.begin(), vch.end()) !=
                vchContent.end()) {
                vFiles.push_back(it->path().string());
                break;
            }
    }
    return vFiles;
}

const char* const ENV_KILL_DIR = "QUORVELLE_CRYPT_KILL_DIR";
const char* const ENV_KILL_NOTICE = "QUORVELLE_CRYPT_KILL_NOTICE";

} // namespace

// The child's part of the kill test below: encrypts the wallet of the data
// directory it is given and kills itself (SIGKILL, as a power cut would end
// it) at the given status notice of the wallet. Does nothing in an ordinary
// run.
TEST(WalletCryptKillChild, EncryptsAndDiesAtANotice) {
    const char* pszDir = std::getenv(ENV_KILL_DIR);
    const char* pszNotice = std::getenv(ENV_KILL_NOTICE);
    if (!pszDir || !pszNotice) GTEST_SKIP() << "runs only as the child of the encryption kill test";
    mapOptionValues["-datadir"] = pszDir;
    mapOptionValues["-keypool"] = "10";
    ClearDataDirectoryCache();
    auto pwallet = walletfixture::LoadedWallet();
    const int nKillAt = std::atoi(pszNotice);
    int nNotices = 0;
    pwallet->NotifyStatusChanged.connect([&](CCryptoKeyStore*) {
        if (++nNotices == nKillAt) std::raise(SIGKILL);
    });
    pwallet->EncryptWallet(Passphrase("after the kill"));
    FAIL() << "not killed: only " << nNotices << " notices";
}

TEST(DeriveIterationsTest, TheCountFollowsTheMeasuredSpeed) {
    struct Case {
        const char* pszName;
        uint32_t nFirstRounds;
        std::vector<int64_t> vMillis; // the durations the clock shows, in order
        std::vector<uint32_t> vDerived;
        uint32_t nExpected;
    };
    const Case cases[] = {
        // 25000 rounds in 10 ms: 250000 at once, confirmed by the second run.
        {"fast", 25000, {10, 100}, {25000, 250000}, 250000},
        // The estimate and its correction are averaged.
        {"averaged", 25000, {20, 50}, {25000, 125000}, 187500},
        // Below the floor.
        {"slow", 25000, {1000, 100}, {25000, 2500}, 25000},
        // A passphrase change starts from the stored count.
        {"from the stored count", 80000, {40, 100}, {80000, 200000}, 200000},
        {"no time measured", 25000, {0}, {25000}, 25000},
        {"second run took no time", 25000, {10, 0}, {25000, 250000}, 25000},
        // An estimate of 0 rounds is not run.
        {"estimate of nothing", 25000, {3000000}, {25000}, 25000},
        // The clock went backwards.
        {"negative time", 25000, {-5}, {25000}, 25000},
        // A huge count is held to 32 bits.
        {"huge", 4000000000u, {1, 1}, {4000000000u, 4294967295u}, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<uint32_t> vDerived;
        int64_t nNow = 1000;
        size_t nReading = 0;
        // Each derivation moves the clock by its duration.
        const auto fnDerive = [&](uint32_t nRounds) {
            vDerived.push_back(nRounds);
            nNow += c.vMillis.at(vDerived.size() - 1);
        };
        const auto fnClock = [&] {
            nReading++;
            return nNow;
        };
        EXPECT_EQ(c.nExpected, ComputeDeriveIterations(fnDerive, fnClock, c.nFirstRounds));
        EXPECT_EQ(c.vDerived, vDerived);
        EXPECT_EQ(2 * vDerived.size(), nReading);
    }
}

TEST_F(WalletCryptTest, EncryptionReplacesEveryPlainKeyAndLeavesTheWalletLocked) {
    std::vector<CSecretBytes> vSecrets;
    auto pwallet = PlainWallet(vSecrets);
    CWallet& wallet = *pwallet;
    const std::set<std::string> setPlainKeys = RecordPubKeys("key");
    ASSERT_EQ(14u, setPlainKeys.size());
    // The search finds the plain secrets where they are.
    ASSERT_FALSE(FilesHolding(pathData, vSecrets).empty());

    int nStatusNotices = 0;
    wallet.NotifyStatusChanged.connect([&](CCryptoKeyStore*) { nStatusNotices++; });
    std::string strLog;
    strLog = CaptureLog([&] { EXPECT_TRUE(wallet.EncryptWallet(Passphrase("correct horse"))); });
    EXPECT_NE(std::string::npos, strLog.find("Encrypting Wallet with an nDeriveIterations of 25000\n"));
    EXPECT_NE(std::string::npos, strLog.find("Rewriting wallet.dat...\n"));
    EXPECT_TRUE(wallet.IsEncrypted());
    EXPECT_TRUE(wallet.IsLocked());
    EXPECT_GT(nStatusNotices, 0);

    // One master key, a "ckey" for every former "key" plus the fresh pool's,
    // and no plain key left.
    EXPECT_EQ(1u, CountRecords("wallet.dat", "mkey"));
    EXPECT_EQ(1u, wallet.nMasterKeyMaxID);
    EXPECT_EQ(25000u, StoredMasterKey(1).nDeriveIterations);
    EXPECT_EQ(8u, StoredMasterKey(1).vchKeySalt.size());
    EXPECT_EQ(0u, CountRecords("wallet.dat", "key"));
    EXPECT_EQ(0u, CountRecords("wallet.dat", "cryptrewrite")) << "the rewrite clears its mark";
    const std::set<std::string> setCryptedKeys = RecordPubKeys("ckey");
    EXPECT_TRUE(std::includes(setCryptedKeys.begin(), setCryptedKeys.end(), setPlainKeys.begin(),
                              setPlainKeys.end()));
    EXPECT_EQ(setPlainKeys.size() + 10, setCryptedKeys.size());
    // A fresh pool from index 1, none of its keys an old one.
    std::vector<int64_t> vExpectedPool;
    for (int64_t n = 1; n <= 10; n++)
        vExpectedPool.push_back(n);
    EXPECT_EQ(vExpectedPool, std::vector<int64_t>(wallet.setKeyPool.begin(), wallet.setKeyPool.end()));
    EXPECT_EQ(10u, CountRecords("wallet.dat", "pool"));
    // A wallet allowed no further than the base level is raised explicitly.
    EXPECT_EQ(FEATURE_COMPRPUBKEY, wallet.nWalletVersion);
    CWalletDB walletdb("wallet.dat", "r");
    int32_t nMinVersion = 0;
    EXPECT_TRUE(walletdb.Read(std::string("minversion"), nMinVersion));
    EXPECT_EQ(FEATURE_COMPRPUBKEY, nMinVersion);
    walletdb.Close();

    // A second encryption is refused and changes nothing.
    EXPECT_FALSE(wallet.EncryptWallet(Passphrase("other")));
    EXPECT_EQ(1u, wallet.mapMasterKeys.size());

    // No file of the data directory holds a former plain secret any more:
    // not the rewritten file, not a log; nor after a clean shutdown.
    EXPECT_EQ(std::vector<std::string>(), FilesHolding(pathData, vSecrets));
    walletDbEnv.Flush(true);
    EXPECT_EQ(std::vector<std::string>(), FilesHolding(pathData, vSecrets));

    // The file loads locked, and the passphrase opens it.
    CWallet walletLoaded("wallet.dat");
    bool fFirstRun = true;
    EXPECT_EQ(LOAD_OK, walletLoaded.LoadWallet(fFirstRun));
    EXPECT_FALSE(fFirstRun);
    EXPECT_TRUE(walletLoaded.IsLocked());
    EXPECT_TRUE(walletLoaded.Unlock(Passphrase("correct horse")));
    std::set<CKeyID> setKeys;
    walletLoaded.GetKeys(setKeys);
    EXPECT_EQ(setCryptedKeys.size(), setKeys.size());
}

TEST_F(WalletCryptTest, UnlockNeedsTheRightPassphraseOnALockedWallet) {
    std::vector<CSecretBytes> vSecrets;
    auto pwallet = PlainWallet(vSecrets);
    EXPECT_FALSE(pwallet->Unlock(Passphrase("anything"))) << "a plain wallet has nothing to unlock";
    ASSERT_TRUE(pwallet->EncryptWallet(Passphrase("right")));

    EXPECT_FALSE(pwallet->Unlock(Passphrase("wrong")));
    EXPECT_FALSE(pwallet->Unlock(Passphrase("")));
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_TRUE(pwallet->Unlock(Passphrase("right")));
    EXPECT_FALSE(pwallet->IsLocked());
    EXPECT_FALSE(pwallet->Unlock(Passphrase("right"))) << "already unlocked";

    // Unlocked, a new key goes to the file encrypted.
    const size_t nCrypted = CountRecords("wallet.dat", "ckey");
    LOCK(pwallet->cs_wallet);
    const CPubKey pubkey = pwallet->GenerateNewKey();
    EXPECT_EQ(nCrypted + 1, CountRecords("wallet.dat", "ckey"));
    EXPECT_EQ(0u, CountRecords("wallet.dat", "key"));
    CKey key;
    EXPECT_TRUE(pwallet->GetKey(pubkey.GetID(), key));
    pwallet->Lock();
    EXPECT_THROW(pwallet->GenerateNewKey(), std::runtime_error);
}

TEST_F(WalletCryptTest, ChangingThePassphrase) {
    std::vector<CSecretBytes> vSecrets;
    auto pwallet = PlainWallet(vSecrets);
    CWallet& wallet = *pwallet;
    ASSERT_TRUE(wallet.EncryptWallet(Passphrase("old")));
    const CMasterKey kBefore = StoredMasterKey(1);

    // A wrong old passphrase fails and leaves the wallet locked, even when it
    // was unlocked.
    ASSERT_TRUE(wallet.Unlock(Passphrase("old")));
    bool fWriteFailed = true;
    EXPECT_FALSE(wallet.ChangeWalletPassphrase(Passphrase("wrong"), Passphrase("new"), &fWriteFailed));
    EXPECT_FALSE(fWriteFailed);
    EXPECT_TRUE(wallet.IsLocked());
    EXPECT_EQ(kBefore.vchEncryptedKey, StoredMasterKey(1).vchEncryptedKey);

    // The count is timed again: at 80 ms a measurement, 25000 rounds give
    // 31250, and those 39062, averaged.
    uint32_t nExpected = 35156;
    for (const bool fUnlocked : {false, true}) {
        SCOPED_TRACE(fUnlocked);
        const char* pszOld = fUnlocked ? "new" : "old";
        const char* pszNew = fUnlocked ? "newer" : "new";
        if (fUnlocked) {
            ASSERT_TRUE(wallet.Unlock(Passphrase(pszOld)));
        }
        int64_t nNow = 0;
        wallet.fnClockMillis = [&nNow] { return nNow += 80; };
        std::string strLog;
        strLog = CaptureLog(
            [&] { EXPECT_TRUE(wallet.ChangeWalletPassphrase(Passphrase(pszOld), Passphrase(pszNew))); });
        EXPECT_EQ(fUnlocked, !wallet.IsLocked()) << "left as it was";
        const CMasterKey kAfter = StoredMasterKey(1);
        EXPECT_NE(kBefore.vchEncryptedKey, kAfter.vchEncryptedKey);
        EXPECT_EQ(kBefore.vchKeySalt, kAfter.vchKeySalt);
        if (!fUnlocked) {
            EXPECT_EQ(nExpected, kAfter.nDeriveIterations);
        }
        EXPECT_EQ(wallet.mapMasterKeys[1].nDeriveIterations, kAfter.nDeriveIterations);
        EXPECT_NE(std::string::npos, strLog.find("Wallet passphrase changed to an nDeriveIterations of " +
                                                 std::to_string(kAfter.nDeriveIterations) + "\n"));
        wallet.Lock();
        EXPECT_FALSE(wallet.Unlock(Passphrase(pszOld)));
        EXPECT_TRUE(wallet.Unlock(Passphrase(pszNew)));
        wallet.Lock();
    }
}

TEST_F(WalletCryptTest, AMasterKeyTheFileCannotTakeChangesNothing) {
    std::vector<CSecretBytes> vSecrets;
    auto pwallet = PlainWallet(vSecrets);
    walletfixture::Detach("wallet.dat");
    // Every handle on the file now shares a read-only database: each write
    // fails, as on a file the system no longer lets us change.
    auto pdbReadOnly = std::make_unique<Db>(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
    ASSERT_EQ(0, pdbReadOnly->open(nullptr, "wallet.dat", "main", DB_BTREE, DB_RDONLY | DB_THREAD, 0));
    walletDbEnv.mapOpenDb["wallet.dat"] = std::move(pdbReadOnly);

    std::string strLog = CaptureLog([&] { EXPECT_FALSE(pwallet->EncryptWallet(Passphrase("pass"))); });
    EXPECT_NE(std::string::npos, strLog.find("writing the master key failed"));
    EXPECT_FALSE(pwallet->IsEncrypted());
    EXPECT_TRUE(pwallet->mapMasterKeys.empty());
    EXPECT_EQ(0u, pwallet->nMasterKeyMaxID);
    EXPECT_EQ(nullptr, pwallet->pwalletdbEncryption);
    EXPECT_EQ(0, walletDbEnv.mapFileUseCount["wallet.dat"]) << "the handle is closed";
    std::set<CKeyID> setKeys;
    pwallet->GetKeys(setKeys);
    EXPECT_EQ(vSecrets.size(), setKeys.size());

    // With the file writable again it encrypts; a passphrase change whose
    // record cannot be written fails, and the old passphrase still opens the
    // wallet in memory as on disk.
    walletfixture::Detach("wallet.dat");
    ASSERT_TRUE(pwallet->EncryptWallet(Passphrase("pass")));
    // Encryption ends with the environment closed.
    EXPECT_FALSE(walletDbEnv.IsOpen());
    ASSERT_TRUE(walletDbEnv.Open(pathData));
    pdbReadOnly = std::make_unique<Db>(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
    ASSERT_EQ(0, pdbReadOnly->open(nullptr, "wallet.dat", "main", DB_BTREE, DB_RDONLY | DB_THREAD, 0));
    walletDbEnv.mapOpenDb["wallet.dat"] = std::move(pdbReadOnly);
    bool fWriteFailed = false;
    EXPECT_FALSE(pwallet->ChangeWalletPassphrase(Passphrase("pass"), Passphrase("new"), &fWriteFailed));
    EXPECT_TRUE(fWriteFailed);
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_FALSE(pwallet->Unlock(Passphrase("new")));
    EXPECT_TRUE(pwallet->Unlock(Passphrase("pass")));
}

// An encryption whose process ends between committing the encrypted keys and
// rewriting the file leaves the erased plain keys in the file's free space
// and in the environment's log. The next load must rewrite the file before
// anything uses it: afterwards no file of the data directory holds a former
// secret, and the passphrase opens every key. The wallet's status notices
// after the commit (the store locked, unlocked for the fresh key pool,
// locked again) are the kill points.
TEST_F(WalletCryptTest, AnEncryptionKilledBeforeItsRewriteIsRewrittenAtTheNextLoad) {
    struct Case {
        int nNotice;
        const char* pszWhen;
    };
    const Case cases[] = {
        {1, "right after the commit"},
        {2, "unlocked for the fresh key pool"},
        {3, "after the fresh key pool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhen);
        ShutDownEnvironment();
        const fs::path pathDir = pathData / ("kill" + std::to_string(c.nNotice));
        fs::create_directories(pathDir);
        mapOptionValues["-datadir"] = pathDir.string();
        ClearDataDirectoryCache();

        std::vector<CSecretBytes> vSecrets;
        std::set<CKeyID> setKeys;
        {
            auto pwallet = PlainWallet(vSecrets);
            pwallet->GetKeys(setKeys);
        }
        ShutDownEnvironment();

        const pid_t pid = SpawnTestChild("WalletCryptKillChild.*",
                                         {std::string(ENV_KILL_DIR) + "=" + pathDir.string(),
                                          std::string(ENV_KILL_NOTICE) + "=" + std::to_string(c.nNotice)});
        ASSERT_GT(pid, 0);
        int nStatus = 0;
        ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
        ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << "status " << nStatus;

        // What the kill left: the encrypted keys committed with the mark, and
        // the plain secrets still in the files.
        EXPECT_FALSE(FilesHolding(pathDir, vSecrets).empty());
        EXPECT_EQ(1u, CountRecords("wallet.dat", "cryptrewrite"));
        EXPECT_EQ(0u, CountRecords("wallet.dat", "key"));
        walletfixture::Detach("wallet.dat");

        CWallet wallet("wallet.dat");
        bool fFirstRun = true;
        const std::string strLog = CaptureLog([&] { EXPECT_EQ(LOAD_OK, wallet.LoadWallet(fFirstRun)); });
        EXPECT_NE(std::string::npos, strLog.find("Rewriting wallet.dat...\n"));
        EXPECT_EQ(std::vector<std::string>(), FilesHolding(pathDir, vSecrets));
        EXPECT_EQ(0u, CountRecords("wallet.dat", "cryptrewrite"));
        EXPECT_TRUE(wallet.IsLocked());
        ASSERT_TRUE(wallet.Unlock(Passphrase("after the kill")));
        for (const CKeyID& keyID : setKeys) {
            CKey key;
            EXPECT_TRUE(wallet.GetKey(keyID, key));
        }
        // Nor after a clean stop.
        ShutDownEnvironment();
        EXPECT_EQ(std::vector<std::string>(), FilesHolding(pathDir, vSecrets));
    }
}
