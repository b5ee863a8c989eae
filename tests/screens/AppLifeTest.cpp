/*
 * Tests the helpers for the process's lifetime. SingleInstance takes a lock file and a local
 * server name inside a private runtime folder, and a second start wakes the first instance.
 * ShutdownSignals turns SIGTERM, SIGINT and SIGHUP into a Qt signal that is delivered later on the
 * event loop. The helpers here pump the event loop until a condition holds, join every log file
 * under a temporary home, and point XDG_RUNTIME_DIR at a test folder for the life of one object.
 * Each test builds the runtime folder first, then the home, then the instance, so the instance
 * sees the redirected folder.
 */
#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Pumps the event loop in slices of up to 20 ms until the condition holds or the deadline passes
// (3 s by default). It then checks once more, so a condition met at the deadline still counts.
bool waitUntil(const std::function<bool()> &condition, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Joins every .txt file under the home's Log folder and its subfolders; files that cannot be
// opened are skipped.
QString logText(const TempHome &home)
{
    QString out;
    QDirIterator it(home.path(QStringLiteral("Log")), {QStringLiteral("*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll());
    }
    return out;
}

// Points the user's runtime folder somewhere for one test.
class RuntimeFolder {
public:
    // Remembers whether the variable was set, and its old value, before replacing it.
    explicit RuntimeFolder(const QString &path)
        : m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        , m_previous(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", path.toLocal8Bit());
    }
    // Unsets the variable if it was unset before, so an absent value is never restored as an empty
    // one.
    ~RuntimeFolder()
    {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_previous);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool m_had;
    QByteArray m_previous;
};

// The process id keeps the lock and socket names apart between test processes running at the same
// time.
const QString kName = QStringLiteral("zivozo-gui-%1").arg(QCoreApplication::applicationPid());

// ---- single instance ----------------------------------------------------------

struct FolderCase {
    const char *what;
    QFileDevice::Permissions permissions;
    bool isPrivate;
};

// A folder counts as private when neither the group nor others may write to it; others may still
// read. A missing path, a plain file and the shared temporary folder do not count.
TEST(SingleInstanceFolder, OnlyAFolderClosedToOthersCounts)
{
    const auto rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const FolderCase cases[] = {
        {"owner only", rwx, true},
        {"others may read", rwx | QFileDevice::ReadOther | QFileDevice::ExeOther, true},
        {"group may write", rwx | QFileDevice::WriteGroup | QFileDevice::ExeGroup, false},
        {"anyone may write", rwx | QFileDevice::WriteOther | QFileDevice::ExeOther, false},
    };
    for (const FolderCase &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::setPermissions(dir.path(), c.permissions));
        EXPECT_EQ(st::SingleInstance::isPrivateFolder(dir.path()), c.isPrivate) << c.what;
    }
    QTemporaryDir dir;
    EXPECT_FALSE(st::SingleInstance::isPrivateFolder(dir.path() + QStringLiteral("/missing")));
    QFile file(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(st::SingleInstance::isPrivateFolder(file.fileName()));
    EXPECT_FALSE(st::SingleInstance::isPrivateFolder(QDir::tempPath())) << "the shared temporary folder";
}

TEST(SingleInstanceFolder, LockAndSocketLiveInTheUsersRuntimeFolder)
{
    QTemporaryDir runtime; // created owner-only
    RuntimeFolder env(runtime.path());
    TempHome home;
    // Objects created after RuntimeFolder see the redirected variable.
    st::SingleInstance instance(kName, home.paths().bin());
    const QString folder = QDir(runtime.path()).absolutePath();
    // The lock is the name plus ".lock" in the runtime folder, and the server name is the same
    // path without the suffix.
    EXPECT_EQ(instance.lockPath(), folder + QLatin1Char('/') + kName + QStringLiteral(".lock"));
    EXPECT_EQ(instance.serverName(), folder + QLatin1Char('/') + kName);
    ASSERT_TRUE(instance.acquire());
    EXPECT_TRUE(QFileInfo::exists(instance.lockPath()));
    // Nothing is created in the shared temporary folder instead.
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QLatin1Char('/') + kName + QStringLiteral(".lock")));
}

TEST(SingleInstanceStart, SecondStartAsksTheFirstToComeForwardAndSaysSoInTheLog)
{
    QTemporaryDir runtime;
    RuntimeFolder env(runtime.path());
    TempHome home;
    st::SingleInstance first(kName, home.paths().bin());
    int activations = 0;
    // The first instance reports a second start through activationRequested.
    QObject::connect(&first, &st::SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_TRUE(first.acquire());

    st::SingleInstance second(kName, home.paths().bin());
    EXPECT_FALSE(second.acquire());
    // The request reaches the first instance asynchronously, so the event loop is pumped until it
    // arrives.
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));
    EXPECT_TRUE(logText(home).contains(QStringLiteral("程序已在运行,通知其恢复主窗口后退出")))
        << logText(home).toStdString();
}

// ---- shutdown signals ---------------------------------------------------------

TEST(ShutdownSignalsTest, EachEndRequestArrivesOnTheEventLoopAndTheProcessLivesOn)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Each signal gets a fresh watcher, so each handler set is installed and removed
        // separately.
        st::ShutdownSignals watcher;
        ASSERT_TRUE(watcher.installed());
        QList<int> seen;
        QObject::connect(&watcher, &st::ShutdownSignals::shutdownRequested, [&](int s) { seen << s; });

        ASSERT_EQ(::raise(signal), 0);
        // raise runs the handler at once, yet nothing has been emitted yet, because delivery waits
        // for event processing.
        EXPECT_TRUE(seen.isEmpty()) << "nothing runs inside the handler";
        EXPECT_TRUE(waitUntil([&] { return !seen.isEmpty(); })) << st::ShutdownSignals::signalName(signal).toStdString();
        EXPECT_EQ(seen, QList<int>{signal});
        // received reports the last signal the watcher got.
        EXPECT_EQ(watcher.received(), signal);
    }
    EXPECT_EQ(st::ShutdownSignals::signalName(SIGTERM), QStringLiteral("SIGTERM"));
}

TEST(ShutdownSignalsTest, HandlersGoWithTheObject)
{
    // Construction replaces the SIGHUP handler and destruction puts the earlier one back; the
    // check compares sa_handler alone.
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
    {
        st::ShutdownSignals watcher;
        struct sigaction during = {};
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after = {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
