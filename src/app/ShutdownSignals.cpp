/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on Unix. The handler writes the signal number
 * as one byte into a socket pair, and a QSocketNotifier on the read end calls readPipe() in the
 * event loop, which emits shutdownRequested. Only the first object installs handlers; on other
 * platforms the class does nothing.
 */
#include "app/ShutdownSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace st {

#ifdef Q_OS_UNIX
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];

extern "C" void onSignal(int signal)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0)
        return; // another object already owns the handlers
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    // A full pipe must never block the handler; a signal more is no loss.
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ShutdownSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // m_installed ends true only when all three sigaction calls succeed. The previous actions are
    // kept in g_previous so the destructor can restore them.
    m_installed = true;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        m_installed = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0 && m_installed;
}

ShutdownSignals::~ShutdownSignals()
{
    // Only the object that set up the pair has a notifier, so any other object leaves the handlers
    // and the pair alone.
    if (!m_notifier)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ShutdownSignals::readPipe()
{
    unsigned char number = 0;
    int last = 0;
    // Drains every queued byte. When several signals arrived, only the last number is reported. If
    // nothing was read, last stays 0 and nothing is emitted.
    while (::read(g_pipe[0], &number, 1) == 1)
        last = number;
    if (last == 0)
        return;
    m_received = last;
    emit shutdownRequested(last);
}

QString ShutdownSignals::signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signal);
    }
}

#else

ShutdownSignals::ShutdownSignals(QObject *parent)
    : QObject(parent)
{
}

ShutdownSignals::~ShutdownSignals() = default;

void ShutdownSignals::readPipe() {}

QString ShutdownSignals::signalName(int signal) { return QString::number(signal); }

#endif

} // namespace st
