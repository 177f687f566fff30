#include "gui/models/startwithsystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// One argument in double quotes, with the characters a quoted argument must
// escape, and "%" doubled so no field code is read into it.
QString QuotedArgument(const QString& arg) {
    QString quoted = QStringLiteral("\"");
    for (const QChar ch : arg) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') ||
            ch == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (ch == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += ch;
    }
    return quoted + QLatin1Char('"');
}

// The escapes of a string value, applied after the quoting: a backslash is
// written twice and line breaks and tabs become their escape sequences.
QString EscapedStringValue(const QString& value) {
    QString escaped;
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += ch;
        }
    }
    return escaped;
}

} // namespace

namespace GUIUtil {

QString startupShortcutPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/autostart/Quorvelle.desktop");
}

bool isStartWithSystemEnabled() {
    return QFileInfo::exists(startupShortcutPath());
}

QString desktopExecValue(const QString& program, const QStringList& args) {
    QStringList quoted{QuotedArgument(program)};
    for (const QString& arg : args)
        quoted << QuotedArgument(arg);
    return EscapedStringValue(quoted.join(QLatin1Char(' ')));
}

bool setStartWithSystem(bool fAutoStart) {
    const QString path = startupShortcutPath();
    QFile::remove(path);
    if (!fAutoStart) return true;

    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    const QString entry =
        QLatin1String("[Desktop Entry]\nType=Application\nName=Quorvelle\nExec=") +
        desktopExecValue(QCoreApplication::applicationFilePath(), {QStringLiteral("-min")}) +
        QLatin1String("\nTerminal=false\n");
    file.write(entry.toUtf8());
    return file.commit();
}

} // namespace GUIUtil
