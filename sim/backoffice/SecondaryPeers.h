#pragma once

#include "FaultScript.h"
#include "HttpMessage.h"
#include "RequestLog.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <memory>

namespace sim {

// A fake of one of the two secondary back offices (the internal-transfer
// service and the customer-site service): their logins, the token headers
// they demand, the code with which they turn away a missing or stale token,
// and their data paths answered with empty results. Every request is
// recorded with its raw headers, in order and with duplicates. `handle` may
// run on any one thread; the rest is safe from any thread.
class SecondaryPeer {
public:
    enum class Kind { InternalTransfer, Portel };

    static constexpr const char *kUser = "Admin";
    static constexpr const char *kPasswordDigest = "7c2f91d0b4e85a63f0d1c97b2a4e6f18";

    explicit SecondaryPeer(Kind kind);

    Kind kind() const { return m_kind; }
    static quint16 defaultPort(Kind kind); // 22520 and 22550
    static QString peerName(Kind kind);    // station-sim's peer names
    QString loginPath() const;
    // The answer "code" with which a request without a valid token is refused.
    int expiringCode() const;

    HttpResponse handle(const HttpRequest &request, const QHostAddress &peer = {});

    RequestLog &requests() { return m_requests; }
    FaultScript &script() { return m_script; }
    // The login the service accepts (the delivered one unless changed).
    void setLogin(const QString &user, const QString &passwordDigest);
    // Forgets every issued token, as a service restart would.
    void expireTokens();
    // The client id and token of the last successful login; empty before one.
    QString lastClient() const;
    QString lastToken() const;
    int logins() const;

private:
    HttpResponse login(const nlohmann::ordered_json &body);
    bool authorised(const HttpRequest &request) const;

    Kind m_kind;
    RequestLog m_requests;
    FaultScript m_script;
    mutable QMutex m_mutex;
    QString m_user = QString::fromLatin1(kUser);
    QString m_password = QString::fromLatin1(kPasswordDigest);
    QHash<QString, QString> m_tokens; // token -> client id
    QString m_lastClient;
    QString m_lastToken;
    int m_logins = 0;
};

// One peer with its HTTP server on a thread of its own, so that a client in
// the caller's thread may block on it (tests).
class SecondaryPeerThread {
public:
    explicit SecondaryPeerThread(SecondaryPeer::Kind kind, const QHostAddress &address = QHostAddress::LocalHost,
                                 quint16 port = 0);
    ~SecondaryPeerThread();
    SecondaryPeerThread(const SecondaryPeerThread &) = delete;
    SecondaryPeerThread &operator=(const SecondaryPeerThread &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;
    SecondaryPeer &peer() { return m_peer; }

private:
    class Worker;
    SecondaryPeer m_peer;
    QHostAddress m_address;
    quint16 m_requestedPort;
    quint16 m_port = 0;
    std::unique_ptr<Worker> m_worker;
};

} // namespace sim
