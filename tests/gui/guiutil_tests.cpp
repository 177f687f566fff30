/*
 * Exercises the GUI helpers: file name suffixes, HTML escaping, copying from a table, tool tips,
 * calls into the GUI thread and the autostart entry. Most tests compare texts directly, while the
 * clipboard, tool tip and thread tests need the running QApplication. The autostart tests redirect
 * the configuration folder to a temporary one and read the written "Exec" value back through a
 * small parser, so they check what a launcher would get rather than one particular way of quoting.
 */
#include "gui/models/guiutil.h"
#include "gui/models/startwithsystem.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::string Text(const QString& str) {
    return str.toStdString();
}

} // namespace

TEST(GUIUtilTest, SaveFileNameGetsTheChosenFilterSuffix) {
    const QString csv = QStringLiteral("Comma separated file (*.csv)");
    const struct {
        // The suffix comes from the pattern in parentheses: "(*.csv)" gives "csv", while "(*)", a
        // bare "csv" and an empty filter give none.
        QString filter;
        // A suffix is added only if the last path part has none, so the dot in "my.folder" does
        // not count. "report." already has its dot and gets just "csv".
        QString fileName;
        const char* pszSuffix;
        const char* pszResult;
    } vCases[] = {
        {csv, QStringLiteral("report"), "csv", "report.csv"},
        {csv, QStringLiteral("report."), "csv", "report.csv"},
        {csv, QStringLiteral("report.txt"), "csv", "report.txt"},
        {csv, QStringLiteral("/home/u/my.folder/report"), "csv", "/home/u/my.folder/report.csv"},
        {csv, QString(), "csv", ""}, // cancelled
        {QStringLiteral("PNG Image (*.png)"), QStringLiteral("qr"), "png", "qr.png"},
        {QStringLiteral("All files (*)"), QStringLiteral("report"), "", "report"},
        {QStringLiteral("csv"), QStringLiteral("report"), "", "report"},
        {QString(), QStringLiteral("report"), "", "report"},
    };
    for (const auto& c : vCases) {
        const QString suffix = GUIUtil::filterSuffix(c.filter);
        EXPECT_EQ(Text(suffix), c.pszSuffix) << Text(c.filter);
        // Uses the suffix just extracted, not the expected one, so the two helpers are also
        // checked as a chain. An empty suffix leaves the name as it is.
        EXPECT_EQ(Text(GUIUtil::withFilterSuffix(c.fileName, suffix)), c.pszResult) << Text(c.fileName);
    }
}

TEST(GUIUtilTest, EscapesHtmlAndBreaksLinesOnRequest) {
    // The line break is kept after the <br>, so the source text still has its lines.
    EXPECT_EQ(Text(GUIUtil::escapeHtml(QStringLiteral("a&b\n"), true)), "a&amp;b<br>\n");
    EXPECT_EQ(Text(GUIUtil::escapeHtml(QStringLiteral("a&b\n"), false)), "a&amp;b\n");
    EXPECT_EQ(Text(GUIUtil::escapeHtml(QStringLiteral("<i>\"x\"</i>"))), "&lt;i&gt;&quot;x&quot;&lt;/i&gt;");
    // The std::string overload takes UTF-8; the two-byte character must pass through unharmed.
    EXPECT_EQ(Text(GUIUtil::escapeHtml(std::string(u8"\u00B5<\n>"), true)), u8"\u00B5&lt;<br>\n&gt;");
}

TEST(GUIUtilTest, CopiesTheFirstSelectedRowsCellOrNothing) {
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row) {
        model.setData(model.index(row, 0), QStringLiteral("label %1").arg(row));
        model.setData(model.index(row, 1), QStringLiteral("address %1").arg(row));
        model.setData(model.index(row, 1), QStringLiteral("raw %1").arg(row), Qt::UserRole);
    }
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // In this mode selectRow adds to the selection; otherwise selecting row 1 would drop row 2.
    view.setSelectionMode(QAbstractItemView::MultiSelection);
    QClipboard* clipboard = QApplication::clipboard();

    clipboard->setText(QStringLiteral("before"));
    // Neither a null view nor an empty selection may touch the clipboard, which the text set
    // before proves.
    GUIUtil::copySelectedCell(nullptr, 1);
    GUIUtil::copySelectedCell(&view, 1);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    // Row 2 is selected before row 1, so "first" means first in the selection and not topmost in
    // the table.
    view.selectRow(2);
    view.selectRow(1);
    GUIUtil::copySelectedCell(&view, 1);
    EXPECT_EQ(clipboard->text(), QStringLiteral("address 2"));
    GUIUtil::copySelectedCell(&view, 1, Qt::UserRole);
    EXPECT_EQ(clipboard->text(), QStringLiteral("raw 2"));
}

TEST(GUIUtilTest, LongPlainToolTipsBecomeRichText) {
    const int nThreshold = 10;
    // Exactly as long as the threshold and so left alone; one character more and the text is
    // converted.
    const QString exact = QStringLiteral("0123456789");
    const struct {
        QString tooltip;
        QString result;
    } vCases[] = {
        {exact, exact},
        {exact + QStringLiteral("<"), QStringLiteral("<qt>0123456789&lt;</qt>")},
        {QStringLiteral("a & b\nsecond line"), QStringLiteral("<qt>a &amp; b<br>\nsecond line</qt>")},
        {QStringLiteral("<qt>already rich text</qt>"), QStringLiteral("<qt>already rich text</qt>")},
        {QStringLiteral("<b>bold</b> looks rich"), QStringLiteral("<b>bold</b> looks rich")},
    };
    GUIUtil::ToolTipToRichTextFilter filter(nThreshold);
    for (const auto& c : vCases) {
        QWidget widget;
        // Must come before setToolTip, which sends its change event at once; the filter acts on
        // that event, so the result can be read on the next line.
        widget.installEventFilter(&filter);
        widget.setToolTip(c.tooltip);
        EXPECT_EQ(Text(widget.toolTip()), Text(c.result));
    }
}

TEST(GUIUtilTest, BlockingConnectionOnlyFromOtherThreads) {
    // On the GUI thread itself a blocking queued call would wait for an event that its own thread
    // can no longer process.
    EXPECT_EQ(GUIUtil::blockingConnectionToGuiThread(), Qt::DirectConnection);

    // A worker reaches the GUI thread with the connection it is given and waits for the answer.
    std::atomic<bool> fDone{false};
    Qt::ConnectionType type = Qt::AutoConnection;
    bool fRanOnGuiThread = false;
    // Lives in the thread that creates it, here the GUI thread, which is why a queued call to it
    // runs there.
    QObject receiver;
    std::thread worker([&] {
        type = GUIUtil::blockingConnectionToGuiThread();
        QMetaObject::invokeMethod(
            &receiver, [&] { fRanOnGuiThread = QThread::currentThread() == qApp->thread(); }, type);
        fDone = true;
    });
    // The worker is parked until this thread serves its call, so events have to run before the
    // join; joining first would leave both threads waiting for each other.
    QEventLoop loop;
    for (int i = 0; i < 12000 && !fDone; ++i)
        loop.processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // Read only after the join, which makes the worker's plain write to the variable visible here.
    EXPECT_EQ(type, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(fRanOnGuiThread);
}

namespace {

// Reads an "Exec" value back as the desktop's launcher does: the string
// escapes, then "%%", then the arguments with their quoting.
QStringList ReadExecValue(const QString& value) {
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            // An escaped character without a meaning of its own stands for itself, so two
            // backslashes become one.
            unescaped += next == QLatin1Char('n')   ? QChar('\n')
                         : next == QLatin1Char('t') ? QChar('\t')
                         : next == QLatin1Char('r') ? QChar('\r')
                         : next == QLatin1Char('s') ? QChar(' ')
                                                    : next;
        } else {
            unescaped += value.at(i);
        }
    }
    // Comes after the string escapes and before the splitting, so a doubled percent sign counts
    // the same inside and outside quotes.
    unescaped.replace(QLatin1String("%%"), QLatin1String("%"));

    QStringList args;
    QString current;
    // fInArg is kept apart from the text collected so that "" still yields an empty argument.
    bool fInArg = false, fQuoted = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar ch = unescaped.at(i);
        if (fQuoted) {
            // The second layer of escapes, valid only inside quotes. One backslash in a path is
            // therefore four in the file: the first pass leaves two, this one leaves one.
            if (ch == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped.at(++i);
            else if (ch == QLatin1Char('"'))
                fQuoted = false;
            else
                current += ch;
        } else if (ch == QLatin1Char(' ')) {
            // Runs of spaces yield no empty arguments, because fInArg is already false at the
            // second space.
            if (fInArg) args << current;
            current.clear();
            fInArg = false;
        } else {
            fInArg = true;
            if (ch == QLatin1Char('"'))
                fQuoted = true;
            else
                current += ch;
        }
    }
    // The last argument has no space after it to end it.
    if (fInArg) args << current;
    return args;
}

// Points XDG_CONFIG_HOME at an empty temporary folder for each test, so the user's own autostart
// entries are neither read nor changed.
class StartWithSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(configHome.isValid());
        // Saved before the override, for TearDown to put back.
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedConfigHome); }

    QTemporaryDir configHome;
    QByteArray savedConfigHome;
};

} // namespace

TEST_F(StartWithSystemTest, EnablingTwiceLeavesOneEntryThatStartsThisProgramMinimized) {
    const QString autostartDir = configHome.path() + QStringLiteral("/autostart");
    EXPECT_EQ(GUIUtil::startupShortcutPath(), autostartDir + QStringLiteral("/Quorvelle.desktop"));
    EXPECT_FALSE(GUIUtil::isStartWithSystemEnabled());

    ASSERT_TRUE(GUIUtil::setStartWithSystem(true));
    // Enabling again must succeed and rewrite the same entry, not add a second one.
    ASSERT_TRUE(GUIUtil::setStartWithSystem(true));
    EXPECT_TRUE(GUIUtil::isStartWithSystemEnabled());
    // Hidden files are listed too, so a leftover dot file would also fail the comparison.
    EXPECT_EQ(QDir(autostartDir).entryList(QDir::Files | QDir::Hidden), QStringList{"Quorvelle.desktop"});

    QFile file(GUIUtil::startupShortcutPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    QString exec;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Exec="))) exec = line.mid(5);
    // Skips the 5 characters of "Exec=" above and compares the parsed arguments, so the program's
    // path must come back whole, whatever it contains.
    EXPECT_EQ(ReadExecValue(exec),
              (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("-min")}));

    ASSERT_TRUE(GUIUtil::setStartWithSystem(false));
    EXPECT_FALSE(GUIUtil::isStartWithSystemEnabled());
    // Disabling with no entry present still counts as success.
    EXPECT_TRUE(GUIUtil::setStartWithSystem(false));
}

TEST_F(StartWithSystemTest, ProgramPathsWithSpecialCharactersReadBackAsOneArgument) {
    // Covers spaces, both kinds of quotes, percent codes, shell characters, single and double
    // backslashes, a tab, a line break and a non-ASCII letter.
    const QString vPaths[] = {
        QStringLiteral("/opt/My Programs/quorvelle-qt"),
        QStringLiteral("/opt/it's \"quoted\"/quorvelle-qt"),
        QStringLiteral("/opt/100%/%f $HOME `id`/quorvelle-qt"),
        QStringLiteral("/opt/back\\slash\\\\twice/tab\tnew\nline/quorvelle-qt"),
        QStringLiteral("/opt/\u00FCmlaut/quorvelle-qt"),
    };
    for (const QString& path : vPaths) {
        const QString exec = GUIUtil::desktopExecValue(path, {QStringLiteral("-min")});
        // A raw line break would end the entry's line early and cut the value off, so it has to be
        // written as an escape.
        EXPECT_FALSE(exec.contains(QLatin1Char('\n'))) << Text(exec);
        EXPECT_EQ(ReadExecValue(exec), (QStringList{path, QStringLiteral("-min")})) << Text(exec);
    }
}
