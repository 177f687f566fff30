// Test-only desktop program: quorvelle-qt's own entry point with the
// proof-of-work limit eased for this process, on the test network only.
// With QUORVELLE_GUI_PROBE naming a file, a probe writes what the screen
// shows there every 100 ms, one JSON object a line: the splash, the main
// window's title, geometry, menus and tool bar, the status icons' tool tips,
// the progress bar, the current page, the tray icon and any message box,
// which it then closes (so "-?" ends). A line "<name>" in the file
// "<probe>.shot" asks for a shot of the whole screen, saved as
// QUORVELLE_GUI_SHOTS/<name>.png; the splash's first frame is saved as
// "splash" unasked.
#include "gui/dastrelgui.h"
#include "gui/guimain.h"
#include "gui/splashscreen.h"
#include "gui/walletframe.h"
#include "gui/walletview.h"

#include "core/util/options.h"
#include "support/easywork.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <cstdio>

namespace {

// Flattens a list of actions into their texts in order, with a separator written as "-", so that a
// reader sees the grouping as well as the entries. A submenu shows up only by its own text; its
// entries aren't followed.
QJsonArray ActionTexts(const QList<QAction*>& actions) {
    QJsonArray texts;
    for (const QAction* action : actions)
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Reads the window's state by walking its widget tree, finding most parts by object name. A part
// that isn't found leaves its key out, whereas a hidden one is still reported with "shown" false,
// so a reader must tell a missing key from a hidden widget.
QJsonObject DescribeWindow(DastrelGUI* window) {
    QJsonObject state;
    state[QStringLiteral("title")] = window->windowTitle();
    state[QStringLiteral("visible")] = window->isVisible();
    state[QStringLiteral("minimized")] = window->isMinimized();
    // Qt leaves the window frame out of geometry(), so these numbers describe the client area.
    const QRect geometry = window->geometry();
    state[QStringLiteral("geometry")] =
        QJsonArray{geometry.x(), geometry.y(), geometry.width(), geometry.height()};
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    state[QStringLiteral("screen")] = QJsonArray{screen.width(), screen.height()};
    QJsonArray menus;
    for (QAction* menu : window->menuBar()->actions())
        menus.append(QJsonObject{{QStringLiteral("title"), menu->text()},
                                 {QStringLiteral("entries"), ActionTexts(menu->menu()->actions())}});
    state[QStringLiteral("menus")] = menus;
    QJsonArray tools;
    // Without a name, findChild gives the first tool bar in the tree. With none, "toolbar" is
    // still written as an empty array, but "toolbarStyle" below is left out.
    if (auto* toolbar = window->findChild<QToolBar*>())
        for (QAction* action : toolbar->actions())
            tools.append(QJsonObject{{QStringLiteral("text"), action->text()},
                                     {QStringLiteral("checked"), action->isChecked()},
                                     {QStringLiteral("enabled"), action->isEnabled()}});
    state[QStringLiteral("toolbar")] = tools;
    // Written as the number of Qt::ToolButtonStyle: 0 is icons only, 3 is text under icons.
    if (auto* toolbar = window->findChild<QToolBar*>())
        state[QStringLiteral("toolbarStyle")] = static_cast<int>(toolbar->toolButtonStyle());
    QJsonObject icons;
    for (const char* pszName : {"encryptionIcon", "stakingIcon", "connectionsIcon", "blocksIcon"}) {
        auto* label = window->findChild<QLabel*>(QString::fromLatin1(pszName));
        if (!label) continue;
        // A label holding no pixmap, such as one playing a movie, returns a null pixmap here and
        // so reports the size [0,0].
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        icons[QString::fromLatin1(pszName)] =
            QJsonObject{{QStringLiteral("tip"), label->toolTip()},
                        {QStringLiteral("shown"), label->isVisible()},
                        {QStringLiteral("movie"), label->movie() != nullptr},
                        {QStringLiteral("size"), QJsonArray{pixmap.width(), pixmap.height()}}};
    }
    state[QStringLiteral("icons")] = icons;
    if (auto* label = window->findChild<QLabel*>(QStringLiteral("progressLabel")))
        state[QStringLiteral("progressLabel")] = QJsonObject{{QStringLiteral("shown"), label->isVisible()},
                                                             {QStringLiteral("text"), label->text()}};
    if (auto* bar = window->findChild<QProgressBar*>(QStringLiteral("progressBar")))
        state[QStringLiteral("bar")] = QJsonObject{{QStringLiteral("shown"), bar->isVisible()},
                                                   {QStringLiteral("value"), bar->value()},
                                                   {QStringLiteral("maximum"), bar->maximum()},
                                                   {QStringLiteral("text"), bar->text()}};
    // No current view leaves "page" out; a view without a current page gives an empty string.
    if (WalletView* view = window->getWalletFrame()->currentView()) {
        QWidget* page = view->currentWidget();
        state[QStringLiteral("page")] = page ? page->objectName() : QString();
    }
    if (QSystemTrayIcon* tray = window->getTrayIcon())
        state[QStringLiteral("tray")] =
            QJsonObject{{QStringLiteral("visible"), tray->isVisible()},
                        {QStringLiteral("available"), QSystemTrayIcon::isSystemTrayAvailable()},
                        {QStringLiteral("tip"), tray->toolTip()},
                        {QStringLiteral("menu"), tray->contextMenu() != nullptr}};
    return state;
}

// Samples the program from inside, on a timer in the GUI thread, so widgets are read without
// locking. The timer also fires in the nested event loop of a modal message box, which is what
// lets sample() see such a box and close it while its caller is still waiting.
class Probe : public QObject {
public:
    Probe(const QString& path, const QString& shots)
        : file(path), shotRequests(path + QStringLiteral(".shot")), shotFolder(shots) {
        // Appending keeps the lines of earlier runs when several use the same probe file.
        file.open(QIODevice::WriteOnly | QIODevice::Append);
        QDir().mkpath(shotFolder);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Probe::sample);
        timer->start(100);
    }

private:
    void shot(const QString& name) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(shotFolder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Builds one object per tick and writes it last, so a line also tells which box was closed and
    // which shot was taken in that tick.
    void sample() {
        QJsonObject state;
        state[QStringLiteral("t")] = QDateTime::currentMSecsSinceEpoch();
        if (activeSplashScreen && activeSplashScreen->isVisible()) {
            state[QStringLiteral("splash")] = activeSplashScreen->message();
            // The flag limits this to the first tick that finds the splash visible; later ticks
            // only record its message.
            if (!fSplashShot) {
                fSplashShot = true;
                shot(QStringLiteral("splash"));
            }
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<DastrelGUI*>(widget))
                state[QStringLiteral("window")] = DescribeWindow(window);
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                // The texts are recorded before done() hides the box. With two boxes visible in
                // one tick both are closed, but the key keeps only the last one's texts.
                state[QStringLiteral("box")] = QJsonObject{{QStringLiteral("title"), box->windowTitle()},
                                                           {QStringLiteral("text"), box->text()}};
                box->done(0);
            }
        }
        if (shotRequests.exists() && shotRequests.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromUtf8(shotRequests.readAll()).trimmed();
            shotRequests.close();
            // Removing the request keeps the next tick from taking it again. An empty file is
            // removed without a shot.
            shotRequests.remove();
            if (!name.isEmpty()) {
                shot(name);
                // Set after shot() returns, so a reader who finds the name in a line knows that
                // the attempt to save is over.
                state[QStringLiteral("shot")] = name;
            }
        }
        // Compact JSON has no line breaks of its own and escapes those inside strings, so each
        // sample stays on one line. The flush lets another process read it at once.
        file.write(QJsonDocument(state).toJson(QJsonDocument::Compact) + '\n');
        file.flush();
    }

    QFile file;
    QFile shotRequests;
    QString shotFolder;
    bool fSplashShot = false;
};

// Without the variable no probe is made and the program runs unwatched. The probe has no parent
// and lives until the process ends; shots go to the temporary folder unless another is named.
void StartProbe() {
    const QString path = qEnvironmentVariable("QUORVELLE_GUI_PROBE");
    if (path.isEmpty()) return;
    new Probe(path, qEnvironmentVariable("QUORVELLE_GUI_SHOTS", QDir::tempPath()));
}

} // namespace

// Qt calls this while the application object is being constructed, so the probe's timer has an
// application to run in and main needs no hook into RunGui.
Q_COREAPP_STARTUP_FUNCTION(StartProbe)

int main(int argc, char* argv[]) {
    if (!easywork::ParseTestNetworkCommandLine(argc, argv)) return 1;
    // A named object, so that it lives until RunGui returns; a temporary would be gone at the end
    // of this statement.
    const easywork::CEasyWorkLimit easyWork;
    return RunGui(argc, argv);
}
