/*
 * Accepts TCP connections and wraps each one in a Connection that buffers incoming bytes, asks
 * ParseHttpPrefix whether a whole request has arrived, and hands each complete request to the
 * server's handler. Answers go out in request order. A handler's delayMs marks the connection
 * busy, so later pipelined requests wait in the buffer until a single-shot timer sends the held
 * answer and parsing resumes. An idle timer aborts a connection that stalls. A refused or
 * non-keep-alive request ends with a graceful disconnect. Each Connection is a child of the server
 * and deletes itself once its socket disconnects.
 */
#include "HttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace sim {

namespace {

// One client connection: reads requests one after another and answers them
// in order; while an answer is held back, later requests wait in the buffer.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, HttpServer *server)
        : QObject(server), m_socket(socket), m_server(server)
    {
        // The socket becomes a child of the connection, so deleting the connection destroys the
        // socket. The connection is itself a child of the server, so deleting the server tears
        // down both.
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(server->idleTimeoutMs());
        // Expiry aborts rather than disconnects: the socket is reset at once, and any queued
        // output is thrown away instead of flushed.
        connect(&m_idle, &QTimer::timeout, this, [this] { m_socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadable);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            m_idle.stop();
            // deleteLater is used because the signal is emitted by the socket, which this
            // connection owns, while the socket's code is still running.
            deleteLater();
        });
        m_idle.start();
    }

private:
    void onReadable()
    {
        // The socket is drained even after close() so its data does not pile up. Those bytes are
        // then dropped instead of parsed.
        const QByteArray bytes = m_socket->readAll();
        if (m_closing)
            return;
        m_buffer += bytes;
        // The limit is one maximal head plus one maximal body plus a margin. A buffer larger than
        // that cannot be a single pending request, so the client is flooding without waiting for
        // answers.
        if (m_buffer.size() > kMaxHeadBytes + kMaxBodyBytes + 4096) { // a client that never waits
            m_socket->abort();
            return;
        }
        process();
    }

    void process()
    {
        // The loop serves pipelined requests one after another from the same buffer. It stops when
        // an answer is being held back (m_busy) or the connection is closing.
        while (!m_busy && !m_closing) {
            ParseResult r = ParseHttpPrefix(m_buffer);
            switch (r.status) {
            case ParseStatus::Incomplete:
                // 100 Continue is sent at most once per request. m_continueSent is cleared only
                // when that request completes, so repeated partial reads do not resend it.
                if (r.headComplete && r.expectsContinue && !m_continueSent) {
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                    m_continueSent = true;
                }
                // Every partial read restarts the idle timer. A slow client that keeps sending is
                // never cut off, but one that stalls mid-request is.
                m_idle.start();
                return;
            case ParseStatus::Bad:
                refuse(400, "bad request\n");
                return;
            case ParseStatus::TooLarge:
                refuse(r.headTooLarge ? 431 : 413, "request too large\n");
                return;
            case ParseStatus::Unsupported:
                refuse(501, "transfer codings are not supported\n");
                return;
            case ParseStatus::Complete:
                break;
            }
            // Only the bytes of this request are removed. Any following pipelined bytes stay at
            // the front of the buffer for the next loop pass.
            m_buffer.remove(0, r.consumed);
            m_continueSent = false;
            // The idle timer is stopped while the handler runs and while its answer is held.
            // answer() restarts it once a keep-alive reply is written.
            m_idle.stop();
            dispatch(r.request);
        }
    }

    void dispatch(const HttpRequest &request)
    {
        HttpResponse response;
        try {
            // A handler exception becomes a 500 answer carrying the exception text, so the failure
            // never unwinds into the Qt event loop.
            response = m_server->handler()(request, m_socket->peerAddress());
        } catch (const std::exception &e) {
            response = HttpResponse::text(500, QByteArray("internal error: ") + e.what() + "\n");
        }
        // Version and keep-alive are copied into locals so that the delayed lambda below does not
        // depend on the request reference outliving this call.
        const bool keepAlive = request.keepAlive();
        const QByteArray version = request.version;
        if (response.delayMs <= 0) {
            answer(response, version, keepAlive);
            return;
        }
        m_busy = true;
        // The timer lambda checks this guard before touching the connection, in case the
        // connection was deleted during the delay.
        QPointer<Connection> self(this);
        QTimer::singleShot(response.delayMs, this, [self, response, version, keepAlive] {
            if (!self)
                return;
            self->m_busy = false;
            // If the client left during the delay, the held answer is discarded and the connection
            // deletes itself.
            if (self->m_socket->state() != QAbstractSocket::ConnectedState) {
                self->deleteLater();
                return;
            }
            self->answer(response, version, keepAlive);
            // Requests that arrived while the answer was held are now parsed and served.
            self->process();
        });
    }

    void answer(const HttpResponse &response, const QByteArray &version, bool keepAlive)
    {
        // A dropped connection writes no answer. disconnectFromHost still flushes anything already
        // queued, such as an earlier pipelined answer.
        if (response.dropConnection) {
            close();
            return;
        }
        m_socket->write(SerializeResponse(response, version, keepAlive));
        if (!keepAlive)
            close();
        else
            m_idle.start();
    }

    void refuse(int status, const QByteArray &text)
    {
        // A refusal always answers as HTTP/1.1 and closes, because the request it answers may not
        // have parsed far enough to know its version.
        m_socket->write(SerializeResponse(HttpResponse::text(status, text), "HTTP/1.1", false));
        close();
    }

    void close()
    {
        // m_closing stops both the process loop and onReadable, so no further request on this
        // connection is ever dispatched.
        m_closing = true;
        m_buffer.clear();
        m_socket->disconnectFromHost(); // sends what is queued, then FIN
    }

    QTcpSocket *m_socket;
    HttpServer *m_server;
    QByteArray m_buffer;
    QTimer m_idle;
    bool m_busy = false;
    bool m_closing = false;
    bool m_continueSent = false;
};

} // namespace

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    m_server.close();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void HttpServer::close()
{
    m_server.close();
}

void HttpServer::onNewConnection()
{
    // All pending connections are taken in one signal, since a single newConnection may stand for
    // several sockets.
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new Connection(socket, this);
}

} // namespace sim
