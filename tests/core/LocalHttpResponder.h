/*
 * A loopback HTTP/1.1 server for tests whose client code blocks the calling thread. The
 * constructor starts a worker thread, waits until it listens and keeps its port. set fills the
 * reply table and targets reads the log of requested targets; both share one mutex with the
 * worker. Connections are served one at a time, each closed after one reply, and the destructor
 * stops the polling loop and joins the thread.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

// A tiny HTTP/1.1 server on 127.0.0.1 for tests of blocking clients. It runs
// on its own thread because the code under test blocks the test's thread.
// Answers each request target with the reply set for it, else 404.
class LocalHttpResponder {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        // These lines go between the Connection line and the blank line that ends the header, e.g.
        // "Location: /b\r\n".
        QByteArray extraHeaders; // complete header lines, each ending in CR LF
    };

    LocalHttpResponder()
    {
        // The promise carries the port the worker picked back to this thread. get() blocks until
        // the server listens, so port() and url() are valid as soon as construction ends.
        std::promise<quint16> started;
        std::future<quint16> port = started.get_future();
        m_thread = std::thread([this, &started] { run(started); });
        m_port = port.get();
    }
    ~LocalHttpResponder()
    {
        // The worker checks this flag about every 20 ms between connections, so join returns soon
        // after.
        m_stop = true;
        m_thread.join();
    }

    quint16 port() const { return m_port; }
    QString url(const QString &target) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(target);
    }
    void set(const QByteArray &target, Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_replies.insert(target, std::move(reply));
    }
    // The request targets received so far, as they came over the wire.
    QList<QByteArray> targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    void run(std::promise<quint16> &started)
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which serverPort() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        started.set_value(server.serverPort());
        while (!m_stop) {
            if (!server.waitForNewConnection(20))
                continue;
            QTcpSocket *socket = server.nextPendingConnection();
            serve(*socket);
            delete socket;
        }
    }

    void serve(QTcpSocket &socket)
    {
        QByteArray request;
        // Reads until the blank line that ends the headers, or until 2 s pass with no data. A
        // request body is never read.
        while (!request.contains("\r\n\r\n") && socket.waitForReadyRead(2000))
            request += socket.readAll();
        // For "GET /a?x=1 HTTP/1.1" the second word, "/a?x=1", is the target. value(1) gives an
        // empty target when the request line has no space.
        const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        Reply reply{404, "not found", {}};
        {
            std::lock_guard lock(m_mutex);
            // Every target is recorded, including those that get the 404.
            m_targets.append(target);
            reply = m_replies.value(target, reply);
        }
        // The reason phrase is always "X". Content-Length and Connection: close tell the client
        // where the body ends.
        QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
                              + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n"
                              + reply.extraHeaders + "\r\n" + reply.body;
        socket.write(response);
        // Waits until the whole reply has left the socket before closing it.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }

    std::thread m_thread;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    // Mutable so that the const targets() can lock it.
    mutable std::mutex m_mutex;
    QHash<QByteArray, Reply> m_replies;
    QList<QByteArray> m_targets;
};
