/*
 * Tests WeighingJournal, a file-backed record of weighing commit requests. Begin writes an attempt
 * and returns a positive id before any answer arrives, Finish records one outcome per id, and Rows
 * reads entries back newest first. The tests also check that a lane commit is journalled with its
 * outcome when env.journal is set, and that a journal whose file cannot be created stays empty.
 */
#include "LaneFixture.h"

#include "backend/WeighingCommitApi.h"
#include "lanes/WeighingJournal.h"

class JournalTest : public LaneFixture {
protected:
    QString file() const { return home.path(QStringLiteral("Log/weighing-journal.db")); }
};

TEST_F(JournalTest, AttemptWrittenBeforeTheAnswerSurvivesAReopen)
{
    qint64 first = -1, second = -1;
    {
        st::WeighingJournal journal(file());
        ASSERT_TRUE(journal.isOpen()) << journal.error().toStdString();
        first = journal.Begin({QStringLiteral("A"), QStringLiteral("闽A12345"), QStringLiteral("35.78"),
                               QStringLiteral("一次"), QStringLiteral("a.jpg,b.jpg"), QStringLiteral("api/x"),
                               QStringLiteral("{\"carNo\":\"闽A12345\"}"), {}});
        ASSERT_GT(first, 0);
        EXPECT_TRUE(journal.Finish(first, true, 0, QStringLiteral("一次过磅成功")));
        // The station stops here, before the second answer.
        second = journal.Begin({QStringLiteral("B"), QStringLiteral("闽B1"), QStringLiteral("12"),
                                QStringLiteral("二次"), {}, QStringLiteral("api/y"), QStringLiteral("{}"), {}});
        ASSERT_GT(second, first);
    }
    st::WeighingJournal reopened(file());
    const QList<st::JournalRow> rows = reopened.Rows();
    ASSERT_EQ(rows.size(), 2);
    // Rows lists newest first, so the unanswered second attempt comes before the first.
    EXPECT_EQ(rows[0].id, second);
    EXPECT_FALSE(rows[0].answered) << "no outcome: the attempt is kept as unanswered";
    EXPECT_EQ(rows[1].attempt.plate, QStringLiteral("闽A12345"));
    EXPECT_EQ(rows[1].attempt.photos, QStringLiteral("a.jpg,b.jpg"));
    // The attempt time comes from the fixture's clock.
    EXPECT_EQ(rows[1].attempt.at, clock.now());
    EXPECT_TRUE(rows[1].answered && rows[1].committed);
    EXPECT_EQ(rows[1].message, QStringLiteral("一次过磅成功"));
    // The first id already has an outcome, so a second Finish is refused.
    EXPECT_FALSE(reopened.Finish(first, false, 1, QStringLiteral("again"))) << "an outcome is written once";
}

TEST_F(JournalTest, CommitRequestsAreJournalledWithTheirOutcome)
{
    st::WeighingJournal journal(file());
    env.journal = &journal;
    admit(A(), QStringLiteral("闽A12345"));
    A().model().capturedWeight = QStringLiteral("35.78");
    A().model().images[0].picture = QStringLiteral("Log/carImage/41a.jpg");

    struct Case {
        QString answer;
        bool committed;
        int code;
        QString message;
    } cases[] = {
        {QStringLiteral(R"({"code":0,"msg":"一次过磅成功","data":{}})"), true, 0, QStringLiteral("一次过磅成功")},
        {QStringLiteral(R"({"code":100,"msg":"净重超出"})"), false, 100, QStringLiteral("净重超出")},
        {QString(), false, -1, QStringLiteral("无应答")},
    };
    for (const Case &c : cases) {
        // Each case queues one back-office answer; an empty answer is journalled as code -1 with
        // the message "无应答".
        backOffice.on(QStringLiteral("saveFirstWeight"), {c.answer});
        backOffice.served.clear();
        st::TPWBaseWeight record;
        record.carNo() = QStringLiteral("闽A12345");
        record.arriveWeighAmount() = QStringLiteral("35.78");
        st::SaveFirstWeight(A().CommitContext(QStringLiteral("一次")), record);
        // Rows(1) returns only the newest entry, which is the attempt this case just made.
        const st::JournalRow row = journal.Rows(1).front();
        EXPECT_EQ(row.attempt.kind, QStringLiteral("一次"));
        EXPECT_EQ(row.attempt.weight, QStringLiteral("35.78"));
        // Photos are taken from the lane's image slots, not from the record.
        EXPECT_EQ(row.attempt.photos, QStringLiteral("Log/carImage/41a.jpg"));
        EXPECT_TRUE(row.attempt.path.endsWith(QStringLiteral("saveFirstWeight"))) << row.attempt.path.toStdString();
        EXPECT_TRUE(row.attempt.request.contains(QStringLiteral("闽A12345")));
        EXPECT_TRUE(row.answered);
        EXPECT_EQ(row.committed, c.committed);
        EXPECT_EQ(row.code, c.code);
        EXPECT_EQ(row.message, c.message);
    }
}

TEST_F(JournalTest, UnwritableJournalSaysSoAndWritesNothing)
{
    // A plain file takes the place of the journal's folder, so the database cannot be opened;
    // Begin then returns -1.
    QFile blocker(home.path(QStringLiteral("Log/blocked")));
    QDir().mkpath(home.path(QStringLiteral("Log")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file where the folder should be.
    st::WeighingJournal journal(home.path(QStringLiteral("Log/blocked/journal.db")));
    EXPECT_FALSE(journal.isOpen());
    EXPECT_EQ(journal.Begin({}), -1);
    EXPECT_TRUE(journal.Rows().isEmpty());
}
