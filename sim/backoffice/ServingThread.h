#pragma once

#include <QSemaphore>
#include <QString>
#include <QThread>

namespace sim {

// A peer's event loop on a thread of its own, so that a client on the
// caller's thread may block on its calls. A subclass's run() sets up its
// server, reports listening() or failed(), then runs exec().
class ServingThread : public QThread {
public:
    // Starts the thread and waits for its report. False (with the reason)
    // when it could not listen; the thread has ended then.
    bool begin(QString *error = nullptr);
    // Leaves the event loop and waits for the thread.
    void end();
    quint16 port() const { return m_port; }

protected:
    void listening(quint16 port);
    void failed(const QString &reason);

private:
    quint16 m_port = 0;
    QString m_error;
    QSemaphore m_ready;
};

} // namespace sim
