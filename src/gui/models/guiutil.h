// Small helpers the windows share: date and time texts, the address font and
// address fields, HTML escaping, the clipboard, the save-file dialog, the
// connection type for calls into the GUI thread, the test whether a window is
// covered, opening the debug log and the filter that makes long tool tips wrap.
// The start at log-on, the help box and the payment-URI reader live in
// startwithsystem.h, helpmessagebox.h and paymenturi.h.
#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

class QAbstractItemView;
class QLineEdit;
class QPoint;
class QWidget;

namespace GUIUtil {

// The locale's short date, a blank and the time as "hh:mm".
QString formatDateTime(const QDateTime& date);
// The same for seconds since 1970; the low 32 bits are read as an unsigned time.
QString formatDateTime(int64_t nTime);

// A fixed-pitch font for addresses.
QFont addressFont();
// Maximum length 35, the address validator (owned by parent) and the address font.
void setupAddressEdit(QLineEdit* widget, QWidget* parent);

// "<", ">", "&" and '"' as HTML entities; when fMultiLine each "\n" then becomes "<br>\n".
QString escapeHtml(const QString& str, bool fMultiLine = false);
// The same for UTF-8 text.
QString escapeHtml(const std::string& str, bool fMultiLine = false);

// To the clipboard and, where the system has one, the selection clipboard.
void copyToClipboard(const QString& str);
// An amount with its unit copied without the unit: the text before its last
// blank (the blanks that group the digits stay); a text without blank whole.
void copyNumberToClipboard(const QString& text);
// The first selected row's data at column and role, as text, to the clipboards;
// nothing without a view, a selection model or a selection.
void copySelectedCell(QAbstractItemView* view, int column, int role = Qt::EditRole);

// The platform's save-file dialog, starting in dir (the documents folder when
// empty). A chosen name without a suffix of its own gets the chosen filter's
// suffix; *pSelectedSuffixOut gets that suffix. Empty when cancelled.
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* pSelectedSuffixOut = nullptr);
// The suffix a filter such as "Comma separated file (*.csv)" names ("csv"); empty
// when the filter has no such form.
QString filterSuffix(const QString& filter);
// The name with "." and the suffix appended when the name is not empty, has no
// suffix of its own and the suffix is not empty ("report." gets only the suffix).
QString withFilterSuffix(const QString& fileName, const QString& suffix);

// A blocking queued connection when called off the GUI thread, else direct:
// how a core thread reaches a GUI slot and waits for its answer.
Qt::ConnectionType blockingConnectionToGuiThread();

// Whether the widget found at the point (relative to w) belongs to w's window.
bool isPointOnWidget(const QPoint& point, const QWidget* w);
// True unless the corners and the centre of w are all on w.
bool isWidgetObscured(const QWidget* w);

// Opens "debug.log" of the data directory with the desktop's handler, when it exists.
void openDebugLog();

// Installed on the application: a tool tip longer than the threshold that is
// not rich text becomes rich text, so the tool tip wraps.
class ToolTipToRichTextFilter : public QObject {
    Q_OBJECT

public:
    ToolTipToRichTextFilter(int sizeThreshold, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    int sizeThreshold;
};

} // namespace GUIUtil
