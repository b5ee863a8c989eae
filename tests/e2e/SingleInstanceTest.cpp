/*
 * Starts the Station under one instance name per test run, with its own home and a private runtime
 * folder, to check single-instance start. A second start must end within two seconds with exit
 * code 0, while the first keeps running and logs that it restored its window. The lock must be in
 * the runtime folder and absent from the shared temporary folder. After the first Station is
 * killed, a third start must keep running despite the lock left behind. The other test plants a
 * lock and a plain file under the instance name in the shared temporary folder, and the Station
 * must start anyway.
 */
#include "ProcessSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QTemporaryDir runtime; // the user's runtime folder, owner-only
    // The test runner's process id makes the name differ per run; both shared temporary paths are
    // built from it.
    const QString instance = QStringLiteral("zivozo-e2e-%1").arg(QCoreApplication::applicationPid());
    const QString sharedLock = QDir::tempPath() + "/" + instance + ".lock";

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void.
    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("STATION_INSTANCE_NAME", instance);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("STATION_HOME");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(STATION_BIN_DIR "/station"), {"--home", home.path()});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // Removes both shared temporary paths named after the instance, including the files the
    // planting test creates.
    void TearDown() override
    {
        QFile::remove(sharedLock);
        QFile::remove(QDir::tempPath() + "/" + instance);
    }
};

TEST_F(SingleInstanceTest, SecondStartRestoresTheFirstWindowAndEndsQuietly)
{
    auto first = start();
    ASSERT_TRUE(WaitFor([&] { return LogText(home.path()).contains("重新加载配置"); }, 15000))
        << "first Station did not come up";

    QElapsedTimer t;
    t.start();
    auto second = start();
    // Waits at most two seconds; the elapsed check below measures from just before the second
    // start.
    ASSERT_TRUE(second->waitForFinished(2000)) << "second start still running";
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // Both starts log into the same home, so the first Station's restore line appears in these
    // logs.
    EXPECT_TRUE(WaitFor([&] { return LogText(home.path()).contains("再次启动程序,恢复主窗口"); }, 2000));
    EXPECT_TRUE(LogText(home.path()).contains("程序已在运行,通知其恢复主窗口后退出")) << "the second start is logged";
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(runtime.path() + "/" + instance + ".lock"));
    EXPECT_FALSE(QFileInfo::exists(sharedLock)) << "nothing in the shared temporary folder";

    // A Station that died leaves its lock behind; the next start takes over.
    first->kill();
    first->waitForFinished(3000);
    auto third = start();
    // waitForFinished returning false after 1.5 s means the third Station is still running.
    EXPECT_FALSE(third->waitForFinished(1500)) << "a stale lock must not keep the Station from starting";
    third->kill();
    third->waitForFinished(3000);
}

TEST_F(SingleInstanceTest, FilesPlantedInTheSharedTemporaryFolderDoNotKeepTheStationFromStarting)
{
    // Any local user may create these: a lock naming a live process, and a
    // plain file where a socket would be.
    for (const QString &path : {sharedLock, QDir::tempPath() + "/" + instance}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The lock names this test runner's process id, a process that stays alive for the whole
        // test.
        f.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nsquatter\nhost\n");
    }
    auto station = start();
    EXPECT_TRUE(WaitFor([&] { return LogText(home.path()).contains("重新加载配置"); }, 15000))
        << "the Station did not come up";
    EXPECT_EQ(station->state(), QProcess::Running);
    station->kill();
    station->waitForFinished(3000);
}

} // namespace
