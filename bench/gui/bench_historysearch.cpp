// One keystroke in the history page's search field over the 10,000
// transactions' history: from the changed text to the page's proxy filtered
// again, against Qt's stock QSortFilterProxyModel filtering the same table,
// sorted alike, by the same fixed string in the address column, timed
// interleaved in one run. Each keystroke types or deletes the third of three
// letters of one of the history's addresses, which narrows the history or
// widens it again.
//
// Target: ours at most 2 times the stock proxy (counter ratio: the stock
// proxy's time over ours, at least 0.5).

#include "compare.h"
#include "gui/historyfixtures.h"

#include "gui/models/transactiontablemodel.h"
#include "gui/transactionview.h"

#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void BM_HistorySearchKeystrokeVersusStockProxy(benchmark::State& state) {
    historyfixtures::CHistoryWallet& history = *historyfixtures::Fixtures().big;
    TransactionView view;
    view.setModel(history.walletModel.get());
    auto* search = view.findChild<QLineEdit*>(QStringLiteral("addressWidget"));
    const QAbstractItemModel* shown = view.findChild<QTableView*>(QStringLiteral("transactionView"))->model();

    QSortFilterProxyModel stock;
    stock.setSourceModel(history.walletModel->getTransactionTableModel());
    stock.setDynamicSortFilter(true);
    stock.setSortRole(Qt::EditRole);
    stock.setFilterCaseSensitivity(Qt::CaseInsensitive);
    stock.setFilterKeyColumn(TransactionTableModel::ColumnAddress);
    stock.sort(TransactionTableModel::ColumnStatus, Qt::DescendingOrder);

    // Letters of one address of the history: some lines have it, most not.
    const QString address = shown->index(0, 0).data(TransactionTableModel::AddressTextRole).toString();
    const QString texts[] = {address.mid(1, 2), address.mid(1, 3)};
    search->setText(texts[0]);
    stock.setFilterFixedString(texts[0]);
    std::vector<double> vOurs, vStock;
    int n = 0;
    for (auto _ : state) {
        const QString& text = texts[++n % 2];
        auto start = Clock::now();
        search->setText(text);
        vOurs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        stock.setFilterFixedString(text);
        vStock.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(shown->rowCount());
        benchmark::DoNotOptimize(stock.rowCount());
    }
    state.counters["rows_ours"] = shown->rowCount();
    state.counters["rows_stock"] = stock.rowCount();
    ReportComparison(state, vOurs, vStock, "stock_per_s");
}
BENCHMARK(BM_HistorySearchKeystrokeVersusStockProxy)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
