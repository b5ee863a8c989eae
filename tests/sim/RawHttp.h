/*
 * Gives tests a blocking HTTP client over QTcpSocket that sends exactly the bytes handed to it.
 * RawClient keeps everything received in one buffer and cuts whole responses off its front, split
 * by the blank line and Content-Length only. Several responses that arrive together come back one
 * per read(), and whatever remains stays visible through unread(). RawResponse holds one parsed
 * response, and PostBytes builds the JSON POST a Station-like caller would send.
 */
#pragma once

// A deliberately small HTTP client over a plain socket, so that tests send
// exactly the bytes they mean and see exactly what comes back.

#include "backoffice/HttpMessage.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <optional>

namespace simtest {

struct RawResponse {
    QByteArray version;
    int status = 0;
    QList<sim::HttpHeader> headers;
    QByteArray body;

    // Returns the first header whose name matches without regard to case. Returns an empty value
    // when there is none, so a missing Content-Length reads as length 0.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.name.compare(name, Qt::CaseInsensitive) == 0)
                return h.value;
        return {};
    }
    nlohmann::ordered_json json() const
    {
        // With exceptions off, a body that is not JSON yields a discarded value instead of
        // throwing, so callers must check is_object().
        return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    }
};

class RawClient {
public:
    explicit RawClient(quint16 port, const QHostAddress &address = QHostAddress::LocalHost)
    {
        m_socket.connectToHost(address, port);
        // The constructor blocks for up to 3 s. Every later call assumes a connection, so callers
        // check connected() first.
        m_connected = m_socket.waitForConnected(3000);
    }

    bool connected() const { return m_connected; }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(3000);
    }

    // One response; nothing when none arrives within `timeoutMs`.
    std::optional<RawResponse> read(int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            // Buffered bytes are tried first, so a second response that arrived with the first is
            // returned without waiting on the socket.
            if (auto r = take())
                return r;
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0)
                return std::nullopt;
            // A failed wait can mean either the time ran out or the peer closed. The socket is
            // still drained and parsed, so a response written just before the close is not lost.
            if (!m_socket.waitForReadyRead(left)) {
                m_buffer += m_socket.readAll();
                if (auto r = take())
                    return r;
                // A closed socket with no whole response in the buffer gives up at once instead of
                // waiting out the timeout.
                if (m_socket.state() != QAbstractSocket::ConnectedState)
                    return std::nullopt;
                if (t.elapsed() >= timeoutMs)
                    return std::nullopt;
                continue;
            }
            m_buffer += m_socket.readAll();
        }
    }

    // True when the server closed the connection within `timeoutMs`.
    bool closedByPeer(int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        // Polls in 50 ms steps and keeps every byte read, so data that arrives before the close
        // can still be inspected through unread().
        while (m_socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < timeoutMs) {
            m_socket.waitForReadyRead(50);
            m_buffer += m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    const QByteArray &unread() const { return m_buffer; }

private:
    std::optional<RawResponse> take()
    {
        // The head must end in CRLF CRLF. A response using bare line feeds is never taken and
        // read() times out.
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        // Splitting on '\n' and trimming each line removes the '\r' that CRLF leaves behind.
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        RawResponse r;
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        r.version = statusLine.value(0);
        // The second word of the status line is the code, so "HTTP/1.1 404 Not Found" gives 404. A
        // missing or non-numeric word gives 0.
        r.status = statusLine.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                r.headers.append(sim::HttpHeader{line.left(colon), line.mid(colon + 1).trimmed()});
        }
        const qsizetype length = r.header("Content-Length").toLongLong();
        // An interim 100 response is removed alone, so the final response stays buffered for the
        // next read().
        if (r.status == 100) { // interim answer: no body
            m_buffer.remove(0, headEnd + 4);
            return r;
        }
        // Waits for the whole body. If the head ends at offset 40 with Content-Length 2, the
        // buffer needs 46 bytes.
        if (m_buffer.size() < headEnd + 4 + length)
            return std::nullopt;
        r.body = m_buffer.mid(headEnd + 4, length);
        m_buffer.remove(0, headEnd + 4 + length);
        return r;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_connected = false;
};

// A whole POST request as a client of the back office sends it.
inline QByteArray PostBytes(const QByteArray &path, const QByteArray &body, const QList<sim::HttpHeader> &extra = {},
                            const QByteArray &version = "HTTP/1.1", const QByteArray &host = "127.0.0.1")
{
    // Host comes first, then Content-Type, then the extra headers, with Content-Length always last
    // and counted in body bytes.
    QByteArray r = "POST " + path + " " + version + "\r\nHost: " + host + "\r\nContent-Type: application/json\r\n";
    for (const auto &h : extra)
        r += h.name + ": " + h.value + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return r;
}

} // namespace simtest
