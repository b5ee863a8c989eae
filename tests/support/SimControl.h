#pragma once

// station-sim's control sockets and the development back office's control
// paths, as the process and window tests reach them.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTcpSocket>

// One JSON line to a scenario's control socket and its answer line.
inline QJsonObject SimControl(const QString &address, quint16 port, const QJsonObject &request)
{
    QTcpSocket s;
    s.connectToHost(address, port);
    if (!s.waitForConnected(3000))
        return {};
    s.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
    s.waitForBytesWritten(3000);
    QByteArray line;
    while (!line.contains('\n') && s.waitForReadyRead(5000))
        line += s.readAll();
    return QJsonDocument::fromJson(line.trimmed()).object();
}

// An HTTP/1.0 request to the development back office (port 26350); the
// answer's body.
inline QByteArray SimHttp(const QString &address, const QByteArray &method, const QString &path,
                          const QByteArray &body = {})
{
    QTcpSocket s;
    s.connectToHost(address, 26350);
    if (!s.waitForConnected(3000))
        return {};
    QByteArray head = method + " /" + path.toUtf8() + " HTTP/1.0\r\nHost: " + address.toUtf8() + "\r\n";
    if (method == "POST")
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    s.write(head + "\r\n" + body);
    QByteArray all;
    while (s.waitForReadyRead(5000))
        all += s.readAll();
    return all.mid(all.indexOf("\r\n\r\n") + 4);
}

// A GET on the control paths: the answer's "data".
inline QJsonValue SimGet(const QString &address, const QString &path)
{
    return QJsonDocument::fromJson(SimHttp(address, "GET", path)).object().value(QStringLiteral("data"));
}

// A POST of a JSON body to the control paths: the whole answer.
inline QJsonObject SimPost(const QString &address, const QString &path, const QByteArray &body)
{
    return QJsonDocument::fromJson(SimHttp(address, "POST", path, body)).object();
}

inline QJsonObject SimPost(const QString &address, const QString &path, const QJsonObject &body)
{
    return SimPost(address, path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}
