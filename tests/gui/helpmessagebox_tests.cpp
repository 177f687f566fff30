#include "gui/models/helpmessagebox.h"

#include "core/util/version.h"
#include "node/help.h"

#include <QApplication>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Answers two of the box's texts, and only under the box's own context.
class BoxTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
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

TEST(HelpMessageBoxTest, TranslatesUnderItsOwnContextAndShowsModally) {
    BoxTranslator translator;
    QCoreApplication::installTranslator(&translator);
    GUIUtil::HelpMessageBox box;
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
    closer.start(10);
    box.showHelp();
    EXPECT_TRUE(fShown);
}
