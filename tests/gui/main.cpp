// The GUI tests' own main: Qt's offscreen platform unless the environment
// names one (the build lists the tests without a display), the compiled-in
// resources as the program has them, and one application object for all cases.
#include "gui/guiresources.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    InitGuiResources();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
