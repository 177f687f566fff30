/*
 * Rebuilds the URI and its QR code from the form after each edit. The text slots and the request
 * check box all lead to renderCode, which takes the URI from buildUri, encodes it with
 * libqrencode, draws one pixel per module into codeImage and shows an enlarged copy. An empty URI
 * means buildUri has already put the reason in place of the code. Saving scales the same image
 * again instead of encoding anew.
 */
#include "gui/qrcodedialog.h"

#include "gui/dastrelamountfield.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "ui_qrcodedialog.h"

#include <QMessageBox>
#include <QPixmap>
#include <QUrl>

#include <qrencode.h>

#include <utility>

namespace {

// The longest URI the dialog writes.
constexpr int MAX_URI_LENGTH = 255;
// White modules around the code, so a reader finds its edge.
constexpr int CODE_MARGIN = 4;
constexpr int CODE_SHOWN_SIZE = 300;
constexpr int CODE_SAVED_SIZE = 256;

// Lets a unique_ptr release the library's structure with the library's own function.
struct QRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QRCodeDialog::QRCodeDialog(const QString& addr, const QString& label, bool fEnableReq, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::QRCodeDialog>()), address(addr) {
    ui->setupUi(this);
    // Closing deletes the dialog, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(address);

    ui->chkReqPayment->setVisible(fEnableReq);
    ui->lblAmount->setVisible(fEnableReq);
    ui->lnReqAmount->setVisible(fEnableReq);

    ui->lnLabel->setText(label);
    ui->btnSaveAs->setEnabled(false);

    // An empty label changes nothing in its field and so signals no edit; the first code is
    // therefore drawn here.
    renderCode();
}

QRCodeDialog::~QRCodeDialog() = default;

void QRCodeDialog::setModel(OptionsModel* newModel) {
    model = newModel;
    if (model) connect(model, &OptionsModel::displayUnitChanged, this, &QRCodeDialog::updateDisplayUnit);
    updateDisplayUnit();
}

QString QRCodeDialog::buildUri() {
    QString uri = QStringLiteral("quorvelle:%1").arg(address);
    ui->outUri->clear();
    bool fItemWritten = false;
    // The first call gives '?' and later ones '&', so it may be called only when an item is really
    // written. Label "Tea shop" and message "Hi" yield "?label=Tea%20shop&message=Hi".
    const auto separator = [&] {
        return std::exchange(fItemWritten, true) ? QLatin1Char('&') : QLatin1Char('?');
    };

    if (ui->chkReqPayment->isChecked()) {
        if (!ui->lnReqAmount->validate()) {
            ui->btnSaveAs->setEnabled(false);
            ui->lblQRCode->setText(tr("The entered amount is invalid, please check."));
            return QString();
        }
        // Always whole coins, whatever unit the field shows, and no group blanks.
        const QString strAmount =
            DastrelUnits::formatAmount(DastrelUnits::QVL, ui->lnReqAmount->value()).remove(QLatin1Char(' '));
        uri += QStringLiteral("%1amount=%2").arg(separator()).arg(strAmount);
    }
    const auto appendText = [&](const char* pszKey, const QString& text) {
        if (text.isEmpty()) return;
        // Percent-encoding keeps a '&' or '=' in the user's text from being read as part of the
        // query.
        uri += QStringLiteral("%1%2=%3")
                   .arg(separator())
                   .arg(QLatin1String(pszKey), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    };
    appendText("label", ui->lnLabel->text());
    appendText("message", ui->lnMessage->text());

    // The limit applies to the encoded text, where one "ü" takes six characters, "%C3%BC"; 255
    // characters pass and 256 do not.
    if (uri.length() > MAX_URI_LENGTH) {
        ui->btnSaveAs->setEnabled(false);
        ui->lblQRCode->setText(tr("Resulting URI too long, try to reduce the text for label / message."));
        return QString();
    }
    ui->btnSaveAs->setEnabled(true);
    return uri;
}

void QRCodeDialog::renderCode() {
    const QString uri = buildUri();
    if (uri.isEmpty()) return;
    ui->lblQRCode->setText(QString());

    // Version 0 lets the library pick the smallest size that fits at the lowest error correction
    // level; the final 1 keeps upper and lower case apart.
    const std::unique_ptr<QRcode, QRcodeFree> code(
        QRcode_encodeString(uri.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code) {
        ui->lblQRCode->setText(tr("Error encoding URI into QR Code."));
        return;
    }
    const int nWidth = code->width;
    // The smallest code, 21 modules wide, gives an image of 21 + 2 * 4 = 29 pixels a side.
    codeImage = QImage(nWidth + 2 * CODE_MARGIN, nWidth + 2 * CODE_MARGIN, QImage::Format_RGB32);
    codeImage.fill(0xffffff);
    const unsigned char* pModule = code->data;
    for (int y = 0; y < nWidth; ++y) {
        // Both offsets skip the white margin. pModule is not reset between rows, as the library
        // stores them one after another.
        auto* pLine = reinterpret_cast<QRgb*>(codeImage.scanLine(y + CODE_MARGIN)) + CODE_MARGIN;
        // The lowest bit of each module's byte says whether it is dark.
        for (int x = 0; x < nWidth; ++x)
            pLine[x] = (*pModule++ & 1) ? 0x000000 : 0xffffff;
    }
    ui->lblQRCode->setPixmap(QPixmap::fromImage(codeImage).scaled(CODE_SHOWN_SIZE, CODE_SHOWN_SIZE));
    ui->outUri->setPlainText(uri);
}

void QRCodeDialog::on_lnReqAmount_textChanged() {
    renderCode();
}

void QRCodeDialog::on_lnLabel_textChanged() {
    renderCode();
}

void QRCodeDialog::on_lnMessage_textChanged() {
    renderCode();
}

void QRCodeDialog::on_btnSaveAs_clicked() {
    const QString fileName =
        GUIUtil::askSaveFileName(this, tr("Save QR Code"), QString(), tr("PNG Images (*.png)"));
    if (fileName.isEmpty()) return;
    // The format follows the name's suffix; a name that cannot be written must
    // not look saved.
    if (!codeImage.scaled(CODE_SAVED_SIZE, CODE_SAVED_SIZE).save(fileName))
        QMessageBox::warning(this, tr("Save QR Code"), tr("Could not write to file %1.").arg(fileName));
}

void QRCodeDialog::on_chkReqPayment_toggled(bool fChecked) {
    // Without the request the amount is left out of the URI, so an invalid mark on it no longer
    // matters.
    if (!fChecked) ui->lnReqAmount->setValid(true);
    renderCode();
}

void QRCodeDialog::updateDisplayUnit() {
    if (model) ui->lnReqAmount->setDisplayUnit(model->getDisplayUnit());
}
