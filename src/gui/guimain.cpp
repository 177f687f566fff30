#include "gui/guimain.h"

#include "gui/dastrelgui.h"
#include "gui/guihandlers.h"
#include "gui/guiresources.h"
#include "gui/guitranslations.h"
#include "gui/models/clientmodel.h"
#include "gui/models/guiutil.h"
#include "gui/models/helpmessagebox.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/paymentserver.h"
#include "gui/models/startwithsystem.h"
#include "gui/models/walletmodel.h"
#include "gui/splashscreen.h"

#include "chain/base/fatalerror.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "node/init.h"
#include "node/shutdown.h"
#include "wallet/wallet.h"

#include <boost/filesystem/operations.hpp>

#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QTextCodec>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Whether the base data directory ("-datadir" or the default) is there; a
// missing default one is made.
bool DataDirectoryExists() {
    try {
        const boost::filesystem::path path = GetDataDirectory(false);
        return !path.empty() && boost::filesystem::is_directory(path);
    } catch (const std::exception&) {
        return false;
    }
}

// For the help alone, which makes nothing: whether the data directory whose
// configuration file may choose the help's language is there. "-datadir"
// must be an existing directory; without it the default one may be missing.
bool HelpDataDirectoryUsable(bool& fReadConfig) {
    if (mapOptionValues.count("-datadir")) {
        fReadConfig = DataDirectoryExists();
        return fReadConfig;
    }
    const boost::filesystem::path pathFolder = GetSpecialFolder(SPECIAL_FOLDER_APPDATA, false);
    boost::system::error_code ec;
    fReadConfig = !pathFolder.empty() && boost::filesystem::is_directory(pathFolder / "Quorvelle", ec);
    return true;
}

// The node's part of the run, from the main window to Shutdown; exceptions
// are the caller's. The result is the exit code.
int RunNodeWithWindow(OptionsModel& optionsModel, SplashScreen& splash, PaymentServer& paymentServer) {
    if (GUIUtil::isStartWithSystemEnabled()) GUIUtil::setStartWithSystem(true);

    boost::thread_group threadGroup;
    auto window = std::make_unique<DastrelGUI>();
    activeMainWindow = window.get();
    auto* pollShutdown = new QTimer(window.get());
    QObject::connect(pollShutdown, &QTimer::timeout, window.get(), &DastrelGUI::detectShutdown);
    pollShutdown->start(200);

    const bool fRunning = InitApplication(threadGroup);
    if (fRunning) {
        optionsModel.importWalletSettings();
        auto clientModel = std::make_unique<ClientModel>(&optionsModel);
        std::unique_ptr<WalletModel> walletModel;
        if (pwalletMain) walletModel = std::make_unique<WalletModel>(pwalletMain, &optionsModel);

        window->attachClientModel(clientModel.get());
        if (walletModel) {
            window->attachWallet(DastrelGUI::DEFAULT_WALLET, walletModel.get());
            window->selectWallet(DastrelGUI::DEFAULT_WALLET);
        }
        if (GetBoolOption("-min", false))
            window->showMinimized();
        else
            window->show();
        // Qt 5's finish() runs the event loop until the window is exposed,
        // for up to a second: called before the window is shown, it would
        // only hold the start-up back.
        if (activeSplashScreen) splash.finish(window.get());

        QObject::connect(&paymentServer, &PaymentServer::receivedURI, window.get(), &DastrelGUI::handleURI);
        QTimer::singleShot(100, &paymentServer, &PaymentServer::uiReady);

        QApplication::exec();

        window->hide();
        window->attachClientModel(nullptr);
        window->detachAllWallets();
        // From here on late modal calls are refused, and the debug window's
        // command is done before the node goes. The models go next (the
        // wallet model first), before the node.
        activeMainWindow = nullptr;
        window->beginShutdown();
    }
    activeMainWindow = nullptr;
    window->beginShutdown();
    JoinThreadsServingGui(threadGroup);
    int nResult = fRunning ? 0 : 1;
    try {
        Shutdown();
    } catch (const shutdown_error& e) {
        LogExceptionContinue(&e, "Shutdown()");
        nResult = 1;
    }
    if (IsFatalErrorRaised()) nResult = 1;
    window.reset();
    return nResult;
}

} // namespace

void JoinThreadsServingGui(boost::thread_group& threadGroup) {
    QEventLoop loop;
    std::thread joiner([&threadGroup, &loop] {
        threadGroup.interrupt_all();
        threadGroup.join_all();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    joiner.join();
}

int RunGui(int argc, char* argv[]) {
    logFileAllowed = false;
    ParseCommandLine(argc, argv);
    // The help, like the node's, touches nothing: no hand-over to another
    // instance, no channel of its own, no data directory made.
    const bool fHelp = mapOptionValues.count("-?") || mapOptionValues.count("--help");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    InitGuiResources();
    QApplication app(argc, argv);
    qRegisterMetaType<bool*>("bool*");

    if (!fHelp && PaymentServer::sendToRunningInstance()) return 0;
    std::optional<PaymentServer> paymentServer;
    if (!fHelp) paymentServer.emplace(&app);
    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(80, &app));

    bool fReadConfig = true;
    if (!(fHelp ? HelpDataDirectoryUsable(fReadConfig) : DataDirectoryExists())) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvelle"),
                              QStringLiteral("Error: Specified data directory \"%1\" does not exist.")
                                  .arg(QString::fromStdString(GetOptionString("-datadir", ""))));
        return 1;
    }
    try {
        if (fReadConfig) ReadConfigFileOptions(mapOptionValues, mapOptionMultiValues);
        // The configuration file may name another data directory or network.
        ClearDataDirectoryCache();
        if (!fHelp && GetDataDirectory(false).empty()) throw std::runtime_error("no usable data directory.");
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvelle"),
                              QStringLiteral("Error: %1").arg(QString::fromStdString(e.what())));
        return 1;
    }

    QApplication::setOrganizationName(QStringLiteral("Quorvelle"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvelle.org"));
    QApplication::setApplicationName(GetBoolOption("-testnet", false) ? QStringLiteral("Quorvelle-Qt-testnet")
                                                                      : QStringLiteral("Quorvelle-Qt"));

    OptionsModel optionsModel;
    const GuiTranslators translators(app, SplitGuiLanguage(QString::fromStdString(GetOptionString(
                                              "-lang", QLocale::system().name().toStdString()))));
    ConnectGuiHandlers();

    if (fHelp) {
        GUIUtil::HelpMessageBox help;
        help.showHelp();
        return 1;
    }

    SplashScreen splash;
    if (GetBoolOption("-splash", true) && !GetBoolOption("-min", false)) {
        splash.show();
        splash.setAutoFillBackground(true);
        activeSplashScreen = &splash;
    }
    QApplication::processEvents();
    QApplication::setQuitOnLastWindowClosed(false);

    int nResult = 1;
    try {
        nResult = RunNodeWithWindow(optionsModel, splash, *paymentServer);
    } catch (const std::exception& e) {
        HandleRunawayException(&e);
    } catch (...) {
        HandleRunawayException(nullptr);
    }
    activeSplashScreen = nullptr;
    return nResult;
}
