// The loaded-truck re-weigh of Lane A against the development back office:
// the transfer search, the earlier re-weigh lookup and the goods lines go
// over HTTP to the seeded site; the lane's devices are fakes.
#include "BackOfficeFixture.h"
#include "lanes/LaneFixture.h"

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"

namespace {

const QString kPlate = QStringLiteral("粤G32032"); // seeded: a transfer of 35.2 t gross, out on "07 北磅"

// Lane back office that hands the lane this fixture's device archive and meter config and sends
// image uploads to the shared back-office client.
class SessionLaneBackOffice : public st::LaneBackOffice {
public:
    st::TPWBaseLoadometer archive;
    st::MeterConfig config;
    st::ApiContext context() override
    {
        st::ApiContext c;
        c.archive = &archive;
        c.config = &config;
        return c;
    }
    bool registered() override { return true; }
    QString uploadImage64(const QString &base64, const QString &name) override
    {
        return st::backend().UploadImage64(base64, name);
    }
};

class ReWeighAgainstTheBackOffice : public BackOfficeFixture {
protected:
    st::StationSettings settings;
    st::MessageLog messages;
    ScriptedPrompter prompter;
    FakeLaneDevices devices;
    SessionLaneBackOffice office;
    FakePrinter printer;
    st::WeighbridgeReading reading;
    std::unique_ptr<st::LaneEnvironment> env;
    std::unique_ptr<st::Lanes> lanes;

    void SetUp() override
    {
        BackOfficeFixture::SetUp();
        // Weighbridge 01 differs from the seeded transfer's 07, so the re-weigh may go ahead until
        // a test changes the archive.
        office.archive.loadometerNo() = QStringLiteral("01");
        office.archive.loadometerNoCopy() = QStringLiteral("01");
        office.archive.loadometerName() = QStringLiteral("1号地磅");
        // enableCarRepeat is set to 1 in the meter config before the lane is built.
        office.config.find(QStringLiteral("enableCarRepeat"))->configName = QStringLiteral("1");
        settings.setValue(QStringLiteral("aMidEnabled"), QStringLiteral("1"));
        // One fake serves all four device roles; the reading lambda returns the `reading` member,
        // so weigh() decides what the lane sees, and the print time comes from the back office.
        env = std::make_unique<st::LaneEnvironment>(st::LaneEnvironment{
            settings, messages, prompter, devices, devices, devices, devices, office, printer,
            [this](int) { return reading; }, st::LaneWeights{}, [] { return false; }, [] { return false; }, {},
            nullptr, nullptr, nullptr, nullptr, [](int) {}, nullptr, {}, [] { return st::backend().GetPrintTime(); }});
        lanes = std::make_unique<st::Lanes>(*env);
        // Lane A starts with the seeded plate admitted and in first weighing, the state
        // RepeatWeigh works from.
        st::Lane &a = lanes->a();
        a.model().admittedPlate = kPlate;
        a.model().status = st::LaneStatus::FirstWeighing;
    }
    void TearDown() override
    {
        lanes.reset();
        BackOfficeFixture::TearDown();
    }
    void weigh(const char *w)
    {
        // Three equal samples marked stable, so the lane sees one settled weight.
        reading.current = reading.previous = reading.older = QString::fromLatin1(w);
        reading.stable = true;
    }
    // Only the spoken lines among the calls the fake devices recorded.
    QStringList voices() const { return devices.matching(QStringLiteral("voice:")); }
};

TEST_F(ReWeighAgainstTheBackOffice, TheBandDecidesAndTheBackOfficeTakesNoReWeigh)
{
    // The seeded 35.2 t gives a band of 35.18 to 35.22: 35.25 is above it and 35.16 below it,
    // spoken without a photo; 35.21 falls inside, is photographed and reported as a failed
    // re-weigh because the back office takes none.
    struct Case {
        const char *reading;
        const char *text;
        bool photographed;
    } cases[] = {
        {"35.25", "毛重35.25超过 复磅重量35.2的【35.18~35.22】 ", false},
        {"35.16", "毛重35.16低于 复磅重量35.2的【35.18~35.22】 ", false},
        {"35.21", "重车复磅失败,请稍等6秒后重试或请联系现场人员", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reading);
        devices.calls.clear();
        weigh(c.reading);
        lanes->a().RepeatWeigh();
        EXPECT_TRUE(voices().contains(QStringLiteral("voice:") + QString::fromUtf8(c.text)))
            << voices().join('\n').toStdString();
        EXPECT_EQ(!devices.matching(QStringLiteral("snap:")).isEmpty(), c.photographed);
    }
    // Both queries went to the back office for each try.
    EXPECT_EQ(count(QStringLiteral("api/sys/meter/weight/getMeterWeightPage")), 6);
}

TEST_F(ReWeighAgainstTheBackOffice, SameWeighbridgeAndUnknownTruckAreRefused)
{
    weigh("35.2");
    // The archive now reads 07, the seeded transfer's weighbridge, so the lane refuses with one
    // spoken line.
    office.archive.readBytes = {QString(), QStringLiteral("07")};
    lanes->a().RepeatWeigh();
    const QStringList said = voices();
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("voice:粤G32032在")));
    EXPECT_TRUE(said[0].endsWith(QStringLiteral(" 北磅过磅的毛重35.2 (同地磅 不能复磅)"))) << said[0].toStdString();

    devices.calls.clear();
    // A plate with no transfer in the back office gets only the 24-hour not-found line.
    lanes->a().model().admittedPlate = QStringLiteral("粤G00000");
    lanes->a().RepeatWeigh();
    EXPECT_EQ(voices(), QStringList{QStringLiteral("voice:粤G00000查询不到仓库调拨的单据(24小时内)")});
}

} // namespace
