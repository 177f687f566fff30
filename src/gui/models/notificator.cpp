/*
 * Shows the user a short message by one of two routes, a tray balloon or a modal box, with the
 * route chosen once in the constructor. notify switches on that stored mode, and notifyViaTray
 * turns the message class into the matching tray symbol.
 */
#include "gui/models/notificator.h"

#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>

Notificator::Notificator(const QString& programNameIn, QSystemTrayIcon* trayIconIn, QWidget* parentIn)
    : QObject(parentIn), parent(parentIn), programName(programNameIn), trayIcon(trayIconIn) {
    // A null tray icon leaves the mode at None, so notifyViaTray, reached only in the tray mode,
    // can use the pointer without a check.
    if (trayIcon && QSystemTrayIcon::supportsMessages()) mode = QSystemTray;
}

void Notificator::notifyViaTray(Class cls, const QString& title, const QString& text, int millisTimeout) {
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (cls) {
    case Information:
        icon = QSystemTrayIcon::Information;
        break;
    case Warning:
        icon = QSystemTrayIcon::Warning;
        break;
    case Critical:
        icon = QSystemTrayIcon::Critical;
        break;
    }
    trayIcon->showMessage(title, text, icon, millisTimeout);
}

void Notificator::notify(Class cls, const QString& title, const QString& text, const QIcon& icon,
                         int millisTimeout) {
    Q_UNUSED(icon);
    switch (mode) {
    case QSystemTray:
        notifyViaTray(cls, title, text, millisTimeout);
        break;
    case None:
        if (cls == Critical) QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
        break;
    }
}
