// The QR code dialog of a receiving address asking for an amount, and the
// same dialog when label and message make the URI too long.
#include "screenshot/scene.h"

#include "fixtureaddress.h"

#include "gui/dastrelamountfield.h"
#include "gui/qrcodedialog.h"

#include <QCheckBox>
#include <QLineEdit>

SCREENSHOT_SCENE("qrcode-dialog") {
    auto dialog = std::make_unique<QRCodeDialog>(FixtureAddress(), QStringLiteral("Corner shop"), true);
    dialog->findChild<QCheckBox*>(QStringLiteral("chkReqPayment"))->click();
    dialog->findChild<DastrelAmountField*>(QStringLiteral("lnReqAmount"))->setValue(1250000000);
    dialog->findChild<QLineEdit*>(QStringLiteral("lnMessage"))->setText(QStringLiteral("Order 1021"));
    return dialog;
}

SCREENSHOT_SCENE("qrcode-dialog-too-long") {
    auto dialog = std::make_unique<QRCodeDialog>(FixtureAddress(), QStringLiteral("Corner shop"), true);
    dialog->findChild<QLineEdit*>(QStringLiteral("lnMessage"))
        ->setText(QStringLiteral("Thank you for your order. ").repeated(8));
    return dialog;
}
