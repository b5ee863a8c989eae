/*
 * Tests the loaded-truck re-weigh on Lane A: the band of allowed readings around an earlier gross
 * weight, and RepeatWeigh's chain of checks against scripted back-office answers. Each case
 * scripts, by path, the transfer search and the lookup of an earlier re-weigh. It then reads the
 * outcome from the spoken texts, the snapshot calls and the posted request bodies. A case that
 * passes every check shows snapshot calls followed by the spoken re-weigh failure text.
 */
#include "LaneFixture.h"

#include "lanes/Documents.h"

using nlohmann::json;
using st::LaneStatus;

namespace {

// Serialises a JSON value to the compact text the fake back office returns.
QString answer(const json &j)
{
    return QString::fromStdString(j.dump());
}

// Wraps list as a successful paged answer; total is the list length, so an empty array gives a
// total of 0.
QString page(json list)
{
    return answer({{"code", 0}, {"msg", "ok"}, {"data", {{"list", list}, {"total", list.size()}}}});
}

// The warehouse transfer the truck was loaded by: 35.2 t gross, left on weighbridge "7".
json transfer(const char *leftOn = "7")
{
    return {{"id", "T77"}, {"arriveNo", "AN1"}, {"carNo", "闽A12345"}, {"arriveWeighAmount", "12.5"},
            {"leaveWeighAmount", "35.2"}, {"leaveTime", "2025-03-05 08:15:00"}, {"loadometerNo2", leftOn},
            {"loadometerName2", "北磅"}};
}

} // namespace

// Around 35.2, an empty low margin and a non-numeric high margin give 35.18 to 35.22. Readings on
// either edge pass, and a refusal names the side that was crossed.
TEST(RepeatBandTest, EdgesAndTexts)
{
    const st::RepeatBand band = st::RepeatBandAround(35.2, QString(), QStringLiteral("x"));
    struct Case {
        double reading;
        const char *text; // empty: inside
    } cases[] = {
        {35.18, ""},
        {35.2, ""},
        {35.22, ""},
        {35.25, "毛重35.25超过 复磅重量35.2的【35.18~35.22】 "},
        {35.17, "毛重35.17低于 复磅重量35.2的【35.18~35.22】 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reading);
        EXPECT_EQ(band.refusal(c.reading, 35.2), QString::fromUtf8(c.text));
    }
    const st::RepeatBand wide = st::RepeatBandAround(10, QStringLiteral("-150"), QStringLiteral("50"));
    // -150 and 50 are read as thousandths: 10 − 0.150 = 9.85 and 10 + 0.050 = 10.05.
    EXPECT_NEAR(wide.low, 9.85, 1e-12);
    EXPECT_NEAR(wide.high, 10.05, 1e-12);
}

// A loaded truck on Lane A, standing still; the station is weighbridge "1".
class RepeatWeighTest : public LaneFixture {
protected:
    // Lane A holds a first-weighing plate with nine image slots and reads a stable 35.25 against a
    // 35.2 transfer. The station is weighbridge 1 in both archive copies, and enableCarRepeat
    // starts at 1.
    RepeatWeighTest()
    {
        admit(A(), QStringLiteral("闽A12345"), LaneStatus::FirstWeighing);
        A().model().images.assign(9, {});
        settings.setValue(QStringLiteral("aMidEnabled"), QStringLiteral("1"));
        // The snapshot is requested and recorded, but it yields no picture path.
        devices.snapshots[41] = QString(); // the camera answers with no picture
        backOffice.office.archive.loadometerNo() = QStringLiteral("1");
        backOffice.office.archive.loadometerNoCopy() = QStringLiteral("1");
        weigh(0, QStringLiteral("35.25"));
        mode("1");
        backOffice.on(QStringLiteral("getBaseWeightDetailPage"), {page(json::array({{{"goodsName", "钢材"}}}))});
    }
    // Requires an enableCarRepeat item in the fake's config.
    void mode(const char *value)
    {
        st::TPWBaseConfig *item = backOffice.office.config.find(QStringLiteral("enableCarRepeat"));
        item->configName = QString::fromUtf8(value);
    }
    bool said(const QString &text) const { return devices.calls.contains(QStringLiteral("voice:") + text); }
    // Counts posts to getMeterWeightPage, which both the transfer search and the earlier re-weigh
    // lookup use.
    int pageQueries() const
    {
        int n = 0;
        for (const auto &r : backOffice.office.requests)
            n += r.path.endsWith(QStringLiteral("getMeterWeightPage")) ? 1 : 0;
        return n;
    }
    QStringList snaps() const { return devices.matching(QStringLiteral("snap:")); }
};

// In mode 1, 35.25 lies above the 35.18–35.22 band, so the refusal is spoken and neither pictures
// nor a commit follow.
TEST_F(RepeatWeighTest, OutsideTheBandIsRefusedWithoutPicturesOrCommit)
{
    backOffice.on(QStringLiteral("getMeterWeightPage"), {page(json::array({transfer()})), page(json::array())});
    A().RepeatWeigh();
    EXPECT_TRUE(said(QStringLiteral("毛重35.25超过 复磅重量35.2的【35.18~35.22】 "))) << devices.calls.join('\n').toStdString();
    EXPECT_TRUE(snaps().isEmpty());
    EXPECT_FALSE(said(QStringLiteral("重车复磅失败,请稍等6秒后重试或请联系现场人员")));
    // The transfer search asks for yesterday's transfers of the plate.
    const json &q = backOffice.office.requests.front().body;
    EXPECT_EQ(q.value("arriveType", ""), "32仓库调拨");
    EXPECT_EQ(q.value("tFlag", ""), "2");
    EXPECT_EQ(q.value("pageBeginDate", ""), "2025-03-04");
    EXPECT_EQ(q.value("carNo", ""), "闽A12345");
    // The earlier re-weigh is looked up by the transfer's id.
    EXPECT_EQ(backOffice.office.requests.at(1).body.value("externalCode", ""), "T77");
    EXPECT_FALSE(A().model().finished) << "the lane keeps its truck";
}

// Mode 2 speaks the same refusal but, with the password granted, goes on to the pictures and the
// commit attempt.
TEST_F(RepeatWeighTest, PasswordModeLetsAReadingOutsideTheBandPass)
{
    mode("2");
    backOffice.on(QStringLiteral("getMeterWeightPage"), {page(json::array({transfer()})), page(json::array())});
    prompter.passwordAnswer = true;
    A().RepeatWeigh();
    EXPECT_TRUE(said(QStringLiteral("毛重35.25超过 复磅重量35.2的【35.18~35.22】 ")));
    EXPECT_FALSE(snaps().isEmpty()) << "the pictures are taken";
    EXPECT_TRUE(said(QStringLiteral("重车复磅失败,请稍等6秒后重试或请联系现场人员")))
        << "the back office takes no re-weigh";
}

// Each row ends RepeatWeigh at one check before the band; served is cleared so that every script
// starts from its first answer.
TEST_F(RepeatWeighTest, RefusalsBeforeTheBand)
{
    struct Case {
        const char *name;
        QStringList pages;
        const char *text;
        bool detailFails = false;
    } cases[] = {
        {"no transfer", {page(json::array())}, "闽A12345查询不到仓库调拨的单据(24小时内)"},
        {"search failed", {answer({{"code", 500}, {"msg", "x"}})}, "查询离场数据报错！稍后再试"},
        {"same weighbridge", {page(json::array({transfer("1")}))}, "闽A12345在25-03-05 08 北磅过磅的毛重35.2 (同地磅 不能复磅)"},
        {"read byte weighbridge", {page(json::array({transfer("2")}))}, "闽A12345在25-03-05 08 北磅过磅的毛重35.2 (同地磅 不能复磅)"},
        {"earlier re-weigh",
         {page(json::array({transfer()})),
          page(json::array({{{"leaveTime", "2025-03-05 09:30:00"}, {"loadometerName2", "南磅"}, {"arriveWeighAmount", "35.2100"}}}))},
         "闽A12345在25-03-05 09 南磅已重车复磅的毛重35.21"},
        {"earlier query failed", {page(json::array({transfer()})), QStringLiteral("oops")}, "查询重车复磅数据报错！稍后再试"},
        {"goods lines failed", {page(json::array({transfer()})), page(json::array())}, "应答没有data.list", true},
    };
    // The second read byte is "2", so a transfer left on weighbridge 2 also counts as this
    // station's own weighbridge.
    backOffice.office.archive.readBytes = {QString(), QStringLiteral("2")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        devices.calls.clear();
        backOffice.served.clear();
        backOffice.on(QStringLiteral("getMeterWeightPage"), c.pages);
        // The goods-line lookup answers with a data object that has no list.
        if (c.detailFails)
            backOffice.on(QStringLiteral("getBaseWeightDetailPage"), {answer({{"code", 0}, {"data", json::object()}})});
        A().RepeatWeigh();
        EXPECT_TRUE(said(QString::fromUtf8(c.text))) << devices.calls.join('\n').toStdString();
        EXPECT_TRUE(snaps().isEmpty());
    }
}

// Mode 0 makes no page query and goes straight to pictures and the commit.
TEST_F(RepeatWeighTest, WithoutChecksItGoesStraightToPicturesAndCommit)
{
    mode("0");
    A().RepeatWeigh();
    EXPECT_EQ(pageQueries(), 0);
    EXPECT_FALSE(snaps().isEmpty());
    EXPECT_TRUE(said(QStringLiteral("重车复磅失败,请稍等6秒后重试或请联系现场人员")));
}

// A lane in second weighing is refused at once, a Done lane returns without speaking, and an
// unstable reading is refused before any query.
TEST_F(RepeatWeighTest, OpenWeighingOrFinishedLaneEndsFirst)
{
    A().model().status = LaneStatus::SecondWeighing;
    A().RepeatWeigh();
    EXPECT_TRUE(said(QStringLiteral("该车牌存在未离场的,无法重复入场【重车复磅】！")));
    EXPECT_EQ(pageQueries(), 0);

    devices.calls.clear();
    A().model().status = LaneStatus::Done;
    A().RepeatWeigh();
    EXPECT_TRUE(devices.matching(QStringLiteral("voice:")).isEmpty());

    A().model().status = LaneStatus::FirstWeighing;
    weigh(0, QStringLiteral("35.25"), false);
    A().RepeatWeigh();
    EXPECT_TRUE(said(QStringLiteral("35.25地磅重量未稳定,请稍等5秒后重复操作")));
    EXPECT_EQ(pageQueries(), 0);
}
