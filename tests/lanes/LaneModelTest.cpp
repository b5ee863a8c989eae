/*
 * Checks how a tFlag text maps to the weighing due, including blank, unknown and space-padded
 * flags, and that each lane status survives a round trip through its text form.
 */
#include "LaneFixture.h"

using st::LaneStatus;

TEST(LaneStatusTest, TFlagGivesTheWeighingDue)
{
    struct Case {
        const char *tFlag;
        LaneStatus status;
    } cases[] = {{"", LaneStatus::FirstWeighing}, {"0", LaneStatus::FirstWeighing}, {"1", LaneStatus::FirstWeighing},
                 {"x", LaneStatus::FirstWeighing}, {"2", LaneStatus::SecondWeighing}, {"3", LaneStatus::SecondWeighing},
                 {"4", LaneStatus::SecondWeighing}, {"5", LaneStatus::None}, {" 2 ", LaneStatus::SecondWeighing}};
    for (const Case &c : cases)
        EXPECT_EQ(st::StatusFromTFlag(QString::fromUtf8(c.tFlag)), c.status) << c.tFlag;
    for (LaneStatus s : {LaneStatus::None, LaneStatus::FirstWeighing, LaneStatus::SecondWeighing, LaneStatus::Done})
        EXPECT_EQ(st::StatusFromText(st::StatusText(s)), s);
}
