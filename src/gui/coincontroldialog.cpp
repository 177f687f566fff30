/*
 * Shows the wallet's outputs as checkable rows and keeps the shared coin selection in step with
 * their check boxes. setModel starts the work: fillView turns the selection into checked rows,
 * then updateLabels computes the figures from the same selection. From then on a check travels the
 * other way, as viewItemChanged writes it to coinControl and refreshes the figures. While fillView
 * or buttonSelectAllClicked changes many rows the tree is disabled, which viewItemChanged takes as
 * the sign to leave the figures alone. Rows sort as text, so amounts and priorities have padded
 * copies in hidden columns, beside the hash and index that identify an output.
 */
#include "gui/coincontroldialog.h"

#include "ui_coincontroldialog.h"

#include "gui/coincontrolsummary.h"
#include "gui/columnfit.h"
#include "gui/models/addresstablemodel.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/walletmodel.h"

#include "core/base58.h"
#include "core/key.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <QCursor>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTimeZone>

#include <algorithm>
#include <map>

#include <boost/variant/get.hpp>

namespace {

// The widest the label column is made for the labels it shows.
constexpr int LABEL_COLUMN_MAX = 200;

// The group rows' background, set apart from the outputs under them.
const QColor GROUP_BACKGROUND(248, 247, 246);

QList<qint64> EmptyAmounts() {
    return {};
}

// Falls back to QVL while there is no model or no options model, so amounts can be formatted
// before the wallet is attached.
int DisplayUnit(WalletModel* model) {
    return model && model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : DastrelUnits::QVL;
}

// A key address's public key that the wallet knows decides the input size.
unsigned int InputBytes(WalletModel* model, const CDestination& dest) {
    const CKeyID* keyID = boost::get<CKeyID>(&dest);
    CPubKey pubkey;
    // The order matters: getPubKey fills pubkey, and only then can its form be asked. A script
    // destination, or a key the wallet doesn't know, counts with the ordinary input size.
    if (keyID && model->getPubKey(*keyID, pubkey) && !pubkey.IsCompressed())
        return COIN_CONTROL_INPUT_BYTES_UNCOMPRESSED;
    return COIN_CONTROL_INPUT_BYTES;
}

// A name that dialog lacks is skipped silently, here and in the helpers below, so a dialog may
// carry only some of the summary labels. A misspelt name therefore goes unnoticed too.
void SetText(QDialog* dialog, const char* name, const QString& text) {
    if (auto* label = dialog->findChild<QLabel*>(name)) label->setText(text);
}

void SetEnabled(QDialog* dialog, const char* name, bool enabled) {
    if (auto* label = dialog->findChild<QLabel*>(name)) label->setEnabled(enabled);
}

void SetRed(QDialog* dialog, const char* name, bool red) {
    // The empty style sheet takes the red away again and gives the label back its inherited
    // colour.
    if (auto* label = dialog->findChild<QLabel*>(name)) label->setStyleSheet(red ? "color:red;" : "");
}

void SetToolTips(QDialog* dialog, const char* valueName, const char* textName, const QString& tip) {
    for (const char* name : {valueName, textName})
        if (auto* label = dialog->findChild<QLabel*>(name)) label->setToolTip(tip);
}

} // namespace

namespace {
CCoinControl sharedCoinControl;
} // namespace

// Points at a static object, so nothing has to create or free the selection, and it outlives each
// dialog. The code below uses the pointer without a null check.
CCoinControl* CoinControlDialog::coinControl = &sharedCoinControl;
// The amounts to be paid, one per recipient. While their total is zero, updateLabels greys out the
// low output and change labels.
QList<qint64> CoinControlDialog::payAmounts = EmptyAmounts();

// Connects the signals before any model is set. The slots that rebuild the view check walletModel
// for that reason, and setModel does the first fill.
CoinControlDialog::CoinControlDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CoinControlDialog>()), itemMenu(std::make_unique<QMenu>()) {
    ui->setupUi(this);

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    // Kept as a member, unlike the other three actions, because showMenu enables or disables it
    // for each row.
    copyTxIdAction = new QAction(tr("Copy transaction ID"), this);
    itemMenu->addAction(copyAddressAction);
    itemMenu->addAction(copyLabelAction);
    itemMenu->addAction(copyAmountAction);
    itemMenu->addAction(copyTxIdAction);
    connect(copyAddressAction, &QAction::triggered, this, &CoinControlDialog::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &CoinControlDialog::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &CoinControlDialog::copyAmount);
    connect(copyTxIdAction, &QAction::triggered, this, &CoinControlDialog::copyTransactionHash);
    connect(ui->treeWidget, &QWidget::customContextMenuRequested, this, &CoinControlDialog::showMenu);

    addLabelCopyActions(this);

    connect(ui->radioTreeMode, &QRadioButton::toggled, this, &CoinControlDialog::radioTreeMode);
    connect(ui->radioListMode, &QRadioButton::toggled, this, &CoinControlDialog::radioListMode);
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &CoinControlDialog::viewItemChanged);
    // The header emits sectionClicked only while its sections are clickable. Sorting is done by
    // hand in headerSectionClicked, since the tree's own sorting would use the visible amount text
    // and not its key.
    ui->treeWidget->header()->setSectionsClickable(true);
    connect(ui->treeWidget->header(), &QHeaderView::sectionClicked, this,
            &CoinControlDialog::headerSectionClicked);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &CoinControlDialog::buttonBoxClicked);
    connect(ui->pushButtonSelectAll, &QPushButton::clicked, this, &CoinControlDialog::buttonSelectAllClicked);

    // The form's untranslated column titles leave the header short.
    ui->treeWidget->setColumnCount(CoinColumnPriorityKey + 1);
    for (int column = CoinColumnTxHash; column <= CoinColumnPriorityKey; column++)
        ui->treeWidget->setColumnHidden(column, true);
    // The columns are fitted to what they show once the view is filled.
    fitColumns(DastrelUnits::QVL, {}, {}, 0);
    // Sets the order that fillView applies again after each fill: largest amount first.
    applySort(CoinColumnAmountKey, Qt::DescendingOrder);
}

CoinControlDialog::~CoinControlDialog() = default;

void CoinControlDialog::setModel(WalletModel* model) {
    // Stored even when the fill below is skipped, so a later switch between tree and list mode can
    // still fill the view.
    walletModel = model;
    if (model && model->getOptionsModel() && model->getAddressTableModel()) {
        // The order counts: fillView drops immature stakes from the selection before updateLabels
        // adds it up, and it sets the column widths that widenForColumns measures.
        fillView();
        updateLabels(model, this);
        widenForColumns();
    }
}

void CoinControlDialog::widenForColumns() {
    // The tree's width is known once the layout has placed it.
    if (layout()) layout()->activate();
    const QTreeWidget* tree = ui->treeWidget;
    int nColumns = 0;
    for (int column = 0; column < tree->columnCount(); column++)
        if (!tree->isColumnHidden(column)) nColumns += tree->columnWidth(column);
    // The frame and the vertical scroll bar beside the columns.
    const int nTree =
        nColumns + 2 * tree->frameWidth() + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // What the dialog needs beside the tree, plus what the tree needs. With a dialog 800 wide, a
    // tree 780 wide and columns that need 900, this gives 800 - 780 + 900 = 920.
    int nWanted = width() - tree->width() + nTree;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        nWanted = std::min(nWanted, screen->availableGeometry().width());
    // Only ever widens: a dialog that is already wide enough keeps its size.
    if (nWanted > width()) resize(nWanted, height());
}

QString CoinControlDialog::priorityLabel(double priority) {
    return CoinControlPriorityLabel(priority);
}

// Makes numbers sort correctly as text. Unpadded, "9" sorts after "10"; padded to equal length
// with blanks, " 9" comes before "10", because a blank sorts before a digit. Text that is already
// long enough stays as it is. The fill must not be empty, or the loop would not end.
QString CoinControlDialog::padLeft(const QString& text, int minLength, const QString& fill) {
    QString padded = text;
    while (padded.length() < minLength)
        padded.prepend(fill);
    return padded;
}

// Reads the selection and not the rows, so it works for a dialog without a tree. It resolves the
// selected outpoints to wallet outputs, turns each into value, depth and input size, has
// ComputeCoinControlSummary work out the figures, and writes them by label name. Without a model
// the labels keep their old text.
void CoinControlDialog::updateLabels(WalletModel* model, QDialog* dialog) {
    if (!model) return;

    std::vector<COutPoint> vOutpoints;
    coinControl->ListSelected(vOutpoints);
    std::vector<CWalletOutput> vOutputs;
    model->getOutputsForOutpoints(vOutpoints, vOutputs);
    std::vector<CoinControlInput> inputs;
    for (const CWalletOutput& out : vOutputs) {
        // An output may have been spent since it was checked. It leaves the selection and the
        // sums. Unselecting inside the loop is harmless, as the loop runs over vOutputs, a
        // separate list.
        if (out.tx->IsSpent(out.i)) {
            coinControl->UnSelect(COutPoint(HashSerializedTransaction(*out.tx), out.i));
            continue;
        }
        const CTxOut& txout = out.tx->vout[out.i];
        CDestination dest;
        // A script that yields no destination is counted with the ordinary input size, as fillView
        // does for its rows.
        const unsigned int bytes = DestinationFromScript(txout.scriptPubKey, dest) ? InputBytes(model, dest)
                                                                                   : COIN_CONTROL_INPUT_BYTES;
        inputs.push_back({txout.nValue, out.nDepth, bytes});
    }
    // Copied element by element because qint64 and int64_t can be different types of the same
    // width, depending on the platform.
    const std::vector<int64_t> amounts(payAmounts.begin(), payAmounts.end());
    const int64_t nUserFee = nTransactionFee;
    const CoinControlSummary s = ComputeCoinControlSummary(amounts, inputs, nUserFee, nBaseTxFee);

    const int unit = DisplayUnit(model);
    // Low output and change mean something only when there is an amount to pay.
    const bool fPaying = s.payAmount > 0;
    for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput",
                             "labelCoinControlChangeText", "labelCoinControlChange"})
        SetEnabled(dialog, name, fPaying);

    SetText(dialog, "labelCoinControlQuantity", QString::number(s.quantity));
    SetText(dialog, "labelCoinControlAmount", DastrelUnits::formatWithUnit(unit, s.amount));
    SetText(dialog, "labelCoinControlFee", DastrelUnits::formatWithUnit(unit, s.payFee));
    SetText(dialog, "labelCoinControlAfterFee", DastrelUnits::formatWithUnit(unit, s.afterFee));
    // The size is an estimate, hence the "~"; an empty selection shows a plain 0.
    SetText(dialog, "labelCoinControlBytes",
            s.bytes > 0 ? "~" + QString::number(s.bytes) : QStringLiteral("0"));
    SetText(dialog, "labelCoinControlPriority", s.hasPriority ? priorityLabel(s.priority) : QString());
    SetText(dialog, "labelCoinControlLowOutput", s.lowOutput ? (s.dust ? tr("DUST") : tr("yes")) : tr("no"));
    SetText(dialog, "labelCoinControlChange", DastrelUnits::formatWithUnit(unit, s.change));

    SetRed(dialog, "labelCoinControlBytes", s.bytes > 4999);
    SetRed(dialog, "labelCoinControlPriority", s.priority <= COIN_CONTROL_FREE_PRIORITY);
    SetRed(dialog, "labelCoinControlLowOutput", s.lowOutput);
    // Zero change is not red, as no change output is needed. Negative change is not red either: it
    // means the inputs don't cover the payment, which the insufficient funds label reports below.
    SetRed(dialog, "labelCoinControlChange", s.change > 0 && s.change < COIN_CONTROL_LOW_OUTPUT);

    const QString baseFee = DastrelUnits::formatWithUnit(unit, nBaseTxFee);
    const QString lowLimit = DastrelUnits::formatWithUnit(unit, COIN_CONTROL_LOW_OUTPUT);
    SetToolTips(
        dialog, "labelCoinControlBytes", "labelCoinControlBytesText",
        tr("This label turns red, if the transaction size is bigger than 5000 bytes.\n\n This means a fee "
           "of at least %1 per kb is required.\n\n Can vary +/- 1 Byte per input.")
            .arg(baseFee));
    SetToolTips(
        dialog, "labelCoinControlPriority", "labelCoinControlPriorityText",
        tr("Transactions with higher priority get more likely into a block.\n\nThis label turns red, if the "
           "priority is smaller than \"medium\".\n\n This means a fee of at least %1 per kb is required.")
            .arg(baseFee));
    SetToolTips(
        dialog, "labelCoinControlLowOutput", "labelCoinControlLowOutputText",
        tr("This label turns red, if any recipient receives an amount smaller than %1.\n\n This means a fee "
           "of at least %2 is required. \n\n Amounts below 0.546 times the minimum relay fee are shown as "
           "DUST.")
            .arg(lowLimit, baseFee));
    SetToolTips(
        dialog, "labelCoinControlChange", "labelCoinControlChangeText",
        tr("This label turns red, if the change is smaller than %1.\n\n This means a fee of at least %2 is "
           "required.")
            .arg(lowLimit, baseFee));

    if (auto* insufficient = dialog->findChild<QLabel*>("labelCoinControlInsuffFunds"))
        insufficient->setVisible(s.change < 0);
}

// Rebuilds all rows from the wallet; walletModel must be set. Rows are made per address group,
// with their checks taken from coinControl, then handed to the tree, fitted and sorted. In tree
// mode outputs hang under a group row that carries the sums; in list mode they are top-level rows
// and no group row exists. The figures are left to the caller.
void CoinControlDialog::fillView() {
    const bool treeMode = ui->radioTreeMode->isChecked();
    QTreeWidget* tree = ui->treeWidget;
    tree->clear();
    // Check changes while filling update the selection only; the labels
    // follow once at the end.
    tree->setEnabled(false);
    tree->setAlternatingRowColors(!treeMode);
    const int unit = DisplayUnit(walletModel);
    const Qt::ItemFlags outputFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    // With auto-tristate a group's box follows its children (checked, unchecked or partial), and
    // checking the group passes the state on to each child. That includes disabled children, which
    // viewItemChanged has to undo.
    const Qt::ItemFlags groupFlags = outputFlags | Qt::ItemIsAutoTristate;
    AddressTableModel* book = walletModel->getAddressTableModel();
    auto labelOf = [&](const QString& address) {
        // Never returns an empty text, which the label cache below relies on to tell "not looked
        // up yet" from "has no label".
        const QString label = book ? book->findLabel(address) : QString();
        return label.isEmpty() ? tr("(no label)") : label;
    };
    // Many outputs share a destination (receipts to one address, change of
    // one key): its text, its label and its public key's size are worked
    // out once. The local time zone is read once, not for every date.
    struct DestinationText {
        QString address;
        unsigned int nInputBytes;
        QString label;
    };
    std::map<CDestination, DestinationText> mapDestinations;
    const QTimeZone localZone = QTimeZone::systemTimeZone();
    // Year first, so that sorting the column as text also sorts it by time. fitColumns measures
    // its samples in the same format, and the two must stay alike.
    const QString dateFormat = QStringLiteral("yy-MM-dd hh:mm");

    QMap<QString, std::vector<CWalletOutput>> coins;
    walletModel->listCoinsByAddress(coins);
    // The rows are built outside the tree and handed over at the end: a row
    // in the tree announces every change of its cells.
    QList<QTreeWidgetItem*> topLevel;
    // What the fitted columns show besides samples: the labels, and the
    // largest amount (a group's sum, or an output in list mode).
    QSet<QString> setLabels;
    int64_t nLargest = 0;
    for (auto group = coins.cbegin(); group != coins.cend(); ++group) {
        const QString groupAddress = group.key();
        const QString groupLabel = labelOf(groupAddress);
        QTreeWidgetItem* groupItem = nullptr;
        if (treeMode) {
            groupItem = new QTreeWidgetItem();
            groupItem->setFlags(groupFlags);
            groupItem->setCheckState(CoinColumnCheck, Qt::Unchecked);
            for (int column = 0; column < tree->columnCount(); column++)
                groupItem->setBackground(column, GROUP_BACKGROUND);
            groupItem->setText(CoinColumnLabel, groupLabel);
            setLabels.insert(groupLabel);
            groupItem->setText(CoinColumnAddress, groupAddress);
            topLevel.append(groupItem);
        }

        int64_t nSum = 0;
        double dPrioritySum = 0;
        unsigned int nBytesSum = 0;
        QList<QTreeWidgetItem*> children;
        for (const CWalletOutput& out : group.value()) {
            const CTxOut& txout = out.tx->vout[out.i];
            const int64_t nValue = txout.nValue;
            auto* item = new QTreeWidgetItem();
            (treeMode ? children : topLevel).append(item);
            item->setFlags(outputFlags);

            // Stays in force for a script that yields no destination; otherwise the destination's
            // cached size replaces it.
            unsigned int nInputBytes = COIN_CONTROL_INPUT_BYTES;
            DestinationText* destText = nullptr;
            CDestination dest;
            if (DestinationFromScript(txout.scriptPubKey, dest)) {
                auto mi = mapDestinations.find(dest);
                if (mi == mapDestinations.end())
                    mi =
                        mapDestinations
                            .emplace(dest,
                                     DestinationText{QString::fromStdString(CDastrelAddress(dest).ToString()),
                                                     InputBytes(walletModel, dest), QString()})
                            .first;
                // A std::map doesn't move its entries when others are added, so the pointer stays
                // valid.
                destText = &mi->second;
                nInputBytes = destText->nInputBytes;
                // Under a group the address is shown only where it differs from the group's. An
                // empty cell means "same as the parent", and copyAddress reads it that way.
                if (!treeMode || destText->address != groupAddress)
                    item->setText(CoinColumnAddress, destText->address);
            }
            // An output whose own address is not the group's, or that has none, is shown as
            // change; the tool tip names the group it came from.
            if (!destText || destText->address != groupAddress) {
                item->setText(CoinColumnLabel, tr("(change)"));
                setLabels.insert(tr("(change)"));
                item->setToolTip(CoinColumnLabel, tr("change from %1 (%2)").arg(groupLabel, groupAddress));
            } else if (!treeMode) {
                // An empty label means this destination has not been looked up yet, so the address
                // book is asked once per destination.
                if (destText->label.isEmpty()) {
                    destText->label = labelOf(destText->address);
                    setLabels.insert(destText->label);
                }
                item->setText(CoinColumnLabel, destText->label);
            }

            item->setText(CoinColumnAmount, DastrelUnits::formatAmount(unit, nValue));
            // The sort key is in base units, padded on the left, and so does not depend on the
            // display unit. The visible amount is formatted text and would sort wrongly.
            item->setText(CoinColumnAmountKey, padLeft(QString::number(nValue), 15, " "));
            item->setText(CoinColumnDate,
                          QDateTime::fromSecsSinceEpoch(out.tx->GetTxTime(), localZone).toString(dateFormat));
            // A stake that is in the chain but not yet mature can't be spent. Its row is marked
            // red and disabled, and the check state below is decided from that flag, so this must
            // come first.
            if (out.tx->IsCoinStakeTx() && out.tx->GetBlocksUntilMature() > 0 &&
                out.tx->GetChainDepth() > 0) {
                item->setBackground(CoinColumnConfirmations, Qt::red);
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            }
            item->setText(CoinColumnConfirmations, padLeft(QString::number(out.nDepth), 8, " "));

            // Value per byte times depth plus one. As an illustration, 1,000,000 base units at
            // depth 9 with an input size of 122 give 1,000,000 / (122 + 78) * 10 = 50,000.
            const double dPriority = static_cast<double>(nValue) / (nInputBytes + 78) * (out.nDepth + 1);
            item->setText(CoinColumnPriority, priorityLabel(dPriority));
            // Cut to a whole number for the key. A 64-bit value has at most 19 digits, so a width
            // of 20 holds each one, sign included.
            item->setText(CoinColumnPriorityKey,
                          padLeft(QString::number(static_cast<int64_t>(dPriority)), 20, " "));
            nSum += nValue;
            nLargest = std::max(nLargest, nSum);
            dPrioritySum += static_cast<double>(nValue) * (out.nDepth + 1);
            nBytesSum += nInputBytes;

            const uint256 hash = HashSerializedTransaction(*out.tx);
            // Hash and index are how viewItemChanged finds the output again. The 64 hex digits
            // also mark a row as an output, since group rows leave this cell empty.
            item->setText(CoinColumnTxHash, QString::fromStdString(hash.ToHex()));
            item->setText(CoinColumnOutputIndex, QString::number(out.i));
            // What a check would do here: a selected output is checked, a
            // selected immature stake leaves the selection.
            const bool fSelected = coinControl->IsSelected(hash, out.i);
            if (fSelected && !(item->flags() & Qt::ItemIsEnabled))
                coinControl->UnSelect(COutPoint(hash, out.i));
            item->setCheckState(CoinColumnCheck, fSelected && (item->flags() & Qt::ItemIsEnabled)
                                                     ? Qt::Checked
                                                     : Qt::Unchecked);
        }

        if (treeMode) {
            groupItem->addChildren(children);
            groupItem->setText(CoinColumnCheck, "(" + QString::number(group.value().size()) + ")");
            groupItem->setText(CoinColumnAmount, DastrelUnits::formatAmount(unit, nSum));
            groupItem->setText(CoinColumnAmountKey, padLeft(QString::number(nSum), 15, " "));
            // The fixed 78 bytes count once for the group, not once per output. Two outputs like
            // the one in the example above give 20,000,000 / (244 + 78), about 62,111, and not
            // twice 50,000.
            const double dGroupPriority = dPrioritySum / (nBytesSum + 78);
            groupItem->setText(CoinColumnPriority, priorityLabel(dGroupPriority));
            groupItem->setText(CoinColumnPriorityKey,
                               padLeft(QString::number(static_cast<int64_t>(dGroupPriority)), 20, " "));
        }
    }
    // The tree takes ownership of the rows here. Until then no itemChanged is sent for them, which
    // is why the loop repairs the selection itself.
    tree->addTopLevelItems(topLevel);

    // Opens the groups that are only partly checked, so the user sees which outputs are picked. It
    // has to wait until the rows are in the tree, as expanding a detached row has no effect.
    if (treeMode)
        for (int i = 0; i < tree->topLevelItemCount(); i++)
            if (tree->topLevelItem(i)->checkState(CoinColumnCheck) == Qt::PartiallyChecked)
                tree->topLevelItem(i)->setExpanded(true);

    const int nLocked = walletModel->getNumLockedCoins();
    ui->labelLocked->setText(tr("(%1 locked)").arg(nLocked));
    ui->labelLocked->setVisible(nLocked > 0);

    // The group addresses alone are not enough: change outputs show addresses of their own, which
    // may be in no group.
    QStringList addresses = coins.keys();
    for (const auto& entry : mapDestinations)
        addresses << entry.second.address;
    fitColumns(unit, addresses, setLabels.values(), nLargest);

    // New rows come in group order, so the sort chosen last is applied again. The tree is enabled
    // only after that, and from then on each check refreshes the figures.
    applySort(currentSortColumn, currentSortOrder);
    tree->setEnabled(true);
}

// Measures sample texts instead of every row. The constructor calls it with empty lists and an
// amount of 0 to give the empty view sensible widths.
void CoinControlDialog::fitColumns(int unit, const QStringList& addresses, const QStringList& labels,
                                   int64_t nLargest) {
    QTreeWidget* tree = ui->treeWidget;
    QHeaderView* header = tree->header();
    // The check box, the tree's indentation and the branch mark beside the
    // count of a group.
    const int checkBox = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree) +
                         tree->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, tree);
    // The longest count text comes from the largest group: with groups of 3 and 12 outputs the
    // sample is "(12)". In list mode no row has children and it is "(0)".
    int nLargestGroup = 0;
    for (int i = 0; i < tree->topLevelItemCount(); i++)
        nLargestGroup = std::max(nLargestGroup, tree->topLevelItem(i)->childCount());
    ColumnFit::fitColumn(tree, header, CoinColumnCheck, {"(" + QString::number(nLargestGroup) + ")"},
                         tree->indentation() + checkBox);
    ColumnFit::fitColumn(tree, header, CoinColumnAmount, {ColumnFit::amountSample(unit, false, nLargest)});
    ColumnFit::fitColumn(tree, header, CoinColumnAddress, addresses);
    // Labels are the user's own texts, of any length: fitted up to a bound.
    ColumnFit::fitColumn(tree, header, CoinColumnLabel, labels);
    // Runs after the fit, so short labels keep their narrower width and only longer ones are cut
    // to the bound.
    header->resizeSection(CoinColumnLabel, std::min(header->sectionSize(CoinColumnLabel), LABEL_COLUMN_MAX));
    ColumnFit::fitColumn(tree, header, CoinColumnDate, ColumnFit::dateSamples([](const QDateTime& date) {
                             return date.toString(QStringLiteral("yy-MM-dd hh:mm"));
                         }));
    ColumnFit::fitColumn(tree, header, CoinColumnConfirmations, {padLeft(QString::number(99999999), 8, " ")});
    // A priority of each word: far above the free threshold down to none.
    QStringList words;
    for (const double dFactor : {1e5, 5e3, 5e2, 5.0, 1 / 50.0, 1 / 5000.0, 0.0})
        words << priorityLabel(COIN_CONTROL_FREE_PRIORITY * dFactor);
    ColumnFit::fitColumn(tree, header, CoinColumnPriority, words);
}

// Remembers the order for later fills and sorts. The arrow goes to the visible partner of a hidden
// key column, as on the hidden one nobody would see it.
void CoinControlDialog::applySort(int column, Qt::SortOrder order) {
    currentSortColumn = column;
    currentSortOrder = order;
    ui->treeWidget->sortItems(column, order);
    int indicator = column;
    if (column == CoinColumnAmountKey) indicator = CoinColumnAmount;
    if (column == CoinColumnPriorityKey) indicator = CoinColumnPriority;
    ui->treeWidget->header()->setSortIndicator(indicator, order);
}

void CoinControlDialog::headerSectionClicked(int section) {
    // The check column has no order of its own. Applying the current sort again puts the arrow
    // back where it was before the click.
    if (section == CoinColumnCheck) {
        applySort(currentSortColumn, currentSortOrder);
        return;
    }
    // Mapped before the comparison below, because currentSortColumn holds the key column. In a new
    // dialog, sorted by amount descending, a click on the amount header maps to the key, matches,
    // and turns the order to ascending.
    if (section == CoinColumnAmount) section = CoinColumnAmountKey;
    if (section == CoinColumnPriority) section = CoinColumnPriorityKey;
    Qt::SortOrder order;
    // A second click on a column reverses it. A newly chosen column starts with A to Z for labels
    // and addresses, and with the largest or latest first for the rest.
    if (section == currentSortColumn)
        order = currentSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        order = section == CoinColumnLabel || section == CoinColumnAddress ? Qt::AscendingOrder
                                                                           : Qt::DescendingOrder;
    applySort(section, order);
}

// Carries a check over into the selection. Changes in other columns are ignored, and so are group
// rows, which have no hash: their children each send a change of their own.
void CoinControlDialog::viewItemChanged(QTreeWidgetItem* item, int column) {
    if (column != CoinColumnCheck || item->text(CoinColumnTxHash).length() != 64) return;
    const COutPoint outpoint(uint256(item->text(CoinColumnTxHash).toStdString()),
                             item->text(CoinColumnOutputIndex).toUInt());
    // Unchecking the immature stake in the last branch calls this slot again for the same row.
    // That inner call finds it unchecked, takes it out of the selection and ends, so the recursion
    // goes one level deep.
    if (item->checkState(CoinColumnCheck) == Qt::Unchecked) {
        coinControl->UnSelect(outpoint);
    } else if (item->flags() & Qt::ItemIsEnabled) {
        coinControl->Select(outpoint);
    } else {
        // A group check reached an immature stake.
        item->setCheckState(CoinColumnCheck, Qt::Unchecked);
    }
    // A disabled tree means a bulk change is running. Its caller refreshes the figures once,
    // instead of once per row.
    if (ui->treeWidget->isEnabled()) updateLabels(walletModel, this);
}

// Toggles between all and none. A single row that is checked or partly checked makes it clear
// everything; only when nothing is checked does it check all.
void CoinControlDialog::buttonSelectAllClicked() {
    QTreeWidget* tree = ui->treeWidget;
    Qt::CheckState state = Qt::Checked;
    for (int i = 0; i < tree->topLevelItemCount(); i++)
        if (tree->topLevelItem(i)->checkState(CoinColumnCheck) != Qt::Unchecked) {
            state = Qt::Unchecked;
            break;
        }
    tree->setEnabled(false);
    // Rows already in the wanted state are skipped. Each one that changes reaches coinControl
    // through viewItemChanged, and a group passes the state to its children.
    for (int i = 0; i < tree->topLevelItemCount(); i++)
        if (tree->topLevelItem(i)->checkState(CoinColumnCheck) != state)
            tree->topLevelItem(i)->setCheckState(CoinColumnCheck, state);
    tree->setEnabled(true);
    // Also drops selected outputs that have no row in the view, which the loop above can't reach.
    if (state == Qt::Unchecked) coinControl->UnSelectAll();
    updateLabels(walletModel, this);
}

// Switching modes toggles both radio buttons, one off and one on. Acting only on the one switched
// on fills the view once per switch. The checks survive, as fillView takes them from coinControl.
void CoinControlDialog::radioTreeMode(bool checked) {
    if (checked && walletModel) fillView();
}

void CoinControlDialog::radioListMode(bool checked) {
    if (checked && walletModel) fillView();
}

void CoinControlDialog::buttonBoxClicked(QAbstractButton* button) {
    // Closing has nothing to save: each check went into the selection when it was made, and it
    // stays there however the dialog is closed.
    if (ui->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole) done(QDialog::Accepted);
}

void CoinControlDialog::showMenu(const QPoint& point) {
    QTreeWidgetItem* item = ui->treeWidget->itemAt(point);
    if (!item) return;
    // Set before the menu opens, as the copy slots read it while exec is still running. A click on
    // empty space returned above, so they get a row.
    menuItem = item;
    // Group rows have no transaction to copy.
    copyTxIdAction->setEnabled(item->text(CoinColumnTxHash).length() == 64);
    itemMenu->exec(QCursor::pos());
}

void CoinControlDialog::copyAmount() {
    GUIUtil::copyToClipboard(menuItem->text(CoinColumnAmount));
}

void CoinControlDialog::copyTransactionHash() {
    GUIUtil::copyToClipboard(menuItem->text(CoinColumnTxHash));
}

void CoinControlDialog::copyLabel() {
    // In tree mode an output paid to the group's own address has an empty label cell, so the text
    // comes from the group row. Change rows have a text and copy their own.
    if (ui->radioTreeMode->isChecked() && menuItem->text(CoinColumnLabel).isEmpty() && menuItem->parent())
        GUIUtil::copyToClipboard(menuItem->parent()->text(CoinColumnLabel));
    else
        GUIUtil::copyToClipboard(menuItem->text(CoinColumnLabel));
}

void CoinControlDialog::copyAddress() {
    // The same fallback as in copyLabel: an empty address cell under a group stands for the
    // group's address.
    if (ui->radioTreeMode->isChecked() && menuItem->text(CoinColumnAddress).isEmpty() && menuItem->parent())
        GUIUtil::copyToClipboard(menuItem->parent()->text(CoinColumnAddress));
    else
        GUIUtil::copyToClipboard(menuItem->text(CoinColumnAddress));
}

void CoinControlDialog::addLabelCopyActions(QDialog* dialog) {
    // QT_TR_NOOP only marks the texts for translation; tr in the loop below looks them up when the
    // actions are made.
    const struct {
        const char* text;
        const char* labelName;
        // A figure with a unit.
        bool fNumber;
    } copies[] = {
        {QT_TR_NOOP("Copy quantity"), "labelCoinControlQuantity", false},
        {QT_TR_NOOP("Copy amount"), "labelCoinControlAmount", true},
        {QT_TR_NOOP("Copy fee"), "labelCoinControlFee", true},
        {QT_TR_NOOP("Copy after fee"), "labelCoinControlAfterFee", true},
        {QT_TR_NOOP("Copy bytes"), "labelCoinControlBytes", false},
        {QT_TR_NOOP("Copy priority"), "labelCoinControlPriority", false},
        {QT_TR_NOOP("Copy low output"), "labelCoinControlLowOutput", false},
        {QT_TR_NOOP("Copy change"), "labelCoinControlChange", true},
    };
    for (const auto& copy : copies) {
        QLabel* label = dialog->findChild<QLabel*>(copy.labelName);
        if (!label) continue;
        auto* action = new QAction(tr(copy.text), dialog);
        // The label is the connection's context, so the connection ends with the label and the
        // captured pointer is not used after that. The text is read when the action is triggered,
        // so it copies the figure shown at that moment. fNumber is captured by value because the
        // table is gone by then.
        connect(action, &QAction::triggered, label, [label, fNumber = copy.fNumber] {
            if (fNumber)
                GUIUtil::copyNumberToClipboard(label->text());
            else
                GUIUtil::copyToClipboard(label->text());
        });
        label->addAction(action);
    }
}
