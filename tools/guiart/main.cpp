// Draws the desktop program's pictures: guiart <resource folder> <frame folder>
// writes icons/*.png and images/*.png below the resource folder and the
// spinner's frames (spinner_NN.png) into the frame folder, from which
// refresh.sh assembles the movie.
#include "icons.h"
#include "images.h"
#include "spinner.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

namespace {

bool SaveAll(const std::vector<guiart::NamedImage>& images, const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "guiart: cannot create %s\n", qUtf8Printable(folder));
        return false;
    }
    for (const auto& [name, image] : images) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "guiart: cannot write %s\n", qUtf8Printable(path));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: guiart <resource folder> <frame folder>\n");
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    const bool fSaved = SaveAll(guiart::DrawIcons(), resources.filePath(QStringLiteral("icons"))) &&
                        SaveAll(guiart::DrawImages(), resources.filePath(QStringLiteral("images"))) &&
                        SaveAll(guiart::DrawSpinnerFrames(), QString::fromLocal8Bit(argv[2]));
    return fSaved ? 0 : 1;
}
