#include "gui/models/helpmessagebox.h"

#include "core/util/version.h"
#include "node/help.h"

namespace {

// The GUI's options line up with the node's: a column 25 characters wide.
QString OptionRow(const char* pszOption, const QString& description) {
    return QString::fromUtf8(pszOption).leftJustified(25) + description + QLatin1Char('\n');
}

// Em spaces after the header widen the box, so the option text below fits.
constexpr int HEADER_WIDENING_SPACES = 50;

} // namespace

namespace GUIUtil {

HelpMessageBox::HelpMessageBox(QWidget* parent) : QMessageBox(parent) {
    headerText = tr("Quorvelle-Qt") + QLatin1Char(' ') + tr("version") + QLatin1Char(' ') +
                 QString::fromStdString(GetFullVersionString()) + QLatin1String("\n\n") + tr("Usage:") +
                 QLatin1String("\n  quorvelle-qt [") + tr("command-line options") +
                 QLatin1String("]                     \n");
    coreOptionsText = QString::fromStdString(BuildHelpMessage());
    uiOptionsText =
        tr("UI options") + QLatin1String(":\n") +
        OptionRow("  -lang=<lang>", tr("Set language, for example \"de_DE\" (default: system locale)")) +
        OptionRow("  -min", tr("Start minimized")) +
        OptionRow("  -splash", tr("Show splash screen on startup (default: 1)"));

    setWindowTitle(tr("Quorvelle-Qt"));
    setTextFormat(Qt::PlainText);
    setText(headerText + QString(HEADER_WIDENING_SPACES, QChar(0x2003)));
    setDetailedText(coreOptionsText + QLatin1Char('\n') + uiOptionsText);
}

void HelpMessageBox::showHelp() {
    exec();
}

} // namespace GUIUtil
