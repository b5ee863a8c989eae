/*
 * Tests of IsProcessRunning and KillProcess. ProcessLookup installs a fake table through
 * setProcessTable, so matching and killing are checked against a fixed list, and removes it in
 * TearDown. Except on Windows, two more tests use the real table against the test program and a
 * spawned child.
 */
#include "core/Processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Returns the list it was given and records each pid passed to terminate instead of ending
// anything.
class FakeProcessTable : public st::ProcessTable {
public:
    QList<st::ProcessInfo> list() override { return processes; }
    bool terminate(qint64 pid) override
    {
        terminated.append(pid);
        return true;
    }
    QList<st::ProcessInfo> processes;
    QList<qint64> terminated;
};

class ProcessLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each entry is pid, name and executable path. The name "WeightServ" is shorter than the
        // file name, and pid 40 has no path.
        table.processes = {
            {10, "systemd", "/usr/lib/systemd/systemd"},
            {20, "WeightServ", "/opt/weight/WeightService.exe"},
            {30, "WeightServ", "/opt/other/WeightService.exe"},
            {40, "kworker/0:1", ""},
        };
        st::setProcessTable(&table);
    }
    void TearDown() override { st::setProcessTable(nullptr); }
    FakeProcessTable table;
};

TEST_F(ProcessLookup, MatchesNameOrFileNamePartIgnoringCase)
{
    // "weightservice.EXE" matches through the file name of the path, since the name field differs.
    // A bare stem or prefix such as "WeightService" or "weight" does not match.
    EXPECT_TRUE(st::IsProcessRunning("weightservice.EXE"));
    EXPECT_TRUE(st::IsProcessRunning("SYSTEMD"));
    EXPECT_TRUE(st::IsProcessRunning("/opt/weight/weightservice.exe"));
    EXPECT_FALSE(st::IsProcessRunning("WeightService"));
    EXPECT_FALSE(st::IsProcessRunning("weight"));
    EXPECT_FALSE(st::IsProcessRunning(""));
}

TEST_F(ProcessLookup, KillEndsOnlyTheFirstMatch)
{
    EXPECT_TRUE(st::KillProcess("WeightService.exe"));
    // Pids 20 and 30 both match, but only the first in the list is terminated.
    EXPECT_EQ(table.terminated, QList<qint64>{20});
    EXPECT_FALSE(st::KillProcess("absent.exe"));
    EXPECT_EQ(table.terminated.size(), 1);
}

#ifndef Q_OS_WIN

TEST(SystemProcessTable, FindsTheRunningTestProgram)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(st::IsProcessRunning(self));
    EXPECT_TRUE(st::IsProcessRunning(self.toUpper()));
    EXPECT_FALSE(st::IsProcessRunning(self + "-not-running"));

    const QList<st::ProcessInfo> all = st::systemProcessTable().list();
    // The real table must list this process with its full executable path.
    const auto mine = std::find_if(all.begin(), all.end(),
                                   [](const st::ProcessInfo &p) { return p.pid == QCoreApplication::applicationPid(); });
    ASSERT_NE(mine, all.end());
    EXPECT_EQ(mine->path, QCoreApplication::applicationFilePath());
}

TEST(SystemProcessTable, KillsAProcessByItsExecutableName)
{
    // A copy of sleep under a name nothing else on the machine uses.
    const QString sleep = QStandardPaths::findExecutable("sleep");
    ASSERT_FALSE(sleep.isEmpty());
    QTemporaryDir dir;
    // The UUID's first 8 hex digits make the copy's name unlikely to match any other process.
    const QString name = "stk" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString program = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(sleep, program));
    // Sets the owner's execute bit so the copy can be started.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

    QProcess child;
    child.start(program, {"30"});
    ASSERT_TRUE(child.waitForStarted(5000));
    EXPECT_TRUE(st::IsProcessRunning(name.toUpper()));

    EXPECT_TRUE(st::KillProcess(name));
    EXPECT_TRUE(child.waitForFinished(5000));
    // A process ended by a signal reports CrashExit, which shows that KillProcess ended it and
    // sleep did not just finish its 30 seconds.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(st::IsProcessRunning(name));
    EXPECT_FALSE(st::KillProcess(name));
    // Ends the child if it is still running, so the QProcess destructor does not wait on it.
    if (child.state() != QProcess::NotRunning)
        child.kill();
}

#endif

} // namespace
