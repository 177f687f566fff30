/*
 * Finds the channel's socket path, checks who owns a socket file, and converts a URI to and from
 * its length-prefixed bytes. A receiver calls decodeUri again as bytes arrive, until it reports
 * something other than Incomplete.
 */
#include "gui/models/paymentchannel.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace PaymentChannel {

namespace {

constexpr quint32 NULL_STRING_COUNT = 0xFFFFFFFF;
constexpr int COUNT_BYTES = 4;

} // namespace

QString socketPath(const QString& name) {
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString dir =
        !runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir() ? runtimeDir : QDir::tempPath();
    return dir + QLatin1Char('/') + name;
}

bool isOwnSocket(const QString& path) {
    // lstat does not follow a symbolic link, so a link to a socket fails the type check below.
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

QByteArray encodeUri(const QString& uri) {
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << uri;
    return block;
}

ReadState decodeUri(const QByteArray& received, QString& uriOut) {
    if (received.size() < COUNT_BYTES) return ReadState::Incomplete;
    const quint32 nBytes = qFromBigEndian<quint32>(received.constData());
    // The size limit is tested before the sum below, so 4 + nBytes cannot overflow. The text "A"
    // has count 2 and needs 6 bytes; with 5 received the answer is Incomplete.
    if (nBytes == NULL_STRING_COUNT || nBytes % 2 != 0 || nBytes > MAX_URI_BYTES) return ReadState::Refused;
    if (static_cast<quint32>(received.size()) < COUNT_BYTES + nBytes) return ReadState::Incomplete;

    QDataStream in(received.left(COUNT_BYTES + static_cast<int>(nBytes)));
    in.setVersion(QDataStream::Qt_4_0);
    in >> uriOut;
    return in.status() == QDataStream::Ok ? ReadState::Complete : ReadState::Refused;
}

} // namespace PaymentChannel
