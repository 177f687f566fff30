// How GUI-thread code holds the chain state and a wallet together: cs_main
// then cs_wallet, each by one attempt. Core threads may hold cs_main while
// they wait for an answer from the GUI thread (a modal message), so the GUI
// thread never waits for it; a caller that gets neither lock gives up for now
// and tries again later. The thread that already holds both gets them again.
#pragma once

#include "chain/base/chainlock.h"
#include "core/sync.h"
#include "wallet/wallet.h"

#include <optional>

class ChainWalletTryLock {
public:
    explicit ChainWalletTryLock(const CWallet& wallet)
        : lockMain(cs_main, "cs_main", __FILE__, __LINE__, true) {
        if (lockMain.owns()) lockWallet.emplace(wallet.cs_wallet, "cs_wallet", __FILE__, __LINE__, true);
    }
    ChainWalletTryLock(const ChainWalletTryLock&) = delete;
    ChainWalletTryLock& operator=(const ChainWalletTryLock&) = delete;

    // Both locks are held.
    bool owns() const { return lockWallet && lockWallet->owns(); }
    explicit operator bool() const { return owns(); }

private:
    CScopedMutexLock lockMain;
    std::optional<CScopedMutexLock> lockWallet;
};
