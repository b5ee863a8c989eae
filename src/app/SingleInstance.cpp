#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cfenv>
#ifdef Q_OS_WIN
#include <float.h>
#endif

namespace st {

namespace {
const QByteArray kShowRequest = "show\n";
}

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::lockPath(const QString &name)
{
    return QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

bool SingleInstance::acquire()
{
    m_lock = std::make_unique<QLockFile>(lockPath(m_name));
    // A lock left by a crashed Station is taken over: its process is gone.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(200)) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(1000)) {
            socket.write(kShowRequest);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        m_lock.reset();
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_name);
    m_server->listen(m_name);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Only the one fixed request is understood; anything else is dropped.
                if (s->readAll().startsWith(kShowRequest.trimmed()))
                    emit activationRequested();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}

void MaskFloatingPointExceptions()
{
#ifdef Q_OS_WIN
    _controlfp(_MCW_EM, _MCW_EM);
#else
    // Non-stop mode: every exception flag is set silently, none traps.
    std::fenv_t env;
    std::feholdexcept(&env);
#endif
}

} // namespace st
