// Coin control: the wallet's spendable and locked outputs, grouped by the
// address that was paid (tree mode) or flat (list mode), which the user
// checks to pick the inputs of the next payment. The checks live in the
// process-wide coinControl, which the send page passes to the wallet; the
// summary labels here and on the send page are filled by updateLabels.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class CCoinControl;
class QAbstractButton;
class QAction;
class QMenu;
class QTreeWidgetItem;
class WalletModel;

namespace Ui {
class CoinControlDialog;
}

class CoinControlDialog : public QDialog {
    Q_OBJECT

public:
    explicit CoinControlDialog(QWidget* parent = nullptr);
    ~CoinControlDialog() override;

    // Borrowed; fills the view when the model has its options and address
    // table models.
    void setModel(WalletModel* model);

    // Writes the summary figures into the labels of dialog, found by object
    // name ("labelCoinControlInsuffFunds" only when present). Spent outputs
    // leave the selection here.
    static void updateLabels(WalletModel* model, QDialog* dialog);
    static QString priorityLabel(double priority);
    // Gives each summary label of dialog (found by object name, as
    // updateLabels finds them) its "Copy ..." action, which copies the
    // label's text; a figure with a unit goes without its unit.
    static void addLabelCopyActions(QDialog* dialog);

    // Process-wide, shared with the send page; GUI thread only.
    static CCoinControl* coinControl;
    static QList<qint64> payAmounts;

    enum Column {
        CoinColumnCheck = 0,
        CoinColumnAmount,
        CoinColumnLabel,
        CoinColumnAddress,
        CoinColumnDate,
        CoinColumnConfirmations,
        CoinColumnPriority,
        CoinColumnTxHash,
        CoinColumnOutputIndex,
        CoinColumnAmountKey,
        CoinColumnPriorityKey,
    };

private Q_SLOTS:
    void showMenu(const QPoint& point);
    void copyAmount();
    void copyLabel();
    void copyAddress();
    void copyTransactionHash();
    void radioTreeMode(bool checked);
    void radioListMode(bool checked);
    void viewItemChanged(QTreeWidgetItem* item, int column);
    void headerSectionClicked(int section);
    void buttonBoxClicked(QAbstractButton* button);
    void buttonSelectAllClicked();

private:
    void fillView();
    // Makes the dialog as wide as its columns need, within the screen.
    void widenForColumns();
    // Sizes the columns for what they show in the display unit: the
    // addresses and labels given (labels up to a bound), the largest group,
    // amounts up to nLargest base units, any date and priority.
    void fitColumns(int unit, const QStringList& addresses, const QStringList& labels, int64_t nLargest);
    void applySort(int column, Qt::SortOrder order);
    static QString padLeft(const QString& text, int minLength, const QString& fill);

    std::unique_ptr<Ui::CoinControlDialog> ui;
    WalletModel* walletModel = nullptr;
    int currentSortColumn = 0;
    Qt::SortOrder currentSortOrder = Qt::DescendingOrder;
    std::unique_ptr<QMenu> itemMenu;
    QTreeWidgetItem* menuItem = nullptr;
    QAction* copyTxIdAction = nullptr;
};
