/*
 * Starts a server thread and blocks the caller on a semaphore until run() reports listening() or
 * failed(); on failure it joins the thread and returns the reason.
 */
#include "ServingThread.h"

namespace sim {

bool ServingThread::begin(QString *error)
{
    start();
    m_ready.acquire();
    if (m_port != 0)
        return true;
    wait();
    if (error)
        *error = m_error;
    return false;
}

void ServingThread::end()
{
    quit();
    wait();
}

void ServingThread::listening(quint16 port)
{
    m_port = port;
    m_ready.release();
}

void ServingThread::failed(const QString &reason)
{
    m_error = reason.isEmpty() ? QStringLiteral("could not listen") : reason;
    m_port = 0;
    m_ready.release();
}

} // namespace sim
