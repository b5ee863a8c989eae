/*
 * Tests the housekeeping calls: folder deletion, pruning of monthly log folders, free disk space,
 * the update hand-off file, and finding and starting the updater. The fixture installs a
 * ManualClock at 09:00 on 2025-03-05 so that every dated log path is known in advance, and a
 * TempHome as the program's home. The destructor detaches the clock and turns debug logging back
 * on, because the month tests switch it off. debugLog reads that fixed day's debug log, and tests
 * check the number of lines and how each one ends.
 */
#include "core/Clock.h"
#include "core/Housekeeping.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "TempHome.h"
#include "support/FileModes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Yields an empty list when the file cannot be opened; empty parts are skipped so a trailing
// newline adds no entry.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool touch(const QString &path)
{
    // Creates the parent folders first; their result is not checked because the open below fails
    // anyway if they are missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

class HousekeepingFixture : public ::testing::Test {
protected:
    // The clock is installed before any test body runs, so each path logged during the test uses
    // the fixed date.
    HousekeepingFixture() { st::setClock(&m_clock); }
    ~HousekeepingFixture() override
    {
        st::setClock(nullptr);
        st::Log::setDebugEnabled(true);
    }
    QStringList debugLog() const
    {
        // Only valid while the clock stays on 2025-03-05; the month tests move the clock but never
        // read this log.
        return fileLines(m_home.path(QStringLiteral("Log/Debug/2025-03/debugLog_20250305.txt")));
    }

    TempHome m_home;
    st::ManualClock m_clock{QDateTime(QDate(2025, 3, 5), QTime(9, 0))};
};

// --- DeleteFolder

class HouseDeleteFolder : public HousekeepingFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(HouseDeleteFolder, RemovesTheFolderWithItsContentsWhateverTheTrailingSeparator)
{
    const QString folder = m_home.path(QStringLiteral("old"));
    ASSERT_TRUE(touch(folder + QStringLiteral("/sub/file.jpg")));

    // The parameter appends no separator, a slash, a backslash or a double slash to the same
    // folder.
    EXPECT_TRUE(st::DeleteFolder(folder + QString::fromLatin1(GetParam())));
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QStringList log = debugLog();
    ASSERT_EQ(log.size(), 1);
    // Exactly one success line, ending with the folder without the appended separator.
    EXPECT_TRUE(log.first().endsWith(QStringLiteral(" 删除目录成功！") + folder)) << log.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(HouseSeparators, HouseDeleteFolder, ::testing::Values("", "/", "\\", "//"));

TEST_F(HousekeepingFixture, DeleteFolderReportsMissingFoldersAndLeavesFilesAlone)
{
    const QString missing = m_home.path(QStringLiteral("gone"));
    EXPECT_FALSE(st::DeleteFolder(missing + QLatin1Char('/')));

    const QString file = m_home.path(QStringLiteral("keep.txt"));
    ASSERT_TRUE(touch(file));
    // A regular file is reported like a missing folder and left in place.
    EXPECT_FALSE(st::DeleteFolder(file));
    EXPECT_TRUE(QFile::exists(file));

    const QStringList log = debugLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.at(0).endsWith(QStringLiteral(" 删除目录不存在！") + missing)) << log.at(0).toStdString();
    // Both refusals write the same not-found message, differing only in the path.
    EXPECT_TRUE(log.at(1).endsWith(QStringLiteral(" 删除目录不存在！") + file));
}

TEST_F(HousekeepingFixture, DeleteFolderNeverTakesAnEmptyPathForTheWorkingFolder)
{
    QTemporaryDir work;
    ASSERT_TRUE(touch(work.path() + QStringLiteral("/precious.txt")));
    const QString previous = QDir::currentPath();
    // The working folder now holds a file, so an empty path taken as the current folder would
    // visibly lose it.
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    const bool deleted = st::DeleteFolder(QString());
    // The working folder is restored right after the call, before any check can end the test.
    QDir::setCurrent(previous);

    EXPECT_FALSE(deleted);
    EXPECT_TRUE(QFile::exists(work.path() + QStringLiteral("/precious.txt")));
}

TEST_F(HousekeepingFixture, DeleteFolderReportsAFolderThatCannotBeRemoved)
{
    const QString parent = m_home.path(QStringLiteral("locked"));
    const QString folder = parent + QStringLiteral("/inner");
    ASSERT_TRUE(touch(folder + QStringLiteral("/f.txt")));
    // Read and execute only on both levels, so neither the folder nor the entries inside it can be
    // removed.
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    bool probeWritten = true;
    bool deleted = true;
    {
        FileModesBind modesBind; // CI runs as root, whom the modes would not stop
        probeWritten = touch(folder + QStringLiteral("/probe.txt"));
        deleted = st::DeleteFolder(folder);
    }
    // Write access is given back so the temporary home can be cleaned up afterwards.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // If the probe could still be written, the setup did not take and the remaining checks would
    // prove nothing.
    ASSERT_FALSE(probeWritten) << "the folder is still writable: the fixture does not hold";
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/f.txt")));
    const QStringList log = debugLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().endsWith(QStringLiteral(" 删除目录失败！") + folder));
}

// --- RemoveOldMonths

struct MonthsCase {
    QDate today;
    int monthsToKeep;
    int firstDeleted; // months back; none when beyond 36
};

class HouseRemoveOldMonths : public HousekeepingFixture, public ::testing::WithParamInterface<MonthsCase> {
protected:
    // Months 37 to 40 exist as well and must survive, showing that the 36-month limit holds.
    static constexpr int kCreated = 40; // beyond the 36 months looked at

    QString folder(const char *tree, int monthsBack) const
    {
        // Builds Log/<tree>/yyyy-MM for the case's date minus monthsBack; for 2025-03-05 and 6
        // months back this is Log/Debug/2024-09.
        return m_home.path(QStringLiteral("Log/") + QLatin1String(tree) + QLatin1Char('/')
                           + GetParam().today.addMonths(-monthsBack).toString(QStringLiteral("yyyy-MM")));
    }
};

TEST_P(HouseRemoveOldMonths, DeletesOnlyMonthsOutsideTheKeptRangeAndWithinThirtySixBack)
{
    const MonthsCase &c = GetParam();
    m_clock.set(QDateTime(c.today, QTime(10, 0)));
    for (int i = 0; i <= kCreated; ++i) {
        ASSERT_TRUE(touch(folder("Debug", i) + QStringLiteral("/day/x.txt")));
        ASSERT_TRUE(touch(folder("carImage", i) + QStringLiteral("/a.jpg")));
    }
    st::Log::setDebugEnabled(false); // the housekeeping record is written regardless

    // The result is true exactly when some month in range was deleted, that is when firstDeleted
    // is at most 36.
    EXPECT_EQ(st::RemoveOldMonths(c.monthsToKeep), c.firstDeleted <= 36);

    int deleted = 0;
    for (int i = 0; i <= kCreated; ++i) {
        // For 2025-03 keeping 6: months 0 to 5 (2025-03 down to 2024-10) stay, 6 to 36 (2024-09
        // down to 2022-03) go, and 37 to 40 stay.
        const bool shouldGo = i >= c.firstDeleted && i <= 36;
        deleted += shouldGo ? 1 : 0;
        EXPECT_EQ(QFileInfo::exists(folder("Debug", i)), !shouldGo) << "Debug, months back: " << i;
        EXPECT_EQ(QFileInfo::exists(folder("carImage", i)), !shouldGo) << "carImage, months back: " << i;
    }
    // The record lives under Log/Debug/yyyy-MM/dd as kavoTempFile_yyyyMMdd.txt for the case's
    // date.
    const QString record = m_home.path(QStringLiteral("Log/Debug/") + c.today.toString(QStringLiteral("yyyy-MM/dd"))
                                       + QStringLiteral("/kavoTempFile_") + c.today.toString(QStringLiteral("yyyyMMdd"))
                                       + QStringLiteral(".txt"));
    // Two lines per deleted month, one for the Debug folder and one for the carImage folder.
    EXPECT_EQ(fileLines(record).size(), 2 * deleted);
}

// Keeping 0 or -2 still spares the current month; keeping 37 deletes nothing; on 31 March, one
// month back lands on the last day of February, so 2025-02 is kept; from January, two back crosses
// into 2024-11.
INSTANTIATE_TEST_SUITE_P(HouseMonths, HouseRemoveOldMonths, ::testing::Values(
    MonthsCase{QDate(2025, 3, 5), 6, 6},
    MonthsCase{QDate(2025, 3, 5), 0, 1},  // the current month stays even so
    MonthsCase{QDate(2025, 3, 5), -2, 1},
    MonthsCase{QDate(2025, 3, 5), 1, 1},
    MonthsCase{QDate(2025, 3, 5), 36, 36},
    MonthsCase{QDate(2025, 3, 5), 37, 37}, // nothing in range
    MonthsCase{QDate(2025, 3, 31), 1, 1},  // February has no 31st
    MonthsCase{QDate(2025, 1, 15), 2, 2})); // across the year

TEST_F(HousekeepingFixture, RemoveOldMonthsKeepsSixMonthsAndRecordsEachDeletion)
{
    // Seen from 2025-03-05 with 6 kept: 2025-03 and 2024-10 stay, 2024-09 is the first removed,
    // 2022-03 is 36 back and goes, and 2022-02 is 37 back and stays.
    for (const char *month : {"2025-03", "2024-10", "2024-09", "2022-03", "2022-02"})
        ASSERT_TRUE(touch(m_home.path(QStringLiteral("Log/Debug/") + QLatin1String(month) + QStringLiteral("/f.txt"))));
    ASSERT_TRUE(touch(m_home.path(QStringLiteral("Log/carImage/2024-09/a.jpg"))));

    EXPECT_TRUE(st::RemoveOldMonths(6));

    EXPECT_TRUE(QFileInfo::exists(m_home.path(QStringLiteral("Log/Debug/2025-03"))));
    EXPECT_TRUE(QFileInfo::exists(m_home.path(QStringLiteral("Log/Debug/2024-10"))));
    EXPECT_FALSE(QFileInfo::exists(m_home.path(QStringLiteral("Log/Debug/2024-09"))));
    EXPECT_FALSE(QFileInfo::exists(m_home.path(QStringLiteral("Log/carImage/2024-09"))));
    EXPECT_FALSE(QFileInfo::exists(m_home.path(QStringLiteral("Log/Debug/2022-03"))));
    EXPECT_TRUE(QFileInfo::exists(m_home.path(QStringLiteral("Log/Debug/2022-02"))));

    const QStringList record = fileLines(m_home.path(QStringLiteral("Log/Debug/2025-03/05/kavoTempFile_20250305.txt")));
    ASSERT_EQ(record.size(), 3);
    // Lines come in deletion order, Debug before carImage for the same month, with
    // backslash-separated paths relative to home.
    EXPECT_TRUE(record.at(0).endsWith(QStringLiteral(" 自动删除临时文件Log\\Debug\\2024-09成功")));
    EXPECT_TRUE(record.at(1).endsWith(QStringLiteral(" 自动删除临时文件Log\\carImage\\2024-09成功")));
    EXPECT_TRUE(record.at(2).endsWith(QStringLiteral(" 自动删除临时文件Log\\Debug\\2022-03成功")));
}

TEST_F(HousekeepingFixture, RemoveOldMonthsCountsImageFoldersAloneAndReportsNothingToDo)
{
    // With nothing to delete the result is false, and not even the day folder for the record is
    // created.
    EXPECT_FALSE(st::RemoveOldMonths(0));
    EXPECT_FALSE(QFileInfo::exists(m_home.path(QStringLiteral("Log/Debug/2025-03/05"))));

    // The carImage month, 26 months back, has no Debug partner and is still removed.
    ASSERT_TRUE(touch(m_home.path(QStringLiteral("Log/carImage/2023-01/a.jpg"))));
    EXPECT_TRUE(st::RemoveOldMonths(6));
    EXPECT_FALSE(QFileInfo::exists(m_home.path(QStringLiteral("Log/carImage/2023-01"))));
}

// --- disk space

TEST_F(HousekeepingFixture, FreeDiskSpaceIsWithinTheDriveAndUnknownForAMissingHome)
{
    const qint64 mb = st::FreeDiskMegabytes();
    EXPECT_GE(mb, 0);
    // Megabytes here mean units of 1024 × 1024 bytes, bounded by the size of the drive holding
    // home.
    EXPECT_LE(mb, QStorageInfo(m_home.paths().home()).bytesTotal() / (1024 * 1024));

    const st::HomePaths previous = st::home();
    // The home is swapped for a missing path, and the previous one is restored before the check,
    // so a failure cannot leak into later tests.
    st::setHome(st::HomePaths(m_home.path(QStringLiteral("no/such/home"))));
    const qint64 unknown = st::FreeDiskMegabytes();
    st::setHome(previous);
    EXPECT_EQ(unknown, -1);
}

// --- update hand-off and updater

TEST_F(HousekeepingFixture, UpdateHandOffRoundTripsAndRewritesInPlace)
{
    const QString path = m_home.paths().updateFile();
    // The arguments map, in order, to AutoUpdate, ExeName, NewName, NewVersion and OldVersion in
    // the UpdateConfig section.
    st::WriteUpdateHandOff(QStringLiteral("1"), QStringLiteral("station"), QStringLiteral("station_3.2.6.zip"),
                           QStringLiteral("3.2.6"), QStringLiteral("3.2.5"));

    st::IniFile ini;
    ASSERT_TRUE(ini.load(path));
    const QString s = QStringLiteral("UpdateConfig");
    EXPECT_EQ(ini.value(s, QStringLiteral("AutoUpdate")), QStringLiteral("1"));
    EXPECT_EQ(ini.value(s, QStringLiteral("ExeName")), QStringLiteral("station"));
    EXPECT_EQ(ini.value(s, QStringLiteral("NewName")), QStringLiteral("station_3.2.6.zip"));
    EXPECT_EQ(ini.value(s, QStringLiteral("NewVersion")), QStringLiteral("3.2.6"));
    EXPECT_EQ(ini.value(s, QStringLiteral("OldVersion")), QStringLiteral("3.2.5"));

    // An unrelated section is added, to check that a second write keeps it and rewrites
    // UpdateConfig in place.
    ini.setValue(QStringLiteral("Updater"), QStringLiteral("Mirror"), QStringLiteral("a"));
    ASSERT_TRUE(ini.save(path));
    st::WriteUpdateHandOff(QStringLiteral("0"), QStringLiteral("station"), QStringLiteral("n"),
                           QStringLiteral("3.2.7"), QStringLiteral("3.2.6"));

    ASSERT_TRUE(ini.load(path));
    // Still five keys after the second write, so values were replaced rather than appended.
    EXPECT_EQ(ini.keys(s).size(), 5);
    EXPECT_EQ(ini.value(s, QStringLiteral("AutoUpdate")), QStringLiteral("0"));
    EXPECT_EQ(ini.value(s, QStringLiteral("NewVersion")), QStringLiteral("3.2.7"));
    EXPECT_EQ(ini.value(QStringLiteral("Updater"), QStringLiteral("Mirror")), QStringLiteral("a"));
}

TEST_F(HousekeepingFixture, UpdaterIsAbsentWithoutItsProgramFile)
{
    EXPECT_FALSE(st::UpdaterPresent());
    EXPECT_FALSE(st::StartUpdater());

    // A folder at the updater's path does not count as the updater.
    ASSERT_TRUE(QDir().mkpath(st::UpdaterPath())); // a folder of that name is no program
    EXPECT_FALSE(st::UpdaterPresent());
    EXPECT_FALSE(st::StartUpdater());
}

TEST_F(HousekeepingFixture, UpdaterStartsDetachedInTheHomeFolder)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "needs a shell script as the stand-in updater";
#else
    QFile script(st::UpdaterPath());
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its argument count to a temporary file and then renames it, so the marker
    // appears only when complete; the relative names tie it to the working folder the updater
    // starts in.
    script.write("#!/bin/sh\necho \"$#\" > started.tmp && mv started.tmp started\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_TRUE(st::UpdaterPresent());
    ASSERT_TRUE(st::StartUpdater());

    const QString marker = m_home.path(QStringLiteral("started"));
    // The updater runs detached, so the test polls every 20 ms for up to 10 seconds.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(marker) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(fileLines(marker), QStringList{QStringLiteral("0")}); // started without arguments
#endif
}

} // namespace
