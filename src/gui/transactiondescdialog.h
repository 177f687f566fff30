// The details page of one history line in a read-only pane with a Close
// button. The page is read when the dialog opens and does not follow later
// changes of the transaction.
#pragma once

#include <QDialog>
#include <QPersistentModelIndex>

#include <memory>

class QModelIndex;
class QTimer;

namespace Ui {
class TransactionDescDialog;
}

class TransactionDescDialog : public QDialog {
    Q_OBJECT

public:
    // An index of the transaction table, directly or through a proxy.
    explicit TransactionDescDialog(const QModelIndex& idx, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

private Q_SLOTS:
    // The table gives no page while the chain or the wallet is busy: the
    // pane stays empty and the page is asked for again shortly.
    void readPage();

private:
    std::unique_ptr<Ui::TransactionDescDialog> ui;
    const QPersistentModelIndex index;
    QTimer* retryTimer;
};
