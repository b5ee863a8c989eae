#include "ProcessSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    const QString instance = QStringLiteral("zivozo-e2e-%1").arg(QCoreApplication::applicationPid());

    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("STATION_INSTANCE_NAME", instance);
        env.remove("STATION_HOME");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(STATION_BIN_DIR "/station"), {"--home", home.path()});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    void TearDown() override { QFile::remove(QDir::tempPath() + "/" + instance + ".lock"); }
};

TEST_F(SingleInstanceTest, SecondStartRestoresTheFirstWindowAndEndsQuietly)
{
    auto first = start();
    ASSERT_TRUE(WaitFor([&] { return LogText(home.path()).contains("重新加载配置"); }, 15000))
        << "first Station did not come up";

    QElapsedTimer t;
    t.start();
    auto second = start();
    ASSERT_TRUE(second->waitForFinished(2000)) << "second start still running";
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return LogText(home.path()).contains("再次启动程序,恢复主窗口"); }, 2000));
    EXPECT_EQ(first->state(), QProcess::Running);

    // A Station that died leaves its lock behind; the next start takes over.
    first->kill();
    first->waitForFinished(3000);
    auto third = start();
    EXPECT_FALSE(third->waitForFinished(1500)) << "a stale lock must not keep the Station from starting";
    third->kill();
    third->waitForFinished(3000);
}

} // namespace
