/*
 * Keeps a bounded, mutex-guarded log of received HTTP requests, each numbered by a sequence that
 * keeps counting through trimming and clear(). add() builds a RecordedRequest under the lock and
 * then drops the oldest entries beyond kKeptRequests. Every reader takes the same lock and returns
 * lists by value, so callers hold nothing that points into the log. A caller can poll by
 * remembering lastSeq() and later asking since() for anything newer.
 */
#include "RequestLog.h"

#include <QMutexLocker>

namespace sim {

// Returns the first header whose name matches ignoring case, or an empty array when none does;
// repeated headers need headerValues().
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const HttpHeader &h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return {};
}

// Collects every matching value in the order received, so duplicate headers stay visible.
QList<QByteArray> RecordedRequest::headerValues(const QByteArray &name) const
{
    QList<QByteArray> out;
    for (const HttpHeader &h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            out << h.value;
    return out;
}

nlohmann::ordered_json RecordedRequest::json() const
{
    // With exceptions turned off, a body that is not JSON, including an empty one, yields a
    // discarded value instead of throwing.
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

nlohmann::ordered_json RecordedRequest::toJson() const
{
    nlohmann::ordered_json headerList = nlohmann::ordered_json::array();
    for (const HttpHeader &h : headers)
        headerList.push_back({h.name.toStdString(), h.value.toStdString()});
    return {
        {"seq", seq},
        {"time", time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString()},
        {"peer", peer.toStdString()},
        {"method", method.toStdString()},
        {"target", target.toStdString()},
        {"path", path().toStdString()},
        {"version", version.toStdString()},
        {"headers", headerList},
        {"body", QString::fromUtf8(body).toStdString()},
    };
}

void RequestLog::add(const HttpRequest &request, const QString &peer, const QDateTime &time)
{
    QMutexLocker lock(&m_mutex);
    RecordedRequest r;
    // Numbering starts at 1, so lastSeq() is 0 until the first request arrives.
    r.seq = m_nextSeq++;
    r.time = time;
    r.peer = peer;
    r.method = request.method;
    r.target = request.target;
    r.version = request.version;
    r.headers = request.headers;
    r.body = request.body;
    m_requests.append(std::move(r));
    // A long run (the demo, a soak) keeps only the recent requests; pictures
    // make them large.
    if (m_requests.size() > kKeptRequests)
        m_requests.remove(0, m_requests.size() - kKeptRequests);
}

void RequestLog::clear()
{
    QMutexLocker lock(&m_mutex);
    // m_nextSeq is left as is, so numbers after a clear never repeat earlier ones.
    m_requests.clear();
}

QList<RecordedRequest> RequestLog::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<RecordedRequest> RequestLog::forPath(const QString &path) const
{
    // Normalised by the same RoutePath the records use, and outside the lock.
    const QString wanted = RoutePath(path.toUtf8());
    QMutexLocker lock(&m_mutex);
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_requests)
        if (r.path() == wanted)
            out << r;
    return out;
}

QList<RecordedRequest> RequestLog::since(qint64 seq) const
{
    QMutexLocker lock(&m_mutex);
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_requests)
        if (r.seq > seq)
            out << r;
    return out;
}

std::optional<RecordedRequest> RequestLog::last(const QString &path) const
{
    const QString wanted = RoutePath(path.toUtf8());
    QMutexLocker lock(&m_mutex);
    // Walks newest first; an empty path matches every record, so last() with no argument gives the
    // most recent request.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it)
        if (path.isEmpty() || it->path() == wanted)
            return *it;
    return std::nullopt;
}

int RequestLog::count(const QString &path) const
{
    if (path.isEmpty()) {
        QMutexLocker lock(&m_mutex);
        return int(m_requests.size());
    }
    // forPath() takes the lock itself, so this branch must not already hold it.
    return int(forPath(path).size());
}

qint64 RequestLog::lastSeq() const
{
    QMutexLocker lock(&m_mutex);
    return m_nextSeq - 1;
}

} // namespace sim
