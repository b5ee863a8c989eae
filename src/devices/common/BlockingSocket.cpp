/*
 * Blocking helpers over QTcpSocket that use no event loop: connecting with a timeout, writing
 * every byte within a deadline, reading a frame whose length is worked out from the bytes gathered
 * so far, and discarding pending input. ReadExactly is ReadFrame with a fixed length. A failed
 * connect aborts the socket, so the caller may simply try again.
 */
#include "devices/common/BlockingSocket.h"

#include <QDeadlineTimer>

namespace st {

bool ConnectBlocking(QTcpSocket &socket, const QString &host, quint16 port, int timeoutMs, QString *error)
{
    // Any earlier connection or attempt is aborted first, so each call starts from an unconnected
    // socket.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        CloseNow(socket);
    socket.connectToHost(host, port);
    if (socket.waitForConnected(timeoutMs))
        return true;
    if (error) {
        *error = socket.error() == QAbstractSocket::SocketTimeoutError ? QStringLiteral("Connect timed out")
                                                                         : socket.errorString();
    }
    // Aborting here leaves no pending attempt behind for the next call.
    CloseNow(socket);
    return false;
}

void CloseNow(QTcpSocket &socket)
{
    socket.abort();
}

void DropInput(QTcpSocket &socket)
{
    // Pick up what the system already holds, then drop it all.
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.waitForReadyRead(0);
    if (socket.isOpen())
        socket.readAll();
}

bool WriteAll(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs, QString *error)
{
    if (socket.write(bytes) != bytes.size()) {
        if (error)
            *error = socket.errorString();
        return false;
    }
    // One deadline covers every wait, so the whole write stays within timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            if (error)
                *error = socket.state() == QAbstractSocket::ConnectedState ? QStringLiteral("Write timed out")
                                                                           : socket.errorString();
            return false;
        }
    }
    return true;
}

ReadResult ReadExactly(QTcpSocket &socket, qsizetype count, int timeoutMs, QByteArray &out)
{
    return ReadFrame(socket, [count](const QByteArray &) { return count; }, timeoutMs, out);
}

ReadResult ReadFrame(QTcpSocket &socket, const std::function<qsizetype(const QByteArray &)> &frameLength,
                     int timeoutMs, QByteArray &out)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A negative length means it cannot yet be told from the bytes in out.
        const qsizetype want = frameLength(out);
        if (want >= 0 && out.size() >= want)
            return ReadResult::Complete;
        if (socket.bytesAvailable() > 0) {
            // Take one byte at a time while the length is unknown, so that
            // nothing after the frame is swallowed.
            out += socket.read(want >= 0 ? want - out.size() : 1);
            continue;
        }
        if (socket.state() != QAbstractSocket::ConnectedState)
            return ReadResult::Closed;
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // Bytes may have arrived even though the wait failed, for example just before the peer
            // closed, so they are taken first.
            if (socket.bytesAvailable() > 0)
                continue;
            // Still connected means the deadline ran out; otherwise the peer closed or an error
            // occurred.
            return socket.state() == QAbstractSocket::ConnectedState ? ReadResult::TimedOut : ReadResult::Closed;
        }
    }
}

} // namespace st
