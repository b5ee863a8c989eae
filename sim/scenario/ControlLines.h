#pragma once

// What the scenario peers' control sockets share: the answer lines and the
// timing members a client may set.

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <initializer_list>
#include <optional>

namespace sim {

// {"op":OP,"ok":true,...} as one line; an "ok" already given stays.
inline QByteArray ControlAnswer(const QString &op, QJsonObject o)
{
    o.insert(QStringLiteral("op"), op);
    if (!o.contains(QStringLiteral("ok")))
        o.insert(QStringLiteral("ok"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

inline QByteArray ControlRefusal(const QString &op, const QString &why)
{
    return ControlAnswer(op, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}});
}

// One millisecond (or kilogram) member of a timing, with its least value.
template <typename Timing> struct TimingField {
    const char *name;
    int Timing::*member;
    int minimum;
};

// `base` with the members `o` names; none beyond a day. Nothing, with
// `error`, when one is not a number at least its minimum.
template <typename Timing>
std::optional<Timing> TimingFromJson(std::initializer_list<TimingField<Timing>> fields, const QJsonObject &o,
                                     const Timing &base, QString *error)
{
    Timing t = base;
    for (const TimingField<Timing> &f : fields) {
        const QJsonValue v = o.value(QLatin1String(f.name));
        if (v.isUndefined())
            continue;
        const double n = v.toDouble(-1);
        if (!v.isDouble() || n < f.minimum || n > 24 * 3600 * 1000.0) {
            *error = QStringLiteral("\"%1\" must be a number of at least %2").arg(QLatin1String(f.name)).arg(f.minimum);
            return std::nullopt;
        }
        t.*f.member = int(n);
    }
    return t;
}

template <typename Timing>
QJsonObject TimingToJson(std::initializer_list<TimingField<Timing>> fields, const Timing &t)
{
    QJsonObject o;
    for (const TimingField<Timing> &f : fields)
        o.insert(QLatin1String(f.name), t.*f.member);
    return o;
}

// The control protocol on `server`: UTF-8 JSON, one request per line, each
// answered by `handle`; a line past 64 KiB is refused and dropped. `buffers`
// holds each connection's unfinished line and must outlive the server.
inline void ServeControlLines(QTcpServer &server, QHash<QTcpSocket *, QByteArray> &buffers,
                              std::function<QByteArray(const QByteArray &line)> handle)
{
    constexpr int kMaxLineBytes = 64 * 1024;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &buffers, handle] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            buffers.insert(s, {});
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &buffers, handle] {
                QByteArray &buffer = buffers[s];
                buffer += s->readAll();
                qsizetype nl;
                while ((nl = buffer.indexOf('\n')) >= 0) {
                    const QByteArray line = buffer.left(nl).trimmed();
                    buffer.remove(0, nl + 1);
                    if (!line.isEmpty())
                        s->write(handle(line));
                }
                if (buffer.size() > kMaxLineBytes) {
                    s->write(ControlRefusal(QString(), QStringLiteral("line too long")));
                    buffer.clear();
                }
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, &buffers] {
                buffers.remove(s);
                s->deleteLater();
            });
        }
    });
}

// A request line as a JSON object; nothing when it is not one.
inline std::optional<QJsonObject> ControlRequest(const QByteArray &line)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace sim
