#pragma once

#include "HttpMessage.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace sim {

// A small HTTP/1.x server of our own on QTcpServer: it hands each request to
// the handler exactly as it arrived, and lets the handler hold an answer
// back or drop the connection, which is how faults are simulated. Runs on
// the thread that owns it; a held answer does not block other connections.
class HttpServer : public QObject {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &, const QHostAddress &peer)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    QString errorString() const { return m_server.errorString(); }

    // Idle keep-alive connections are closed after this long.
    void setIdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    int idleTimeoutMs() const { return m_idleTimeoutMs; }
    const Handler &handler() const { return m_handler; }

private:
    void onNewConnection();

    QTcpServer m_server;
    Handler m_handler;
    int m_idleTimeoutMs = 60000;
};

} // namespace sim
