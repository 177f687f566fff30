/*
 * Drives encryption, timed unlocking, passphrase changes, key pool refills and backups through the
 * command table, mostly comparing whole outcome texts that start with the error code. The fixture
 * starts with a plain wallet; tests that need a locked one call Encrypt(), which leaves it locked
 * under "pass". A timed unlock leaves the later locking to a background thread, so tests poll for
 * that state instead of checking it once. Timeouts go in as seconds, while relock times come back
 * as milliseconds of wall clock. One test needs no wallet and checks the wake time arithmetic
 * alone.
 */
#include "walletrpc.h"

#include "support/waitfor.h"

#include "rpc/commandtable.h"
#include "rpc/walletsecurity.h"

#include "core/util/time.h"
#include "wallet/dbenv.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

using walletrpc::CallStr;
using walletrpc::WalletRPCTest;
namespace fs = boost::filesystem;

namespace {

// Serves both as a huge timeout in seconds and as the saturated wake time in milliseconds.
constexpr int64_t MAX_TIME = std::numeric_limits<int64_t>::max();

// Answers a wrong number of parameters, while the shorter text below answers an empty passphrase
// given with a valid count.
const char* const pszUsage3 =
    "-1 walletpassphrase <passphrase> <timeout> [stakingonly]\nStores the wallet "
    "decryption key in memory for <timeout> seconds.\nif [stakingonly] is true sending "
    "functions are disabled.";
const char* const pszUsage2 = "-1 walletpassphrase <passphrase> <timeout>\nStores the wallet decryption key "
                              "in memory for <timeout> seconds.";
const char* const pszChangeUsage = "-1 walletpassphrasechange <oldpassphrase> <newpassphrase>\nChanges the "
                                   "wallet passphrase from <oldpassphrase> to <newpassphrase>.";
const char* const pszWrongPassphrase = "-14 Error: The wallet passphrase entered was incorrect.";
// The refusal while the wallet is locked. It also wins over the staking-only refusal when the
// staking flag is still set from an earlier unlock.
const char* const pszUnlockNeeded =
    "-13 Error: Please enter the wallet passphrase with walletpassphrase first.";
const char* const pszStakingOnly = "-18 Error: Wallet is unlocked for staking only.";

// Takes the mutex because the relock thread may change the value while a test polls it. Zero means
// that no relock is pending.
int64_t RelockTime() {
    LOCK(cs_nWalletRelockTime);
    return nWalletRelockTime;
}

// The same deadline as a user sees it, in milliseconds. A value above zero does not prove the
// wallet is open: a failed passphrase change locks it and leaves the deadline standing.
int64_t UnlockedUntil() {
    return Call("getinfo").GetObj()["unlocked_until"].GetInt64();
}

} // namespace

class WalletSecurityTest : public WalletRPCTest {
protected:
    bool WaitLocked() const {
        return WaitFor([this] { return pwallet->IsLocked(); });
    }
};

// The wake time is now plus seconds times 1000, with negative timeouts counted as zero. For
// 1700000000000 and 9223370336854775 the sum is 9223372036854775000, which is 807 below the limit;
// one second more would pass it, so the result stays at the limit. With 1000 and MAX_TIME / 1000
// the product still fits and the addition is what would overflow.
TEST(RelockWakeTimeTest, SaturatesInsteadOfOverflowing) {
    const struct {
        int64_t nNow, nSeconds, nExpected;
    } vCases[] = {
        {1000, 1, 2000},
        {1000, 0, 1000},
        {1000, -5, 1000},
        {1000, std::numeric_limits<int64_t>::min(), 1000},
        {1000, MAX_TIME / 1000, MAX_TIME},
        {1000, MAX_TIME, MAX_TIME},
        // The last timeout that still fits, and the first that does not.
        {1700000000000, 9223370336854775, 9223372036854775000},
        {1700000000000, 9223370336854776, MAX_TIME},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(RelockWakeTime(c.nNow, c.nSeconds), c.nExpected) << c.nNow << " + " << c.nSeconds << " s";
}

// The wallet's state is judged before the parameters: "walletpassphrase" without any, or
// "walletlock" with one too many, still reports the unencrypted wallet and not its usage.
TEST_F(WalletSecurityTest, APlainWalletOnlyOffersEncryption) {
    const struct {
        std::string strMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {"walletpassphrase",
         {"pass", 1},
         "-15 Error: running with an unencrypted wallet, but walletpassphrase was called."},
        {"walletpassphrase",
         {},
         "-15 Error: running with an unencrypted wallet, but walletpassphrase was called."},
        {"walletpassphrasechange",
         {"a", "b"},
         "-15 Error: running with an unencrypted wallet, but walletpassphrasechange was called."},
        {"walletlock", {}, "-15 Error: running with an unencrypted wallet, but walletlock was called."},
        {"walletlock", {1}, "-15 Error: running with an unencrypted wallet, but walletlock was called."},
        {"encryptwallet", {}, "-1 encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."},
        {"encryptwallet", {""}, "-1 encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."},
        {"encryptwallet",
         {"a", "b"},
         "-1 encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."},
        {"keypoolrefill", {1}, "-1 keypoolrefill\nFills the keypool."},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome(c.strMethod, c.params), c.strOutcome) << c.strMethod;
    // "encryptwallet" was called with bad parameters above, so this shows that a usage error
    // neither encrypts the wallet nor stops the node.
    EXPECT_FALSE(pwallet->IsEncrypted());
    EXPECT_FALSE(IsShutdownRequested());

    const std::string strHelp = rpcCommandTable.Help("");
    EXPECT_NE(strHelp.find("\nencryptwallet <passphrase>\n"), std::string::npos);
    // Searched as a bare word, so that "walletpassphrasechange" is ruled out by the same check.
    EXPECT_EQ(strHelp.find("walletpassphrase"), std::string::npos);
    EXPECT_EQ(strHelp.find("walletlock"), std::string::npos);
    EXPECT_EQ(rpcCommandTable.Help("walletlock"), "help: unknown command: walletlock");
}

TEST_F(WalletSecurityTest, EncryptionStopsTheNodeAndSwapsTheOfferedCommands) {
    EXPECT_EQ(
        CallStr("encryptwallet", {"pass"}),
        "wallet encrypted; Quorvelle server stopping, restart to run with encrypted wallet. The keypool has "
        "been flushed, you need to make a new backup.");
    EXPECT_TRUE(IsShutdownRequested());
    EXPECT_TRUE(pwallet->IsEncrypted());
    EXPECT_TRUE(pwallet->IsLocked());
    // Reset here so that the check further down can tell whether a refused second encryption asks
    // for a shutdown again.
    ClearShutdownRequest();

    EXPECT_EQ(Outcome("encryptwallet", {"pass"}),
              "-15 Error: running with an encrypted wallet, but encryptwallet was called.");
    // Even without a passphrase the answer is about the encrypted wallet, so the state check comes
    // before the parameter count here too.
    EXPECT_EQ(Outcome("encryptwallet", {}),
              "-15 Error: running with an encrypted wallet, but encryptwallet was called.");
    EXPECT_FALSE(IsShutdownRequested());
    const std::string strHelp = rpcCommandTable.Help("");
    EXPECT_EQ(strHelp.find("encryptwallet"), std::string::npos);
    for (const char* psz : {"\nwalletlock\n", "\nwalletpassphrase <passphrase> <timeout> [stakingonly]\n",
                            "\nwalletpassphrasechange <oldpassphrase> <newpassphrase>"})
        EXPECT_NE(strHelp.find(psz), std::string::npos) << psz;
    // The last sentence of this help appears once the wallet is encrypted; the plain wallet's text
    // ends after "Fills the keypool."
    EXPECT_EQ(rpcCommandTable.Help("keypoolrefill"), "keypoolrefill\nFills the keypool.\nrequires wallet "
                                                     "passphrase to be set with walletpassphrase first");
}

// The rows with the right passphrase matter most: if the wallet were unlocked before the timeout
// and flag were read, a type error would leave it open with no relock scheduled.
TEST_F(WalletSecurityTest, UnlockChecksEverythingBeforeItUnlocks) {
    Encrypt();
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{"pass"}, pszUsage3},
        {{"pass", 1, true, 4}, pszUsage3},
        {{"", 1}, pszUsage2},
        {{"wrong", 1}, pszWrongPassphrase},
        {{1, 1}, "-1 value is type int, expected str"},
        // A timeout or flag of the wrong type leaves the wallet locked.
        {{"pass", "60"}, "-1 value is type str, expected int"},
        {{"pass", 1.5}, "-1 value is type real, expected int"},
        {{"pass", 60, "yes"}, "-1 value is type str, expected bool"},
        {{"pass", 60, 1}, "-1 value is type int, expected bool"},
    };
    for (const auto& c : vCases) {
        EXPECT_EQ(Outcome("walletpassphrase", c.params), c.strOutcome) << WriteJSON(c.params);
        EXPECT_TRUE(pwallet->IsLocked()) << WriteJSON(c.params);
        // No deadline may be left behind either, or a failed call would look like a pending timed
        // unlock.
        EXPECT_EQ(RelockTime(), 0) << WriteJSON(c.params);
    }
    EXPECT_FALSE(fUnlockedForStakingOnly);
}

TEST_F(WalletSecurityTest, ATimedUnlockRelocksOnTimeAndWalletlockEndsItEarly) {
    Encrypt();
    // Unlocked for a second, then locked by the relock thread.
    const int64_t nBefore = GetWallClockMillis();
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 1}), "null");
    const int64_t nAfter = GetWallClockMillis();
    EXPECT_FALSE(pwallet->IsLocked());
    const int64_t nUntil = UnlockedUntil();
    // The command reads the clock somewhere between nBefore and nAfter, so its deadline must lie
    // one second after a moment in that span.
    EXPECT_GE(nUntil, nBefore + 1000);
    EXPECT_LE(nUntil, nAfter + 1000);
    // A second unlock is refused and must not stretch the first: the deadline stays at one second,
    // not 100. This relies on the first second not having run out yet.
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 100}), "-17 Error: Wallet is already unlocked.");
    EXPECT_EQ(UnlockedUntil(), nUntil);
    ASSERT_TRUE(WaitLocked());
    // The lock may come late but not early.
    EXPECT_GE(GetWallClockMillis(), nUntil);
    EXPECT_EQ(UnlockedUntil(), 0);

    // "walletlock" locks at once, also twice; a relock thread still sleeping
    // then leaves the next timed unlock alone.
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 100}), "null");
    // Meanwhile the pool is topped up.
    EXPECT_TRUE(WaitFor([this] {
        // Held for each look at the set, since keys may be added from another thread while this
        // polls. The expected size is the "-keypool" value of 3 plus one.
        LOCK(pwallet->cs_wallet);
        return pwallet->setKeyPool.size() == 4;
    }));
    EXPECT_EQ(Outcome("walletlock"), "null");
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(UnlockedUntil(), 0);
    EXPECT_EQ(Outcome("walletlock"), "null");
    // The same call on a plain wallet reported the missing encryption; with that check passed, the
    // parameter count is what fails.
    EXPECT_EQ(
        Outcome("walletlock", {1}),
        "-1 walletlock\nRemoves the wallet encryption key from memory, locking the wallet.\nAfter calling "
        "this method, you will need to call walletpassphrase again\nbefore being able to call any methods "
        "which require the wallet to be unlocked.");
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 1}), "null");
    ASSERT_TRUE(WaitLocked());
    EXPECT_EQ(UnlockedUntil(), 0);

    // A timeout of 0 or less locks again at once.
    for (const int64_t nSeconds : {int64_t(0), int64_t(-1), std::numeric_limits<int64_t>::min()}) {
        // The smallest int64_t is included because multiplying it by 1000 would overflow if
        // negative timeouts were not cut off first.
        EXPECT_EQ(Outcome("walletpassphrase", {"pass", nSeconds}), "null") << nSeconds;
        EXPECT_TRUE(WaitLocked()) << nSeconds;
        // Waited for separately, because seeing the wallet locked does not show that the deadline
        // is cleared as well. The next round should start from both.
        EXPECT_TRUE(WaitFor([] { return RelockTime() == 0; })) << nSeconds;
    }
}

TEST_F(WalletSecurityTest, AHugeTimeoutLastsUntilTheWalletIsLockedOtherwise) {
    Encrypt();
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", MAX_TIME}), "null");
    // Seconds times 1000 would overflow here, so the deadline is the saturated value.
    EXPECT_EQ(UnlockedUntil(), MAX_TIME);
    EXPECT_FALSE(pwallet->IsLocked());
    // Shutdown ends the sleeping thread, which locks the wallet on its way out.
    const auto start = std::chrono::steady_clock::now();
    // Must wake the sleeper instead of waiting out its timeout. The lock state is then read
    // without polling, so the thread's work has to be finished when this returns.
    StopWalletUnlockThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(RelockTime(), 0);
    // The next unlock starts afresh.
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 1}), "null");
    EXPECT_TRUE(WaitLocked());
}

TEST_F(WalletSecurityTest, AStakingOnlyUnlockRefusesEveryGuardedCommand) {
    // Made before Encrypt() leaves the wallet locked, so that the guarded commands have a key of
    // the wallet to work on.
    const std::string strAddress = NewAddress();
    Encrypt();
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 1, true}), "null");
    EXPECT_TRUE(fUnlockedForStakingOnly);
    const struct {
        std::string strMethod;
        JSONArray params;
    } vGuarded[] = {
        {"keypoolrefill", {}},
        {"signmessage", {strAddress, "text"}},
        {"dumpprivkey", {strAddress}},
        {"importprivkey", {"nonsense"}},
    };
    // "nonsense" is no valid key, yet the staking refusal is what comes back: the unlock state is
    // checked before the key is parsed. This loop has to finish within the one-second unlock.
    for (const auto& c : vGuarded)
        EXPECT_EQ(Outcome(c.strMethod, c.params), pszStakingOnly) << c.strMethod;
    // What needs no unlock goes on.
    EXPECT_EQ(Call("getinfo").GetObj()["locked"], JSONValue(false));
    EXPECT_TRUE(CDastrelAddress(CallStr("getnewaddress")).IsValid());

    ASSERT_TRUE(WaitLocked());
    for (const auto& c : vGuarded)
        EXPECT_EQ(Outcome(c.strMethod, c.params), pszUnlockNeeded) << c.strMethod;

    // "walletlock" keeps the flag; the next unlock sets it anew.
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 100, true}), "null");
    EXPECT_EQ(Outcome("walletlock"), "null");
    EXPECT_TRUE(fUnlockedForStakingOnly);
    // The flag is still set, but the locked wallet is reported first.
    EXPECT_EQ(Outcome("dumpprivkey", {strAddress}), pszUnlockNeeded);
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 100}), "null");
    EXPECT_FALSE(fUnlockedForStakingOnly);
    EXPECT_TRUE(CDastrelSecret().SetString(CallStr("dumpprivkey", {strAddress})));
}

// Follows one wallet through the passphrases "pass", "new" and "newer", so each step depends on
// the outcome of the one before.
TEST_F(WalletSecurityTest, APassphraseChangeKeepsTheLockStateOrLocksOnAWrongOne) {
    Encrypt();
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vUsage[] = {
        {{"pass"}, pszChangeUsage},
        {{"pass", "new", "x"}, pszChangeUsage},
        {{"", "new"}, pszChangeUsage},
        {{"pass", ""}, pszChangeUsage},
    };
    for (const auto& c : vUsage)
        EXPECT_EQ(Outcome("walletpassphrasechange", c.params), c.strOutcome) << WriteJSON(c.params);

    // Locked stays locked; the new passphrase opens it, the old one no longer.
    EXPECT_EQ(Outcome("walletpassphrasechange", {"pass", "new"}), "null");
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 100}), pszWrongPassphrase);
    EXPECT_EQ(Outcome("walletpassphrase", {"new", 100}), "null");
    const int64_t nUntil = UnlockedUntil();

    // Unlocked stays unlocked; a wrong old passphrase locks it but keeps the
    // pending relock time.
    EXPECT_EQ(Outcome("walletpassphrasechange", {"new", "newer"}), "null");
    EXPECT_FALSE(pwallet->IsLocked());
    EXPECT_EQ(Outcome("walletpassphrasechange", {"wrong", "other"}), pszWrongPassphrase);
    EXPECT_TRUE(pwallet->IsLocked());
    // The earlier unlock's deadline is untouched although the wallet is now locked; the
    // "walletlock" that follows clears it before the next part.
    EXPECT_EQ(UnlockedUntil(), nUntil);
    EXPECT_EQ(Outcome("walletlock"), "null");

    // A change the file cannot store is told apart from a wrong passphrase,
    // and the old passphrase still opens the wallet.
    RefuseWrites();
    // The old passphrase is right, so storing the result is the one thing that can fail.
    EXPECT_EQ(Outcome("walletpassphrasechange", {"newer", "lost"}),
              "-4 Error: the new passphrase could not be stored");
    // Drops the read-only handle, so that the calls below work on a writable file again.
    AcceptWrites();
    EXPECT_TRUE(pwallet->IsLocked());
    // The failed change must not survive in memory either: "lost" is refused, and "newer" still
    // opens the wallet.
    EXPECT_EQ(Outcome("walletpassphrase", {"lost", 100}), pszWrongPassphrase);
    EXPECT_EQ(Outcome("walletpassphrase", {"newer", 100}), "null");
}

TEST_F(WalletSecurityTest, KeyPoolRefillFillsAnUnlockedPool) {
    // Empties the set in memory alone; the refill then has to bring it back to four, one more than
    // "-keypool".
    pwallet->setKeyPool.clear();
    EXPECT_EQ(Outcome("keypoolrefill"), "null");
    EXPECT_EQ(pwallet->setKeyPool.size(), 4u);

    // With "-keypool=0" any pool will do.
    mapOptionValues["-keypool"] = "0";
    pwallet->setKeyPool.clear();
    EXPECT_EQ(Outcome("keypoolrefill"), "null");
    mapOptionValues["-keypool"] = "3";

    Encrypt();
    EXPECT_EQ(Outcome("keypoolrefill"), pszUnlockNeeded);
    // The wallet is still locked, yet the usage comes back, so the parameter count is checked
    // before the need to unlock.
    EXPECT_EQ(
        Outcome("keypoolrefill", {1}),
        "-1 keypoolrefill\nFills the keypool.\nrequires wallet passphrase to be set with walletpassphrase "
        "first");
}

TEST_F(WalletSecurityTest, BackupCopiesTheWalletButNeverOntoItself) {
    const fs::path pathWallet = pathData / "wallet.dat";
    const fs::path pathDir = pathData / "backups";
    fs::create_directories(pathDir);
    // Given a directory, the backup keeps the wallet's own file name inside it; given a file path,
    // it uses that name.
    EXPECT_EQ(Outcome("backupwallet", {pathDir.string()}), "null");
    EXPECT_TRUE(fs::exists(pathDir / "wallet.dat"));
    EXPECT_EQ(Outcome("backupwallet", {(pathDir / "copy.dat").string()}), "null");
    EXPECT_EQ(fs::file_size(pathDir / "copy.dat"), fs::file_size(pathWallet));

    // The wallet file under other names: any of them would be truncated by
    // the copy before it is read.
    const fs::path pathLinks = pathData / "links";
    fs::create_directories(pathLinks);
    // A hard link shares the file without any relation between the paths, so comparing path texts,
    // even resolved ones, would not recognise it.
    fs::create_hard_link(pathWallet, pathLinks / "hard.dat");
    fs::create_symlink(pathWallet, pathLinks / "soft.dat");
    fs::create_directory_symlink(pathData, pathLinks / "datadir");
    // Taken before the refused backups and compared after them: an attempt that opened the wallet
    // for writing would leave it shorter.
    const uintmax_t nSize = fs::file_size(pathWallet);
    // The data directory itself, and the link to it, count as the wallet too, because "wallet.dat"
    // is added to a directory destination.
    for (const fs::path& pathDest : {pathData, pathWallet, pathData / "." / "wallet.dat",
                                     pathLinks / "hard.dat", pathLinks / "soft.dat", pathLinks / "datadir"})
        EXPECT_EQ(Outcome("backupwallet", {pathDest.string()}), "-4 Error: Wallet backup failed!")
            << pathDest;
    EXPECT_EQ(fs::file_size(pathWallet), nSize);
    // A missing parent directory fails the backup with the same error; it is not created.
    EXPECT_EQ(Outcome("backupwallet", {(pathData / "missing" / "x.dat").string()}),
              "-4 Error: Wallet backup failed!");
    EXPECT_EQ(
        Outcome("backupwallet", {}),
        "-1 backupwallet <destination>\nSafely copies wallet.dat to destination, which can be a directory "
        "or a path with filename.");

    // The copy loads as a wallet of its own.
    fs::copy_file(pathDir / "copy.dat", pathData / "restored.dat");
    CWallet walletRestored("restored.dat");
    bool fFirstRun = false;
    EXPECT_EQ(walletRestored.LoadWallet(fFirstRun), LOAD_OK);
    // Equal pools show that the copy carries the wallet's records, which the size comparison above
    // cannot tell.
    EXPECT_EQ(walletRestored.setKeyPool, pwallet->setKeyPool);
}
