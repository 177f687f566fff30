/*
 * Checks that wallet events reach the registered wallets, in the registry's order and once per
 * wallet. Two recording wallets write to one shared log, so a single comparison shows who was
 * called, in which order and with which flags. The registry is global and holds plain pointers, so
 * each test must start with it empty and leave it empty.
 */
#include "chain/testwallet.h"

#include "chain/pool/walletregistry.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every call into a log shared by all wallets of a test, so that the
// order of the fan-out across wallets shows.
class CRecordingWallet : public CTestWallet {
public:
    CRecordingWallet(std::string nameIn, std::vector<std::string>& logIn)
        : name(std::move(nameIn)), log(logIn) {}

    // Builds a line such as "A add 1234abcd block update", in which a flag that is false leaves no
    // word.
    bool AddToWalletIfInvolvingMe(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                                  bool fUpdate, bool fFindBlock) override {
        EXPECT_EQ(hashTx, tx.GetHash());
        log.push_back(name + " add " + hashTx.ToHex().substr(0, 8) + (pblock ? " block" : " none") +
                      (fUpdate ? " update" : "") + (fFindBlock ? " find" : ""));
        return true;
    }
    void UpdatedTransaction(const uint256& hashTx, bool fDeleted) override {
        log.push_back(name + " updated " + hashTx.ToHex().substr(0, 8) + (fDeleted ? " deleted" : ""));
    }

    std::string name;
    std::vector<std::string>& log;
};

class WalletRegistryTest : public ::testing::Test {
protected:
    // A wallet left over from another test would add calls to the log or be a dangling pointer.
    void SetUp() override { ASSERT_TRUE(setRegisteredWallets.empty()); }
    // Removing an absent wallet has no effect, so this also suits tests that removed one
    // themselves.
    void TearDown() override {
        RemoveRegisteredWallet(&walletA);
        RemoveRegisteredWallet(&walletB);
    }

    // The two wallets in the registry's (address) order.
    std::pair<CRecordingWallet*, CRecordingWallet*> InSetOrder() {
        if (&walletA < &walletB) return {&walletA, &walletB};
        return {&walletB, &walletA};
    }

    // Declared before the wallets because they keep a reference to it.
    std::vector<std::string> log;
    CRecordingWallet walletA{"A", log};
    CRecordingWallet walletB{"B", log};
};

CTransaction SampleTx() {
    CTransaction tx;
    tx.vin.emplace_back(uint256(std::string(64, '1')), 0);
    tx.vout.emplace_back(5 * COIN, CScript() << OP_1);
    return tx;
}

} // namespace

TEST_F(WalletRegistryTest, FansOutToEveryWalletInSetOrderOnce) {
    AddRegisteredWallet(&walletA);
    AddRegisteredWallet(&walletB);
    AddRegisteredWallet(&walletA); // a second registration is no second entry
    ASSERT_EQ(setRegisteredWallets.size(), 2u);

    const CTransaction tx = SampleTx();
    const std::string strHash = tx.GetHash().ToHex().substr(0, 8);
    CBlock block;
    SyncTransactionToWallets(tx.GetHash(), tx, &block, true);
    SyncTransactionToWallets(tx.GetHash(), tx, nullptr, false);
    NotifyWalletsTxUpdated(tx.GetHash(), true);

    const auto [pFirst, pSecond] = InSetOrder();
    // Three calls to two wallets make six lines: a call reaches both wallets before the next one
    // starts. No line ends in "find", so the sync call must pass fFindBlock as false.
    const std::vector<std::string> expected = {
        pFirst->name + " add " + strHash + " block update",
        pSecond->name + " add " + strHash + " block update",
        pFirst->name + " add " + strHash + " none",
        pSecond->name + " add " + strHash + " none",
        pFirst->name + " updated " + strHash + " deleted",
        pSecond->name + " updated " + strHash + " deleted",
    };
    EXPECT_EQ(log, expected);
}

TEST_F(WalletRegistryTest, RemovedWalletHearsNothing) {
    AddRegisteredWallet(&walletA);
    AddRegisteredWallet(&walletB);
    RemoveRegisteredWallet(&walletA);
    RemoveRegisteredWallet(&walletA); // absent: no effect

    const CTransaction tx = SampleTx();
    NotifyWalletsTxUpdated(tx.GetHash(), false);
    // One line in total means the removed wallet was skipped, not merely called later.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 10), "B updated ");

    RemoveRegisteredWallet(&walletB);
    log.clear();
    SyncTransactionToWallets(tx.GetHash(), tx, nullptr, true);
    NotifyWalletsTxUpdated(tx.GetHash(), true);
    CountInventoryRequestInWallets(tx.GetHash());
    EXPECT_TRUE(log.empty());
}

TEST_F(WalletRegistryTest, RequestsAreCountedOnlyForTrackedHashes) {
    AddRegisteredWallet(&walletA);
    AddRegisteredWallet(&walletB);
    const uint256 hashTracked = uint256(std::string(64, 'a'));
    const uint256 hashOther = uint256(std::string(64, 'b'));
    // The entry itself marks the hash as tracked, even with a count of zero.
    walletA.mapRequestCount[hashTracked] = 0;

    CountInventoryRequestInWallets(hashTracked);
    CountInventoryRequestInWallets(hashTracked);
    CountInventoryRequestInWallets(hashOther);

    // The size is checked before operator[] below, which would itself insert a missing entry. It
    // shows that hashOther was not added.
    EXPECT_EQ(walletA.mapRequestCount.size(), 1u);
    EXPECT_EQ(walletA.mapRequestCount[hashTracked], 2);
    // Wallet B tracks nothing, so counting must not create an entry there.
    EXPECT_TRUE(walletB.mapRequestCount.empty());
}
