// The send page of a wallet view: the recipient rows, the coin control panel
// and the spendable balance. It checks the rows, asks the user to confirm,
// gets an unlocked wallet from the model, hands the payment over and words
// the outcome. It takes payment URIs and addresses from the wallet view and
// carries the coin control summary labels that CoinControlDialog fills by
// object name. GUI thread only.
#pragma once

#include "gui/models/paymentrecipient.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class SendCoinsEntry;
class WalletModel;

namespace Ui {
class SendCoinsDialog;
}

class SendCoinsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SendCoinsDialog(QWidget* parent = nullptr);
    ~SendCoinsDialog() override;

    // Borrowed; clears the rows.
    void setModel(WalletModel* model);
    // Returns the last widget of the page's tab chain.
    QWidget* chainTabOrder(QWidget* prev);
    void setAddress(const QString& address);
    // False for a text that is no payment URI to an address of this network.
    // A URI that comes while a payment is confirmed or carried out fills its
    // row when that attempt is over.
    bool handleURI(const QString& uri);
    // Does nothing while a payment is confirmed or carried out.
    void placeRecipient(const PaymentRecipient& recipient);

public Q_SLOTS:
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateRemoveEnabled();
    void setBalance(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance);

private Q_SLOTS:
    void on_sendButton_clicked();
    void removeEntry(SendCoinsEntry* entry);
    void updateDisplayUnit();
    void coinControlFeatureChanged(bool checked);
    void coinControlButtonClicked();
    void coinControlChangeChecked(int state);
    void coinControlChangeEdited(const QString& text);
    void coinControlUpdateLabels();

private:
    QList<SendCoinsEntry*> rows() const;
    // The only row when it is unused, else a new one.
    SendCoinsEntry* freeRow();
    // The words for a send result's status; nothing for success and abort.
    void showSendStatus(int status, qint64 fee);

    std::unique_ptr<Ui::SendCoinsDialog> ui;
    WalletModel* model = nullptr;
    bool fAllowNewRecipients = true;
    // URIs accepted while new recipients were not allowed.
    QList<PaymentRecipient> pendingRecipients;
};
