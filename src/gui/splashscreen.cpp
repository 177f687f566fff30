/*
 * Paints the fixed texts into the picture once, in the constructor; later progress messages are
 * drawn over it by the base class. GuiInitMessage finds the window through the global
 * activeSplashScreen, and the destructor takes that pointer back, so messages that arrive
 * afterwards are still logged but not shown.
 */
#include "gui/splashscreen.h"

#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/version.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>

SplashScreen* activeSplashScreen = nullptr;

namespace {

// Base-line starts of the texts, in pixels from the picture's top-left corner.
constexpr int TEXT_X = 230;
// The four lines are 13 pixels apart: the notices at 376, 389 and 402, the version below them at
// 415.
constexpr int VERSION_Y = 415;
// One height for each entry of notices; the drawing loop uses the same index for both, so another
// notice needs another height.
constexpr int NOTICE_Y[] = {376, 389, 402};

QFont SplashFont() {
    return QFont(QStringLiteral("Arial"), 9, QFont::Normal, false);
}

} // namespace

SplashScreen::SplashScreen(const QPixmap& pixmap, Qt::WindowFlags f) : QSplashScreen(pixmap, f) {
    const QString versionText =
        QStringLiteral("Version %1 ").arg(QString::fromStdString(GetFullVersionString()));
    const QString notices[] = {
        tr("Copyright \u00a9 2025 The Quorvelle developers"),
        tr("This is experimental software."),
        tr("Distributed under the MIT software licence."),
    };

    QPixmap picture(GetBoolOption("-testnet", false) ? QStringLiteral(":/images/splash_testnet")
                                                     : QStringLiteral(":/images/splash"));
    // A null pixmap cannot be painted on.
    if (!picture.isNull()) {
        QPainter painter(&picture);
        painter.setPen(QColor(255, 255, 255));
        painter.setFont(SplashFont());
        painter.drawText(TEXT_X, VERSION_Y, versionText);
        painter.setFont(SplashFont());
        for (size_t i = 0; i < std::size(notices); ++i)
            painter.drawText(TEXT_X, NOTICE_Y[i], notices[i]);
    }
    // Replaces the pixmap handed to the base class, and comes last so that the window gets the
    // finished picture.
    setPixmap(picture);
}

SplashScreen::~SplashScreen() {
    // Another splash screen may have been registered meanwhile, and its pointer must stay.
    if (activeSplashScreen == this) activeSplashScreen = nullptr;
}

void GuiInitMessage(const std::string& strMessage) {
    if (activeSplashScreen) {
        activeSplashScreen->showMessage(QString::fromStdString(strMessage),
                                        Qt::AlignBottom | Qt::AlignHCenter, QColor(255, 255, 255, 255));
        QCoreApplication::processEvents();
    }
    DebugLogPrintf("init message: %s\n", strMessage.c_str());
}
