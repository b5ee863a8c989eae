#pragma once

#include "BackOfficeSim.h"

#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

namespace sim {

// Runs a BackOfficeSim with its HTTP server on a thread of its own, so that a
// client in the test's thread may block on its calls. Starting waits until
// the server listens (or failed); the destructor stops the thread cleanly.
class BackOfficeThread {
public:
    struct Options {
        QString home;                                        // required
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;                                    // 0 = any free port
        QString deviceId;                                    // seeded station; empty = none
        QString deviceName = QString::fromUtf8(BackOfficeSim::kDefaultDeviceName);
        bool seed = true;
    };

    explicit BackOfficeThread(Options options);
    ~BackOfficeThread();
    BackOfficeThread(const BackOfficeThread &) = delete;
    BackOfficeThread &operator=(const BackOfficeThread &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QHostAddress address() const { return m_options.address; }
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;

    // Safe from any thread.
    RequestLog &requests();
    FaultScript &script();
    void advanceClock(qint64 seconds);
    void setTokenLifetime(int seconds);

    // Runs `fn` on the simulator's thread and waits for it: the way to reach
    // its database from a test.
    void run(const std::function<void(BackOfficeSim &)> &fn);

private:
    class Worker;
    Options m_options;
    std::unique_ptr<Worker> m_worker;
    quint16 m_port = 0;
};

} // namespace sim
