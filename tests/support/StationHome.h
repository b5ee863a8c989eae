#pragma once

// The settings file of a whole Station under test: its device code and the
// development back office's demo login, then the test's own sections.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

// Writes `home`/bin/FormLayout.ini: the device code, the back office at
// http://`address`:26350/ with user "default" and password "123456", then `more`.
inline bool WriteStationSettings(const QString &home, const QString &deviceId, const QString &address,
                                 const QByteArray &more = {})
{
    if (!QDir().mkpath(home + QStringLiteral("/bin")))
        return false;
    QFile f(home + QStringLiteral("/bin/FormLayout.ini"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray digest = QCryptographicHash::hash("123456", QCryptographicHash::Md5).toHex();
    const QByteArray text = "[KAVOMACHINE]\nMACHINECODE=" + deviceId.toUtf8() + "\n[KAVOLOGINUSER]\nPW_PLATFORMURL=http://" +
                            address.toUtf8() + ":26350/\nPW_LOGINUSER=default\nPW_LOGINPWD=" + digest + "\n" + more;
    return f.write(text) == text.size();
}
