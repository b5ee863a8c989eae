#pragma once

#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <initializer_list>

// Text of the log files below a program folder whose names match `pattern`.
inline QString LogText(const QString &home, const QString &pattern = QStringLiteral("*.txt"))
{
    QString out;
    QDirIterator it(home + QStringLiteral("/Log"), {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll());
    }
    return out;
}

// Polls `condition` until it holds or `ms` have passed.
inline bool WaitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// Waits until something accepts connections on address:port.
inline bool WaitForPort(const QString &address, quint16 port, int ms)
{
    return WaitFor([&] {
        QTcpSocket probe;
        probe.connectToHost(address, port);
        return probe.waitForConnected(200);
    }, ms);
}

// Ends the programs a test started, at once: nothing of theirs outlives it.
inline void KillProcesses(std::initializer_list<QProcess *> processes)
{
    for (QProcess *p : processes) {
        if (p && p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}
