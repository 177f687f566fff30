#include "gui/models/paymentserver.h"

#include "core/util/options.h"
#include "gui/models/paymentchannel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

// URIs not emitted yet: the command line's, then those that arrived while
// holding. Touched on the GUI thread only.
QStringList pendingPaymentUris;

const QLatin1String paymentUriPrefix("quorvelle:");

// How long the sender waits to connect and to get its bytes out.
constexpr int SEND_TIMEOUT_MS = 1000;
// How long a connection may take to deliver its URI before it is dropped; the
// sender writes at once, so only a stuck or hostile client takes this long.
constexpr int RECEIVE_DEADLINE_MS = 5000;

// Sends one URI over a new connection; false when it could not be handed over.
bool SendUri(const QString& path, const QString& uri) {
    if (!PaymentChannel::isOwnSocket(path)) return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::WriteOnly);
    if (!socket.waitForConnected(SEND_TIMEOUT_MS)) return false;
    socket.write(PaymentChannel::encodeUri(uri));
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(SEND_TIMEOUT_MS)) {
    }
    const bool fWritten = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(SEND_TIMEOUT_MS);
    return fWritten;
}

} // namespace

struct PaymentServer::Incoming {
    enum class State {
        Reading,
        Complete,
        Dropped,
    };

    QPointer<QLocalSocket> socket;
    QByteArray received;
    State state = State::Reading;
    QString uri;
};

PaymentServer::PaymentServer(QObject* parent) : QObject(parent) {
    if (parent) parent->installEventFilter(this);

    const QString path = PaymentChannel::socketPath(serverName());
    QLocalServer::removeServer(path);
    localServer = new QLocalServer(this);
    localServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!localServer->listen(path)) {
        qDebug() << tr("Cannot start quorvelle: click-to-pay handler");
        return;
    }
    connect(localServer, &QLocalServer::newConnection, this, &PaymentServer::handleURIConnection);
}

PaymentServer::~PaymentServer() = default;

bool PaymentServer::sendToRunningInstance() {
    return sendToRunningInstance(QCoreApplication::arguments());
}

bool PaymentServer::sendToRunningInstance(const QStringList& arguments) {
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments.at(i).startsWith(paymentUriPrefix, Qt::CaseInsensitive))
            pendingPaymentUris.append(arguments.at(i));

    const QString path = PaymentChannel::socketPath(serverName());
    bool fSent = false;
    // Everything stays pending: an instance that goes on starting emits it all.
    for (const QString& uri : QStringList(pendingPaymentUris)) {
        if (!SendUri(path, uri)) return false;
        fSent = true;
    }
    return fSent;
}

QString PaymentServer::serverName() {
    QString dataDirectory;
    try {
        dataDirectory = QString::fromStdString(GetDataDirectory(true).string());
    } catch (const std::exception&) {
        // A data directory that cannot be made is reported by the start-up
        // check that follows; the channel name is never the place to fail.
    }
    ClearDataDirectoryCache();
    return serverNameFor(dataDirectory);
}

QString PaymentServer::serverNameFor(const QString& dataDirectory) {
    // Qt 4's string hash over the UTF-16 code units, written out: Qt 5's qHash
    // is seeded per process, so two starts would not agree on the name.
    uint32_t h = 0;
    for (const QChar ch : dataDirectory) {
        h = (h << 4) + ch.unicode();
        h ^= (h & 0xf0000000) >> 23;
        h &= 0x0fffffff;
    }
    return QLatin1String("DastrelQt") + QString::number(h);
}

bool PaymentServer::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        const QFileOpenEvent* fileEvent = static_cast<const QFileOpenEvent*>(event);
        if (!fileEvent->url().isEmpty()) {
            deliver(fileEvent->url().toString());
            return true;
        }
    }
    return QObject::eventFilter(object, event);
}

void PaymentServer::uiReady() {
    holdUris = false;
    const QStringList uris = pendingPaymentUris;
    pendingPaymentUris.clear();
    for (const QString& uri : uris)
        Q_EMIT receivedURI(uri);
}

void PaymentServer::handleURIConnection() {
    while (QLocalSocket* socket = localServer->nextPendingConnection()) {
        auto in = std::make_shared<Incoming>();
        in->socket = socket;
        incoming.push_back(in);
        connect(socket, &QLocalSocket::readyRead, this, [this, in] { readIncoming(in); });
        connect(socket, &QLocalSocket::disconnected, this, [this, in] {
            readIncoming(in);
            finishIncoming(in, false);
        });
        QTimer::singleShot(RECEIVE_DEADLINE_MS, this, [this, in] { finishIncoming(in, false); });
        readIncoming(in);
    }
}

void PaymentServer::readIncoming(const std::shared_ptr<Incoming>& in) {
    if (in->state != Incoming::State::Reading || !in->socket) return;
    // Never more than the largest block, so a client cannot fill our memory.
    const qint64 nRoom = 4 + qint64{PaymentChannel::MAX_URI_BYTES} - in->received.size();
    if (nRoom > 0) in->received += in->socket->read(nRoom);

    QString uri;
    switch (PaymentChannel::decodeUri(in->received, uri)) {
    case PaymentChannel::ReadState::Complete:
        in->uri = uri;
        finishIncoming(in, true);
        break;
    case PaymentChannel::ReadState::Refused:
        finishIncoming(in, false);
        break;
    case PaymentChannel::ReadState::Incomplete:
        break;
    }
}

void PaymentServer::finishIncoming(const std::shared_ptr<Incoming>& in, bool fComplete) {
    if (in->state != Incoming::State::Reading) return;
    in->state = fComplete ? Incoming::State::Complete : Incoming::State::Dropped;
    if (QLocalSocket* socket = in->socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    releaseFinished();
}

void PaymentServer::releaseFinished() {
    while (!incoming.empty() && incoming.front()->state != Incoming::State::Reading) {
        const std::shared_ptr<Incoming> front = incoming.front();
        incoming.pop_front();
        if (front->state == Incoming::State::Complete) deliver(front->uri);
    }
}

void PaymentServer::deliver(const QString& uri) {
    if (holdUris)
        pendingPaymentUris.append(uri);
    else
        Q_EMIT receivedURI(uri);
}
