// The Station as a gate post (gateMode 1) with station-sim's gate scenario:
// plates at the gate A entrance and gate B exit cameras become entry and exit
// records in the development back office, end to end over the sockets.

#include "ProcessSupport.h"
#include "support/SimControl.h"
#include "support/StationHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Passed to station-sim, written into the Station's settings and inserted into the archive body,
// so all three name the same device.
const QString kDeviceId = QStringLiteral("5E0B7D14-93A2-4F6C-8B1D-2A7C6E9F0051");
const QString kTruck = QStringLiteral("粤H20001");   // on an open waybill
const QString kCar = QStringLiteral("粤H30003");     // whitelisted
const QString kUnknown = QStringLiteral("粤J44444"); // known nowhere
// Control port of the sim's gate scenario. start waits for it to accept connections, and every
// timing, status, visit and demo request goes to it.
constexpr quint16 kGatePort = 7141;

// Indented JSON text of an object, streamed after failed expectations so the whole record shows in
// the test log.
QString Dump(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson()); }

// Each test calls start with its own loopback address, then drives visits through the scenario. It
// reads outcomes from the scenario and records from the sim's back office. TearDown kills both
// processes whether or not start finished.
class GateE2E : public ::testing::Test {
protected:
    // Set by start before anything else; every helper sends its requests to this address.
    QString address;
    // gtest destroys the fixture after TearDown, so both processes are already killed when these
    // folders are removed.
    QTemporaryDir simHome, stationHome;
    // These stay null if start fails before creating them, and KillProcesses skips null pointers.
    std::unique_ptr<QProcess> sim, station;

    // Kills the Station first, then the sim, waiting up to three seconds for each.
    void TearDown() override
    {
        KillProcesses({station.get(), sim.get()});
    }

    // Writes gate-mode settings for the fixture's address. A failed write ends only this helper,
    // because ASSERT_TRUE returns from the function it is in, so start carries on.
    void writeSettings()
    {
        ASSERT_TRUE(WriteStationSettings(stationHome.path(), kDeviceId, address,
                "[FRMMAIN_PUBLICWEIGHT]\n"
                // Gate A: its left camera is the entrance; gate B: its left camera the exit.
                "GATEMODE=1\n"
                "ALEFTIP=127.0.0.21\nALEFTENABLED=2\nBLEFTIP=127.0.0.22\nBLEFTENABLED=3\n"
                "AMIDIP=127.0.0.41\nAMIDENABLED=1\nAMIDTYPE=31\nBMIDIP=127.0.0.43\nBMIDENABLED=1\nBMIDTYPE=21\n"
                "INPUTAUTOARRIVE=1\nINPUTOPENGATE=1\nOUTPUTOPENGATE=1\nOUTPUTOPENGATEWEIGHT=1\n"
                // A refused plate is tried twice more, a second apart.
                "AMAXLIKE=2\nBMAXLIKE=2\nAINTERVAL=1000\nBINTERVAL=1000\n"));
    }

    // Holds JSON object text. When it is non-empty, start adds deviceId and posts it to
    // sim/archive; a test sets it before calling start, as the outer-gate test does with
    // doorInside.
    QByteArray archiveMembers; // merged into the station's archive before it starts
    // The sim is up, with archive and timing set, before the Station starts, so the Station's
    // first queries meet the final archive and the long watch. start returns once the Station has
    // loaded its configuration and every camera the scenario reports has at least one link.
    void start(const QString &addr)
    {
        address = addr;
        writeSettings();
        sim = std::make_unique<QProcess>();
        sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A single sim process serves the back office, the cameras and the gate scenario.
        sim->start(QStringLiteral(STATION_BIN_DIR "/station-sim"),
                   {"--home", simHome.path(), "--address", address, "--device-id", kDeviceId, "--scenario", "gate",
                    "backoffice", "camera", "scenario"});
        ASSERT_TRUE(sim->waitForStarted(5000));
        // Port 26350 and the gate port must both accept connections before anything is posted to
        // the sim.
        ASSERT_TRUE(WaitForPort(address, 26350, 20000));
        ASSERT_TRUE(WaitForPort(address, kGatePort, 20000));
        if (!archiveMembers.isEmpty()) {
            QJsonObject members = QJsonDocument::fromJson(archiveMembers).object();
            members.insert("deviceId", kDeviceId);
            // A reply without a code reads as -1 rather than 0, so a missing answer fails the
            // assertion.
            ASSERT_EQ(SimPost(address, "sim/archive", QJsonDocument(members).toJson()).value("code").toInt(-1), 0);
        }
        // The watch outlasts the Station's queries, images and retries.
        SimControl(address, kGatePort, {{"op", "timing"}, {"watchMs", 15000}, {"gapMs", 4000}, {"roundGapMs", 600000}});

        station = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Points the Station's cameras at the sim's port 7130 on the test's address.
        env.insert("STATION_CAMERA_SIM", address + ":7130");
        // The test runner's process id in the instance name keeps concurrent test runs from
        // counting as one instance.
        env.insert("STATION_INSTANCE_NAME", QStringLiteral("zivozo-e2e-gate-%1").arg(QCoreApplication::applicationPid()));
        station->setProcessEnvironment(env);
        station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station->start(QStringLiteral(STATION_BIN_DIR "/station"), {"--home", stationHome.path()});
        ASSERT_TRUE(station->waitForStarted(5000));
        // The memo is read again on each 50 ms poll, and the whole memo is printed on timeout.
        ASSERT_TRUE(WaitFor([&] { return memo().contains(QStringLiteral("加载配置完成")); }, 30000)) << memo().toStdString();
        // Both gate cameras watched by the Station.
        ASSERT_TRUE(WaitFor(
            [&] {
                // An empty cameras array makes the loop return true at once. A camera with no
                // links value reads as 0 and keeps the wait going.
                for (const QJsonValue &c : status().value("cameras").toArray())
                    if (c.toObject().value("links").toInt() < 1)
                        return false;
                return true;
            },
            20000))
            << Dump(status()).toStdString();
    }

    // Joins every memo file under the Station's Log folder, read fresh on each call, so later
    // calls see new lines.
    QString memo() const { return LogText(stationHome.path(), "*_memo_*.txt"); }
    QJsonObject status() const { return SimControl(address, kGatePort, {{"op", "status"}}); }
    // Asks the scenario to bring a vehicle with this plate to gate A or B. Returns the visit id,
    // or 0 when the reply carries none, which tests rule out with ASSERT_GT.
    int visit(const QString &gate, const QString &plate, const QString &colour = QStringLiteral("蓝色"))
    {
        return SimControl(address, kGatePort, {{"op", "visit"}, {"gate", gate}, {"plate", plate}, {"colour", colour}})
            .value("id")
            .toInt();
    }
    // Returns the scenario's current record of one visit, with fields such as outcome and
    // barrierOpened.
    QJsonObject visitOf(int id) const
    {
        return SimControl(address, kGatePort, {{"op", "visit"}, {"id", id}}).value("visit").toObject();
    }
    // Waits until the scenario decided the visit; its record.
    QJsonObject decided(int id, int ms = 30000) const
    {
        // The wait's result is not checked. After the timeout the still-pending record is
        // returned, and the caller's outcome expectation fails with that record dumped.
        WaitFor([&] { return visitOf(id).value("outcome").toString() != "pending"; }, ms);
        return visitOf(id);
    }
    // The barrier rises after the record is written: waits for it.
    bool barrierRose(int id, int ms = 10000) const
    {
        return WaitFor([&] { return visitOf(id).value("barrierOpened").toBool(); }, ms);
    }
    // Collects back office access records whose carNo equals the plate, in the order the sim lists
    // them; an empty list means no record was written.
    QList<QJsonObject> accessOf(const QString &plate) const
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : SimGet(address, "sim/records?family=accessLog").toArray())
            if (v.toObject().value("carNo").toString() == plate)
                out << v.toObject();
        return out;
    }
};

// The truck's entry and exit share one access record, updated in place. The unknown plate produces
// only memo lines and retries, never a record.
TEST_F(GateE2E, TruckEntersAtGateAAndLeavesAtGateBAndAnUnknownCarIsRefusedAndRetried)
{
    start(QStringLiteral("127.0.0.51"));

    // In at gate A on its waybill.
    const int in = visit("A", kTruck, QStringLiteral("黄色"));
    ASSERT_GT(in, 0);
    const QJsonObject entered = decided(in);
    EXPECT_EQ(entered.value("outcome").toString(), "entered") << Dump(entered).toStdString() << memo().toStdString();
    EXPECT_TRUE(barrierRose(in)) << Dump(visitOf(in)).toStdString();
    QList<QJsonObject> records = accessOf(kTruck);
    // Exactly one record; a second one would mean the entry was written twice.
    ASSERT_EQ(records.size(), 1) << memo().toStdString();
    QJsonObject r = records.first();
    EXPECT_EQ(r.value("accessFlag").toString(), "1");
    EXPECT_EQ(r.value("carType").toString(), "0");
    EXPECT_EQ(r.value("accessArriveFlag").toString(), "0") << "automatic entry";
    EXPECT_EQ(r.value("accessArriveDeviceIp").toString(), "127.0.0.21");
    EXPECT_EQ(r.value("accessArriveLoadometerNo").toString(), "01");
    EXPECT_TRUE(r.value("accessArriveImage").toString().contains(".jpg")) << Dump(r).toStdString();
    EXPECT_FALSE(r.value("billNoMeterWayCar").toString().isEmpty()) << "the waybill it came on";
    // Announced after the record is written.
    EXPECT_TRUE(WaitFor([&] { return memo().contains(QStringLiteral("车号:粤H20001 货车(何进门 13800000021) 通过 入口 成功！")); },
                        10000))
        << memo().toStdString();

    // Out at gate B.
    const int out = visit("B", kTruck, QStringLiteral("黄色"));
    const QJsonObject left = decided(out);
    EXPECT_EQ(left.value("outcome").toString(), "left") << Dump(left).toStdString() << memo().toStdString();
    EXPECT_TRUE(barrierRose(out)) << "trucks leave with the barrier up";
    records = accessOf(kTruck);
    ASSERT_EQ(records.size(), 1) << "the exit closes the entry record";
    r = records.first();
    // accessFlag goes from "1" after entry to "2" once the exit closes the same record.
    EXPECT_EQ(r.value("accessFlag").toString(), "2");
    EXPECT_EQ(r.value("accessLeaveFlag").toString(), "0") << "automatic exit";
    EXPECT_EQ(r.value("accessLeaveDeviceIp").toString(), "127.0.0.22");
    EXPECT_TRUE(r.value("accessLeaveImage").toString().contains(".jpg")) << Dump(r).toStdString();
    EXPECT_FALSE(r.value("accessLeaveTime").toString().isEmpty());
    // Announced after the record is written.
    EXPECT_TRUE(WaitFor([&] { return memo().contains(QStringLiteral("车号:粤H20001 货车(何进门 13800000021) 通过 出口 成功！")); },
                        10000))
        << memo().toStdString();

    // An unknown car at gate A: refused, announced, tried again twice.
    const int unknown = visit("A", kUnknown);
    const QJsonObject refused = decided(unknown);
    EXPECT_EQ(refused.value("outcome").toString(), "refused") << Dump(refused).toStdString();
    EXPECT_FALSE(refused.value("barrierOpened").toBool());
    // A refusal writes no access record for the plate.
    EXPECT_TRUE(accessOf(kUnknown).isEmpty());
    const QString refusal = QStringLiteral("粤J44444 找不到对应的货车运单（含车辆白名单），请人工核对车牌号！");
    // The first refusal line is already in the memo when the visit is decided, so it is read
    // without waiting. The retries repeat it with a full-width (1) and (2) suffix.
    EXPECT_TRUE(memo().contains(refusal)) << memo().toStdString();
    // With AMAXLIKE=2 and AINTERVAL=1000, the second retry comes about a second after the first,
    // well inside the ten-second wait.
    EXPECT_TRUE(WaitFor([&] { return memo().contains(refusal + QStringLiteral("（2）")); }, 10000)) << memo().toStdString();
    EXPECT_TRUE(memo().contains(refusal + QStringLiteral("（1）")));
    EXPECT_FALSE(memo().contains(refusal + QStringLiteral("（3）"))) << "no more than the two retries";
}

// Demo mode makes the scenario run its own round of visits, each carrying the outcome it expects.
// The test compares outcome with expected for the first nine visits and checks that the barrier
// matches each one.
TEST_F(GateE2E, DemoRoundLetsTheKnownVehiclesInAndOutAndRefusesTheUnknownCar)
{
    start(QStringLiteral("127.0.0.52"));
    SimControl(address, kGatePort, {{"op", "demo"}, {"on", true}});
    // Nine plates four seconds apart, the last one decided within its watch.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Done once at least nine visits exist and the ninth, at index 8, is no longer
            // pending.
            const QJsonArray v = SimControl(address, kGatePort, {{"op", "visits"}}).value("visits").toArray();
            return v.size() >= 9 && v.at(8).toObject().value("outcome").toString() != "pending";
        },
        90000))
        << memo().toStdString();
    // Fetched again after the wait, so all nine entries hold their final outcome.
    const QJsonArray visits = SimControl(address, kGatePort, {{"op", "visits"}}).value("visits").toArray();
    for (int i = 0; i < 9; ++i) {
        const QJsonObject v = visits.at(i).toObject();
        EXPECT_EQ(v.value("outcome").toString(), v.value("expected").toString()) << Dump(v).toStdString();
        const int id = v.value("id").toInt();
        // A refused visit must have its barrier down right now. Any other visit gets up to ten
        // seconds, since the barrier rises only after the record is written.
        if (v.value("outcome").toString() == "refused")
            EXPECT_FALSE(visitOf(id).value("barrierOpened").toBool()) << Dump(visitOf(id)).toStdString();
        else
            EXPECT_TRUE(barrierRose(id)) << Dump(visitOf(id)).toStdString();
    }
    const QList<QJsonObject> car = accessOf(kCar);
    ASSERT_EQ(car.size(), 1) << memo().toStdString();
    // carType is "1" for the whitelisted car, against "0" for the waybill truck in the first test.
    // accessFlag "2" shows the car left.
    EXPECT_EQ(car.first().value("carType").toString(), "1");
    EXPECT_EQ(car.first().value("accessFlag").toString(), "2");
}

// An outer gate (doorInside "0") checks what an inner one takes for granted.
TEST_F(GateE2E, AnOuterGateKeepsATruckBeforeItsWeighingAndACarPastItsTimeLimit)
{
    // Set before start, which merges it with deviceId and posts it to sim/archive before the
    // Station runs.
    archiveMembers = R"({"doorInside":"0"})";
    start(QStringLiteral("127.0.0.53"));

    // The truck came in on its waybill and drives to the exit unweighed.
    const int in = visit("A", kTruck, QStringLiteral("黄色"));
    EXPECT_EQ(decided(in).value("outcome").toString(), "entered") << memo().toStdString();
    const int out = visit("B", kTruck, QStringLiteral("黄色"));
    const QJsonObject kept = decided(out);
    // Without a weighing, the exit at gate B is refused and the barrier stays down.
    EXPECT_EQ(kept.value("outcome").toString(), "refused") << Dump(kept).toStdString();
    EXPECT_FALSE(kept.value("barrierOpened").toBool());
    const QList<QJsonObject> truck = accessOf(kTruck);
    ASSERT_EQ(truck.size(), 1);
    EXPECT_EQ(truck.first().value("accessFlag").toString(), "1") << "still inside";
    EXPECT_TRUE(memo().contains(QStringLiteral("车号: 粤H20001车辆粤H20001未完成出厂过磅，不能出厂")))
        << memo().toStdString();

    // The car came in a day ago, as far as the back office can tell.
    const int carIn = visit("A", kCar);
    EXPECT_EQ(decided(carIn).value("outcome").toString(), "entered") << memo().toStdString();
    // Moves the sim's clock forward 86400 seconds, one day, between the car's entry and its exit.
    SimPost(address, "sim/clock", R"({"advanceSeconds":86400})");
    const int carOut = visit("B", kCar);
    const QJsonObject late = decided(carOut);
    EXPECT_EQ(late.value("outcome").toString(), "refused") << Dump(late).toStdString();
    EXPECT_FALSE(late.value("barrierOpened").toBool());
    // The car's entry record is unchanged, still flag "1".
    EXPECT_EQ(accessOf(kCar).first().value("accessFlag").toString(), "1");
    EXPECT_TRUE(memo().contains(QStringLiteral("车号: 粤H30003 有在厂记录，不能自动出厂！车辆粤H30003在厂")))
        << memo().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("超出时限"))) << "the back office's reason is shown";
}

} // namespace
