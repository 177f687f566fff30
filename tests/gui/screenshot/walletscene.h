// A wallet for the scenes: loaded from a data directory of the run's own,
// with labelled addresses added before the wallet model is built (so the
// address table holds them at once), and the model over it. It is the
// process's main wallet while it lives; the environment is closed afterwards.
#pragma once

#include "fixtureaddress.h"

#include "gui/models/walletmodel.h"

#include "core/base58.h"
#include "core/sync.h"
#include "core/util/options.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

class SceneWallet {
public:
    SceneWallet() {
        mapOptionValues["-datadir"] = dataDir.path().toStdString();
        mapOptionValues["-keypool"] = "5";
        ClearDataDirectoryCache();
        wallet = std::make_unique<CWallet>("wallet.dat");
        bool fFirstRun = false;
        fLoaded = dataDir.isValid() && wallet->LoadWallet(fFirstRun) == LOAD_OK;
        pwalletMain = wallet.get();
    }
    ~SceneWallet() {
        pwalletMain = nullptr;
        walletModel.reset();
        wallet.reset();
        walletDbEnv.Flush(true);
        walletDbEnv.Close();
        mapOptionValues.clear();
        ClearDataDirectoryCache();
    }
    SceneWallet(const SceneWallet&) = delete;
    SceneWallet& operator=(const SceneWallet&) = delete;

    bool IsLoaded() const { return fLoaded; }
    CWallet& Wallet() { return *wallet; }

    // A new key of the wallet under the label.
    QString AddReceiving(const std::string& strLabel) {
        CPubKey pubkey;
        LOCK(wallet->cs_wallet);
        if (!wallet->GetKeyFromPool(pubkey, false)) return QString();
        wallet->SetAddressBookName(pubkey.GetID(), strLabel);
        return QString::fromStdString(CDastrelAddress(pubkey.GetID()).ToString());
    }
    // Somebody else's address under the label.
    QString AddSending(const std::string& strSeed, const std::string& strLabel) {
        const QString address = FixtureAddress(strSeed);
        LOCK(wallet->cs_wallet);
        wallet->SetAddressBookName(CDastrelAddress(address.toStdString()).Get(), strLabel);
        return address;
    }

    // Built on first use, after the addresses were added.
    WalletModel& Model() {
        if (!walletModel) walletModel = std::make_unique<WalletModel>(wallet.get(), nullptr);
        return *walletModel;
    }

private:
    QTemporaryDir dataDir;
    bool fLoaded = false;
    std::unique_ptr<CWallet> wallet;
    std::unique_ptr<WalletModel> walletModel;
};
