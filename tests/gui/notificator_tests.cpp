/*
 * Checks that a Notificator built with a null tray argument opens a modal message box for a
 * critical notification and stays silent for the other classes tried here. Such a box blocks
 * notify() in an event loop of its own, so a timer ticking in that loop copies what the box shows
 * into a record and clicks OK, which lets the call return. The test then compares the record with
 * what it passed in.
 */
#include "gui/models/notificator.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct ShownBox {
    int nBoxes = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool fOkIsDefault = false;
};

// Runs the notification while a timer watches for a modal box, notes what it
// shows and presses its OK button.
ShownBox Notify(Notificator& notificator, int cls) {
    ShownBox shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that find no message box leave the record as it is, so nBoxes stays 0 unless one
        // really came up.
        if (!box) return;
        ++shown.nBoxes;
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.parent = box->parentWidget();
        shown.fOkIsDefault = box->defaultButton() == box->button(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(10);
    notificator.notify(static_cast<Notificator::Class>(cls), QStringLiteral("Title"), QStringLiteral("Text"));
    return shown;
}

} // namespace

TEST(NotificatorTest, WithoutATrayOnlyCriticalNotificationsShowAsAModalBox) {
    QWidget window;
    Notificator notificator(QStringLiteral("Quorvelle"), nullptr, &window);
    for (const int cls : {int{Notificator::Information}, int{Notificator::Warning}, 5, -1}) {
        EXPECT_EQ(Notify(notificator, cls).nBoxes, 0) << cls;
        // A box left open without blocking notify() would escape the timer, so this looks for one
        // directly.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    const ShownBox shown = Notify(notificator, Notificator::Critical);
    EXPECT_EQ(shown.nBoxes, 1);
    EXPECT_EQ(shown.title, QStringLiteral("Title"));
    EXPECT_EQ(shown.text, QStringLiteral("Text"));
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_EQ(shown.parent, &window);
    EXPECT_TRUE(shown.fOkIsDefault);
}
