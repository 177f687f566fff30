/*
 * Shows the wallet's history in a sortable table under a row of filters. The constructor builds
 * and connects the widgets; setModel() then puts a TransactionFilterProxy between the wallet's
 * table and the view, and until that has happened the filter slots return at once. Each filter
 * sets its own condition on the proxy, which decides the rows that are shown and exported. Indexes
 * taken from the view belong to the proxy, so an index of the wallet's table has to be mapped
 * first, as focusTransaction() does.
 */
#include "gui/transactionview.h"

#include "gui/columnfit.h"
#include "gui/editaddressdialog.h"
#include "gui/models/addresstablemodel.h"
#include "gui/models/csvmodelwriter.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/transactionfilterproxy.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/txrecord.h"
#include "gui/models/walletmodel.h"
#include "gui/transactiondescdialog.h"

#include "core/util/money.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// One bit per kind, so that several kinds can be joined in one mask: kind 3 gives 8, and kinds 1
// and 3 together give 10. The kind must lie between 0 and 31.
constexpr quint32 KindBit(int kind) {
    return 1u << kind;
}

// 00:00:00 local time of the day.
QDateTime StartOfDay(const QDate& date) {
    return QDateTime(date, QTime(0, 0));
}

} // namespace

TransactionView::TransactionView(QWidget* parent) : QWidget(parent) {
    setContentsMargins(0, 0, 0, 0);

    auto* hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    hlayout->setSpacing(0);
    // As wide as the status column, which setModel() sets to 23 pixels, so the first filter starts
    // where the date column does.
    hlayout->addSpacing(23);

    dateWidget = new QComboBox(this);
    dateWidget->setObjectName(QStringLiteral("dateWidget"));
    dateWidget->setFixedWidth(120);
    // The choice travels as item data and not as a position, so chooseDate() keeps working when
    // entries are reordered or translated.
    dateWidget->addItem(tr("All"), DateAll);
    dateWidget->addItem(tr("Today"), DateToday);
    dateWidget->addItem(tr("This week"), DateThisWeek);
    dateWidget->addItem(tr("This month"), DateThisMonth);
    dateWidget->addItem(tr("Last month"), DateLastMonth);
    dateWidget->addItem(tr("This year"), DateThisYear);
    dateWidget->addItem(tr("Range..."), DateRange);
    hlayout->addWidget(dateWidget);

    typeWidget = new QComboBox(this);
    typeWidget->setObjectName(QStringLiteral("typeWidget"));
    typeWidget->setFixedWidth(120);
    typeWidget->addItem(tr("All"), TransactionFilterProxy::AllKinds);
    // An entry may cover more than one kind: payments received with and without a known address
    // are shown together, and the sent ones below likewise.
    typeWidget->addItem(tr("Received with"), KindBit(TxRecord::KindReceivedWithAddress) |
                                                 KindBit(TxRecord::KindReceivedNoAddress));
    typeWidget->addItem(tr("Sent to"),
                        KindBit(TxRecord::KindSentToAddress) | KindBit(TxRecord::KindSentNoAddress));
    typeWidget->addItem(tr("To yourself"), KindBit(TxRecord::KindToSelf));
    typeWidget->addItem(tr("Generated"), KindBit(TxRecord::KindGenerated));
    typeWidget->addItem(tr("Other"), KindBit(TxRecord::KindOther));
    hlayout->addWidget(typeWidget);

    addressWidget = new QLineEdit(this);
    addressWidget->setObjectName(QStringLiteral("addressWidget"));
    addressWidget->setPlaceholderText(tr("Enter address or label to search"));
    hlayout->addWidget(addressWidget);

    amountWidget = new QLineEdit(this);
    amountWidget->setObjectName(QStringLiteral("amountWidget"));
    amountWidget->setPlaceholderText(tr("Min amount"));
    amountWidget->setFixedWidth(100);
    // The validator limits what can be typed to eight decimals and no negative number, but it lets
    // unfinished input through, so changedAmount() has to cope with text that does not parse.
    amountWidget->setValidator(new QDoubleValidator(0, 1e20, 8, this));
    hlayout->addWidget(amountWidget);

    auto* vlayout = new QVBoxLayout(this);
    vlayout->setContentsMargins(0, 0, 0, 0);
    vlayout->setSpacing(0);
    transactionView = new QTableView(this);
    transactionView->setObjectName(QStringLiteral("transactionView"));
    vlayout->addLayout(hlayout);
    // Takes no room in the layout while it is hidden, so the table sits right under the filters
    // until a range is asked for.
    vlayout->addWidget(makeDateRangeFrame());
    vlayout->addWidget(transactionView);
    vlayout->setSpacing(0);
    // The filters line up with the table's columns, the scroll bar included.
    hlayout->addSpacing(transactionView->verticalScrollBar()->sizeHint().width());

    // Always shown, because its width is reserved beside the filters above; a bar that came and
    // went would shift the columns against them.
    transactionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next widget instead of walking through the cells.
    transactionView->setTabKeyNavigation(false);
    transactionView->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* copyAddressAction = new QAction(tr("Copy address"), this);
    auto* copyLabelAction = new QAction(tr("Copy label"), this);
    auto* copyAmountAction = new QAction(tr("Copy amount"), this);
    auto* copyTxIDAction = new QAction(tr("Copy transaction ID"), this);
    auto* editLabelAction = new QAction(tr("Edit label"), this);
    auto* showDetailsAction = new QAction(tr("Show transaction details"), this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTxIDAction);
    contextMenu->addAction(editLabelAction);
    contextMenu->addAction(showDetailsAction);

    // activated fires when the user picks an entry, even the current one again. Choosing "Today"
    // once more after midnight therefore works out new bounds.
    connect(dateWidget, QOverload<int>::of(&QComboBox::activated), this, &TransactionView::chooseDate);
    connect(typeWidget, QOverload<int>::of(&QComboBox::activated), this, &TransactionView::chooseType);
    connect(addressWidget, &QLineEdit::textChanged, this, &TransactionView::changedPrefix);
    connect(amountWidget, &QLineEdit::textChanged, this, &TransactionView::changedAmount);

    connect(transactionView, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
    connect(transactionView, &QWidget::customContextMenuRequested, this, &TransactionView::contextualMenu);

    connect(copyAddressAction, &QAction::triggered, this, &TransactionView::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &TransactionView::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &TransactionView::copyAmount);
    connect(copyTxIDAction, &QAction::triggered, this, &TransactionView::copyTxID);
    connect(editLabelAction, &QAction::triggered, this, &TransactionView::editLabel);
    connect(showDetailsAction, &QAction::triggered, this, &TransactionView::showDetails);
}

TransactionView::~TransactionView() = default;

// Creates the two date editors that dateRangeChanged() reads, and returns the frame hidden;
// chooseDate() shows it for the range entry.
QWidget* TransactionView::makeDateRangeFrame() {
    dateRangeWidget = new QFrame(this);
    dateRangeWidget->setObjectName(QStringLiteral("dateRangeWidget"));
    dateRangeWidget->setFrameStyle(QFrame::Panel | QFrame::Raised);
    dateRangeWidget->setContentsMargins(1, 1, 1, 1);
    auto* layout = new QHBoxLayout(dateRangeWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(23);
    layout->addWidget(new QLabel(tr("Range:"), dateRangeWidget));

    const QDate today = QDate::currentDate();
    const auto makeEditor = [this](const char* pszName, const QDate& date) {
        auto* editor = new QDateTimeEdit(dateRangeWidget);
        editor->setObjectName(QString::fromLatin1(pszName));
        editor->setDisplayFormat(QStringLiteral("dd/MM/yy"));
        editor->setCalendarPopup(true);
        editor->setMinimumWidth(100);
        editor->setDate(date);
        return editor;
    };
    // The range starts out as the last seven days and today, eight days in all, since the end day
    // counts as a whole.
    dateFrom = makeEditor("dateFrom", today.addDays(-7));
    layout->addWidget(dateFrom);
    layout->addWidget(new QLabel(tr("to"), dateRangeWidget));
    dateTo = makeEditor("dateTo", today);
    layout->addWidget(dateTo);
    layout->addStretch();

    dateRangeWidget->setVisible(false);

    // Either editor reports to the same slot, which reads both dates again, so it does not matter
    // which one changed.
    connect(dateFrom, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(dateTo, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    return dateRangeWidget;
}

// A null model is stored and nothing else happens. Otherwise the proxy is set up first and the
// view last, since the header has no columns to size before the view has a model.
void TransactionView::setModel(WalletModel* modelIn) {
    model = modelIn;
    if (!model) return;

    transactionProxyModel = new TransactionFilterProxy(this);
    transactionProxyModel->setSourceModel(model->getTransactionTableModel());
    // New and changed transactions are filtered and sorted into place as they arrive, without a
    // call from here.
    transactionProxyModel->setDynamicSortFilter(true);
    transactionProxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    transactionProxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Each column sorts by its sort values, the status column by the order key.
    transactionProxyModel->setSortRole(Qt::EditRole);

    transactionView->setModel(transactionProxyModel);
    transactionView->setAlternatingRowColors(true);
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Turning sorting on sorts at once by whatever column the header has marked, so the wanted
    // order is set after it.
    transactionView->setSortingEnabled(true);
    transactionView->sortByColumn(TransactionTableModel::ColumnStatus, Qt::DescendingOrder);
    transactionView->verticalHeader()->hide();

    // The date, type and amount columns fit every text they can show, in
    // the language and font of the program; the address takes the rest.
    QHeaderView* header = transactionView->horizontalHeader();
    header->resizeSection(TransactionTableModel::ColumnStatus, 23);
    ColumnFit::fitColumn(transactionView, header, TransactionTableModel::ColumnDate,
                         ColumnFit::dateSamples(GUIUtil::formatDateTime));
    QStringList kinds;
    // Runs from KindOther to KindToSelf and so relies on these being the first and last values;
    // the text of a kind outside that range would not be measured.
    for (int kind = TxRecord::KindOther; kind <= TxRecord::KindToSelf; kind++)
        kinds << TransactionTableModel::kindText(kind);
    ColumnFit::fitColumn(transactionView, header, TransactionTableModel::ColumnType, kinds);
    header->setSectionResizeMode(TransactionTableModel::ColumnAddress, QHeaderView::Stretch);
    // The same function is the slot for a change of unit, so the width is worked out alike at the
    // start and later.
    fitAmountColumn();
    if (OptionsModel* options = model->getOptionsModel())
        connect(options, &OptionsModel::displayUnitChanged, this, &TransactionView::fitAmountColumn);
}

namespace {
// The amounts the history's column shows whole, whatever their decimals.
constexpr int64_t HISTORY_LARGEST_AMOUNT = 99999999 * COIN;
} // namespace

void TransactionView::fitAmountColumn() {
    const OptionsModel* options = model ? model->getOptionsModel() : nullptr;
    // The unit decides how many digits an amount needs and so how wide the column must be. Without
    // a model or options the width is that for QVL.
    const int unit = options ? options->getDisplayUnit() : DastrelUnits::QVL;
    ColumnFit::fitColumn(transactionView, transactionView->horizontalHeader(),
                         TransactionTableModel::ColumnAmount,
                         {ColumnFit::amountSample(unit, true, HISTORY_LARGEST_AMOUNT)});
}

// Works from its arguments alone; the caller passes the current day, so the result can be checked
// for any date. An end that lies in the past is given as midnight at the start of the following
// day.
std::pair<QDateTime, QDateTime> TransactionView::dateBounds(int dateChoice, const QDate& today) {
    const QDate firstOfMonth(today.year(), today.month(), 1);
    switch (dateChoice) {
    case DateToday:
        return {StartOfDay(today), TransactionFilterProxy::LatestDate};
    // Takes off one day less than the day's number: Wednesday, day 3, goes back two days to
    // Monday, and a Monday stays where it is.
    case DateThisWeek:
        // Weeks start on Monday, day 1.
        return {StartOfDay(today.addDays(-(today.dayOfWeek() - 1))), TransactionFilterProxy::LatestDate};
    case DateThisMonth:
        return {StartOfDay(firstOfMonth), TransactionFilterProxy::LatestDate};
    case DateLastMonth:
        // From the first of this month to the first of the previous one, across the turn of the
        // year too: in January it gives December of the year before. Counting from the first also
        // avoids days that a shorter month lacks.
        return {StartOfDay(firstOfMonth.addMonths(-1)), StartOfDay(firstOfMonth)};
    case DateThisYear:
        return {StartOfDay(QDate(today.year(), 1, 1)), TransactionFilterProxy::LatestDate};
    // Covers "All" as well as unknown values. The range entry does not get here from chooseDate(),
    // which handles it before.
    default:
        return {TransactionFilterProxy::EarliestDate, TransactionFilterProxy::LatestDate};
    }
}

void TransactionView::chooseDate(int idx) {
    if (!transactionProxyModel) return;
    // Hidden first for every choice, so that leaving the range entry puts the frame away.
    dateRangeWidget->setVisible(false);
    const int dateChoice = dateWidget->itemData(idx).toInt();
    if (dateChoice == DateRange) {
        dateRangeWidget->setVisible(true);
        // The editors already hold dates and send no signal when they are shown, so their range is
        // applied by hand.
        dateRangeChanged();
        return;
    }
    const std::pair<QDateTime, QDateTime> bounds = dateBounds(dateChoice, QDate::currentDate());
    transactionProxyModel->setDateBounds(bounds.first, bounds.second);
}

// The upper bound is midnight after the last day: the 3rd to the 5th gives 00:00 on the 3rd and
// 00:00 on the 6th, and thus three whole days.
void TransactionView::dateRangeChanged() {
    if (!transactionProxyModel) return;
    // The whole of the last day.
    transactionProxyModel->setDateBounds(StartOfDay(dateFrom->date()), StartOfDay(dateTo->date().addDays(1)));
}

void TransactionView::chooseType(int idx) {
    if (!transactionProxyModel) return;
    // The item data is the mask built in the constructor, read as unsigned so that the top bit
    // survives too.
    transactionProxyModel->setTypeFilter(typeWidget->itemData(idx).toUInt());
}

void TransactionView::changedPrefix(const QString& prefix) {
    if (!transactionProxyModel) return;
    transactionProxyModel->setAddressPrefix(prefix);
}

void TransactionView::changedAmount(const QString& amount) {
    if (!transactionProxyModel) return;
    const OptionsModel* options = model->getOptionsModel();
    // The typed number is read in the unit the user sees, and in QVL when there are no options.
    const int unit = options ? options->getDisplayUnit() : DastrelUnits::QVL;
    int64_t nAmount = 0;
    // Text that does not parse sets the minimum to 0, so an emptied or half-typed field does not
    // keep the former limit in force.
    transactionProxyModel->setMinAmount(DastrelUnits::parseAmount(unit, amount, &nAmount) ? nAmount : 0);
}

void TransactionView::exportClicked() {
    const QString filename = GUIUtil::askSaveFileName(this, tr("Export Transaction Data"), QString(),
                                                      tr("Comma separated file (*.csv)"));
    // Without a file name nothing is written and no message appears.
    if (filename.isNull()) return;

    // The lines the filters let through, in the table's order.
    CSVModelWriter writer(filename);
    writer.setModel(transactionProxyModel);
    // Most values come from column 0 under a role of their own, because these roles describe the
    // whole transaction and not a cell. The type is the exception and is taken from its own
    // column.
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::CountsForBalanceRole);
    writer.addColumn(tr("Date"), 0, TransactionTableModel::DateTimeRole);
    writer.addColumn(tr("Type"), TransactionTableModel::ColumnType, Qt::EditRole);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::LabelTextRole);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::AddressTextRole);
    writer.addColumn(tr("Amount"), 0, TransactionTableModel::AmountTextRole);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::RecordIdRole);

    if (!writer.writeFile())
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort, QMessageBox::Abort);
}

void TransactionView::contextualMenu(const QPoint& point) {
    // A click below the last row opens no menu. The menu needs a screen position, while point is
    // relative to the table, so the cursor's position is used.
    if (transactionView->indexAt(point).isValid()) contextMenu->exec(QCursor::pos());
}

void TransactionView::copyAddress() {
    // The role picks the value, so the result is the same whichever cell of the row was clicked;
    // the other copy actions differ only in the role.
    GUIUtil::copySelectedCell(transactionView, 0, TransactionTableModel::AddressTextRole);
}

void TransactionView::copyLabel() {
    GUIUtil::copySelectedCell(transactionView, 0, TransactionTableModel::LabelTextRole);
}

void TransactionView::copyAmount() {
    GUIUtil::copySelectedCell(transactionView, 0, TransactionTableModel::AmountTextRole);
}

void TransactionView::copyTxID() {
    GUIUtil::copySelectedCell(transactionView, 0, TransactionTableModel::RecordIdRole);
}

void TransactionView::editLabel() {
    // The view has no selection model until setModel() has given it a model.
    if (!transactionView->selectionModel() || !model) return;
    // With several rows selected, the first in this list is the one edited.
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (selection.isEmpty()) return;
    AddressTableModel* addressBook = model->getAddressTableModel();
    if (!addressBook) return;
    const QString address = selection.at(0).data(TransactionTableModel::AddressTextRole).toString();
    // A transaction without an address has nothing a label could be attached to.
    if (address.isEmpty()) return;

    const int row = addressBook->findRowOfAddress(address);
    if (row == -1) {
        // Not in the book yet: offer it as a new sending address.
        EditAddressDialog dlg(EditAddressDialog::NewSending, this);
        dlg.setModel(addressBook);
        dlg.presetAddress(address);
        dlg.exec();
        return;
    }
    // The address is in the book already. Its kind selects the receiving or the sending form of
    // the dialog, so that an own address is not edited as someone else's.
    const QString kind = addressBook->index(row, 0).data(AddressTableModel::KindRole).toString();
    EditAddressDialog dlg(kind == AddressTableModel::ReceiveTag ? EditAddressDialog::EditReceiving
                                                                : EditAddressDialog::EditSending,
                          this);
    dlg.setModel(addressBook);
    // The row counts in the address table itself, which is also the model the dialog was given, so
    // no mapping is needed.
    dlg.editRow(row);
    dlg.exec();
}

void TransactionView::showDetails() {
    if (!transactionView->selectionModel()) return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (selection.isEmpty()) return;
    // The dialog keeps a persistent index, so it still points to the same transaction if the table
    // is sorted anew while it is open. As in editLabel(), the first selected row is used.
    TransactionDescDialog dlg(selection.at(0));
    dlg.exec();
}

void TransactionView::focusTransaction(const QModelIndex& index) {
    if (!transactionProxyModel) return;
    // Expects an index of the wallet's transaction table, not of the view. A transaction that the
    // filters hide maps to an invalid index, and there is no row to scroll to.
    const QModelIndex targetIdx = transactionProxyModel->mapFromSource(index);
    transactionView->scrollTo(targetIdx);
    transactionView->setCurrentIndex(targetIdx);
    // Lets the user go on from the chosen row with the keyboard.
    transactionView->setFocus();
}
