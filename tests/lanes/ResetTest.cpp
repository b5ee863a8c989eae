/*
 * Tests what resetting a lane clears and keeps, what happens after a truck leaves, and the clear,
 * reprint and ID-card buttons. Each test sets up a lane with admit() and model fields, calls the
 * lane action, and then checks the model, the device calls, the back-office requests, the printer
 * and the prompts.
 */
#include "LaneFixture.h"

using st::LaneStatus;
using st::Side;

class ResetTest : public LaneFixture {};

// A reset clears the plate, status, images, weighing, counters, camera and Lane A's curtain latch.
// It keeps the image slot count and draws a new run id each time.
TEST_F(ResetTest, ResetEmptiesTheLaneAndGivesANewRunId)
{
    st::Lane &a = A();
    admit(a, QStringLiteral("闽A12345"), LaneStatus::Done, Side::Left);
    a.model().finished = true;
    a.model().idCard = QStringLiteral("350");
    a.model().images[0] = {QStringLiteral("Log/a.jpg"), QStringLiteral("http://x")};
    a.model().weighing.carNo() = QStringLiteral("闽A12345");
    a.model().weighing.resultCode = 0;
    a.model().emptyTicks = 5;
    a.model().likePlate = QStringLiteral("闽A1");
    lanes.curtains[0].latched = true;
    a.ResetLane();
    const QString first = a.model().recognised.visitUuid;
    a.ResetLane();
    const st::LaneModel &m = a.model();
    // Lane A's run id has 32 characters.
    EXPECT_EQ(first.size(), 32);
    EXPECT_NE(m.recognised.visitUuid, first);
    EXPECT_FALSE(m.hasPlate());
    EXPECT_EQ(m.status, LaneStatus::None);
    EXPECT_FALSE(m.finished);
    EXPECT_TRUE(m.idCard.isEmpty());
    EXPECT_TRUE(m.images[0].picture.isEmpty() && m.images[0].url.isEmpty());
    EXPECT_TRUE(m.weighing.carNo().isEmpty());
    EXPECT_EQ(m.weighing.resultCode, -1);
    EXPECT_EQ(m.emptyTicks, 0);
    EXPECT_TRUE(m.likePlate.isEmpty());
    EXPECT_EQ(m.plateCamera, Side::None);
    EXPECT_FALSE(lanes.curtains[0].latched);
    // Lane A keeps nine image slots and Lane B three.
    EXPECT_EQ(a.model().images.size(), 9u);

    B().ResetLane();
    // Lane B's id is 34 characters long, which matches 32 plus the -b suffix.
    EXPECT_EQ(B().model().recognised.visitUuid.size(), 34);
    EXPECT_TRUE(B().model().recognised.visitUuid.endsWith(QStringLiteral("-b")));
    EXPECT_EQ(B().model().images.size(), 3u);
}

TEST_F(ResetTest, WelcomeTextFollowsTheBlankedLineAfterAPause)
{
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    // Replacing env.pause after construction takes effect, so the pauses appear in calls
    // interleaved with the board lines.
    env.pause = [this](int ms) { devices.calls << QStringLiteral("pause:%1").arg(ms); };
    A().ResetLane();
    EXPECT_EQ(devices.calls, (QStringList{QStringLiteral("board:left:line3:   "), QStringLiteral("pause:55"),
                                          QStringLiteral("board:left:line4:欢迎光临"),
                                          QStringLiteral("board:right:line3:   "), QStringLiteral("pause:55"),
                                          QStringLiteral("board:right:line4:欢迎光临")}));
    devices.calls.clear();
    devices.boardsConnected = false;
    A().ResetLane();
    EXPECT_TRUE(devices.calls.isEmpty()) << "an offline board gets no text";
    devices.calls.clear();
    B().ResetLane();
    EXPECT_TRUE(devices.calls.isEmpty()) << "Lane B has no boards";
}

// After a leave, Lane A drops the plate, colour and camera. When only the weighed truck's own
// plate is recognised, here in lower case, no back-office request is made. Lane B keeps the
// colour.
TEST_F(ResetTest, ResetAfterLeaveForgetsTheWeighedTrucksPlate)
{
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::Done, Side::Left);
    A().model().recognised.plate = QStringLiteral("闽a12345");
    A().model().recognised.currentCamera = 21;
    A().model().recognisedColour = QStringLiteral("蓝色");
    A().ResetAfterLeave();
    EXPECT_TRUE(A().model().recognised.plate.isEmpty());
    EXPECT_TRUE(A().model().recognisedColour.isEmpty());
    EXPECT_EQ(A().model().recognised.currentCamera, 0);
    EXPECT_TRUE(backOffice.office.requests.empty());

    admit(B(), QStringLiteral("闽A12345"), LaneStatus::Done, Side::Left);
    B().model().recognised.plate = QStringLiteral("闽A12345");
    B().model().recognisedColour = QStringLiteral("蓝色");
    B().ResetAfterLeave();
    EXPECT_EQ(B().model().recognisedColour, QStringLiteral("蓝色")) << "Lane B keeps the colour";
}

// A different plate recognised during the weighing is queried right after the leave, with that
// plate as carNo.
TEST_F(ResetTest, ResetAfterLeaveAdmitsATruckRecognisedMeanwhile)
{
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::Done, Side::Left);
    A().model().recognised.plate = QStringLiteral("闽B77777");
    A().model().recognised.currentCamera = 31;
    A().ResetAfterLeave();
    ASSERT_FALSE(backOffice.office.requests.empty()) << "the waiting truck is asked for at once";
    EXPECT_EQ(QString::fromStdString(backOffice.office.requests.front().body.value("carNo", std::string())),
              QStringLiteral("闽B77777"));
}

// A plate camera of None marks a typed plate; with no recognised plate, nothing is queried.
TEST_F(ResetTest, EmptyRecognisedPlateIsNotSentAgain)
{
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::Done, Side::None); // typed plate
    A().ResetAfterLeave();
    EXPECT_TRUE(backOffice.office.requests.empty());
}

// Clearing a truck that has not been weighed asks first, and the Lane B prompt text carries a B.
TEST_F(ResetTest, ClearingAnUnweighedTruckAsksFirst)
{
    admit(A(), QStringLiteral("闽A12345"));
    prompter.confirmAnswer = false;
    A().ClearButton();
    EXPECT_TRUE(A().model().hasPlate()) << "declined: the lane stays as it was";
    EXPECT_TRUE(prompter.asked.contains(QStringLiteral("confirm:未过磅,确定清空车牌吗？")));
    prompter.confirmAnswer = true;
    A().ClearButton();
    EXPECT_FALSE(A().model().hasPlate());

    admit(B(), QStringLiteral("闽B00001"));
    B().ClearButton();
    EXPECT_TRUE(prompter.asked.contains(QStringLiteral("confirm:未过磅B,确定清空车牌吗？")));
}

// After a finished weighing, clearing readmits the recognised plate only on Lane B, which shows up
// as a back-office request.
TEST_F(ResetTest, ClearButtonReadmitsOnlyOnLaneB)
{
    for (int lane : {0, 1}) {
        st::Lane &l = lanes.lane(lane);
        admit(l, QStringLiteral("闽A12345"), LaneStatus::Done);
        l.model().finished = true;
        l.model().recognised.plate = QStringLiteral("闽B77777");
        backOffice.office.requests.clear();
        l.ClearButton();
        EXPECT_EQ(backOffice.office.requests.empty(), lane == 0) << "lane " << lane;
    }
}

// A reprint needs status Done, and a failed print is logged with the arrive number. When commPort
// is 1 a password is asked, and a refusal prints nothing.
TEST_F(ResetTest, ReprintOnlyForACommittedWeighing)
{
    backOffice.office.archive.commPort() = QStringLiteral("0");
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::SecondWeighing);
    A().ReprintButton();
    EXPECT_TRUE(memoHas(QStringLiteral("未过磅,无法补打")));
    EXPECT_TRUE(printer.printed.isEmpty());

    A().model().status = LaneStatus::Done;
    A().model().weighing.arriveNo() = QStringLiteral("JL001");
    A().model().weighing.carNo() = QStringLiteral("闽A12345");
    printer.ok = false;
    A().ReprintButton();
    EXPECT_EQ(printer.printed, QStringList{QStringLiteral("weighing:闽A12345")});
    EXPECT_TRUE(memoHas(QStringLiteral("JL001补打失败")));

    backOffice.office.archive.commPort() = QStringLiteral("1");
    prompter.passwordAnswer = false;
    A().ReprintButton();
    EXPECT_EQ(printer.printed.size(), 1) << "a refused password prints nothing";
}

// The ID card can be corrected while the weighing is open; once the status is Done, the entry is
// refused and the old number is kept.
TEST_F(ResetTest, IdCardCorrectionOnlyBeforeTheWeighing)
{
    admit(A(), QStringLiteral("闽A12345"));
    prompter.textAnswer = QStringLiteral("350100199001011234");
    A().IdCardButton();
    EXPECT_EQ(A().model().idCard, QStringLiteral("350100199001011234"));
    A().model().status = LaneStatus::Done;
    prompter.textAnswer = QStringLiteral("1");
    A().IdCardButton();
    EXPECT_EQ(A().model().idCard, QStringLiteral("350100199001011234"));
    EXPECT_TRUE(memoHas(QStringLiteral("过磅已完成,不能修改证件号.建议称重前改")));
}
