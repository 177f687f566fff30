/*
 * Checks how payment URIs travel from a second start of the program to the instance that already
 * runs, over a local socket whose name is derived from the data directory. The cases play the
 * sending side in three ways: through the separate sender program, through a direct call of
 * sendToRunningInstance, and through raw sockets that break the format. On the receiving side they
 * spy on receivedURI, which stays silent until uiReady has been called. URIs that could not be
 * sent wait in a list shared by the whole process, so the fixture empties it around each case.
 */
#include "core/util/options.h"
#include "gui/models/paymentchannel.h"
#include "gui/models/paymentserver.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs the event loop until the condition holds or the bound has passed.
bool WaitFor(const std::function<bool()>& condition, int nMillis = 60000) {
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events. Without a running event loop, processEvents leaves deleteLater()
    // requests undelivered; they are sent by hand, or a wait for sockets to disappear would not
    // end.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > nMillis) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Builds just the length header that precedes a string on the channel: four bytes, most
// significant first, counting bytes and not characters. A count of 3 becomes 00 00 00 03. With it
// a case can announce a length that does not match what follows.
QByteArray CountBytes(quint32 nCount) {
    QByteArray bytes(4, '\0');
    qToBigEndian(nCount, bytes.data());
    return bytes;
}

// A private runtime folder and data directory per case, so cases running at
// the same time have channels of their own.
class PaymentServerTest : public ::testing::Test {
protected:
    // The order matters: the folders must be in force and the cached data directory forgotten
    // before DrainPending, because that call builds a server whose channel depends on both.
    void SetUp() override {
        ASSERT_TRUE(runtimeDir.isValid());
        ASSERT_TRUE(dataDir.isValid());
        savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
        mapOptionValues["-datadir"] = dataDir.path().toStdString();
        ClearDataDirectoryCache();
        DrainPending();
    }
    // Drains while the case's own folders are still set, so the temporary server does not open a
    // channel under the restored settings.
    void TearDown() override {
        DrainPending();
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);
    }

    // Empties the process's pending list, which outlives a server.
    static void DrainPending() {
        // Nobody is connected to this server's signal, so the URIs that uiReady emits are lost,
        // which is the purpose here.
        PaymentServer server(nullptr);
        server.uiReady();
    }

    // Worked out anew on each call, since the name follows the current -datadir and the folder
    // follows XDG_RUNTIME_DIR.
    QString SocketPath() const { return PaymentChannel::socketPath(PaymentServer::serverName()); }

    // Runs the sender program with the given URIs; its exit code, or -1.
    int RunSender(const QStringList& uris) {
        // The server under test lives in this same thread, so waiting has to go through WaitFor. A
        // blocking wait would keep the server from serving the sender it waits for.
        QProcess sender;
        // The sender must get the same -datadir to arrive at the same channel name; the runtime
        // folder reaches it through the inherited environment.
        sender.start(QStringLiteral(QUORVELLE_URI_SENDER),
                     QStringList{QStringLiteral("-datadir=") + dataDir.path()} + uris);
        if (!WaitFor([&] { return sender.state() == QProcess::NotRunning; })) {
            sender.kill();
            sender.waitForFinished();
            return -1;
        }
        // A crash also gives -1, so it cannot be mistaken for one of the program's own exit codes.
        return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
    }

    QTemporaryDir runtimeDir;
    QTemporaryDir dataDir;
    QByteArray savedRuntimeDir;
};

} // namespace

TEST_F(PaymentServerTest, ChannelNameHashesTheDataDirectoryAndLeavesNothingCached) {
    // 26499 is (97 * 16 + 98) * 16 + 99, made of the character codes of a, b and c.
    EXPECT_EQ(PaymentServer::serverNameFor(QStringLiteral("abc")), QStringLiteral("DastrelQt26499"));
    EXPECT_EQ(PaymentServer::serverNameFor(QString()), QStringLiteral("DastrelQt0"));
    // Long paths keep the hash within 28 bits.
    const QString name = PaymentServer::serverNameFor(QString(300, QChar(0xFFFF)));
    // The nine characters of "DastrelQt" are skipped to leave the number, which must stay below
    // 2^28.
    EXPECT_LT(name.mid(9).toULongLong(), 0x10000000u);

    EXPECT_EQ(PaymentServer::serverName(), PaymentServer::serverNameFor(dataDir.path()));
    QTemporaryDir otherDir;
    // The cache is deliberately not cleared after this change: if the serverName() call above had
    // left the old path cached, the next expectation would still see the first folder.
    mapOptionValues["-datadir"] = otherDir.path().toStdString();
    EXPECT_EQ(PaymentServer::serverName(), PaymentServer::serverNameFor(otherDir.path()));
    mapOptionValues["-testnet"] = "1";
    EXPECT_EQ(PaymentServer::serverName(), PaymentServer::serverNameFor(otherDir.path() + "/testnet"));
    // TearDown removes just -datadir, so the network option has to go here or it would leak into
    // later cases.
    mapOptionValues.erase("-testnet");
    ClearDataDirectoryCache();
}

TEST_F(PaymentServerTest, SecondStartHandsEachUriOverOnItsOwnConnectionInOrder) {
    PaymentServer server(qApp);
    QLocalServer* localServer = server.findChild<QLocalServer*>();
    ASSERT_NE(localServer, nullptr);
    ASSERT_TRUE(localServer->isListening());
    QSignalSpy connections(localServer, &QLocalServer::newConnection);
    server.uiReady();
    QSignalSpy received(&server, &PaymentServer::receivedURI);

    // Three arguments but two connections: the one without the scheme is skipped, while the
    // upper-case scheme is accepted and later delivered with its spelling unchanged.
    EXPECT_EQ(RunSender({QStringLiteral("quorvelle:ADDR1?amount=1"), QStringLiteral("-notauri"),
                         QStringLiteral("QUORVELLE:ADDR2")}),
              0);
    ASSERT_TRUE(WaitFor([&] { return received.count() == 2; }));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quorvelle:ADDR1?amount=1"));
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("QUORVELLE:ADDR2"));
    EXPECT_EQ(connections.count(), 2);
    // Served sockets are children of the local server, so an empty list shows that finished
    // connections are deleted and do not pile up.
    EXPECT_TRUE(WaitFor([&] { return localServer->findChildren<QLocalSocket*>().isEmpty(); }));

    // The socket is the user's alone.
    struct stat st;
    // Mask 077 picks the permission bits of group and others: mode 0700 leaves 0 and passes, 0755
    // would leave 055.
    ASSERT_EQ(stat(QFile::encodeName(SocketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(SocketPath().startsWith(runtimeDir.path() + QLatin1Char('/')));

    // Without URI arguments nothing is sent.
    EXPECT_EQ(RunSender({}), 1);
    EXPECT_EQ(received.count(), 2);
}

TEST_F(PaymentServerTest, WithoutARunningInstanceTheSenderGivesUpAtOnceAndKeepsItsUris) {
    QFile notASocket(SocketPath());
    // The first pass finds nothing at the path, the second a plain file. Both must fail well
    // before a connection timeout could run out.
    for (const bool fStaleFile : {false, true}) {
        if (fStaleFile) {
            ASSERT_TRUE(notASocket.open(QIODevice::WriteOnly));
            notASocket.close();
        }
        QElapsedTimer timer;
        timer.start();
        // The first element takes the place of the program name, as in argv; it does not turn up
        // among the pending URIs below.
        EXPECT_FALSE(PaymentServer::sendToRunningInstance(
            {QStringLiteral("quorvelle-qt"), QStringLiteral("quorvelle:A"), QStringLiteral("quorvelle:B")}));
        EXPECT_LT(timer.elapsed(), 2000);
    }
    // A socket file that nobody listens on any more.
    ASSERT_TRUE(notASocket.remove());
    // Binding creates the socket file, and closing the descriptor does not remove it. What remains
    // is what a crashed instance would leave behind: a real socket that refuses connections.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(SocketPath());
    // Strictly smaller, so that a zero byte from the cleared structure still ends the path.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.constData(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    close(fd);
    EXPECT_TRUE(PaymentChannel::isOwnSocket(SocketPath()));
    EXPECT_FALSE(PaymentServer::sendToRunningInstance(
        {QStringLiteral("quorvelle-qt"), QStringLiteral("quorvelle:C")}));

    // Everything stays pending for this instance, in order.
    PaymentServer server(nullptr);
    // The spy has to be attached first, as uiReady emits the pending URIs before it returns.
    QSignalSpy received(&server, &PaymentServer::receivedURI);
    server.uiReady();
    QStringList uris;
    for (const QList<QVariant>& args : received)
        uris << args.at(0).toString();
    // A and B come twice because both passes of the loop stored them: the list keeps duplicates
    // and the order of the calls.
    EXPECT_EQ(uris, (QStringList{"quorvelle:A", "quorvelle:B", "quorvelle:A", "quorvelle:B", "quorvelle:C"}));
}

TEST_F(PaymentServerTest, HeldUrisComeOutAtUiReadyAfterTheCommandLineOnes) {
    // No server exists yet, so this URI goes to the pending list ahead of the two that follow.
    EXPECT_FALSE(PaymentServer::sendToRunningInstance(
        {QStringLiteral("quorvelle-qt"), QStringLiteral("quorvelle:CMD")}));

    PaymentServer server(qApp);
    QLocalServer* localServer = server.findChild<QLocalServer*>();
    ASSERT_NE(localServer, nullptr);
    QSignalSpy connections(localServer, &QLocalServer::newConnection);
    QSignalSpy received(&server, &PaymentServer::receivedURI);

    EXPECT_EQ(RunSender({QStringLiteral("quorvelle:SOCKET")}), 0);
    // An empty socket list alone would also hold before the connection arrived; together with the
    // count it means the connection has come and been finished with.
    ASSERT_TRUE(WaitFor(
        [&] { return connections.count() > 0 && localServer->findChildren<QLocalSocket*>().isEmpty(); }));
    QFileOpenEvent openEvent(QUrl(QStringLiteral("quorvelle:FILE")));
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &openEvent));
    // An event with an empty URL must add nothing, which the count of exactly three after uiReady
    // confirms.
    QFileOpenEvent emptyEvent{QUrl()};
    QCoreApplication::sendEvent(qApp, &emptyEvent);
    EXPECT_EQ(received.count(), 0);

    server.uiReady();
    ASSERT_EQ(received.count(), 3);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quorvelle:CMD"));
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("quorvelle:SOCKET"));
    EXPECT_EQ(received.at(2).at(0).toString(), QStringLiteral("quorvelle:FILE"));

    // Once ready, URIs pass at once.
    QFileOpenEvent laterEvent(QUrl(QStringLiteral("quorvelle:LATER")));
    QCoreApplication::sendEvent(qApp, &laterEvent);
    ASSERT_EQ(received.count(), 4);
    // The held URIs were handed out once; a repeated call must not emit them again.
    server.uiReady();
    EXPECT_EQ(received.count(), 4);
}

TEST_F(PaymentServerTest, BadClientsAreDroppedWithoutHoldingUpTheGuiThread) {
    PaymentServer server(nullptr);
    server.uiReady();
    QSignalSpy received(&server, &PaymentServer::receivedURI);

    // The GUI thread's timers keep running while connections are pending.
    QElapsedTimer sinceTick;
    sinceTick.start();
    // restart() returns the milliseconds since the previous tick, so the largest value shows the
    // longest time the thread was kept from its 20 ms timer.
    qint64 nLongestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { nLongestGap = std::max(nLongestGap, sinceTick.restart()); });
    ticker.start(20);

    const auto Connect = [&](QLocalSocket& socket) {
        socket.connectToServer(SocketPath());
        return socket.waitForConnected(5000);
    };
    const auto Dropped = [](QLocalSocket& socket) {
        return WaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; });
    };

    // Refused headers: a null string, an odd count and a count above the limit.
    for (const quint32 nCount : {0xFFFFFFFFu, 3u, PaymentChannel::MAX_URI_BYTES + 2, 0x7FFFFFFEu}) {
        QLocalSocket socket;
        ASSERT_TRUE(Connect(socket));
        // The extra 64 bytes make sure the server has more than a bare header to look at, so the
        // drop is due to the count itself.
        socket.write(CountBytes(nCount) + QByteArray(64, 'a'));
        EXPECT_TRUE(Dropped(socket)) << nCount;
    }
    // Closing before the string is whole delivers nothing either.
    {
        QLocalSocket socket;
        ASSERT_TRUE(Connect(socket));
        // Ten bytes are the four of the count and three UTF-16 characters, "quo".
        socket.write(PaymentChannel::encodeUri(QStringLiteral("quorvelle:CUT")).left(10));
        socket.flush();
        socket.disconnectFromServer();
    }

    // A silent client holds back the good one behind it until it is dropped.
    QLocalSocket silent;
    ASSERT_TRUE(Connect(silent));
    QLocalSocket split;
    ASSERT_TRUE(Connect(split));
    const QByteArray block = PaymentChannel::encodeUri(QStringLiteral("quorvelle:SPLIT?label=two%20writes"));
    // Seven bytes end in the middle of the second character, so the reader cannot rely on one
    // write per URI or on whole characters.
    split.write(block.left(7));
    split.flush();
    ASSERT_TRUE(WaitFor([&] { return split.bytesToWrite() == 0; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    split.write(block.mid(7));
    split.flush();

    // This client neither sends nor closes, so the server must end the connection itself; the URI
    // queued behind it can come through after that.
    EXPECT_TRUE(Dropped(silent));
    ASSERT_TRUE(WaitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quorvelle:SPLIT?label=two%20writes"));
    EXPECT_TRUE(Dropped(split));
    EXPECT_LT(nLongestGap, 2000);

    // The largest allowed string still goes through.
    QLocalSocket largest;
    ASSERT_TRUE(Connect(largest));
    // The scheme with its colon has 10 characters, so the whole is MAX_URI_BYTES / 2 characters,
    // or exactly MAX_URI_BYTES at two bytes each. Two bytes more were refused above.
    const QString longUri =
        QStringLiteral("quorvelle:") + QString(PaymentChannel::MAX_URI_BYTES / 2 - 10, 'x');
    largest.write(PaymentChannel::encodeUri(longUri));
    ASSERT_TRUE(WaitFor([&] { return received.count() == 2; }));
    EXPECT_EQ(received.at(1).at(0).toString(), longUri);
    EXPECT_EQ(received.count(), 2);
}
