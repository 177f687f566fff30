// Fixtures of the GUI model tests: a settings store and an autostart folder
// of the test's own, the node-wide values the models write put back
// afterwards, and a real wallet on "wallet.dat" in a temporary data
// directory with its own Berkeley DB environment, bare or following a real
// chain of easy blocks with the kinds of transaction the history shows.
#pragma once

#include "historymaker.h"
#include "wallet/walletchain.h"
#include "wallet/walletfixture.h"

#include "core/base58.h"
#include "core/netaddress.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/util/options.h"
#include "net/netbase.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace guifixture {

// The address text of a script's destination, which it must have.
inline std::string AddressOf(const CScript& script) {
    CDestination dest;
    EXPECT_TRUE(DestinationFromScript(script, dest));
    return CDastrelAddress(dest).ToString();
}

// For the life of the object: QSettings and the autostart entry live in a
// fresh folder, under names of the tests' own, and the store starts empty.
class CTestSettingsStore {
public:
    CTestSettingsStore() {
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QCoreApplication::setOrganizationName(QStringLiteral("QuorvelleTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvelle-Qt-tests"));
        QSettings().clear();
    }
    ~CTestSettingsStore() {
        QSettings().clear();
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
    }
    CTestSettingsStore(const CTestSettingsStore&) = delete;
    CTestSettingsStore& operator=(const CTestSettingsStore&) = delete;

    bool IsValid() const { return folder.isValid(); }
    // The INI file behind QSettings().
    QString FilePath() const { return QSettings().fileName(); }

private:
    QTemporaryDir folder;
    QByteArray savedConfigHome;
};

// Puts back what the models change in the node: the options, the wallet-wide
// fee and change flag, the proxies and the network choice.
inline void ResetNodeValues() {
    mapOptionValues.clear();
    mapOptionMultiValues.clear();
    nTransactionFee = 0;
    bSpendZeroConfChange = true;
    for (NetKind net : {NET_IPV4, NET_IPV6, NET_TOR})
        SetNetworkProxy(net, CService(), 0);
    SetHostnameProxy(CService(), 0);
    fTestNet = false;
}

// A test with its own settings store and clean node values.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.IsValid());
        ResetNodeValues();
    }
    void TearDown() override { ResetNodeValues(); }

    CTestSettingsStore store;
};

// A GuiTest with a data directory holding "wallet.dat" in the wallet
// environment and a wallet on that file (not loaded: its records are what
// the test writes).
class GuiWalletTest : public walletfixture::WalletDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.IsValid());
        ResetNodeValues();
        walletfixture::WalletDirTest::SetUp();
        { CWalletDB walletdb("wallet.dat", "cr+"); }
        pwallet = std::make_unique<CWallet>("wallet.dat");
    }
    void TearDown() override {
        pwallet.reset();
        walletfixture::WalletDirTest::TearDown();
        ResetNodeValues();
    }

    CTestSettingsStore store;
    std::unique_ptr<CWallet> pwallet;
};

// A wallet on "wallet.dat" registered with a real chain of easy blocks
// (walletchain::WalletChainTest), with a settings store and clean node
// values around it. MakeHistory has the chain hand the wallet one
// transaction of each kind the chain can make; history crafts the others
// (coinstakes, chosen depths, times received, request counts).
class GuiChainWalletTest : public walletchain::WalletChainTest {
protected:
    static constexpr int64_t FEE = COIN / 10;

    void SetUp() override {
        ASSERT_TRUE(store.IsValid());
        ResetNodeValues();
        walletchain::WalletChainTest::SetUp();
        history = std::make_unique<history::CHistoryMaker>(*pwallet);
    }
    void TearDown() override {
        history.reset();
        walletchain::WalletChainTest::TearDown();
        ResetNodeValues();
    }

    // What MakeHistory made, all confirmed.
    struct CRealHistory {
        // 12.1 coins, 7 coins and 3 coins to the wallet from an outsider's
        // two coinbases.
        CTransaction received;
        // 10 of the 12.1 to an outsider, 2 back as change.
        CTransaction sentWithChange;
        // 6.9 of the 7 to an own address labelled "savings".
        CTransaction toSelf;
        // The 3 coins and an outsider's coinbase to an outsider.
        CTransaction mixed;
        // The wallet's, in the tip block.
        CTransaction coinbase;
    };

    // Matures outsider coinbases, then mines the payments, each kind in
    // the block after what it spends, and last a block whose coinbase pays
    // the wallet.
    CRealHistory MakeHistory() {
        CRealHistory made;
        const std::vector<CBlock> vOther = MineMany(COINBASE_MATURITY + 3, others.vScripts[0]);
        const CTransaction& txOther0 = vOther[0].vtx[0];
        const CTransaction& txOther1 = vOther[1].vtx[0];
        const CTransaction& txOther2 = vOther[2].vtx[0];
        const int64_t nRest = txOther0.vout[0].nValue + txOther1.vout[0].nValue - (12 * COIN + COIN / 10) -
                              7 * COIN - 3 * COIN - FEE;
        made.received =
            Spend(others.keystore, {{txOther0, 0}, {txOther1, 0}},
                  {CTxOut(12 * COIN + COIN / 10, NewWalletScript()), CTxOut(7 * COIN, NewWalletScript()),
                   CTxOut(3 * COIN, NewWalletScript()), CTxOut(nRest, others.vScripts[0])});
        Mine({others.vScripts[0]}, {made.received});

        made.sentWithChange =
            Spend(*pwallet, {{made.received, 0}},
                  {CTxOut(10 * COIN, others.vScripts[0]), CTxOut(2 * COIN, NewWalletScript())});
        const CScript scriptSavings = NewWalletScript();
        {
            CDestination dest;
            DestinationFromScript(scriptSavings, dest);
            LOCK(pwallet->cs_wallet);
            pwallet->SetAddressBookName(dest, "savings");
        }
        made.toSelf = Spend(*pwallet, {{made.received, 1}}, {CTxOut(7 * COIN - FEE, scriptSavings)});
        CTransaction mixed;
        mixed.nTime = static_cast<uint32_t>(pindexChainTip->GetBlockTime() + 1);
        mixed.vin = {CTxIn(COutPoint(made.received.GetHash(), 2), CScript()),
                     CTxIn(COutPoint(txOther2.GetHash(), 0), CScript())};
        mixed.vout = {CTxOut(3 * COIN + txOther2.vout[0].nValue - FEE, others.vScripts[0])};
        EXPECT_TRUE(SignTxInput(*pwallet, made.received, mixed, 0));
        EXPECT_TRUE(SignTxInput(others.keystore, txOther2, mixed, 1));
        made.mixed = mixed;
        Mine({others.vScripts[0]}, {made.sentWithChange, made.toSelf, made.mixed});

        made.coinbase = Mine({scriptWallet}).vtx[0];
        for (const CTransaction* ptx :
             {&made.received, &made.sentWithChange, &made.toSelf, &made.mixed, &made.coinbase})
            EXPECT_NE(nullptr, Find(ptx->GetHash()));
        return made;
    }

    // The wallet transaction of hash, which the wallet must hold.
    CWalletTx& Wtx(const uint256& hash) {
        LOCK(pwallet->cs_wallet);
        return pwallet->mapWallet.at(hash);
    }

    // How many peers asked for the transaction: -1 (not tracked) or a
    // count, entered for the transaction and for the block that holds it.
    void SetRequestCount(const CWalletTx& wtx, int nCount) {
        LOCK(pwallet->cs_wallet);
        for (const uint256& hash : {wtx.GetHash(), wtx.hashBlock}) {
            if (hash.IsNull()) continue;
            if (nCount < 0)
                pwallet->mapRequestCount.erase(hash);
            else
                pwallet->mapRequestCount[hash] = nCount;
        }
    }

    CTestSettingsStore store;
    std::unique_ptr<history::CHistoryMaker> history;
};

} // namespace guifixture
