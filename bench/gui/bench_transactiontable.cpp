// The transaction history's table over wallets of 10,000 and 1,000
// transactions of every kind (receipts, payments with change, payments to
// ourselves, mixed, coinbases and coinstakes at depths from the memory pool
// to mature), each wallet built once, timed interleaved in one run:
//  - building the table with a proxy sorted by date attached, every row's
//    status derived (target: the big wallet at most 12 times the small);
//  - the table applying one new-transaction notice with the sorted proxy
//    attached (target: at most 3 times: a notice never walks the table);
//  - one new block: the poll's height change and every row the sorted
//    proxy reads again (reported).
//
// Counters: small_ms and big_ms (median milliseconds, 1,000 and 10,000
// transactions) and growth (big over small).

#include "compare.h"
#include "gui/historyfixtures.h"

#include "gui/models/transactionfilterproxy.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/walletmodel.h"

#include "chain/base/chainlock.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "wallet/wallet.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace historyfixtures;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A table of the wallet with the history's proxy sorted by date, newest
// first, as the history page shows it.
struct CSortedTable {
    explicit CSortedTable(CHistoryWallet& history)
        : table(std::make_unique<TransactionTableModel>(history.wallet.get(), history.walletModel.get())) {
        proxy.setSourceModel(table.get());
        proxy.setSortRole(Qt::EditRole);
        proxy.sort(TransactionTableModel::ColumnDate, Qt::DescendingOrder);
    }

    std::unique_ptr<TransactionTableModel> table;
    TransactionFilterProxy proxy;
};

// Reads every row's order key, which derives any status the sort left stale.
bool AllStatusesFresh(const CSortedTable& sorted) {
    const int nRows = sorted.table->rowCount();
    for (int row = 0; row < nRows; row++)
        if (sorted.table->index(row, TransactionTableModel::ColumnStatus)
                .data(Qt::EditRole)
                .toString()
                .isEmpty())
            return false;
    return nRows > 0;
}

void ReportGrowth(benchmark::State& state, std::vector<double>& vSmall, std::vector<double>& vBig) {
    if (vSmall.empty() || vBig.empty()) return;
    const double dSmall = Median(vSmall), dBig = Median(vBig);
    state.counters["small_ms"] = dSmall * 1e3;
    state.counters["big_ms"] = dBig * 1e3;
    state.counters["growth"] = dBig / dSmall;
}

void BM_TransactionTableBuildSorted10kAgainst1k(benchmark::State& state) {
    CFixtures& fixtures = Fixtures();
    std::vector<double> vSmall, vBig;
    for (auto _ : state) {
        for (CHistoryWallet* history : {fixtures.small.get(), fixtures.big.get()}) {
            const auto start = Clock::now();
            CSortedTable sorted(*history);
            const bool fFresh = AllStatusesFresh(sorted);
            (history == fixtures.small.get() ? vSmall : vBig).push_back(SecondsSince(start));
            if (!fFresh) {
                state.SkipWithError("a row without its status");
                return;
            }
        }
    }
    ReportGrowth(state, vSmall, vBig);
}
BENCHMARK(BM_TransactionTableBuildSorted10kAgainst1k)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_TransactionTableNewNotice10kAgainst1k(benchmark::State& state) {
    CFixtures& fixtures = Fixtures();
    CSortedTable smallTable(*fixtures.small), bigTable(*fixtures.big);
    if (!AllStatusesFresh(smallTable) || !AllStatusesFresh(bigTable)) {
        state.SkipWithError("a row without its status");
        return;
    }
    std::vector<double> vSmall, vBig;
    for (auto _ : state) {
        for (CHistoryWallet* history : {fixtures.small.get(), fixtures.big.get()}) {
            CSortedTable& sorted = history == fixtures.small.get() ? smallTable : bigTable;
            const int nRows = sorted.proxy.rowCount();
            const QString strHash =
                QString::fromStdString(history->maker->AddReceived(COIN, 3).GetHash().ToHex());
            const auto start = Clock::now();
            sorted.table->updateTransaction(strHash, CT_NEW);
            (history == fixtures.small.get() ? vSmall : vBig).push_back(SecondsSince(start));
            if (sorted.proxy.rowCount() != nRows + 1) {
                state.SkipWithError("the notice added no row");
                return;
            }
            // Out again, so that every notice meets a table of the same size.
            {
                LOCK(history->wallet->cs_wallet);
                history->wallet->mapWallet.erase(uint256(strHash.toStdString()));
            }
            sorted.table->updateTransaction(strHash, CT_DELETED);
        }
    }
    ReportGrowth(state, vSmall, vBig);
}
BENCHMARK(BM_TransactionTableNewNotice10kAgainst1k)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_TransactionTableNewBlock10kAgainst1k(benchmark::State& state) {
    CFixtures& fixtures = Fixtures();
    CSortedTable smallTable(*fixtures.small), bigTable(*fixtures.big);
    smallTable.table->updateConfirmations();
    bigTable.table->updateConfirmations();
    std::vector<double> vSmall, vBig;
    for (auto _ : state) {
        for (CHistoryWallet* history : {fixtures.small.get(), fixtures.big.get()}) {
            CSortedTable& sorted = history == fixtures.small.get() ? smallTable : bigTable;
            {
                LOCK(cs_main);
                fixtures.chain.Extend(1, 60, 0x1e0fffff);
            }
            const auto start = Clock::now();
            sorted.table->updateConfirmations();
            (history == fixtures.small.get() ? vSmall : vBig).push_back(SecondsSince(start));
        }
    }
    ReportGrowth(state, vSmall, vBig);
}
BENCHMARK(BM_TransactionTableNewBlock10kAgainst1k)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
