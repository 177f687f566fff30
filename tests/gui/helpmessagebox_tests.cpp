/*
 * Checks the help box from the outside: its title and usage header in text(), and the option list
 * in detailedText(), where the node's options come first and the GUI's own follow. Two routes to
 * another language are tested: the core's LookupTranslation signal for the node's options and an
 * installed Qt translator for the box's own words. The last test also runs the box modally and
 * closes it from a timer, since showHelp blocks until the box is done.
 */
#include "viewtexts.h"

#include "gui/guihandlers.h"
#include "gui/models/helpmessagebox.h"

#include "core/uisignals.h"
#include "core/util/version.h"
#include "node/help.h"

#include <QApplication>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <cstring>

namespace {

// Answers two of the box's texts, and only under the box's own context.
class BoxTranslator : public QTranslator {
public:
    // A QTranslator with no file loaded reports itself empty; this one answers from code, so it
    // has to say otherwise for Qt to treat its installation as a success.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        // A null string means "not translated": Qt then tries the next translator and at last
        // falls back to the source text.
        if (std::strcmp(context, "GUIUtil::HelpMessageBox") != 0) return QString();
        if (std::strcmp(sourceText, "Start minimized") == 0) return QStringLiteral("Minimiert starten");
        if (std::strcmp(sourceText, "Usage:") == 0) return QStringLiteral("Aufruf:");
        return QString();
    }
};

} // namespace

TEST(HelpMessageBoxTest, ShowsTheUsageHeaderTheNodeOptionsAndTheGuiOptions) {
    const GUIUtil::HelpMessageBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Quorvelle-Qt"));
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    const std::string header = "Quorvelle-Qt version " + GetFullVersionString() +
                               "\n\nUsage:\n  quorvelle-qt [command-line options]" + std::string(21, ' ') +
                               "\n";
    std::string emSpaces;
    for (int i = 0; i < 50; ++i)
        emSpaces += u8"\u2003";
    EXPECT_EQ(box.text().toStdString(), header + emSpaces);
    EXPECT_EQ(box.detailedText().toStdString(),
              BuildHelpMessage() +
                  "\nUI options:\n"
                  "  -lang=<lang>           Set language, for example \"de_DE\" (default: system locale)\n"
                  "  -min                   Start minimized\n"
                  "  -splash                Show splash screen on startup (default: 1)\n");
}

// The node's option list comes from the core, which has the GUI translate it:
// in German every header and every description reads German, and the option
// columns stay as they are.
TEST(HelpMessageBoxTest, TheNodeOptionsShowInTheChosenLanguage) {
    const boost::signals2::scoped_connection connection = uiSignalHub.LookupTranslation.connect(GuiTranslate);
    // Taken before the German translation is loaded, as the reference for the line-by-line
    // comparison below.
    const QStringList english = GUIUtil::HelpMessageBox().detailedText().split(QLatin1Char('\n'));
    const ScopedTranslation german(QStringLiteral("de"));
    ASSERT_TRUE(german.IsLoaded());
    const QStringList lines = GUIUtil::HelpMessageBox().detailedText().split(QLatin1Char('\n'));
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(lines.size(), english.size());
    EXPECT_EQ(lines[0], QStringLiteral("Optionen:"));
    EXPECT_TRUE(lines.contains(QStringLiteral("  -datadir=<dir>").leftJustified(25) +
                               QStringLiteral("Datenverzeichnis angeben")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("  -txindex").leftJustified(25) +
                       QString::fromUtf8(u8"Einen vollständigen Transaktionsindex führen (Standard: 1)")));
    for (int i = 0; i < lines.size(); ++i) {
        if (english[i].isEmpty()) continue;
        EXPECT_NE(lines[i], english[i]);
        // The option ends at the first space from index 3 on, past the indent and the dash: "
        // -txindex" gives 10, so the first 10 characters must match. A header gives 0 and compares
        // two empty strings.
        const int nOption =
            english[i].startsWith(QLatin1String("  -")) ? english[i].indexOf(QLatin1Char(' '), 3) : 0;
        EXPECT_EQ(lines[i].left(nOption), english[i].left(nOption));
    }
}

TEST(HelpMessageBoxTest, TranslatesUnderItsOwnContextAndShowsModally) {
    BoxTranslator translator;
    QCoreApplication::installTranslator(&translator);
    GUIUtil::HelpMessageBox box;
    // Removed before the texts are read, so the German words can only have been fetched while the
    // box was built.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(box.text().contains(QStringLiteral("\n\nAufruf:\n")));
    EXPECT_TRUE(
        box.detailedText().contains(QStringLiteral("\n  -min                   Minimiert starten\n")));

    bool fShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &box) return;
        fShown = true;
        box.done(0);
    });
    // Started before showHelp, whose own event loop delivers the timeouts. A tick that comes
    // before the box is the active modal widget does nothing, and the next one tries again 10 ms
    // later.
    closer.start(10);
    box.showHelp();
    EXPECT_TRUE(fShown);
}
