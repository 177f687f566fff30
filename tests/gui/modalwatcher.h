// Answers the modal dialogs that a call opens while it runs: a timer finds
// the active modal widget, notes a message box's title and text and closes
// it (by the answer button when the box has one), gives a save-file dialog
// the name set beforehand (or cancels it when none is set) and hands other
// modal widgets to the test's own handler, when it set one.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class ModalWatcher {
public:
    struct ShownBox {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    std::vector<ShownBox> vBoxes;
    // The button pressed on a message box that has it; other boxes are closed.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The name a save-file dialog gets; empty cancels the dialog.
    QString strSaveFileName;
    int nFileDialogs = 0;
    // Runs for another active modal widget, again on later ticks while it
    // stays active; it must close that widget sooner or later. Message boxes
    // it opens are answered meanwhile.
    std::function<void(QWidget*)> otherModal;

    ModalWatcher() {
        QObject::connect(&timer, &QTimer::timeout, [this] { Answer(QApplication::activeModalWidget()); });
        timer.start(10);
    }

private:
    QTimer timer;
    bool fOtherPending = false;

    void Answer(QWidget* pModal) {
        if (auto* box = qobject_cast<QMessageBox*>(pModal)) {
            vBoxes.push_back({box->windowTitle(), box->text(), box->icon()});
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->done(0);
        } else if (auto* dialog = qobject_cast<QFileDialog*>(pModal)) {
            ++nFileDialogs;
            // The whole name goes into the name field: selectFile would drop
            // the folder part when that folder does not exist.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (strSaveFileName.isEmpty() || !edit) {
                dialog->reject();
                return;
            }
            edit->setText(strSaveFileName);
            // QFileDialog hides accept(); through the base it still runs its own.
            static_cast<QDialog*>(dialog)->accept();
        } else if (pModal && otherModal && !fOtherPending) {
            // Called from a timer of its own: Qt never fires a timer again
            // while its own call runs, and the boxes the handler's actions
            // open need this timer.
            fOtherPending = true;
            const QPointer<QWidget> modal(pModal);
            QTimer::singleShot(0, &timer, [this, modal] {
                if (modal) otherModal(modal);
                fOtherPending = false;
            });
        }
    }
};
