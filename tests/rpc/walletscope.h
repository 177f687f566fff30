// A wallet open as the node's main wallet for the life of the scope.
#pragma once

#include "wallet/wallet.h"

#include <memory>

class CMainWalletScope {
public:
    CMainWalletScope() : pwallet(std::make_unique<CWallet>()) { pwalletMain = pwallet.get(); }
    ~CMainWalletScope() { pwalletMain = nullptr; }
    CMainWalletScope(const CMainWalletScope&) = delete;
    CMainWalletScope& operator=(const CMainWalletScope&) = delete;

    CWallet& wallet() { return *pwallet; }

private:
    std::unique_ptr<CWallet> pwallet;
};
