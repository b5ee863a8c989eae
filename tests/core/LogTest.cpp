/*
 * Tests of st::Log. They cover how a stream name maps to a file path, the line format, control
 * characters, folder creation and write failure, the debug switch, the outcome logs and their echo
 * into debugLog, and scrubbing of registered secrets. Each test runs in a temporary home with a
 * manual clock fixed at kMarch5, so every path and time stamp is known in advance. LogFixture
 * restores the clock and the debug switch afterwards.
 */
#include "core/Clock.h"
#include "core/Log.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The 45 ms show up as ".045" in every expected time stamp.
const QDateTime kMarch5(QDate(2025, 3, 5), QTime(8, 7, 6, 45));

QString readAll(const QString &path)
{
    // "<missing>" lets a failed comparison show that the file was absent, not just empty.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

#ifdef Q_OS_WIN
// Expected text ends each line with the platform's own line break.
const QString kNl = QStringLiteral("\r\n");
#else
const QString kNl = QStringLiteral("\n");
#endif

// A temporary home, a fixed clock and the logDebug switch restored.
class LogFixture : public ::testing::Test {
protected:
    LogFixture() { st::setClock(&m_clock); }
    ~LogFixture() override
    {
        // Both are process-wide settings, so they are reset here; otherwise a test that turns
        // debug off would affect the next one.
        st::setClock(nullptr);
        st::Log::setDebugEnabled(true);
    }
    QString monthFile(const QString &name) const
    {
        // The file sits directly in the month folder, with no day subfolder, e.g.
        // "Log/Debug/2025-03/ErrorLog_20250305.txt".
        return m_home.path(QStringLiteral("Log/Debug/2025-03/") + name + QStringLiteral("_20250305.txt"));
    }

    TempHome m_home;
    st::ManualClock m_clock{kMarch5};
};

struct PathCase {
    const char *stream;
    QDateTime at;
    const char *expected; // relative to the home
};

class LogStreamPath : public LogFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LogStreamPath, WritesToTheStreamsFileOfTheDay)
{
    const PathCase &c = GetParam();
    // The clock is set to the case's time, so the file that LogCategory writes has the same date
    // as the path computed from c.at.
    m_clock.set(c.at);
    const QString stream = QString::fromUtf8(c.stream);
    const QString expected = m_home.path(QString::fromUtf8(c.expected));

    // streamFilePath is checked on its own, then LogCategory must create a file at exactly that
    // path.
    EXPECT_EQ(st::Log::streamFilePath(m_home.paths(), stream, c.at), expected);
    ASSERT_TRUE(st::Log::LogCategory(QStringLiteral("x"), stream));
    EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
}

// The last millisecond of the year checks that month, day and file date all come from this time:
// "2025-12/31" and "20251231".
const QDateTime kNewYearsEve(QDate(2025, 12, 31), QTime(23, 59, 59, 999));

// The device stream names go into a day subfolder "05". debugLog, empty and blank names, and names
// that only resemble a device stream go into the month folder. Surrounding blanks are trimmed and
// slashes become underscores.
INSTANTIATE_TEST_SUITE_P(LogStreams, LogStreamPath, ::testing::Values(
    PathCase{"kavoRasterLogA", kMarch5, "Log/Debug/2025-03/05/kavoRasterLogA_20250305.txt"},
    PathCase{"debugLog", kMarch5, "Log/Debug/2025-03/debugLog_20250305.txt"},
    PathCase{"  kavoCommLog \t", kMarch5, "Log/Debug/2025-03/05/kavoCommLog_20250305.txt"},
    PathCase{"", kMarch5, "Log/Debug/2025-03/debugLog_20250305.txt"},
    PathCase{"   ", kMarch5, "Log/Debug/2025-03/debugLog_20250305.txt"},
    // Case-insensitive match keeps the caller's spelling in the file name.
    PathCase{"KAVOTEMPFILE", kMarch5, "Log/Debug/2025-03/05/KAVOTEMPFILE_20250305.txt"},
    PathCase{"kavoMSCommLib", kMarch5, "Log/Debug/2025-03/05/kavoMSCommLib_20250305.txt"},
    // Containment holds only for the three device families...
    PathCase{"akvCamera2", kMarch5, "Log/Debug/2025-03/05/akvCamera2_20250305.txt"},
    PathCase{"kavoNT371ReaderCOM3", kMarch5, "Log/Debug/2025-03/05/kavoNT371ReaderCOM3_20250305.txt"},
    PathCase{"bKAVOKLMREADER", kMarch5, "Log/Debug/2025-03/05/bKAVOKLMREADER_20250305.txt"},
    // ...the others must match whole.
    PathCase{"kavoNT371Writer2", kMarch5, "Log/Debug/2025-03/kavoNT371Writer2_20250305.txt"},
    PathCase{"xkavoCommLog", kMarch5, "Log/Debug/2025-03/xkavoCommLog_20250305.txt"},
    PathCase{"kavoAutoWeight_memo", kMarch5, "Log/Debug/2025-03/kavoAutoWeight_memo_20250305.txt"},
    // A name never leaves its folder.
    PathCase{"../a/b", kMarch5, "Log/Debug/2025-03/.._a_b_20250305.txt"},
    PathCase{"kavoDoorLog", kNewYearsEve, "Log/Debug/2025-12/31/kavoDoorLog_20251231.txt"}));

TEST_F(LogFixture, LineIsTimeStampedWith24HourClockAndMillisecondsAndAppended)
{
    // 13:04:05.007 checks the 24-hour hour and the zero-padded milliseconds. After advanceMs(1000)
    // the second line reads 13:04:06.007.
    m_clock.set(QDateTime(QDate(2025, 3, 5), QTime(13, 4, 5, 7)));
    ASSERT_TRUE(st::Log::LogCategory(QStringLiteral("first"), QStringLiteral("PWBaseConfig")));
    m_clock.advanceMs(1000);
    ASSERT_TRUE(st::Log::LogCategory(QStringLiteral("zweite 第二"), QStringLiteral("PWBaseConfig")));

    // Both calls append to the same file, and the non-ASCII text survives as UTF-8.
    EXPECT_EQ(readAll(m_home.path(QStringLiteral("Log/Debug/2025-03/05/PWBaseConfig_20250305.txt"))),
              QStringLiteral("2025-03-05 13:04:05.007 first") + kNl
                  + QStringLiteral("2025-03-05 13:04:06.007 zweite 第二") + kNl);
}

TEST_F(LogFixture, ControlCharactersOfOutsideTextBecomeBlanksSoOneCallIsOneLine)
{
    // Each control character becomes one blank. CR LF gives two, the tab one, DEL and 0x01 two,
    // and the line separator U+2028 one, which yields "a  b c  d e 京A".
    const QString text = QStringLiteral("a\r\nb\tc") + QChar(0x7F) + QChar(0x01) + QStringLiteral("d")
        + QChar(0x2028) + QStringLiteral("e 京A");
    ASSERT_TRUE(st::Log::LogCategory(text, QStringLiteral("kavoCommLog")));

    EXPECT_EQ(readAll(m_home.path(QStringLiteral("Log/Debug/2025-03/05/kavoCommLog_20250305.txt"))),
              QStringLiteral("2025-03-05 08:07:06.045 a  b c  d e 京A") + kNl);
}

TEST_F(LogFixture, AppendLogLineCreatesTheFolderAndFailsQuietlyWhereNoFileCanBe)
{
    // The folders a and b don't exist yet; AppendLogLine must create them.
    const QString nested = m_home.path(QStringLiteral("a/b/c.txt"));
    EXPECT_TRUE(st::Log::AppendLogLine(nested, QStringLiteral("t")));
    EXPECT_EQ(readAll(nested), QStringLiteral("2025-03-05 08:07:06.045 t") + kNl);

    // A file where the folder should be.
    EXPECT_FALSE(st::Log::AppendLogLine(nested + QStringLiteral("/d.txt"), QStringLiteral("t")));
    // A folder where the file should be.
    EXPECT_FALSE(st::Log::AppendLogLine(m_home.path(QStringLiteral("a")), QStringLiteral("t")));
}

TEST_F(LogFixture, DebugSwitchGatesLogDebugAndSwitchedStreamsOnly)
{
    // With debug off, LogDebug returns false and creates no file.
    st::Log::setDebugEnabled(false);
    EXPECT_FALSE(st::Log::LogDebug(QStringLiteral("hidden")));
    EXPECT_FALSE(QFile::exists(monthFile(QStringLiteral("debugLog"))));

    // The third argument, false, marks a stream that obeys the debug switch. Not even its day
    // folder is created.
    EXPECT_FALSE(st::Log::LogCategory(QStringLiteral("hidden"), QStringLiteral("kavoDoorLog"), false));
    EXPECT_FALSE(QDir(m_home.path(QStringLiteral("Log/Debug/2025-03/05"))).exists());

    // Error lines are written whatever the switch says, but they are not copied into debugLog
    // while it is off.
    EXPECT_TRUE(st::Log::LogError(QStringLiteral("kept")));
    EXPECT_EQ(readAll(monthFile(QStringLiteral("ErrorLog"))), QStringLiteral("2025-03-05 08:07:06.045 kept") + kNl);
    EXPECT_FALSE(QFile::exists(monthFile(QStringLiteral("debugLog"))));

    st::Log::setDebugEnabled(true);
    EXPECT_TRUE(st::Log::LogDebug(QStringLiteral("shown")));
    EXPECT_EQ(readAll(monthFile(QStringLiteral("debugLog"))), QStringLiteral("2025-03-05 08:07:06.045 shown") + kNl);
}

struct OutcomeCase {
    const char *file;
    // Points at one of the static outcome functions, which returns whether the line was written.
    bool (*write)(const QString &);
};

class LogOutcome : public LogFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LogOutcome, WritesItsOwnFileAndEchoesToDebugLog)
{
    const OutcomeCase &c = GetParam();
    ASSERT_TRUE(c.write(QStringLiteral("磅单 42")));
    const QString line = QStringLiteral("2025-03-05 08:07:06.045 磅单 42") + kNl;
    EXPECT_EQ(readAll(monthFile(QString::fromLatin1(c.file))), line);
    EXPECT_EQ(readAll(monthFile(QStringLiteral("debugLog"))), line);
}

TEST_P(LogOutcome, NoEchoWhenItsOwnWriteFails)
{
    const OutcomeCase &c = GetParam();
    // mkpath makes a folder at the file's path, so opening the log file fails.
    ASSERT_TRUE(QDir().mkpath(monthFile(QString::fromLatin1(c.file)))); // a folder in the file's place
    EXPECT_FALSE(c.write(QStringLiteral("lost")));
    // debugLog gets no copy when the outcome's own file could not be written.
    EXPECT_FALSE(QFile::exists(monthFile(QStringLiteral("debugLog"))));
}

INSTANTIATE_TEST_SUITE_P(LogKinds, LogOutcome, ::testing::Values(
    OutcomeCase{"ErrorLog", &st::Log::LogError},
    OutcomeCase{"SuccessLog", &st::Log::LogSuccess},
    OutcomeCase{"FailLog", &st::Log::LogFail}));

// A secret the station knows is scrubbed from any text that reaches a log,
// wherever a peer put it; the other text stays as it was.
TEST_F(LogFixture, KnownSecretsAreScrubbedFromEveryLine)
{
    const QString digest = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");
    // The digest is logged upper-cased below and must still vanish, so matching ignores case. Each
    // match becomes "***".
    st::Log::setSecret(QStringLiteral("test.digest"), digest);
    st::Log::setSecret(QStringLiteral("test.token"), QStringLiteral("tok-123456-xyz"));
    st::Log::setSecret(QStringLiteral("test.short"), QStringLiteral("58062"));
    st::Log::LogFail(QStringLiteral("登录接口失败{\"code\":1,\"msg\":\"密码") + digest.toUpper()
                     + QStringLiteral("错误\"} token=tok-123456-xyz 重量58062"));
    const QString fail = readAll(monthFile(QStringLiteral("FailLog")));
    EXPECT_FALSE(fail.contains(digest, Qt::CaseInsensitive));
    EXPECT_FALSE(fail.contains(QStringLiteral("tok-123456-xyz")));
    // The five-character value set as test.short is expected to stay in the text unchanged.
    EXPECT_TRUE(fail.contains(QStringLiteral("密码***错误\"} token=*** 重量58062"))) << fail.toStdString();
    EXPECT_FALSE(readAll(monthFile(QStringLiteral("debugLog"))).contains(digest)) << "the copy in the default log too";

    // A forgotten secret is ordinary text again.
    st::Log::setSecret(QStringLiteral("test.token"), QString());
    st::Log::setSecret(QStringLiteral("test.digest"), QString());
    // Setting an empty value removed both secrets; test.short is still set.
    st::Log::LogCategory(QStringLiteral("tok-123456-xyz"), QStringLiteral("kavoAny"));
    EXPECT_TRUE(readAll(monthFile(QStringLiteral("kavoAny"))).contains(QStringLiteral("tok-123456-xyz")));
}

} // namespace
