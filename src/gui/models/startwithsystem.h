// Starting the program when the user logs on: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/Quorvelle.desktop" (default "~/.config"), that
// runs the program's own path with "-min".
#pragma once

#include <QString>
#include <QStringList>

namespace GUIUtil {

QString startupShortcutPath();
// Whether the entry exists.
bool isStartWithSystemEnabled();
// Removes the entry, then, when enabling, writes it anew for the running
// program; false when it cannot be written (the old one is gone by then).
bool setStartWithSystem(bool fAutoStart);
// An "Exec" value that runs the program with the arguments, each argument quoted
// and escaped as desktop entries require.
QString desktopExecValue(const QString& program, const QStringList& args);

} // namespace GUIUtil
