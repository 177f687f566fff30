/*
 * Fills the pane with the page of one transaction, asking again every 50 milliseconds until the
 * table returns one. readPage is both the first attempt and the timer's slot, and it restarts the
 * single-shot timer only when no page came, so the polling ends by itself.
 */
#include "gui/transactiondescdialog.h"

#include "gui/models/transactiontablemodel.h"
#include "ui_transactiondescdialog.h"

#include <QTimer>

namespace {

constexpr int RETRY_MILLIS = 50;

} // namespace

TransactionDescDialog::TransactionDescDialog(const QModelIndex& idx, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TransactionDescDialog>()), index(idx),
      retryTimer(new QTimer(this)) {
    ui->setupUi(this);
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(RETRY_MILLIS);
    connect(retryTimer, &QTimer::timeout, this, &TransactionDescDialog::readPage);
    readPage();
}

TransactionDescDialog::~TransactionDescDialog() = default;

void TransactionDescDialog::readPage() {
    // A line gone from the table gives an empty page.
    const QVariant page =
        index.isValid() ? index.data(TransactionTableModel::DetailsHtmlRole) : QVariant(QString());
    // An invalid value means the page is not to be had now; the empty string for a vanished line
    // is valid and ends the retries.
    if (!page.isValid()) {
        retryTimer->start();
        return;
    }
    ui->detailText->setHtml(page.toString());
}
