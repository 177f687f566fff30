// The GUI tests' own main: Qt's offscreen platform unless the environment
// names one (the build lists the tests without a display), the compiled-in
// resources as the program has them, and one application object for all cases.
// A model tester's warning ("qt.modeltest") fails the running test.
#include "gui/guiresources.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

QtMessageHandler previousHandler = nullptr;

void FailOnModelTestWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && context.category &&
        QByteArray(context.category) == "qt.modeltest")
        ADD_FAILURE() << "model tester: " << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    InitGuiResources();
    QApplication app(argc, argv);
    previousHandler = qInstallMessageHandler(FailOnModelTestWarning);
    return RUN_ALL_TESTS();
}
