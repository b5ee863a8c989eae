#pragma once

#include "core/Clock.h"
#include "core/HomePaths.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QString>

// Devices listen on fixed ports, so each simulator gets a loopback address of
// its own. The address is derived from the process id so that test processes
// running side by side do not meet; a taken address is skipped.
template <typename Simulator>
bool StartOnLoopback(Simulator &sim, quint16 port)
{
    static int next = 0;
    const qint64 pid = QCoreApplication::applicationPid();
    const QString net = QStringLiteral("127.%1.%2.").arg(100 + (pid >> 8) % 150).arg(pid & 0xFF);
    for (int tries = 0; tries < 50; ++tries) {
        next = next % 250 + 1;
        const QString address = net + QString::number(next);
        if (sim.start(address, port))
            return true;
        // Binding a privileged port needs rights the test host may lack; a
        // free port then stands in, handed to the client by the test.
        const QString error = sim.error();
        const bool forbidden = error.contains(QLatin1String("denied"), Qt::CaseInsensitive) ||
                               error.contains(QLatin1String("protected"), Qt::CaseInsensitive);
        if (forbidden && sim.start(address, 0))
            return true;
    }
    return false;
}

// A loopback address nobody listens on.
inline QString SilentLoopbackAddress()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2.253").arg(100 + (pid >> 8) % 150).arg(pid & 0xFF);
}

// The text of a log stream for the current (possibly manual) day of a log stream in the current home.
inline QString StreamLog(const QString &stream)
{
    QFile f(st::Log::streamFilePath(st::home(), stream, st::clock().now()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
