// The picture shown while the node starts: the network's background with the
// version line and three notice lines painted on it in white. The start-up
// progress texts reach it through GuiInitMessage, drawn at the bottom centre.
#pragma once

#include <QPixmap>
#include <QSplashScreen>

#include <string>

class SplashScreen : public QSplashScreen {
    Q_OBJECT

public:
    // ":/images/splash", or ":/images/splash_testnet" with "-testnet"; a
    // missing picture leaves the splash empty.
    explicit SplashScreen(const QPixmap& pixmap = QPixmap(), Qt::WindowFlags f = Qt::WindowFlags());
    ~SplashScreen() override;
};

// The splash screen the start-up messages go to; set by the entry point only
// while the splash is shown, cleared when it goes away.
extern SplashScreen* activeSplashScreen;

// Handler of the hub's init message: shows the text on activeSplashScreen, in
// white at the bottom centre, and lets it repaint at once (the start-up
// sequence holds the GUI thread, whose event loop is not running yet). Logs
// the text in any case. Runs on the GUI thread, where start-up emits it.
void GuiInitMessage(const std::string& strMessage);
