/*
 * Tests of st::MessageLog. Each shown line gets a short time stamp and goes to the front of
 * lines(), is appended with a full stamp to a memo log file, and emits changed. The fixture fixes
 * the clock at 14:09:30.500 and counts the changed signals.
 */
#include "core/Clock.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Empty pieces are dropped, so a file of n log lines gives n entries.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class MessageLogFixture : public ::testing::Test {
protected:
    MessageLogFixture()
    {
        st::setClock(&m_clock);
        QObject::connect(&m_log, &st::MessageLog::changed, [this] { ++m_changes; });
    }
    ~MessageLogFixture() override
    {
        st::setClock(nullptr);
        st::Log::setDebugEnabled(true);
    }
    QStringList memoFile(const QString &tag = QStringLiteral("kavoAutoWeight")) const
    {
        // The memo stream is the program tag plus "_memo", in the month folder.
        return fileLines(m_home.path(QStringLiteral("Log/Debug/2025-03/") + tag + QStringLiteral("_memo_20250305.txt")));
    }

    TempHome m_home;
    st::ManualClock m_clock{QDateTime(QDate(2025, 3, 5), QTime(14, 9, 30, 500))};
    st::MessageLog m_log;
    int m_changes = 0;
};

TEST_F(MessageLogFixture, NewestLineFirstWithShortTimeStamp)
{
    m_log.ShowMessageLine(QStringLiteral("称重完成"));
    // One minute later the short stamp reads 14:10; seconds are not shown.
    m_clock.advanceMs(60 * 1000);
    m_log.ShowMessageLine(QStringLiteral("车辆离开\r\n京A12345"));

    // The screen shows the newest line first, while the file keeps the oldest first. CR LF becomes
    // two blanks in both.
    EXPECT_EQ(m_log.lines(), (QStringList{QStringLiteral("25-03-05 14:10 车辆离开  京A12345"),
                                          QStringLiteral("25-03-05 14:09 称重完成")}));
    EXPECT_EQ(m_changes, 2);
    const QStringList file = memoFile();
    ASSERT_EQ(file.size(), 2);
    EXPECT_TRUE(file.at(0).endsWith(QStringLiteral(" 称重完成")));
    EXPECT_TRUE(file.at(1).endsWith(QStringLiteral(" 车辆离开  京A12345")));
}

TEST_F(MessageLogFixture, OtherFlagsOnlyWriteTheMemoFileEvenWithTheDebugSwitchOff)
{
    st::Log::setDebugEnabled(false);
    // A flag other than the default writes only the memo file: no screen line and no changed
    // signal. The debug switch does not stop it.
    m_log.ShowMessageLine(QStringLiteral("只记录"), 1);

    EXPECT_TRUE(m_log.lines().isEmpty());
    EXPECT_EQ(m_changes, 0);
    EXPECT_EQ(memoFile(), QStringList{QStringLiteral("2025-03-05 14:09:30.500 只记录")});
}

TEST_F(MessageLogFixture, MemoStreamFollowsTheProgramTag)
{
    // A MessageLog built with a program tag writes to that tag's memo file. The default-built one
    // writes to the default tag's file, which stays empty here.
    st::MessageLog gate(QStringLiteral("kavoGate"));
    gate.ShowMessageLine(QStringLiteral("x"));
    EXPECT_EQ(memoFile(QStringLiteral("kavoGate")).size(), 1);
    EXPECT_TRUE(memoFile().isEmpty());
}

struct TrimCase {
    int shown;
    int expectedSize;
};

class MessageLogTrim : public MessageLogFixture, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(MessageLogTrim, DropsOldestLinesOnceAboveFiveHundred)
{
    const TrimCase &c = GetParam();
    for (int i = 1; i <= c.shown; ++i)
        m_log.ShowMessageLine(QString::number(i));

    const QStringList &lines = m_log.lines();
    ASSERT_EQ(lines.size(), c.expectedSize);
    EXPECT_EQ(lines.first(), QStringLiteral("25-03-05 14:09 ") + QString::number(c.shown));
    EXPECT_EQ(lines.last(), QStringLiteral("25-03-05 14:09 ") + QString::number(c.shown - c.expectedSize + 1));
    // The file keeps everything the screen dropped.
    EXPECT_EQ(memoFile().size(), c.shown);
}

// Past 500 lines the list is cut to the newest 201. At 501 shown it keeps 501 down to 301, then
// grows again to 500 at 800 and is cut again at 801.
INSTANTIATE_TEST_SUITE_P(MessageLogCounts, MessageLogTrim, ::testing::Values(
    TrimCase{500, 500},
    TrimCase{501, 201},
    TrimCase{800, 500},
    TrimCase{801, 201}));

} // namespace
