/*
 * Checks that each of SIGTERM, SIGINT and SIGHUP makes a running Station end normally with exit
 * code 0. Each run starts the Station with a temporary home and runtime folder and waits for its
 * startup log line. It then sends the signal with kill and reads the debug logs. The log must name
 * the signal on its exit line and list the shutdown steps in a fixed order. Each step is searched
 * for from where the previous one was found.
 */
#include "ProcessSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// name is used both as the generated test name and as the text expected after the exit line in the
// log.
struct SignalCase {
    int signal;
    const char *name;
};

class StationShutdown : public ::testing::TestWithParam<SignalCase> {
protected:
    QTemporaryDir home;
    QTemporaryDir runtime;
};

// A system shutdown or a service manager stopping the Station: it leaves
// through the same release as a permitted exit, without asking anything.
TEST_P(StationShutdown, EndRequestRunsTheOrderlyReleaseAndExitsWithZero)
{
    const SignalCase &c = GetParam();
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("STATION_INSTANCE_NAME", QStringLiteral("zivozo-e2e-stop-%1").arg(QCoreApplication::applicationPid()));
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    // Any STATION_HOME inherited from the test runner is removed, leaving --home as the only
    // folder given.
    env.remove("STATION_HOME");
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(STATION_BIN_DIR "/station"), {"--home", home.path()});
    ASSERT_TRUE(station.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return LogText(home.path()).contains("重新加载配置"); }, 15000))
        << "the Station did not come up";

    // kill returns 0 once the signal has been sent; the Station receives the signal itself, not a
    // QProcess terminate request.
    ASSERT_EQ(::kill(pid_t(station.processId()), c.signal), 0);
    ASSERT_TRUE(station.waitForFinished(10000)) << "still running after " << c.name;
    // NormalExit means the process ended by exiting on its own, not by being killed by the signal.
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << "killed by " << c.name;
    EXPECT_EQ(station.exitCode(), 0);

    const QString log = LogText(home.path(), "debugLog_*.txt");
    EXPECT_TRUE(log.contains(QStringLiteral("系统要求退出程序 ") + QLatin1String(c.name)));
    // Stopped, then the devices released in their fixed order, then done.
    const QStringList steps = {"开始退出,停止定时器", "释放设备 PLC", "释放设备 身份证读卡器", "释放设备 串口",
                               "释放设备 控制板", "释放设备 扫码枪", "释放设备 车牌摄像机", "退出完成,设备已释放"};
    // Example: if step 3 is missing, at keeps step 2's position and step 4 is still searched from
    // there, so one gap gives one failure, not a cascade.
    qsizetype at = 0;
    for (const QString &step : steps) {
        const qsizetype found = log.indexOf(step, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << step.toStdString() << "\n" << log.toStdString();
        if (found >= 0)
            at = found;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StationShutdown,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
