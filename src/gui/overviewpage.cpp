/*
 * Fills the page from two borrowed models. setModel puts a fresh sorted and limited filter between
 * the transaction table and the list, shows the current balances through setBalance and subscribes
 * to later changes; the delegate paints each list row from the model's roles. setBalance remembers
 * what it showed, so that updateDisplayUnit can write the balances again in another unit, and
 * updateDisplayUnit also hands that unit to the delegate. Clicks travel the other way, mapped from
 * the filter back to the table. Alerts come through the client model and need no wallet.
 */
#include "gui/overviewpage.h"

#include "ui_overviewpage.h"

#include "gui/models/clientmodel.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/transactionfilterproxy.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/walletmodel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QPainter>

void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The view goes on using this painter for other rows, so the pen changes below must be undone
    // by restore() at the end.
    painter->save();

    const QRect& mainRect = option.rect;
    const QRect decorationRect(mainRect.topLeft(), QSize(DECORATION_SIZE, DECORATION_SIZE));
    // In a 64-pixel row each text line gets (64 - 2 * 6) / 2 = 26 pixels: the amount rectangle
    // starts 6 below the top, the address rectangle 6 + 26 = 32 below it, and both start 72 from
    // the left.
    const int halfheight = (mainRect.height() - 2 * TEXT_MARGIN) / 2;
    const QRect amountRect(mainRect.left() + TEXT_LEFT, mainRect.top() + TEXT_MARGIN,
                           mainRect.width() - TEXT_LEFT, halfheight);
    const QRect addressRect(mainRect.left() + TEXT_LEFT, mainRect.top() + TEXT_MARGIN + halfheight,
                            mainRect.width() - TEXT_LEFT, halfheight);
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, decorationRect);

    // Everything is read through roles of the one index, so the list needs only a single column of
    // the table.
    const QDateTime date = index.data(TransactionTableModel::DateTimeRole).toDateTime();
    const QString address = index.data(Qt::DisplayRole).toString();
    const qint64 amount = index.data(TransactionTableModel::NetAmountRole).toLongLong();
    const bool fCounts = index.data(TransactionTableModel::CountsForBalanceRole).toBool();
    const QVariant value = index.data(Qt::ForegroundRole);
    const QColor textColour = option.palette.color(QPalette::Text);

    // A brush supplied by the model colours the address only; the amount gets its own colour below
    // and the date keeps the palette's text colour.
    QColor foreground = textColour;
    if (value.canConvert<QBrush>()) foreground = value.value<QBrush>().color();
    painter->setPen(foreground);
    painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter, address);

    // A negative sign wins over not counting: an uncounted -5 is red in brackets, an uncounted +5
    // is grey in brackets, and a counted +5 has the normal text colour. Zero goes with the
    // positive amounts.
    if (amount < 0)
        foreground = QColor(255, 0, 0);
    else
        foreground = fCounts ? textColour : QColor(128, 128, 128);
    painter->setPen(foreground);
    QString amountText = DastrelUnits::formatWithUnit(unit, amount, true);
    if (!fCounts) amountText = QLatin1Char('[') + amountText + QLatin1Char(']');
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amountText);

    painter->setPen(textColour);
    painter->drawText(amountRect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::formatDateTime(date));

    painter->restore();
}

QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The hint fixes the row height; paint() takes the width from the rectangle the view passes
    // in.
    return QSize(DECORATION_SIZE, DECORATION_SIZE);
}

OverviewPage::OverviewPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::OverviewPage>()), txdelegate(new TxViewDelegate(this)) {
    ui->setupUi(this);
    ui->labelAlerts->setVisible(false);

    // The view does not take ownership of the delegate; the page is its parent and deletes it.
    ui->listTransactions->setItemDelegate(txdelegate);
    ui->listTransactions->setIconSize(
        QSize(TxViewDelegate::DECORATION_SIZE, TxViewDelegate::DECORATION_SIZE));
    // Three rows and their gaps.
    ui->listTransactions->setMinimumHeight(3 * (TxViewDelegate::DECORATION_SIZE + 2));
    ui->listTransactions->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(ui->listTransactions, &QListView::clicked, this, &OverviewPage::handleTransactionClicked);

    const QString outOfSync = QLatin1Char('(') + tr("out of sync") + QLatin1Char(')');
    ui->labelWalletStatus->setText(outOfSync);
    ui->labelTransactionsStatus->setText(outOfSync);
    // Until the wallet view reports that the node is in sync.
    setSyncWarningVisible(true);
}

OverviewPage::~OverviewPage() = default;

int OverviewPage::displayUnit() const {
    const OptionsModel* options = walletModel ? walletModel->getOptionsModel() : nullptr;
    return options ? options->getDisplayUnit() : DastrelUnits::QVL;
}

void OverviewPage::setBalance(qint64 balance, qint64 stake, qint64 unconfirmedBalance,
                              qint64 immatureBalance) {
    const int unit = displayUnit();
    // The raw amounts are kept because the labels hold only formatted text, which could not be
    // converted to another unit.
    shownBalance = balance;
    shownStake = stake;
    shownUnconfirmed = unconfirmedBalance;
    shownImmature = immatureBalance;
    ui->labelBalance->setText(DastrelUnits::formatWithUnit(unit, balance));
    ui->labelStake->setText(DastrelUnits::formatWithUnit(unit, stake));
    ui->labelUnconfirmed->setText(DastrelUnits::formatWithUnit(unit, unconfirmedBalance));
    ui->labelImmature->setText(DastrelUnits::formatWithUnit(unit, immatureBalance));
    ui->labelTotal->setText(
        DastrelUnits::formatWithUnit(unit, balance + stake + unconfirmedBalance + immatureBalance));

    // Only wallets that mine or stake have immature coins.
    const bool fShowImmature = immatureBalance != 0;
    ui->labelImmature->setVisible(fShowImmature);
    ui->labelImmatureText->setVisible(fShowImmature);
}

void OverviewPage::setClientModel(ClientModel* model) {
    // On the first call the connection is still empty and this does nothing; later it stops the
    // previous model from driving the banner.
    disconnect(clientConnection);
    clientModel = model;
    if (model) {
        clientConnection = connect(model, &ClientModel::alertsChanged, this, &OverviewPage::updateAlerts);
        // The signal tells only of later changes, so warnings that already stand are fetched once.
        updateAlerts(model->getStatusBarWarnings());
    }
}

void OverviewPage::setModel(WalletModel* model) {
    if (walletModel) {
        // The null arguments match any signal and any slot, so everything the old wallet model had
        // connected to this page is cut. The old model is still used here and must be alive until
        // this call is over.
        disconnect(walletModel, nullptr, this, nullptr);
        if (walletModel->getOptionsModel())
            disconnect(walletModel->getOptionsModel(), nullptr, this, nullptr);
    }
    walletModel = model;
    if (model && model->getOptionsModel()) {
        // The newest three lines: the status column sorts by the lines' order keys.
        auto newFilter = std::make_unique<TransactionFilterProxy>();
        newFilter->setSourceModel(model->getTransactionTableModel());
        newFilter->setRowLimit(3);
        newFilter->setDynamicSortFilter(true);
        newFilter->setSortRole(Qt::EditRole);
        newFilter->sort(TransactionTableModel::ColumnStatus, Qt::DescendingOrder);

        // The view is switched first, because the assignment to filter below destroys the previous
        // proxy, which the view must no longer be using.
        ui->listTransactions->setModel(newFilter.get());
        ui->listTransactions->setModelColumn(TransactionTableModel::ColumnAddress);
        filter = std::move(newFilter);

        // balanceChanged reports only later balances, so the current ones are shown at once.
        setBalance(model->getBalance(), model->getStake(), model->getUnconfirmedBalance(),
                   model->getImmatureBalance());
        walletConnections = {connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance),
                             connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                                     &OverviewPage::updateDisplayUnit)};
    } else {
        // The list would otherwise go on showing the previous wallet's lines.
        ui->listTransactions->setModel(nullptr);
        // Released only after the view has let go of it.
        filter.reset();
    }
    // Brings the delegate's unit, which starts at 0, in line with the new options model; without a
    // wallet it returns at once.
    updateDisplayUnit();
}

void OverviewPage::updateDisplayUnit() {
    if (!walletModel || !walletModel->getOptionsModel()) return;
    if (shownBalance != -1)
        setBalance(shownBalance, walletModel->getStake(), shownUnconfirmed, shownImmature);
    txdelegate->unit = walletModel->getOptionsModel()->getDisplayUnit();
    // A new unit in the delegate changes no model data, so the view has to be told to repaint.
    ui->listTransactions->viewport()->update();
}

void OverviewPage::updateAlerts(const QString& warnings) {
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}

void OverviewPage::handleTransactionClicked(const QModelIndex& index) {
    // The clicked index belongs to the filter, where row 0 is the newest line; in the table that
    // line may have another row, so the index is mapped before it leaves the page.
    if (filter) Q_EMIT transactionClicked(filter->mapToSource(index));
}

void OverviewPage::setSyncWarningVisible(bool fShow) {
    ui->labelWalletStatus->setVisible(fShow);
    ui->labelTransactionsStatus->setVisible(fShow);
}
