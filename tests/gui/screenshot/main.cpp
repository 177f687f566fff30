// Shows one named window on fixture data and saves its picture, as the
// desktop shows it: the program runs on a display of its own (see
// screenshot.sh) and takes the window from the screen. The desktop would draw
// a title bar; a display without a window manager has none, so the picture
// gets a plain one with the window's title.
//
//     quorvelle-screenshot <scene> <file.png>
//     quorvelle-screenshot --list
#include "screenshot/scene.h"

#include "gui/guiresources.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>

std::map<std::string, SceneMaker>& Scenes() {
    static std::map<std::string, SceneMaker> scenes;
    return scenes;
}

namespace {

constexpr int TITLE_BAR_HEIGHT = 28;

QImage WithTitleBar(const QImage& window, const QString& title) {
    QImage image(window.width(), window.height() + TITLE_BAR_HEIGHT, QImage::Format_RGB32);
    image.fill(QColor(0x3c, 0x3f, 0x45));
    QPainter painter(&image);
    QFont font = QApplication::font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect bar(8, 0, window.width() - 16, TITLE_BAR_HEIGHT);
    painter.drawText(bar, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, bar.width()));
    painter.drawImage(0, TITLE_BAR_HEIGHT, window);
    return image;
}

int Fail(const char* pszMessage, const std::string& strDetail = std::string()) {
    std::fprintf(stderr, "quorvelle-screenshot: %s%s\n", pszMessage, strDetail.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    InitGuiResources();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() == 2 && args[1] == QLatin1String("--list")) {
        for (const auto& scene : Scenes())
            std::printf("%s\n", scene.first.c_str());
        return 0;
    }
    if (args.size() != 3) return Fail("usage: quorvelle-screenshot <scene> <file.png> | --list");
    const std::string strScene = args[1].toStdString();
    const auto it = Scenes().find(strScene);
    if (it == Scenes().end()) return Fail("no scene named ", strScene);

    // Settings the windows read start empty, in a folder of this run, under
    // the program's names.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) return Fail("no temporary folder");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QApplication::setOrganizationName(QStringLiteral("Quorvelle"));
    QApplication::setApplicationName(QStringLiteral("Quorvelle-Qt"));

    int nResult = 0;
    {
        SceneFixture fixture;
        const std::unique_ptr<QWidget> window = it->second(fixture);
        if (!window) return Fail("the scene made no window: ", strScene);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), 120000)) return Fail("the window was never shown");
        for (const auto& fn : fixture.vAfterShown)
            fn();
        // Lay out and paint everything pending, then take what the display shows.
        QApplication::processEvents();
        window->repaint();
        QApplication::sync();
        const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
        if (picture.isNull()) return Fail("the display gave no picture");

        const QString fileName = args[2];
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        if (!WithTitleBar(picture, window->windowTitle()).save(fileName, "PNG"))
            nResult = Fail("cannot write ", fileName.toStdString());
        window->hide();
    }
    return nResult;
}
