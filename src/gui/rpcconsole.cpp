/*
 * Passes each entered line to an RPCExecutor on a thread of its own and turns what comes back into
 * rows of an HTML log. cmdRequest carries a line out and the executor's reply signal brings the
 * text back to message(), both as queued calls, so a slow command does not hold up the window. The
 * history and its position live here and are touched on the GUI side alone. clear() also prepares
 * the log's images and style sheet, so it has to run before the first row is appended. Node data
 * reaches the information tab through setModel() and the two setNum slots.
 */
#include "gui/rpcconsole.h"

#include "gui/consolecommand.h"
#include "gui/models/clientmodel.h"
#include "gui/models/guiutil.h"
#include "gui/models/helpmessagebox.h"
#include "gui/rpcexecutor.h"
#include "rpc/commandtable.h"
#include "ui_rpcconsole.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <openssl/crypto.h>

namespace {

const QSize consoleIconSize(24, 24);

struct ConsoleIcon {
    const char* pszClass;
    const char* pszResource;
};
// Each class name has two uses: message() writes it as the image source and as the CSS class of
// the text cell, and clear() registers the picture under it. A name returned by
// messageCategoryClass() but absent here would leave a row without its icon.
const ConsoleIcon consoleIconTable[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
};

QString messageCategoryClass(int category) {
    switch (category) {
    case RPCConsole::CategoryRequest:
        return QStringLiteral("cmd-request");
    case RPCConsole::CategoryReply:
        return QStringLiteral("cmd-reply");
    case RPCConsole::CategoryError:
        return QStringLiteral("cmd-error");
    default:
        return QStringLiteral("misc");
    }
}

} // namespace

RPCConsole::RPCConsole(QWidget* parent) : RPCConsole(parent, rpcCommandTable) {}

RPCConsole::RPCConsole(QWidget* parent, const CRPCCommandTable& table)
    : QDialog(parent), ui(std::make_unique<Ui::RPCConsole>()) {
    // setupUi() also connects the on_..._... slots by their names, so renaming one of them or its
    // widget cuts the connection without a compile error.
    ui->setupUi(this);
    ui->openDebugLogfileButton->setIcon(QIcon(QStringLiteral(":/icons/export")));
    ui->showCLOptionsButton->setIcon(QIcon(QStringLiteral(":/icons/options")));

    ui->lineEdit->installEventFilter(this);
    ui->messagesWidget->installEventFilter(this);
    connect(ui->clearButton, &QPushButton::clicked, this, &RPCConsole::clear);

    // Asks the library for its version at run time, which with a shared library can differ from
    // the headers used for the build.
    ui->openSSLVersion->setText(QString::fromUtf8(OpenSSL_version(OPENSSL_VERSION)));

    launchExecutor(table);
    clear();
}

// After shutdownExecutor() the thread object is gone and its connection with it, so the signal
// then reaches nobody.
RPCConsole::~RPCConsole() {
    // Without waiting: a command still running finishes on its thread, which
    // then deletes itself.
    Q_EMIT stopExecutor();
}

void RPCConsole::launchExecutor(const CRPCCommandTable& table) {
    auto* thread = new QThread;
    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    auto* executor = new RPCExecutor(table);
    executor->moveToThread(thread);

    // With this as context the lambda runs on the console's thread and is dropped when the console
    // goes. It leaves html at false, so replies are escaped before they enter the log.
    connect(executor, &RPCExecutor::reply, this,
            [this](int category, const QString& text) { message(category, text); });
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    // The thread object itself belongs to the thread that created it, so quit() is called directly
    // here and does not wait in the executor's queue.
    connect(this, &RPCConsole::stopExecutor, thread, &QThread::quit);
    // Deleted by its own thread as that ends: a deletion asked for from here could
    // arrive after the thread's loop had quit, and never run.
    connect(thread, &QThread::finished, executor, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    executorThread = thread;
    thread->start(QThread::InheritPriority);
}

void RPCConsole::shutdownExecutor() {
    if (!executorThread) return;
    // Lines entered from now on go nowhere.
    disconnect(this, &RPCConsole::cmdRequest, nullptr, nullptr);
    QEventLoop loop;
    // Connected before the stop signal goes out; otherwise finished() could be emitted unheard and
    // the loop would wait for good.
    connect(executorThread.data(), &QThread::finished, &loop, &QEventLoop::quit);
    Q_EMIT stopExecutor();
    // A thread that ended earlier sends no further finished(), so the loop is entered only while
    // that signal is still to come.
    if (executorThread && !executorThread->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished() comes just before the thread's end; wait for the end itself.
    if (executorThread) {
        executorThread->wait();
        // Destroying a QThread that still runs aborts the program, hence the wait before it. The
        // deletion also discards a pending deleteLater() and sets the QPointer to null, which
        // makes a second call return at the top.
        delete executorThread.data();
    }
}

void RPCConsole::setModel(ClientModel* model) {
    clientModel = model;
    if (!model) return;
    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);
    connect(model, &ClientModel::numBlocksChanged, this, &RPCConsole::setNumBlocks);

    ui->clientVersion->setText(model->getFullVersion());
    ui->clientName->setText(model->getClientName());
    ui->buildDate->setText(model->getBuildDate());
    ui->startupTime->setText(model->formatStartupTime());
    // The signal connected above tells of later changes, so the present count is fetched once
    // here.
    setNumConnections(model->getNumConnections());
    ui->isTestNet->setChecked(model->isTestNetwork());
}

void RPCConsole::setNumConnections(int count) {
    ui->numberOfConnections->setText(QString::number(count));
}

// A countOfPeers of 0 stands for no figure from peers: (1200, 0) shows 1200 and "N/A". The slot is
// public and can run before a model is set, so the block time is left alone then.
void RPCConsole::setNumBlocks(int count, int countOfPeers) {
    ui->numberOfBlocks->setText(QString::number(count));
    ui->totalBlocks->setText(countOfPeers == 0 ? tr("N/A") : QString::number(countOfPeers));
    if (clientModel) ui->lastBlockTime->setText(clientModel->getLastBlockDate().toString());
}

bool RPCConsole::eventFilter(QObject* obj, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        const Qt::KeyboardModifiers mod = keyEvent->modifiers();
        // Qt owns the event being filtered and ends it after delivery, so the other widget gets a
        // heap copy, which postEvent() takes over. The copy passes this filter again under its new
        // target: a PageUp sent to the log has no text, matches nothing there and scrolls the log.
        const auto postCopy = [&](QObject* target) {
            QCoreApplication::postEvent(target, new QKeyEvent(*keyEvent));
        };
        if (obj == ui->lineEdit) {
            switch (key) {
            case Qt::Key_Up:
                browseHistory(-1);
                return true;
            case Qt::Key_Down:
                browseHistory(1);
                return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                postCopy(ui->messagesWidget);
                return true;
            default:
                break;
            }
        } else if (obj == ui->messagesWidget) {
            // Typing into the log goes on in the line edit; so does pasting.
            if ((mod == Qt::NoModifier && !keyEvent->text().isEmpty() && key != Qt::Key_Tab) ||
                (mod == Qt::ControlModifier && key == Qt::Key_V) ||
                (mod == Qt::ShiftModifier && key == Qt::Key_Insert)) {
                // The focus moves first, so the keys that follow go straight to the line edit; the
                // present one arrives as the posted copy.
                ui->lineEdit->setFocus();
                postCopy(ui->lineEdit);
                return true;
            }
        }
    }
    return QDialog::eventFilter(obj, event);
}

// A command still running is not affected: its reply appears in the emptied log below the welcome
// text.
void RPCConsole::clear() {
    ui->messagesWidget->clear();
    commandHistory.clear();
    historyPosition = 0;
    ui->lineEdit->setText(QString());
    ui->lineEdit->setFocus();

    // Images and style sheet must be in place before message() below, since a default style sheet
    // applies to HTML inserted after it is set, not to text already there.
    QTextDocument* document = ui->messagesWidget->document();
    for (const ConsoleIcon& icon : consoleIconTable)
        document->addResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(icon.pszClass)),
                              QImage(QString::fromLatin1(icon.pszResource))
                                  .scaled(consoleIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The time stays on one line whatever the font: its cell is only 65 pixels wide.
    document->setDefaultStyleSheet(
        QStringLiteral("table { }"
                       "td.time { color: #808080; padding-top: 3px; white-space: nowrap; } "
                       "td.message { font-family: Monospace; font-size: 12px; } "
                       "td.cmd-request { color: #006060; } "
                       "td.cmd-error { color: red; } "
                       "b { color: #006060; } "));

    message(CategoryReply,
            tr("Welcome to the Quorvelle RPC console.") + QLatin1String("<br>") +
                tr("Use up and down arrows to navigate history, and <b>Ctrl-L</b> to clear screen.") +
                QLatin1String("<br>") + tr("Type <b>help</b> for an overview of available commands."),
            true);
}

void RPCConsole::message(int category, const QString& text, bool html) {
    const QString timeString = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    const QString categoryClass = messageCategoryClass(category);
    QString out = QStringLiteral("<table><tr><td class=\"time\" width=\"65\">") + timeString +
                  QStringLiteral("</td><td class=\"icon\" width=\"32\"><img src=\"") + categoryClass +
                  QStringLiteral("\"></td><td class=\"message ") + categoryClass +
                  QStringLiteral("\" valign=\"middle\">");
    // HTML goes in unescaped, so a caller passing true must have composed the markup itself, as
    // clear() does for the welcome text.
    if (html) {
        out += text;
    } else {
        // Runs of blanks as non-breaking spaces, so that indented replies keep
        // their indentation in HTML, while single blanks still wrap.
        out += GUIUtil::escapeHtml(text, true).replace(QLatin1String("  "), QLatin1String("&nbsp;&nbsp;"));
    }
    out += QStringLiteral("</td></tr></table>");
    ui->messagesWidget->append(out);
}

void RPCConsole::on_lineEdit_returnPressed() {
    const QString cmd = ui->lineEdit->text();
    // Unlike clear(), which the line edit's undo could take back, setText
    // also empties its undo history: an undo must not bring back a secret.
    ui->lineEdit->setText(QString());
    if (cmd.isEmpty()) return;

    const bool fSecret = isSecretConsoleCommand(cmd.toStdString());
    // The echo is appended before the command is sent, and the reply comes through the event loop,
    // so the request row stands above its reply.
    message(CategoryRequest, QString::fromStdString(consoleEchoText(cmd.toStdString())));
    Q_EMIT cmdRequest(cmd);

    if (fSecret) {
        // Kept out of the history; browsing starts again below the newest entry.
        historyPosition = commandHistory.size();
    } else {
        // Entering a line while an older entry is shown drops that entry and the
        // newer ones.
        while (historyPosition < commandHistory.size())
            commandHistory.removeLast();
        // With a, b, c and b shown (position 1), entering x has removed c and b; the list becomes
        // a, x and the position 2.
        commandHistory.append(cmd);
        while (commandHistory.size() > MaxHistoryEntries)
            commandHistory.removeFirst();
        historyPosition = commandHistory.size();
    }
    // append() follows the end only when the view was there already; after scrolling up, a new
    // command brings the view back down.
    scrollToEnd();
}

void RPCConsole::browseHistory(int offset) {
    // With 3 entries the position runs from 0 to 3: from 3, offset -1 gives 2, the newest entry,
    // and at 0 a further -1 stays at 0.
    historyPosition = qBound(0, historyPosition + offset, static_cast<int>(commandHistory.size()));
    ui->lineEdit->setText(historyPosition < commandHistory.size() ? commandHistory.at(historyPosition)
                                                                  : QString());
}

void RPCConsole::scrollToEnd() {
    QScrollBar* scrollbar = ui->messagesWidget->verticalScrollBar();
    scrollbar->setValue(scrollbar->maximum());
}

void RPCConsole::on_tabWidget_currentChanged(int index) {
    if (ui->tabWidget->widget(index) == ui->tab_console) ui->lineEdit->setFocus();
}

void RPCConsole::on_openDebugLogfileButton_clicked() {
    GUIUtil::openDebugLog();
}

void RPCConsole::on_showCLOptionsButton_clicked() {
    GUIUtil::HelpMessageBox help(this);
    help.showHelp();
}
