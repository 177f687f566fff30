// The history wallets the GUI benchmarks share: a chain of block-index
// entries and, standing on it, wallets without a file of 1,000 and 10,000
// transactions of every kind (receipts, payments with change, payments to
// ourselves, mixed, coinbases and coinstakes at depths from the memory pool
// to mature), each with the wallet model the table borrows labels from.
// Built once per run on first use, gone before the application object.
#pragma once

#include "chain/chainfixture.h"
#include "gui/historymaker.h"

#include "gui/models/walletmodel.h"

#include "chain/base/chainlock.h"
#include "core/sync.h"
#include "wallet/wallet.h"

#include <QCoreApplication>

#include <memory>

namespace historyfixtures {

constexpr int SMALL_TXS = 1000;
constexpr int BIG_TXS = 10000;
constexpr int CHAIN_BLOCKS = 200;
// Depths of the history's transactions run from 0 to this.
constexpr int MAX_DEPTH = 120;

// A wallet without a file holding nTxs transactions of mixed kinds, with
// the wallet model (and no options) the table borrows labels from.
struct CHistoryWallet {
    explicit CHistoryWallet(int nTxs)
        : wallet(std::make_unique<CWallet>()), maker(std::make_unique<history::CHistoryMaker>(*wallet)) {
        maker->AddMixed(nTxs, MAX_DEPTH);
        walletModel = std::make_unique<WalletModel>(wallet.get(), nullptr);
    }
    ~CHistoryWallet() {
        walletModel.reset();
        maker.reset();
        wallet.reset();
    }

    std::unique_ptr<CWallet> wallet;
    std::unique_ptr<history::CHistoryMaker> maker;
    std::unique_ptr<WalletModel> walletModel;
};

// The chain both wallets stand on and the two wallets, built on first use
// and gone before the application object.
struct CFixtures {
    CFixtures() {
        {
            LOCK(cs_main);
            chain.Extend(CHAIN_BLOCKS, 60, 0x1e0fffff);
        }
        small = std::make_unique<CHistoryWallet>(SMALL_TXS);
        big = std::make_unique<CHistoryWallet>(BIG_TXS);
    }
    ~CFixtures() {
        big.reset();
        small.reset();
    }

    testchain::CTestChain chain{true};
    std::unique_ptr<CHistoryWallet> small, big;
};

inline std::unique_ptr<CFixtures>& FixturesHolder() {
    static std::unique_ptr<CFixtures> holder;
    return holder;
}

inline void DestroyFixtures() {
    FixturesHolder().reset();
}

inline CFixtures& Fixtures() {
    std::unique_ptr<CFixtures>& holder = FixturesHolder();
    if (!holder) {
        holder = std::make_unique<CFixtures>();
        qAddPostRoutine(DestroyFixtures);
    }
    return *holder;
}

} // namespace historyfixtures
