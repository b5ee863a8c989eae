#pragma once

#include "HttpMessage.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace sim {

// A request as the back office received it, with its arrival order.
struct RecordedRequest {
    qint64 seq = 0;
    QDateTime time;
    QString peer;
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<HttpHeader> headers;
    QByteArray body;

    QString path() const { return RoutePath(target); }
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> headerValues(const QByteArray &name) const;
    // The body as JSON; null when it is not JSON.
    nlohmann::ordered_json json() const;
    nlohmann::ordered_json toJson() const;
};

// The API requests in arrival order (the most recent kKeptRequests). Safe to use from any thread.
class RequestLog {
public:
    static constexpr qsizetype kKeptRequests = 5000;

    void add(const HttpRequest &request, const QString &peer, const QDateTime &time);
    void clear();

    QList<RecordedRequest> all() const;
    // Requests to one route path ("api/sys/login"), oldest first.
    QList<RecordedRequest> forPath(const QString &path) const;
    QList<RecordedRequest> since(qint64 seq) const;
    std::optional<RecordedRequest> last(const QString &path = {}) const;
    int count(const QString &path = {}) const;
    qint64 lastSeq() const;

private:
    mutable QMutex m_mutex;
    QList<RecordedRequest> m_requests;
    qint64 m_nextSeq = 1;
};

} // namespace sim
