// Shows one address as a payment URI and as a QR code of that URI, with a
// label, a message and, for the wallet's own addresses, a requested amount;
// saves the code as an image. Not modal; deletes itself when closed.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <memory>

class OptionsModel;

namespace Ui {
class QRCodeDialog;
}

class QRCodeDialog : public QDialog {
    Q_OBJECT

public:
    // fEnableReq shows the amount request (for receiving addresses).
    QRCodeDialog(const QString& addr, const QString& label, bool fEnableReq, QWidget* parent = nullptr);
    ~QRCodeDialog() override;

    // The options model gives the amount field's unit; borrowed.
    void setModel(OptionsModel* model);

    // The URI, or the empty text (with the reason shown in place of the code).
    QString buildUri();
    // Builds the URI and shows its code, or why there is none.
    void renderCode();

private Q_SLOTS:
    void on_lnReqAmount_textChanged();
    void on_lnLabel_textChanged();
    void on_lnMessage_textChanged();
    void on_btnSaveAs_clicked();
    void on_chkReqPayment_toggled(bool fChecked);
    void updateDisplayUnit();

private:
    std::unique_ptr<Ui::QRCodeDialog> ui;
    OptionsModel* model = nullptr;
    QString address;
    // The last code rendered, one pixel per module, with a 4-module white margin.
    QImage codeImage;
};
