// Short desktop notifications as balloon messages of the tray icon. Where the
// tray cannot show messages, only critical notifications are shown, as a
// modal message box; the others are dropped.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

class Notificator : public QObject {
    Q_OBJECT

public:
    // The tray icon and the parent (of the fallback box) are borrowed; the tray
    // icon may be null.
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);

    enum Class {
        Information = 0,
        Warning = 1,
        Critical = 2,
    };

public Q_SLOTS:
    // The icon is not shown by either form.
    void notify(Notificator::Class cls, const QString& title, const QString& text,
                const QIcon& icon = QIcon(), int millisTimeout = 10000);

private:
    enum Mode {
        None,
        QSystemTray,
    };

    void notifyViaTray(Class cls, const QString& title, const QString& text, int millisTimeout);

    QWidget* parent;
    QString programName;
    Mode mode = None;
    QSystemTrayIcon* trayIcon;
};
