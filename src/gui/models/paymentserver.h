// Payment URIs reaching the program: from the command line, from the
// desktop's file-open events, and from a later start of the program, which
// hands its command-line URIs to the running instance over a local socket
// that only the user can reach. URIs that arrive before the main window is
// ready are held and released by uiReady.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class QLocalServer;

class PaymentServer : public QObject {
    Q_OBJECT

public:
    // Listens on the channel (removing a leftover socket of the same name) and
    // filters parent's events for file-open events; without the channel it
    // goes on with a debug message.
    explicit PaymentServer(QObject* parent);
    ~PaymentServer() override;

    // Hands every "quorvelle:" argument of the command line to a running
    // instance, one connection each; true when at least one went over and no
    // connection failed. The URIs stay pending for this process in any case.
    static bool sendToRunningInstance();
    // The same for the given arguments (the first is the program).
    static bool sendToRunningInstance(const QStringList& arguments);

    // "DastrelQt" and a hash of the network-specific data directory's path.
    // Runs before the configuration file is read, so it leaves no data
    // directory cached.
    static QString serverName();
    // The channel name for a data directory path text.
    static QString serverNameFor(const QString& dataDirectory);

    bool eventFilter(QObject* object, QEvent* event) override;

Q_SIGNALS:
    void receivedURI(const QString& uri);

public Q_SLOTS:
    // Stops holding and emits the pending URIs in order.
    void uiReady();
    void handleURIConnection();

private:
    struct Incoming;

    void deliver(const QString& uri);
    void readIncoming(const std::shared_ptr<Incoming>& incoming);
    void finishIncoming(const std::shared_ptr<Incoming>& incoming, bool fComplete);
    void releaseFinished();

    bool holdUris = true;
    QLocalServer* localServer = nullptr;
    // Connections in the order they came; each URI is passed on once all
    // earlier connections have delivered or been dropped.
    std::deque<std::shared_ptr<Incoming>> incoming;
};
