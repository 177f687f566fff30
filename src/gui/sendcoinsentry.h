// One recipient row of the send page: the address to pay, a label for the
// address book and the amount. It checks and marks its own fields, turns
// into a PaymentRecipient, fills its label from the address book for a
// known address, and takes addresses from the book or the clipboard.
#pragma once

#include "gui/models/paymentrecipient.h"

#include <QFrame>
#include <QString>

#include <memory>

class WalletModel;

namespace Ui {
class SendCoinsEntry;
}

class SendCoinsEntry : public QFrame {
    Q_OBJECT

public:
    explicit SendCoinsEntry(QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    // Borrowed; clears the row.
    void setModel(WalletModel* model);
    // Marks the bad fields; without a model only the address characters are
    // checked.
    bool validate();
    PaymentRecipient recipient() const;
    // The label given replaces one the address book filled in.
    void setRecipient(const PaymentRecipient& value);
    void setAddress(const QString& address);
    // No address: label and amount do not count.
    bool isUnused() const;
    void setFocus();
    // Returns the row's last widget in the tab order.
    QWidget* chainTabOrder(QWidget* prev);

public Q_SLOTS:
    void setRemoveEnabled(bool enabled);
    void clear();

Q_SIGNALS:
    void removeEntry(SendCoinsEntry* entry);
    void payAmountChanged();

private Q_SLOTS:
    void on_deleteButton_clicked();
    void on_payTo_textChanged(const QString& address);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();

private:
    std::unique_ptr<Ui::SendCoinsEntry> ui;
    WalletModel* model = nullptr;
};
