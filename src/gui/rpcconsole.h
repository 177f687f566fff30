// The debug window: an information tab about the node (version, OpenSSL,
// build and start time, peers, blocks, the debug log and the command-line
// help) and a console tab in which the user runs RPC commands of the node's
// own command table. Commands run one at a time on an executor thread of the
// console's own; requests, replies and errors go to a styled message log.
//
// The lines of commands that take passphrases or private keys
// (consolecommand.h) run unchanged, but the log shows only the command's name
// with its arguments masked and the history never keeps them: a history entry
// or an echo would hold the secret in a plain string for the window's life.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ClientModel;
class CRPCCommandTable;
class QThread;

namespace Ui {
class RPCConsole;
}

class RPCConsole : public QDialog {
    Q_OBJECT

public:
    // Commands run against table (the node's own unless a caller gives one),
    // which must outlive the console.
    explicit RPCConsole(QWidget* parent = nullptr);
    RPCConsole(QWidget* parent, const CRPCCommandTable& table);
    ~RPCConsole() override;

    // Borrowed, may be null; the information tab follows it.
    void setModel(ClientModel* model);

    // Ends the executor and returns once its thread has ended: the commands
    // already entered finish first (a slow one included), later ones get no
    // reply. Queued calls into the GUI thread are served meanwhile, since a
    // running command may wait on one; user input is not. The main window
    // calls this before the node shuts down. Does nothing the second time.
    void shutdownExecutor();

    enum MessageCategory {
        CategoryRequest = 2, // a command the user entered
        CategoryReply = 3,   // a reply, also the welcome text
        CategoryError = 4,   // parse and command errors
    };

    // The most commands the history keeps; the oldest go first.
    static constexpr int MaxHistoryEntries = 50;

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

Q_SIGNALS:
    void stopExecutor();
    void cmdRequest(const QString& command);

private Q_SLOTS:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_showCLOptionsButton_clicked();

public Q_SLOTS:
    // Empties the log and the history and shows the welcome text again.
    void clear();
    // Appends one row to the log; html says whether message is already HTML.
    void message(int category, const QString& message, bool html = false);
    void setNumConnections(int count);
    void setNumBlocks(int count, int countOfPeers);
    // Moves through the history by offset entries (negative: older).
    void browseHistory(int offset);
    void scrollToEnd();

private:
    void launchExecutor(const CRPCCommandTable& table);

    std::unique_ptr<Ui::RPCConsole> ui;
    ClientModel* clientModel = nullptr;
    // Oldest first.
    QStringList commandHistory;
    // 0 to the number of entries; the number of entries is the empty line
    // below the newest.
    int historyPosition = 0;
    // Until the executor's thread has ended (it deletes itself then).
    QPointer<QThread> executorThread;
};
