// The single-instance channel's pieces: where its socket lives, whether a
// socket file may be trusted, and the wire form of one URI (Qt 4.0 data-stream
// form of a QString: a 32-bit big-endian byte count, then UTF-16 big-endian).
#pragma once

#include <QByteArray>
#include <QString>

namespace PaymentChannel {

// Above this many bytes of text a URI is refused.
static constexpr quint32 MAX_URI_BYTES = 8192;

// The socket path for a channel name: in $XDG_RUNTIME_DIR when that folder
// exists, else in Qt's temporary folder.
QString socketPath(const QString& name);
// Whether the path is a socket that belongs to this process's user.
bool isOwnSocket(const QString& path);

QByteArray encodeUri(const QString& uri);

enum class ReadState {
    Incomplete, // more bytes are needed
    Complete,   // uriOut holds the string
    Refused,    // a null string, an odd or too large byte count
};
// Reads the string from the bytes received so far; bytes after it are ignored.
ReadState decodeUri(const QByteArray& received, QString& uriOut);

} // namespace PaymentChannel
