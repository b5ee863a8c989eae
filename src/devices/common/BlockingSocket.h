#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <functional>

namespace st {

// Blocking helpers on a QTcpSocket for the device clients, which run on the
// station's one thread and must never wait without a bound.
enum class ReadResult { Complete, TimedOut, Closed };

// Connects and waits at most `timeoutMs`; on failure `error` gets the
// socket's message ("Connection refused", "Socket operation timed out"...).
bool ConnectBlocking(QTcpSocket &socket, const QString &host, quint16 port, int timeoutMs, QString *error);

// Closes at once, dropping anything unread.
void CloseNow(QTcpSocket &socket);

// Throws away bytes already received.
void DropInput(QTcpSocket &socket);

// Writes all of `bytes` within the time-out.
bool WriteAll(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs, QString *error);

// Appends to `out` until it holds `count` bytes.
ReadResult ReadExactly(QTcpSocket &socket, qsizetype count, int timeoutMs, QByteArray &out);

// Appends to `out` until `frameLength(out)` (negative while unknown) is
// reached; the bytes of a frame that came only in part stay in `out`.
ReadResult ReadFrame(QTcpSocket &socket, const std::function<qsizetype(const QByteArray &)> &frameLength,
                     int timeoutMs, QByteArray &out);

} // namespace st
