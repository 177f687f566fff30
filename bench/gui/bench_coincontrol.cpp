// The coin control dialog over a wallet of 5,000 spendable outputs (receipts
// to eight keys, four of them labelled, and change of payments, at depths
// from 1 to the history's deepest), standing on the history benchmarks'
// chain, built once:
//  - filling the tree (setModel on a fresh dialog, nothing selected)
//    against the wallet model's listCoinsByAddress of the same outputs
//    alone, interleaved in one run (target: at most 3 times the listing,
//    and under 1 s);
//  - one check change with 1,000 outputs selected: the check, the
//    selection and one updateLabels (target: under 50 ms).
//
// Counters: list_ms, fill_ms and ratio (fill over listing, medians);
// check_ms (median) and outputs.

#include "compare.h"
#include "gui/historyfixtures.h"

#include "gui/coincontroldialog.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/walletmodel.h"

#include "core/script/standard.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace historyfixtures;
using Clock = std::chrono::steady_clock;

constexpr int RECEIPTS = 4500;
constexpr int PAYMENTS = 500;
constexpr int OUTPUTS = RECEIPTS + PAYMENTS;
constexpr int SELECTED = 1000;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A wallet without a file holding OUTPUTS spendable outputs, with the
// options (in a settings store of its own) and the wallet model the dialog
// reads.
struct CCoinWallet {
    CCoinWallet()
        : wallet(std::make_unique<CWallet>()), maker(std::make_unique<history::CHistoryMaker>(*wallet)) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QCoreApplication::setOrganizationName(QStringLiteral("QuorvelleBench"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvelle-Qt-bench"));
        QSettings().clear();
        for (size_t n = 0; n < 4; n++) {
            CDestination dest;
            if (DestinationFromScript(maker->OwnScript(n), dest))
                wallet->SetAddressBookName(dest, "payee " + std::to_string(n));
        }
        for (int i = 0; i < RECEIPTS; i++)
            maker->AddReceived(COIN + i, 1 + i % MAX_DEPTH);
        for (int i = 0; i < PAYMENTS; i++) {
            CWalletTx& wtxFrom = maker->AddReceived(5 * COIN + i, MAX_DEPTH);
            maker->AddSent(wtxFrom, COIN, COIN / 100, 1 + i % (MAX_DEPTH - 1));
            LOCK(wallet->cs_wallet);
            wtxFrom.MarkSpent(0);
        }
        options = std::make_unique<OptionsModel>();
        walletModel = std::make_unique<WalletModel>(wallet.get(), options.get());
    }
    ~CCoinWallet() {
        walletModel.reset();
        options.reset();
        maker.reset();
        wallet.reset();
    }

    QTemporaryDir settingsFolder;
    std::unique_ptr<CWallet> wallet;
    std::unique_ptr<history::CHistoryMaker> maker;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> walletModel;
};

std::unique_ptr<CCoinWallet>& CoinWalletHolder() {
    static std::unique_ptr<CCoinWallet> holder;
    return holder;
}

void DestroyCoinWallet() {
    CoinWalletHolder().reset();
}

// Built after the chain, and (post routines running last added first) gone
// before it.
CCoinWallet& CoinWallet() {
    Fixtures();
    std::unique_ptr<CCoinWallet>& holder = CoinWalletHolder();
    if (!holder) {
        holder = std::make_unique<CCoinWallet>();
        qAddPostRoutine(DestroyCoinWallet);
    }
    return *holder;
}

size_t CountOutputs(const QMap<QString, std::vector<CWalletOutput>>& coins) {
    size_t nCount = 0;
    for (const std::vector<CWalletOutput>& group : coins)
        nCount += group.size();
    return nCount;
}

size_t CountRows(const QTreeWidget& tree) {
    size_t nCount = 0;
    for (int i = 0; i < tree.topLevelItemCount(); i++)
        nCount += static_cast<size_t>(tree.topLevelItem(i)->childCount());
    return nCount;
}

void BM_CoinControlFill5kAgainstListing(benchmark::State& state) {
    CCoinWallet& coins = CoinWallet();
    CoinControlDialog::coinControl->SetNull();
    CoinControlDialog::payAmounts.clear();
    std::vector<double> vList, vFill;
    size_t nListed = 0;
    for (auto _ : state) {
        QMap<QString, std::vector<CWalletOutput>> listing;
        auto start = Clock::now();
        coins.walletModel->listCoinsByAddress(listing);
        vList.push_back(SecondsSince(start));
        nListed = CountOutputs(listing);

        CoinControlDialog dialog;
        start = Clock::now();
        dialog.setModel(coins.walletModel.get());
        vFill.push_back(SecondsSince(start));
        const QTreeWidget* tree = dialog.findChild<QTreeWidget*>("treeWidget");
        if (nListed != OUTPUTS || !tree || CountRows(*tree) != nListed) {
            state.SkipWithError("the tree does not hold every output");
            return;
        }
    }
    const double dList = Median(vList), dFill = Median(vFill);
    state.counters["list_ms"] = dList * 1e3;
    state.counters["fill_ms"] = dFill * 1e3;
    state.counters["ratio"] = dFill / dList;
    state.counters["outputs"] = static_cast<double>(nListed);
}
BENCHMARK(BM_CoinControlFill5kAgainstListing)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_CoinControlCheckWith1kSelected(benchmark::State& state) {
    CCoinWallet& coins = CoinWallet();
    CoinControlDialog::coinControl->SetNull();
    CoinControlDialog::payAmounts.clear();
    CoinControlDialog::payAmounts.append(10 * COIN);
    QMap<QString, std::vector<CWalletOutput>> listing;
    coins.walletModel->listCoinsByAddress(listing);
    int nSelected = 0;
    for (const std::vector<CWalletOutput>& group : listing)
        for (const CWalletOutput& out : group)
            if (nSelected < SELECTED) {
                CoinControlDialog::coinControl->Select(COutPoint(HashSerializedTransaction(*out.tx), out.i));
                nSelected++;
            }

    CoinControlDialog dialog;
    dialog.setModel(coins.walletModel.get());
    QTreeWidget* tree = dialog.findChild<QTreeWidget*>("treeWidget");
    const QLabel* quantity = dialog.findChild<QLabel*>("labelCoinControlQuantity");
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; tree && !row && i < tree->topLevelItemCount(); i++)
        for (int j = 0; !row && j < tree->topLevelItem(i)->childCount(); j++)
            if (tree->topLevelItem(i)->child(j)->checkState(CoinControlDialog::CoinColumnCheck) ==
                Qt::Checked)
                row = tree->topLevelItem(i)->child(j);
    if (!row || !quantity) {
        state.SkipWithError("no checked row");
        return;
    }

    std::vector<double> vCheck;
    for (auto _ : state) {
        row->setCheckState(CoinControlDialog::CoinColumnCheck, Qt::Unchecked);
        const auto start = Clock::now();
        row->setCheckState(CoinControlDialog::CoinColumnCheck, Qt::Checked);
        vCheck.push_back(SecondsSince(start));
        if (quantity->text() != QString::number(SELECTED)) {
            state.SkipWithError("the labels missed the check");
            return;
        }
    }
    state.counters["check_ms"] = Median(vCheck) * 1e3;
    CoinControlDialog::coinControl->SetNull();
    CoinControlDialog::payAmounts.clear();
}
BENCHMARK(BM_CoinControlCheckWith1kSelected)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
