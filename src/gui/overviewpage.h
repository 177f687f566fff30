// The wallet's first page: the balances (spendable, stake, unconfirmed,
// immature and their total), the three newest history lines drawn by the
// page's own delegate, the network alert banner and two "out of sync" marks
// while the node catches up. A click on a recent line is passed on as an
// index of the transaction table, so the wallet view can show it in the
// history.
#pragma once

#include <QAbstractItemDelegate>
#include <QMetaObject>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class ClientModel;
class TransactionFilterProxy;
class WalletModel;

namespace Ui {
class OverviewPage;
}

// Paints one recent line in a 64-pixel row: the type icon on the left, the
// date and the signed amount on the upper text line, the address below.
class TxViewDelegate : public QAbstractItemDelegate {
public:
    explicit TxViewDelegate(QObject* parent = nullptr) : QAbstractItemDelegate(parent) {}

    static constexpr int DECORATION_SIZE = 64;
    // The text column starts after the icon and a gap.
    static constexpr int TEXT_LEFT = DECORATION_SIZE + 8;
    // Space above and below the two text lines.
    static constexpr int TEXT_MARGIN = 6;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The display unit of the amounts.
    int unit = 0;
};

class OverviewPage : public QWidget {
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);
    ~OverviewPage() override;

    // Borrowed, may be null; the alert banner follows the client model.
    void setClientModel(ClientModel* model);
    // Borrowed, may be null; the balances and the recent list follow it.
    void setModel(WalletModel* model);
    // Shows or hides both "out of sync" marks.
    void setSyncWarningVisible(bool fShow);

Q_SIGNALS:
    // An index of the wallet model's transaction table.
    void transactionClicked(const QModelIndex& index);

public Q_SLOTS:
    void setBalance(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance);
    void updateDisplayUnit();
    void handleTransactionClicked(const QModelIndex& index);
    void updateAlerts(const QString& warnings);

private:
    // The options model's display unit; whole coins without one.
    int displayUnit() const;

    std::unique_ptr<Ui::OverviewPage> ui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    // -1: nothing shown yet.
    qint64 shownBalance = -1;
    qint64 shownStake = 0;
    qint64 shownUnconfirmed = -1;
    qint64 shownImmature = -1;
    TxViewDelegate* txdelegate;
    std::unique_ptr<TransactionFilterProxy> filter;
    // To the models set last.
    QMetaObject::Connection clientConnection;
    std::vector<QMetaObject::Connection> walletConnections;
};
