/*
 * Keeps one Station per user. acquire() tries to take a lock file in the folder that privateFolder
 * chose when the object was built. If another process holds the lock, it writes one fixed request
 * line to that process's local socket and reports failure. If it gets the lock, it listens on the
 * socket and turns each matching request into activationRequested. The lock and the server live as
 * long as the object. The file also holds MaskFloatingPointExceptions, which switches the whole
 * process to non-trapping floating-point arithmetic.
 */
#include "app/SingleInstance.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cfenv>
#ifdef Q_OS_WIN
#include <float.h>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace st {

namespace {
// The reader compares against this text without its newline, so any data that begins with "show"
// counts as the request.
const QByteArray kShowRequest = "show\n";
}

SingleInstance::SingleInstance(const QString &name, const QString &fallbackFolder, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_folder(privateFolder(fallbackFolder))
{
}

// The server is closed before the lock is given up.
SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

// An empty path or a path that is not an existing folder fails at once. On Unix the folder must
// belong to the effective user and carry neither the group nor the other write bit; read bits are
// not looked at. Elsewhere any existing folder passes.
bool SingleInstance::isPrivateFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return false;
#ifdef Q_OS_UNIX
    if (info.ownerId() != uint(geteuid()))
        return false;
    const QFileDevice::Permissions others = QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !(info.permissions() & others);
#else
    return true; // the per-user profile folders are closed to other users
#endif
}

// The fallback is only made absolute, never checked, so it is used even when it is not private
// itself.
QString SingleInstance::privateFolder(const QString &fallbackFolder)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivateFolder(runtime))
        return QDir(runtime).absolutePath();
    return QDir(fallbackFolder).absolutePath();
}

// For example, folder "/home/u/bin" and name "station" give "/home/u/bin/station.lock".
QString SingleInstance::lockPath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock"); }

QString SingleInstance::serverName() const
{
#ifdef Q_OS_WIN
    return m_name; // a named pipe: no file, opened to this user only
#else
    return m_folder + QLatin1Char('/') + m_name;
#endif
}

bool SingleInstance::acquire()
{
    // The result of mkpath is not checked; a folder that could not be made shows up as a lock
    // error below.
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a crashed Station is taken over: its process is gone.
    m_lock->setStaleLockTime(0);
    // Waits up to 200 ms. LockFailedError means another process holds the lock. Any other error,
    // such as no permission, ends the start without contacting anyone.
    if (!m_lock->tryLock(200)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            Log::LogCategory(QStringLiteral("单实例锁文件无法创建,程序退出 ") + lockPath(), QString());
            m_lock.reset();
            return false;
        }
        // Allows up to 1 s to connect and 1 s to write. acquire returns false whether or not the
        // request was delivered; only the log line differs.
        QLocalSocket socket;
        socket.connectToServer(serverName());
        bool told = false;
        if (socket.waitForConnected(1000)) {
            socket.write(kShowRequest);
            told = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        Log::LogCategory(told ? QStringLiteral("程序已在运行,通知其恢复主窗口后退出")
                              : QStringLiteral("程序已在运行,未能通知其恢复主窗口,退出"),
                         QString());
        m_lock.reset();
        return false;
    }
    // The socket is opened to this user only. removeServer first clears a socket left behind by a
    // run that crashed. If listen fails, the failure is logged but acquire still returns true, so
    // the Station runs without being able to be brought to the front.
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName()))
        Log::LogCategory(QStringLiteral("单实例本地通道无法监听 ") + m_server->errorString(), QString());
    // Each waiting connection is read once: the client is disconnected after its first data,
    // whether or not it matched, and the socket deletes itself once disconnected.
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

// On Windows every exception mask bit is set. Elsewhere feholdexcept clears the raised flags and
// switches to non-stop mode; the saved environment is not restored.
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
