/*
 * Drives the dialog that turns an address, label, message and optional amount into a payment URI
 * and its QR code. The cases reach the widgets by name through Form, change the inputs, and
 * compare the URI text, the picture and the state of the save button, which have to agree after
 * every change. Saved pictures are read back by an external decoder, so the code is judged by what
 * a scanner would see. Save answers the modal windows that open while the button is being clicked.
 */
#include "gui/dastrelamountfield.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/paymenturi.h"
#include "gui/qrcodedialog.h"

#include "core/primitives/transaction.h"

#include "fixtureaddress.h"
#include "guifixture.h"
#include "modalwatcher.h"
#include "qtprint.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The dialog's widgets by their form names.
struct Form {
    // The pointers belong to the dialog, so a Form must not be used after its dialog is gone. A
    // widget that is missing or renamed shows up as a null pointer.
    QLabel* lblQRCode;
    QPlainTextEdit* outUri;
    QCheckBox* chkReqPayment;
    QLabel* lblAmount;
    DastrelAmountField* lnReqAmount;
    QLineEdit* lnLabel;
    QLineEdit* lnMessage;
    QPushButton* btnSaveAs;

    explicit Form(QRCodeDialog& d)
        : lblQRCode(d.findChild<QLabel*>("lblQRCode")), outUri(d.findChild<QPlainTextEdit*>("outUri")),
          chkReqPayment(d.findChild<QCheckBox*>("chkReqPayment")),
          lblAmount(d.findChild<QLabel*>("lblAmount")),
          lnReqAmount(d.findChild<DastrelAmountField*>("lnReqAmount")),
          lnLabel(d.findChild<QLineEdit*>("lnLabel")), lnMessage(d.findChild<QLineEdit*>("lnMessage")),
          btnSaveAs(d.findChild<QPushButton*>("btnSaveAs")) {}

    QString Uri() const { return outUri->toPlainText(); }
    // The same label carries either the code or an error text, so both halves are needed: no text,
    // and a picture that is really there.
    bool ShowsCode() const {
        return lblQRCode->text().isEmpty() && !lblQRCode->pixmap(Qt::ReturnByValue).isNull();
    }
};

// The options model keeps its settings in the fixture's own store.
class QRCodeDialogTest : public guifixture::GuiTest {
protected:
    QTemporaryDir dir;
    const QString address = FixtureAddress();

    void SetUp() override {
        guifixture::GuiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    // Presses Save As... and answers the file dialog with the name; the
    // message boxes shown on the way.
    static std::vector<ModalWatcher::ShownBox> Save(Form& form, const QString& fileName) {
        // The watcher has to exist and know its answer before the click, because click() returns
        // after the modal windows have been dealt with. An empty name stands for a cancelled file
        // dialog.
        ModalWatcher watcher;
        watcher.strSaveFileName = fileName;
        form.btnSaveAs->click();
        EXPECT_EQ(watcher.nFileDialogs, 1);
        return watcher.vBoxes;
    }

    // What a reader of QR codes finds in the image file.
    static QString Decode(const QString& fileName) {
        const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
        EXPECT_FALSE(zbarimg.isEmpty()) << "zbarimg (zbar-tools) is missing";
        QProcess process;
        // With --raw the tool prints the content without a type prefix, and -q drops its summary,
        // so the output is the content and a line end.
        process.start(zbarimg, {"--raw", "-q", fileName});
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QString strOut = QString::fromUtf8(process.readAllStandardOutput());
        // Removes the one line end that the tool adds.
        if (strOut.endsWith('\n')) strOut.chop(1);
        return strOut;
    }
};

} // namespace

TEST_F(QRCodeDialogTest, TheSavedCodeReadsBackAsTheShownUri) {
    const QString label = QString::fromUtf8(u8"Café Ünïcode ✓");
    QRCodeDialog dialog(address, label, true);
    Form form(dialog);
    form.chkReqPayment->click();
    EXPECT_TRUE(form.lnReqAmount->isEnabled());
    // More than 1000 coins: no blank or separator inside the number.
    form.lnReqAmount->setValue(1234567 * COIN + 50000000);
    form.lnMessage->setText("Invoice 42");
    const QString uri = form.Uri();
    // The amount loses its trailing zeros down to two decimals, hence 1234567.50. Other characters
    // are escaped byte by byte in UTF-8: "é" becomes %C3%A9 and the blank %20.
    EXPECT_EQ(uri, "quorvelle:" + address +
                       "?amount=1234567.50&label=Caf%C3%A9%20%C3%9Cn%C3%AFcode%20%E2%9C%93" +
                       "&message=Invoice%2042");
    EXPECT_TRUE(form.ShowsCode());
    EXPECT_EQ(form.lblQRCode->pixmap(Qt::ReturnByValue).size(), QSize(300, 300));

    const QString fileName = dir.filePath("code.png");
    EXPECT_TRUE(Save(form, fileName).empty());
    // The file has a size of its own, 256 pixels, and is not a copy of the 300-pixel picture on
    // the form.
    EXPECT_EQ(QImage(fileName).size(), QSize(256, 256));
    EXPECT_EQ(Decode(fileName), uri);

    PaymentRecipient recipient;
    // Closes the circle: what the dialog writes, the program's own reader must understand, with
    // the message passed over.
    ASSERT_TRUE(GUIUtil::parsePaymentUri(Decode(fileName), &recipient));
    EXPECT_EQ(recipient.address, address);
    EXPECT_EQ(recipient.amount, 1234567 * COIN + 50000000);
    EXPECT_EQ(recipient.label, label);
}

TEST_F(QRCodeDialogTest, AtMost255CharactersAreWritten) {
    // "quorvelle:" ADDRESS "?label=" L ["&message=" M]
    const int nFixed = QStringLiteral("quorvelle:?label=").size() + address.size();
    // This part counts just when a message is present, which is why the rows with a message take
    // it off the label's length.
    const int nMessageFixed = QStringLiteral("&message=").size();
    // Each length is worked back from the total, so it holds for any address length. The letters L
    // and M need no escaping and count one character each: a label of 255 - nFixed gives exactly
    // 255, and one more gives 256 and is refused.
    const struct {
        int nLabel;
        int nMessage;
        bool fAccepted;
    } cases[] = {
        {255 - nFixed, 0, true},
        {256 - nFixed, 0, false},
        {255 - nFixed - nMessageFixed - 1, 1, true},
        {256 - nFixed - nMessageFixed - 1, 1, false},
        {255 - nFixed - nMessageFixed - 2, 2, true},
    };
    for (const auto& c : cases) {
        QRCodeDialog dialog(address, QString(c.nLabel, 'L'), false);
        Form form(dialog);
        form.lnMessage->setText(QString(c.nMessage, 'M'));
        EXPECT_EQ(form.btnSaveAs->isEnabled(), c.fAccepted) << c.nLabel << " " << c.nMessage;
        EXPECT_EQ(form.ShowsCode(), c.fAccepted) << c.nLabel << " " << c.nMessage;
        if (!c.fAccepted) {
            // A refused URI must not linger anywhere: text replaces the picture, and the URI box
            // is emptied.
            EXPECT_EQ(form.lblQRCode->text(),
                      "Resulting URI too long, try to reduce the text for label / message.");
            EXPECT_TRUE(form.Uri().isEmpty());
            continue;
        }
        EXPECT_EQ(form.Uri().size(), 255);
        if (c.nMessage == 0) {
            // The densest code still reads at the saved size.
            const QString fileName = dir.filePath("longest.png");
            EXPECT_TRUE(Save(form, fileName).empty());
            EXPECT_EQ(Decode(fileName), form.Uri());
        }
    }
}

TEST_F(QRCodeDialogTest, TheAmountIsWrittenInWholeCoinsWhateverTheFieldShows) {
    // Declared before the dialog so that it outlives the dialog that points to it.
    OptionsModel options;
    ASSERT_TRUE(
        options.setData(options.index(OptionsModel::OptDisplayUnit), DastrelUnits::mQVL, Qt::EditRole));
    QRCodeDialog dialog(address, QString(), true);
    dialog.setModel(&options);
    Form form(dialog);
    form.chkReqPayment->click();
    // The keys go to the spin box inside the amount field, as a user's would. 1500 in thousandths
    // is 1.5 coins, written as 1.50.
    QTest::keyClicks(form.lnReqAmount->findChild<QDoubleSpinBox*>(), "1500");
    EXPECT_EQ(form.Uri(), "quorvelle:" + address + "?amount=1.50");

    // The field follows a change of the display unit; the amount stays.
    ASSERT_TRUE(
        options.setData(options.index(OptionsModel::OptDisplayUnit), DastrelUnits::QVL, Qt::EditRole));
    // The same 150000000 smallest units, now shown in whole coins with eight decimals.
    EXPECT_EQ(form.lnReqAmount->text(), "1.50000000");
    EXPECT_EQ(form.Uri(), "quorvelle:" + address + "?amount=1.50");
}

TEST_F(QRCodeDialogTest, AnEmptyRequestedAmountReplacesTheCodeUntilTheRequestIsDropped) {
    QRCodeDialog dialog(address, "Shop", true);
    Form form(dialog);
    EXPECT_FALSE(form.lnReqAmount->isEnabled());
    EXPECT_TRUE(form.btnSaveAs->isEnabled());

    // Asking for a payment before an amount is entered makes the input invalid: the code gives way
    // to a text, saving is blocked and the field gets a marking style sheet.
    form.chkReqPayment->click();
    EXPECT_EQ(form.lblQRCode->text(), "The entered amount is invalid, please check.");
    EXPECT_FALSE(form.btnSaveAs->isEnabled());
    EXPECT_TRUE(form.Uri().isEmpty());
    EXPECT_FALSE(form.lnReqAmount->findChild<QDoubleSpinBox*>()->styleSheet().isEmpty());

    // Dropping the request must also take the marking off the field, which is now disabled and no
    // longer counts.
    form.chkReqPayment->click();
    EXPECT_FALSE(form.lnReqAmount->isEnabled());
    EXPECT_TRUE(form.lnReqAmount->findChild<QDoubleSpinBox*>()->styleSheet().isEmpty());
    EXPECT_TRUE(form.ShowsCode());
    EXPECT_TRUE(form.btnSaveAs->isEnabled());
    EXPECT_EQ(form.Uri(), "quorvelle:" + address + "?label=Shop");
}

TEST_F(QRCodeDialogTest, ASendingAddressCarriesOnlyEncodedLabelAndMessage) {
    QRCodeDialog dialog(address, "A B", false);
    Form form(dialog);
    EXPECT_EQ(dialog.windowTitle(), address);
    // The dialog is never shown here, so isVisible() would be false for every widget; isVisibleTo
    // asks whether it would appear with its dialog.
    EXPECT_FALSE(form.chkReqPayment->isVisibleTo(&dialog));
    EXPECT_FALSE(form.lblAmount->isVisibleTo(&dialog));
    EXPECT_FALSE(form.lnReqAmount->isVisibleTo(&dialog));
    EXPECT_TRUE(form.lnLabel->isVisibleTo(&dialog));
    EXPECT_EQ(form.Uri(), "quorvelle:" + address + "?label=A%20B");

    // Only letters, digits and "-._~" stay as they are.
    form.lnMessage->setText("a-b.c_d~e&f=g?h#i+j/k%l");
    EXPECT_EQ(form.Uri(),
              "quorvelle:" + address + "?label=A%20B&message=a-b.c_d~e%26f%3Dg%3Fh%23i%2Bj%2Fk%25l");
    form.lnLabel->clear();
    // Without the label the message moves to the front and takes the "?"; with both gone, the
    // separator disappears as well.
    EXPECT_EQ(form.Uri(), "quorvelle:" + address + "?message=a-b.c_d~e%26f%3Dg%3Fh%23i%2Bj%2Fk%25l");
    form.lnMessage->clear();
    EXPECT_EQ(form.Uri(), "quorvelle:" + address);
}

TEST_F(QRCodeDialogTest, AFileThatCannotBeWrittenIsReported) {
    QRCodeDialog dialog(address, "Shop", false);
    Form form(dialog);
    // A folder that is a plain file: not even the system's administrator can
    // write below it.
    QFile blocker(dir.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString fileName = dir.filePath("plain-file/code.png");
    // The box is shown while the button is being clicked, so the watcher has already answered and
    // recorded it when Save returns.
    const auto vBoxes = Save(form, fileName);
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].title, "Save QR Code");
    EXPECT_EQ(vBoxes[0].text, "Could not write to file " + fileName + ".");
    EXPECT_EQ(vBoxes[0].icon, QMessageBox::Warning);

    // A cancelled file dialog writes nothing and says nothing.
    EXPECT_TRUE(Save(form, QString()).empty());
    // Covers both attempts, as neither the failed nor the cancelled one may leave a picture in the
    // folder.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.png"}, QDir::Files).isEmpty());
}

TEST_F(QRCodeDialogTest, ClosingDeletesTheDialog) {
    // The dialog is created on the heap because closing is expected to delete it; the guarded
    // pointer turns null when that happens.
    QPointer<QRCodeDialog> dialog = new QRCodeDialog(address, QString(), true);
    dialog->show();
    dialog->close();
    // The deletion is deferred and no event loop is running, so the request has to be delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}
