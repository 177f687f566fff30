// The wallet's history page: a row of filters (date, kind, address or label
// text, smallest amount) above the transaction table, a date-range bar shown
// for "Range...", a context menu on the rows (copy, edit label, details) and
// the CSV export of the lines the filters let through.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <utility>

class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLineEdit;
class QMenu;
class QTableView;
class TransactionFilterProxy;
class WalletModel;

class TransactionView : public QWidget {
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);
    ~TransactionView() override;

    // Borrowed; the table shows the model's history, newest first.
    void setModel(WalletModel* model);

    // The date choices, in the order of the date box; each entry's data.
    enum DateEnum {
        DateAll = 0,
        DateToday = 1,
        DateThisWeek = 2,
        DateThisMonth = 3,
        DateLastMonth = 4,
        DateThisYear = 5,
        DateRange = 6,
    };

    // The bounds a date choice other than DateRange gives on the day today,
    // each at 00:00:00 local time (both inclusive); the widest for any other
    // value.
    static std::pair<QDateTime, QDateTime> dateBounds(int dateChoice, const QDate& today);

Q_SIGNALS:
    void doubleClicked(const QModelIndex& index);

public Q_SLOTS:
    void contextualMenu(const QPoint& point);
    void dateRangeChanged();
    void showDetails();
    void copyAddress();
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();
    // The index of the box's entry.
    void chooseDate(int idx);
    void chooseType(int idx);
    void changedPrefix(const QString& prefix);
    void changedAmount(const QString& amount);
    void exportClicked();
    // An index of the transaction table: shown, made current and focused.
    void focusTransaction(const QModelIndex& index);

private:
    QWidget* makeDateRangeFrame();
    // Wide enough for the longest amount in the display unit.
    void fitAmountColumn();

    WalletModel* model = nullptr;
    TransactionFilterProxy* transactionProxyModel = nullptr;
    QTableView* transactionView;

    QComboBox* dateWidget;
    QComboBox* typeWidget;
    QLineEdit* addressWidget;
    QLineEdit* amountWidget;

    QMenu* contextMenu;

    QFrame* dateRangeWidget;
    QDateTimeEdit* dateFrom;
    QDateTimeEdit* dateTo;
};
