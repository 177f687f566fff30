// Fixtures of the GUI model tests: a settings store and an autostart folder
// of the test's own, the node-wide values the models write put back
// afterwards, and a real wallet on "wallet.dat" in a temporary data
// directory with its own Berkeley DB environment.
#pragma once

#include "wallet/walletfixture.h"

#include "core/netaddress.h"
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

namespace guifixture {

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

} // namespace guifixture
