/*
 * Runs the simulator on a worker thread of its own: the simulator, its store and its HTTP server
 * are all built inside Worker::run, so they live on that thread. start blocks in begin until the
 * worker reports listening or failed. Before reporting, the worker publishes pointers to the
 * simulator and to a context object. run uses that context to carry work onto the thread with a
 * blocking queued call. stop ends the event loop, and the pointers are cleared before run returns.
 */
#include "BackOfficeThread.h"

#include "HttpServer.h"
#include "ServingThread.h"

#include <QMetaObject>

namespace sim {

class BackOfficeThread::Worker : public ServingThread {
public:
    explicit Worker(Options options) : m_options(std::move(options)) {}

    // Set before the thread reports that it listens.
    BackOfficeSim *sim = nullptr;
    QObject *context = nullptr;

protected:
    void run() override
    {
        BackOfficeSim backOffice(m_options.home);
        // Created on the worker thread, so lambdas queued to it run in this thread's event loop.
        QObject ctx;
        QString error;
        if (!backOffice.open(&error)) {
            failed(error);
            return;
        }
        // Taking backOffice by reference is valid: the server is declared later, so it is
        // destroyed first.
        HttpServer server([&backOffice](const HttpRequest &r, const QHostAddress &peer) {
            return backOffice.handle(r, peer);
        });
        if (!server.listen(m_options.address, m_options.port)) {
            failed(server.errorString());
            return;
        }
        const QString host = m_options.address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? u'[' + m_options.address.toString() + u']'
                                 : m_options.address.toString();
        // Uses the port actually bound, which matters when port 0 asked for any free one. IPv6
        // hosts are put in brackets.
        backOffice.setDefaultBaseUrl(QStringLiteral("http://%1:%2/").arg(host).arg(server.port()));
        if (m_options.seed)
            backOffice.seedDemo(m_options.deviceId, m_options.deviceName);
        // Published before listening(), so isRunning is already true when start returns.
        sim = &backOffice;
        context = &ctx;
        listening(server.port());
        exec();
        server.close();
        sim = nullptr;
        context = nullptr;
    }

private:
    Options m_options;
};

BackOfficeThread::BackOfficeThread(Options options) : m_options(std::move(options)) {}

BackOfficeThread::~BackOfficeThread()
{
    stop();
}

bool BackOfficeThread::start(QString *error)
{
    // Calling start again while a worker exists does nothing and reports success.
    if (m_worker)
        return true;
    m_worker = std::make_unique<Worker>(m_options);
    if (!m_worker->begin(error)) {
        m_worker.reset();
        return false;
    }
    // Read after begin, so it is the bound port, not the requested 0.
    m_port = m_worker->port();
    return true;
}

void BackOfficeThread::stop()
{
    if (!m_worker)
        return;
    m_worker->end();
    m_worker.reset();
}

bool BackOfficeThread::isRunning() const
{
    return m_worker && m_worker->sim;
}

QString BackOfficeThread::baseUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(m_options.address.toString()).arg(m_port);
}

RequestLog &BackOfficeThread::requests()
{
    Q_ASSERT(isRunning());
    return m_worker->sim->requests();
}

FaultScript &BackOfficeThread::script()
{
    Q_ASSERT(isRunning());
    return m_worker->sim->script();
}

void BackOfficeThread::advanceClock(qint64 seconds)
{
    // Goes straight to the simulator without changing threads; the clock offset and token lifetime
    // are atomics.
    m_worker->sim->advanceClock(seconds);
}

void BackOfficeThread::setTokenLifetime(int seconds)
{
    m_worker->sim->setTokenLifetime(seconds);
}

void BackOfficeThread::run(const std::function<void(BackOfficeSim &)> &fn)
{
    if (!isRunning())
        return;
    BackOfficeSim *sim = m_worker->sim;
    // From the worker thread itself, a blocking queued call would wait on its own event loop, so
    // fn is called directly.
    if (QThread::currentThread() == m_worker.get()) {
        fn(*sim);
        return;
    }
    // Capturing fn by reference holds up because the call blocks until the lambda has finished.
    QMetaObject::invokeMethod(m_worker->context, [sim, &fn] { fn(*sim); }, Qt::BlockingQueuedConnection);
}

} // namespace sim
