/*
 * Mostly stateless helpers, several built on each other: the clipboard functions end in
 * copyToClipboard, the save dialog passes its answer through filterSuffix and withFilterSuffix,
 * and the covering test asks isPointOnWidget about five points. Those that touch widgets, dialogs
 * or the clipboard need the GUI thread, while blockingConnectionToGuiThread chooses by the thread
 * it is called on. The tool tip filter alone is an object, and it works by reacting to its own
 * change a second time.
 */
#include "gui/models/guiutil.h"

#include "core/util/options.h"
#include "gui/dastreladdressvalidator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <boost/filesystem/operations.hpp>

namespace GUIUtil {

QString formatDateTime(const QDateTime& date) {
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           date.toString(QStringLiteral("hh:mm"));
}

QString formatDateTime(int64_t nTime) {
    // The cast makes a negative time a late one: -1 reads as 4294967295, in the year 2106.
    return formatDateTime(QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(nTime)));
}

QFont addressFont() {
    QFont font(QStringLiteral("Monospace"));
    // Lets Qt choose another fixed-pitch font where no family of that name is installed.
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

void setupAddressEdit(QLineEdit* widget, QWidget* parent) {
    widget->setMaxLength(35);
    // setValidator does not take ownership, so parent is what deletes the validator.
    widget->setValidator(new DastrelAddressValidator(parent));
    widget->setFont(addressFont());
}

QString escapeHtml(const QString& str, bool fMultiLine) {
    QString escaped = str.toHtmlEscaped();
    // Must follow the escaping, which would otherwise turn the inserted tags into visible text.
    if (fMultiLine) escaped.replace(QLatin1String("\n"), QLatin1String("<br>\n"));
    return escaped;
}

QString escapeHtml(const std::string& str, bool fMultiLine) {
    return escapeHtml(QString::fromStdString(str), fMultiLine);
}

void copyToClipboard(const QString& str) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(str, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(str, QClipboard::Selection);
}

void copyNumberToClipboard(const QString& text) {
    // "1 234.50 QVL" is cut at the blank before the unit and gives "1 234.50".
    const int blank = text.lastIndexOf(' ');
    copyToClipboard(blank < 0 ? text : text.left(blank));
}

void copySelectedCell(QAbstractItemView* view, int column, int role) {
    if (!view || !view->selectionModel()) return;
    // selectedRows lists only rows selected across all columns, so a single selected cell copies
    // nothing.
    const QModelIndexList selection = view->selectionModel()->selectedRows(column);
    if (!selection.isEmpty()) copyToClipboard(selection.at(0).data(role).toString());
}

QString filterSuffix(const QString& filter) {
    // The pattern must match the whole filter text, so anything after the closing bracket makes
    // the result empty.
    static const QRegularExpression filterRegex(
        QRegularExpression::anchoredPattern(QStringLiteral(".* \\(\\*\\.(.*)[ \\)]")));
    const QRegularExpressionMatch match = filterRegex.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString withFilterSuffix(const QString& fileName, const QString& suffix) {
    // Whatever follows the last point counts as a suffix: "report.v2" stays as it is, while
    // "report" with "csv" becomes "report.csv".
    if (fileName.isEmpty() || suffix.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
    QString result = fileName;
    if (!result.endsWith(QLatin1Char('.'))) result += QLatin1Char('.');
    return result + suffix;
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* pSelectedSuffixOut) {
    const QString startDir =
        dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : dir;
    QString selectedFilter;
    const QString fileName = QFileDialog::getSaveFileName(parent, caption, startDir, filter, &selectedFilter);
    const QString suffix = filterSuffix(selectedFilter);
    // Set even when the dialog was cancelled; the empty file name then passes through
    // withFilterSuffix unchanged.
    if (pSelectedSuffixOut) *pSelectedSuffixOut = suffix;
    return withFilterSuffix(fileName, suffix);
}

Qt::ConnectionType blockingConnectionToGuiThread() {
    // A blocking queued call from the GUI thread to itself would wait forever for its own event
    // loop. Ask on the thread that makes the call, and hold no lock there that the GUI thread may
    // wait for.
    return QThread::currentThread() != QCoreApplication::instance()->thread() ? Qt::BlockingQueuedConnection
                                                                              : Qt::DirectConnection;
}

bool isPointOnWidget(const QPoint& point, const QWidget* w) {
    const QWidget* atW = QApplication::widgetAt(w->mapToGlobal(point));
    // widgetAt may find a child, hence the comparison of windows; it matches only when w is itself
    // a top-level window. Where another application covers the point, widgetAt finds nothing.
    return atW && atW->window() == w;
}

bool isWidgetObscured(const QWidget* w) {
    // The last pixel lies at size minus one: a 200 by 100 window is tested at (199, 99), and its
    // centre at (100, 50).
    const int x = w->width() - 1, y = w->height() - 1;
    return !(isPointOnWidget(QPoint(0, 0), w) && isPointOnWidget(QPoint(x, 0), w) &&
             isPointOnWidget(QPoint(0, y), w) && isPointOnWidget(QPoint(x, y), w) &&
             isPointOnWidget(QPoint(w->width() / 2, w->height() / 2), w));
}

void openDebugLog() {
    const boost::filesystem::path pathLog = GetDataDirectory(true) / "debug.log";
    boost::system::error_code ec;
    // With the error code, a failed check counts as "not there" instead of throwing.
    if (boost::filesystem::exists(pathLog, ec))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(pathLog.string())));
}

ToolTipToRichTextFilter::ToolTipToRichTextFilter(int sizeThresholdIn, QObject* parent)
    : QObject(parent), sizeThreshold(sizeThresholdIn) {}

bool ToolTipToRichTextFilter::eventFilter(QObject* obj, QEvent* event) {
    if (event->type() == QEvent::ToolTipChange) {
        QWidget* widget = qobject_cast<QWidget*>(obj);
        // On the application the filter sees events of all objects, and those that are not widgets
        // give null here.
        if (widget) {
            const QString tooltip = widget->toolTip();
            if (tooltip.size() > sizeThreshold && !tooltip.startsWith(QLatin1String("<qt")) &&
                !Qt::mightBeRichText(tooltip)) {
                // The new tool tip raises another change event, which passes: it starts with "<qt".
                widget->setToolTip(QLatin1String("<qt>") + escapeHtml(tooltip, true) +
                                   QLatin1String("</qt>"));
                // Swallows the event for the plain text, since setToolTip has already sent the one
                // for the rich text.
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, event);
}

} // namespace GUIUtil
