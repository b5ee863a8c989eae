#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace st {

// Turns the system's requests to end the program (SIGTERM from a shutdown
// or a service manager, SIGINT, SIGHUP) into a signal on the window thread,
// so the Station leaves through its orderly release instead of dying in the
// middle of whatever it was doing. The handler itself only writes the
// signal's number into a pipe; everything else runs from the event loop.
//
// One object per process; without POSIX signals it does nothing.
class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject *parent = nullptr);
    ~ShutdownSignals() override;

    // False when the handlers could not be installed.
    bool installed() const { return m_installed; }
    // The last request seen, 0 for none: one that came before anyone listened
    // is still known.
    int received() const { return m_received; }

    // "SIGTERM" and the like; the number for others.
    static QString signalName(int signal);

signals:
    void shutdownRequested(int signal);

private:
    void readPipe();

    bool m_installed = false;
    int m_received = 0;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace st
