// The gate scenario of station-sim with the test in the seat of a gate-post
// Station: it logs in to the gate cameras, answers the plates through the
// development back office's gate calls and opens the barrier as a Station
// does, and checks what the scenario made of each visit.

#include "RawHttp.h"

#include "CameraSimulator.h"
#include "GateScenario.h"
#include "SimOptions.h"
#include "backoffice/BackOfficeThread.h"
#include "backoffice/RecordFamilies.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace sim;
using namespace simtest;

namespace {

// The same id is given to the back office in SetUp and to prepare() in each test, so archive()
// reads back the device that prepare() configured.
const QString kDevice = QStringLiteral("6A1F0C22-7E3B-4C59-9D0A-3B2C1D0E6F71");
// The plates come from the back office's own constants, so each check matches the vehicles that
// seedGateDemo() writes.
const QString kTruck = QString::fromUtf8(BackOfficeSim::kGateWaybillTruck);
const QString kBooked = QString::fromUtf8(BackOfficeSim::kGateBookedTruck);
const QString kCar = QString::fromUtf8(BackOfficeSim::kGateWhitelistCar);
const QString kVisitor = QString::fromUtf8(BackOfficeSim::kGateVisitorCar);
const QString kUnknown = QString::fromUtf8(BackOfficeSim::kGateUnknownCar);

// A Station's link to one camera of the camera peer.
class CameraLink {
public:
    // If the connection fails within 3 s, the constructor returns with m_loggedIn still false,
    // which is why every test asserts loggedIn() before using a link.
    CameraLink(const CameraSimulator &peer, const QString &cameraAddress)
    {
        m_socket.connectToHost(peer.address(), peer.port());
        if (!m_socket.waitForConnected(3000))
            return;
        send(QJsonObject{{"op", "login"}, {"family", "ice"}, {"address", cameraAddress}, {"user", "admin"},
                         {"passwordMd5", ""}});
        const auto reply = next(3000);
        // Login counts only if a reply line comes within 3 s and carries ok true; no reply or a
        // non-object line leaves the link logged out.
        m_loggedIn = reply && reply->value("ok").toBool();
    }
    bool loggedIn() const { return m_loggedIn; }
    // Each call adds one command with what "gate" on the peer, and gatesOpened() counts exactly
    // these.
    void openGate() { send(QJsonObject{{"op", "command"}, {"what", "gate"}, {"text", ""}, {"hex", ""}}); }
    // The next plate pushed to this camera, if one comes within `ms`.
    std::optional<QString> plate(int ms)
    {
        QElapsedTimer t;
        t.start();
        // Lines with any other op are dropped, and the loop goes on with whatever time is left;
        // plate(0) is a single non-blocking poll, which is how tickUntil uses it.
        while (t.elapsed() <= ms) {
            // The remaining time is clamped at 0 because Qt treats a negative wait as no timeout,
            // so an overrun becomes a poll instead of a wait that never ends.
            const auto line = next(int(qMax<qint64>(0, ms - t.elapsed())));
            if (!line)
                return std::nullopt;
            if (line->value("op") == QLatin1String("plate"))
                return line->value("plate").toString();
        }
        return std::nullopt;
    }

private:
    void send(const QJsonObject &o)
    {
        // Compact JSON holds no line breaks, so the trailing newline alone frames each message,
        // and the peer and next() split on it.
        m_socket.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        m_socket.waitForBytesWritten(3000);
    }
    std::optional<QJsonObject> next(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            // A line already buffered is served before any read, so several lines that arrived in
            // one read are handed out one per call.
            const qsizetype nl = m_buffer.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = m_buffer.left(nl);
                m_buffer.remove(0, nl + 1);
                // A line that is not a JSON object becomes an empty object, not nullopt, so
                // callers see a reply with no ok or op.
                return QJsonDocument::fromJson(line).object();
            }
            // The wait is for the time left of `ms`; bytes are appended even when the wait fails,
            // since readAll may still return data.
            const bool got = m_socket.waitForReadyRead(qMax(0, ms - int(t.elapsed())));
            m_buffer += m_socket.readAll();
            // It gives up only when nothing arrived, no full line is buffered and the time is
            // spent; a partial line keeps the loop going until its newline or the deadline.
            if (!got && !m_buffer.contains('\n') && t.elapsed() >= ms)
                return std::nullopt;
        }
    }
    QTcpSocket m_socket;
    // Holds any bytes after the last complete line, carried over between calls.
    QByteArray m_buffer;
    bool m_loggedIn = false;
};

// A back office on its own thread, a camera peer and the gate scenario over them.
class GateScenarioTest : public ::testing::Test {
protected:
    // The back office must be running before the scenario is built, because the scenario reaches
    // it only through office->run. Cameras bind port 0, so the system picks a free port.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        BackOfficeThread::Options o;
        o.home = m_home.path();
        o.deviceId = kDevice;
        office = std::make_unique<BackOfficeThread>(o);
        QString error;
        ASSERT_TRUE(office->start(&error)) << error.toStdString();
        ASSERT_TRUE(cameras.start(QStringLiteral("127.0.0.1"), 0)) << cameras.error().toStdString();
        GateTiming timing;
        // gapMs and watchMs are the bounds the demo test checks: at least 100 ms between two
        // reported plates, and a decision before or after 1500 ms.
        timing.gapMs = 100;
        timing.watchMs = 1500;
        timing.roundGapMs = 600000; // one round per test
        // Every scenario access to the back office goes through office->run, the same path the
        // test's own archive() and seedGateDemo() calls take.
        scenario = std::make_unique<GateScenario>(
            &cameras, [this](const std::function<void(BackOfficeSim &)> &fn) { office->run(fn); },
            DefaultGateCameras(), timing);
    }

    // The first call on any other path logs in once and keeps the token for later calls. A failed
    // login leaves the token empty, so the next call tries again. No reply within 5 s yields a
    // null ojson, which codeOf turns into -999.
    ojson post(const QByteArray &path, const ojson &body)
    {
        // The path check stops the nested login call from recursing into another login.
        if (m_token.isEmpty() && path != "/api/sys/login") {
            const ojson a = post("/api/sys/login", {{"username", "default"}, {"password", "e14fcd72fc01736928c70c08a0328de5"}});
            m_token = QByteArray::fromStdString(a.at("data").value("token", std::string()));
        }
        QList<HttpHeader> headers;
        if (!m_token.isEmpty())
            headers.append(HttpHeader{"token", m_token});
        RawClient client(office->port());
        client.send(PostBytes(path, QByteArray::fromStdString(body.dump()), headers, "HTTP/1.0",
                              "127.0.0.1:" + QByteArray::number(office->port())));
        const auto r = client.read(5000);
        return r ? r->json() : ojson();
    }
    // -999 is a sentinel that none of the expected codes (0, 1, 100) can match, so a missing or
    // malformed answer fails every code check.
    static int codeOf(const ojson &a) { return a.is_object() ? a.value("code", -999) : -999; }
    static QString dataText(const ojson &a, const char *key)
    {
        // An answer without data gives an empty string, so the isEmpty checks fail on error
        // answers instead of throwing.
        return a.is_object() && a.contains("data") ? Member(a.at("data"), key) : QString();
    }

    QList<ojson> accessLog()
    {
        QList<ojson> out;
        office->run([&](BackOfficeSim &s) { out = s.records(families::accessLog().name); });
        return out;
    }
    std::optional<ojson> archive()
    {
        std::optional<ojson> a;
        office->run([&](BackOfficeSim &s) { a = s.deviceArchive(kDevice); });
        return a;
    }

    // Ticks the scenario until `done` or `ms` have passed.
    bool tickUntil(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            scenario->tick(scenario->nowMs());
            if (done())
                return true;
            QThread::msleep(20);
        }
        return done();
    }

    // Waits (without moving the scenario) until the camera peer holds `n` gate commands.
    bool gatesOpened(int n)
    {
        QElapsedTimer t;
        t.start();
        auto count = [&] {
            const auto all = cameras.commands();
            // Only "gate" commands count; any other commands the peer has recorded do not.
            return std::count_if(all.begin(), all.end(), [](const auto &c) { return c.what == QLatin1String("gate"); });
        };
        while (count() < n && t.elapsed() < 3000)
            QThread::msleep(10);
        return count() >= n;
    }

    // Members are destroyed in reverse order. The scenario therefore goes before the cameras and
    // back office it uses, and the office goes before its temporary home is removed.
    QTemporaryDir m_home;
    std::unique_ptr<BackOfficeThread> office;
    CameraSimulator cameras;
    std::unique_ptr<GateScenario> scenario;
    QByteArray m_token;
};

TEST_F(GateScenarioTest, PrepareMakesTheStationAGatePostAndSeedsTheDayOnce)
{
    // prepare() turns on the car-way and car-log flags and doorInside in the archive, and seeds
    // the demo day.
    ASSERT_TRUE(scenario->prepare(kDevice));
    const auto a = archive();
    ASSERT_TRUE(a);
    EXPECT_EQ(Member(*a, "enabledCarWay"), QStringLiteral("1"));
    EXPECT_EQ(Member(*a, "enabledCarLog"), QStringLiteral("1"));
    EXPECT_EQ(Member(*a, "doorInside"), QStringLiteral("1"));
    bool again = true;
    // A second seeding right after prepare() reports that it wrote nothing; the next-day test
    // relies on the opposite case, true after a booking was used.
    office->run([&](BackOfficeSim &s) { again = s.seedGateDemo(); });
    EXPECT_FALSE(again) << "nothing is missing after the first seeding";
    // An id the back office has no archive for is refused.
    EXPECT_FALSE(scenario->prepare(QStringLiteral("unknown-station")));

    const QStringList settings = scenario->stationSettings();
    // Each gate camera's address appears in the settings with its own Enabled value, 2 for A and 3
    // for B.
    for (const char *line : {"gateMode=1", "aLeftIP=127.0.0.21", "aLeftEnabled=2", "bLeftIP=127.0.0.22",
                             "bLeftEnabled=3", "inputOpenGate=1", "outputOpenGateWeight=1"})
        EXPECT_TRUE(settings.contains(QString::fromLatin1(line))) << line;
}

// What the back office answers a gate-post Station's checks for each demo
// vehicle: the weighing admission with the gate's doorFlag 0, then the
// can-enter query for a truck and for a car.
struct GateCheck {
    const char *name;
    QString plate;
    const char *path;
    // An empty string means the carType member is left out of the request, as the admission rows
    // do.
    const char *carType; // can-enter only
    int code;
    // Must be non-empty in data when code is 0; it is ignored otherwise.
    const char *member; // in the answer's data, when the code is 0
};

class GateChecks : public GateScenarioTest, public ::testing::WithParamInterface<GateCheck> {};

TEST_P(GateChecks, AnswerTheDemoVehicleAsTheGateExpects)
{
    ASSERT_TRUE(scenario->prepare(kDevice));
    const GateCheck &c = GetParam();
    // The plate is sent both as carNo and as code, with doorFlag 0 and loadometer "01", the same
    // for every row.
    ojson body{{"carNo", S(c.plate)}, {"code", S(c.plate)}, {"doorFlag", 0}, {"accessArriveLoadometerNo", "01"}};
    // Tests the first character, so "" omits carType while "0" and "1" are sent.
    if (*c.carType)
        body["carType"] = c.carType;
    const ojson a = post(c.path, body);
    EXPECT_EQ(codeOf(a), c.code) << a.dump();
    if (c.code == 0)
        EXPECT_FALSE(dataText(a, c.member).isEmpty()) << c.member << " in " << a.dump();
}

const char *const kAdmission = "/api/sys/meter/weight/getMeterWeightByCarNo";
const char *const kCanEnter = "/api/sys/meter/getMeterAccessLogByCanNoArrive";

INSTANTIATE_TEST_SUITE_P(
    Vehicles, GateChecks,
    ::testing::Values(GateCheck{"WaybillTruckHasAWeighingWaybill", kTruck, kAdmission, "", 0, "externalCode"},
                      GateCheck{"BookedTruckHasNoWaybill", kBooked, kAdmission, "", 100, ""},
                      GateCheck{"BookedTruckMayEnterOnItsBooking", kBooked, kCanEnter, "0", 0, "idMeterBookingCar"},
                      GateCheck{"WhitelistCarIsNoTruck", kCar, kCanEnter, "0", 1, ""},
                      GateCheck{"WhitelistCarMayEnter", kCar, kCanEnter, "1", 0, "carDriver"},
                      GateCheck{"VisitorMayEnterOnTodaysBooking", kVisitor, kCanEnter, "1", 0, "idMeterVisitorBooking"},
                      GateCheck{"UnknownCarHasNoWaybill", kUnknown, kAdmission, "", 100, ""},
                      GateCheck{"UnknownCarIsNoBookedTruck", kUnknown, kCanEnter, "0", 1, ""},
                      GateCheck{"UnknownCarIsNotWhitelisted", kUnknown, kCanEnter, "1", 1, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GateScenarioTest, TruckLetInOnItsWaybillCarriesItAndItsBookingIsClosedOnLeaving)
{
    ASSERT_TRUE(scenario->prepare(kDevice));
    // The waybill truck is let in with accessFlag "1"; the answer must link its open waybill
    // through billNoMeterWayCar.
    const ojson in = post("/api/sys/meter/enterFactory",
                          {{"carType", "0"}, {"carNo", S(kTruck)}, {"accessFlag", "1"}, {"accessArriveFlag", "0"},
                           {"accessArriveLoadometerNo", "01"}, {"trafficType", "7"}});
    ASSERT_EQ(codeOf(in), 0) << in.dump();
    EXPECT_FALSE(dataText(in, "billNoMeterWayCar").isEmpty()) << "the open waybill is linked: " << in.dump();

    const ojson may = post(kCanEnter, {{"carNo", S(kBooked)}, {"carType", "0"}});
    ASSERT_EQ(codeOf(may), 0);
    // The booked truck enters on the booking id that the can-enter query returned.
    const ojson booked = post("/api/sys/meter/enterFactory",
                              {{"carType", "0"}, {"carNo", S(kBooked)}, {"accessFlag", "1"}, {"accessArriveFlag", "0"},
                               {"idMeterBookingCar", S(dataText(may, "idMeterBookingCar"))}, {"trafficType", "7"}});
    ASSERT_EQ(codeOf(booked), 0);
    // Once entered, the same booking no longer admits the truck.
    EXPECT_NE(codeOf(post(kCanEnter, {{"carNo", S(kBooked)}, {"carType", "0"}})), 0) << "the booking is used";
    const ojson out = post("/api/sys/meter/leaveFactory",
                           {{"id", S(dataText(booked, "id"))}, {"carType", "0"}, {"carNo", S(kBooked)},
                            {"accessFlag", "2"}, {"accessLeaveFlag", "0"}, {"accessLeaveLoadometerNo", "01"}});
    ASSERT_EQ(codeOf(out), 0);
    const ojson booking = post("/api/sys/meter/getMeterBookingCar", {{"id", S(dataText(may, "idMeterBookingCar"))}});
    // Leaving with the entry's access id closes the booking, so its leaveFlag reads "1".
    EXPECT_EQ(dataText(booking, "leaveFlag"), QStringLiteral("1")) << booking.dump();

    // The next day's round finds a fresh booking.
    bool wrote = false;
    office->run([&](BackOfficeSim &s) { wrote = s.seedGateDemo(); });
    // Seeding writes again because the day's booking was used, and a new can-enter then succeeds.
    EXPECT_TRUE(wrote);
    EXPECT_EQ(codeOf(post(kCanEnter, {{"carNo", S(kBooked)}, {"carType", "0"}})), 0);
}

TEST_F(GateScenarioTest, DemoRoundWaitsForTheStationThenEachVisitIsFollowedToItsOutcome)
{
    ASSERT_TRUE(scenario->prepare(kDevice));
    scenario->setDemo(true);
    // About 200 ms of ticks with no camera login: the demo round holds back every plate until a
    // Station watches the gates.
    for (int i = 0; i < 10; ++i) {
        scenario->tick(scenario->nowMs());
        QThread::msleep(20);
    }
    EXPECT_TRUE(scenario->visits().isEmpty()) << "no plate before a Station watches the gates";

    CameraLink gateA(cameras, QStringLiteral("127.0.0.21"));
    CameraLink gateB(cameras, QStringLiteral("127.0.0.22"));
    ASSERT_TRUE(gateA.loggedIn());
    ASSERT_TRUE(gateB.loggedIn());

    // The Station's part: every known vehicle is let in at A and out at B.
    QHash<QString, QString> inside; // plate -> access id
    int opened = 0;
    QStringList atA, atB;
    const QList<GateVisitPlan> &round = GateDemoRound();
    for (const GateVisitPlan &plan : round) {
        CameraLink &link = plan.gate == QLatin1String("A") ? gateA : gateB;
        std::optional<QString> plate;
        // Plates are polled with plate(0) while the scenario ticks, because the scenario pushes a
        // plate only when it is ticked.
        ASSERT_TRUE(tickUntil([&] { return (plate = link.plate(0)).has_value(); }, 5000)) << plan.why;
        (plan.gate == QLatin1String("A") ? atA : atB) << *plate;
        if (*plate == kUnknown)
            continue; // refused: no record, no barrier
        if (plan.gate == QLatin1String("A")) {
            const ojson in = post("/api/sys/meter/enterFactory",
                                  {{"carType", *plate == kTruck || *plate == kBooked ? "0" : "1"},
                                   {"carNo", S(*plate)}, {"accessFlag", "1"}, {"accessArriveFlag", "0"},
                                   {"accessArriveDeviceIp", "127.0.0.21"}, {"trafficType", "7"}});
            ASSERT_EQ(codeOf(in), 0) << in.dump();
            // The access id from the entry is kept so the exit at B can close that record and the
            // visit's accessId can be compared with it.
            inside.insert(*plate, dataText(in, "id"));
        } else {
            const ojson out = post("/api/sys/meter/leaveFactory", {{"id", S(inside.value(*plate))}, {"carNo", S(*plate)},
                                                                   {"accessFlag", "2"}, {"accessLeaveFlag", "0"}});
            ASSERT_EQ(codeOf(out), 0) << out.dump();
        }
        link.openGate();
        // The camera has it before the scenario may report the next plate.
        ASSERT_TRUE(gatesOpened(++opened));
    }
    // Gate A sees all five vehicles and gate B sees every one except the refused unknown car, each
    // in the round's order.
    EXPECT_EQ(atA, (QStringList{kTruck, kCar, kUnknown, kVisitor, kBooked}));
    EXPECT_EQ(atB, (QStringList{kTruck, kCar, kVisitor, kBooked}));

    // Waits until every planned visit has an outcome other than Pending. The refused one is
    // settled only after watchMs, so the limit is 5 s.
    ASSERT_TRUE(tickUntil(
        [&] {
            const auto v = scenario->visits();
            return v.size() == round.size() &&
                   std::all_of(v.begin(), v.end(), [](const auto &x) { return x.outcome != GateOutcome::Pending; });
        },
        5000));
    const QList<GateVisitRecord> visits = scenario->visits();
    for (qsizetype i = 0; i < visits.size(); ++i) {
        const GateVisitRecord &v = visits.at(i);
        SCOPED_TRACE(v.plate.toStdString() + " at " + v.gate.toStdString());
        // Visits are listed in the round's order, so index i matches plan i.
        EXPECT_EQ(v.plate, round.at(i).plate);
        EXPECT_EQ(v.useCode, v.gate == QLatin1String("A") ? 2 : 3);
        EXPECT_EQ(v.delivered, 1);
        ASSERT_TRUE(v.expected);
        EXPECT_EQ(v.outcome, *v.expected);
        const bool refused = v.outcome == GateOutcome::Refused;
        EXPECT_EQ(v.barrierOpened, !refused);
        // A refused visit carries no access id and no barrier; every other visit carries both.
        EXPECT_EQ(v.accessId != 0, !refused);
        if (!refused) {
            EXPECT_EQ(QString::number(v.accessId), inside.value(v.plate));
            EXPECT_EQ(v.accessFlag, v.gate == QLatin1String("A") ? QStringLiteral("1") : QStringLiteral("2"));
            // A record settles the visit before the 1500 ms watch ends, while a refusal waits for
            // the whole watch.
            EXPECT_LT(v.decidedAfterMs, 1500) << "decided by the record, not by the watch's end";
        } else {
            EXPECT_GE(v.decidedAfterMs, 1500) << "refused only once the watch is over";
        }
        if (i > 0)
            EXPECT_GE(v.reportedMs - visits.at(i - 1).reportedMs, 100) << "the gap between two plates";
    }
}

TEST_F(GateScenarioTest, ABarrierWithoutRecordIsAPassAndAPlateAtAnExitWithoutEntryIsFollowed)
{
    ASSERT_TRUE(scenario->prepare(kDevice));
    CameraLink gateB(cameras, QStringLiteral("127.0.0.22"));
    ASSERT_TRUE(gateB.loggedIn());
    // Exit without an entry record: the Station may write a closed record.
    const int left = scenario->report(QStringLiteral("b"), kCar);
    ASSERT_GT(left, 0);
    ASSERT_EQ(gateB.plate(3000), kCar);
    // Leaving with no entry id writes a closed record, which the scenario reports as Left.
    ASSERT_EQ(codeOf(post("/api/sys/meter/leaveFactory", {{"carNo", S(kCar)}, {"accessFlag", "2"}})), 0);
    gateB.openGate();
    ASSERT_TRUE(gatesOpened(1));
    // The barrier alone, as for a vehicle whose gate record already exists.
    const int passed = scenario->report(QStringLiteral("B"), kTruck);
    ASSERT_EQ(gateB.plate(3000), kTruck);
    gateB.openGate();
    ASSERT_TRUE(tickUntil([&] { return scenario->visit(passed)->outcome != GateOutcome::Pending; }, 5000));
    // The first visit was settled while the ticks waited for the second one.
    EXPECT_EQ(scenario->visit(left)->outcome, GateOutcome::Left);
    EXPECT_EQ(scenario->visit(passed)->outcome, GateOutcome::Passed);
    EXPECT_TRUE(scenario->visit(passed)->barrierOpened);
    EXPECT_EQ(scenario->visit(passed)->accessId, 0);
    EXPECT_TRUE(scenario->visit(passed)->events.contains(QStringLiteral("gate")));
}

class BadControl : public GateScenarioTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(BadControl, IsRefusedWithAReason)
{
    // Each line is refused with an error text and records no visit, whether it names an unknown
    // gate, a blank plate, an unknown visit id, an out-of-range timing, a non-boolean demo flag,
    // an unknown op or JSON that is not an object.
    const QJsonObject a = QJsonDocument::fromJson(scenario->handleLine(GetParam())).object();
    EXPECT_FALSE(a.value("ok").toBool());
    EXPECT_FALSE(a.value("error").toString().isEmpty());
    EXPECT_TRUE(scenario->visits().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lines, BadControl,
                         ::testing::Values(R"({"op":"visit","gate":"C","plate":"粤H20001"})",
                                           R"({"op":"visit","gate":"A","plate":"  "})", R"({"op":"visit","id":7})",
                                           R"({"op":"timing","watchMs":5})", R"({"op":"demo","on":"yes"})",
                                           R"({"op":"fly"})", "[1,2]"),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(GateScenarioTest, ControlReportsAVisitAndShowsTheCamerasAndSettings)
{
    // This plate is the unknown car's plate, which the visit read back below confirms.
    const QJsonObject a = QJsonDocument::fromJson(
        scenario->handleLine(R"({"op":"visit","gate":"A","plate":"粤J44444","colour":"黄色"})")).object();
    ASSERT_TRUE(a.value("ok").toBool());
    const QJsonObject v = QJsonDocument::fromJson(
        scenario->handleLine(QByteArray(R"({"op":"visit","id":)") + QByteArray::number(a.value("id").toInt()) + "}"))
                              .object().value("visit").toObject();
    EXPECT_EQ(v.value("plate").toString(), kUnknown);
    EXPECT_EQ(v.value("cameraAddress").toString(), QStringLiteral("127.0.0.21"));
    EXPECT_EQ(v.value("outcome").toString(), QStringLiteral("pending"));
    // No CameraLink is logged in, so the plate is not delivered and the visit stays pending.
    EXPECT_EQ(v.value("delivered").toInt(), 0) << "no Station watches the camera";
    const QJsonObject s = QJsonDocument::fromJson(scenario->handleLine(R"({"op":"status"})")).object();
    // Two cameras, the gate A and gate B pair given by DefaultGateCameras().
    EXPECT_EQ(s.value("cameras").toArray().size(), 2);
    EXPECT_TRUE(s.value("settings").toArray().contains(QStringLiteral("gateMode=1")));
}

TEST(GateScenarioOptions, ScenarioIsTrucksUnlessGateIsAsked)
{
    // With no --scenario option, the scenario is trucks.
    EXPECT_EQ(ParseOptions({QStringLiteral("station-sim")}).scenario, QStringLiteral("trucks"));
    const Options gate = ParseOptions({QStringLiteral("station-sim"), QStringLiteral("--scenario"), QStringLiteral("gate")});
    EXPECT_TRUE(gate.error.isEmpty());
    EXPECT_EQ(gate.scenario, QStringLiteral("gate"));
    EXPECT_FALSE(ParseOptions({QStringLiteral("station-sim"), QStringLiteral("--scenario"), QStringLiteral("boats")})
                     .error.isEmpty());
    // --scenario with no value is an error, as an unknown name is.
    EXPECT_FALSE(ParseOptions({QStringLiteral("station-sim"), QStringLiteral("--scenario")}).error.isEmpty());
}

} // namespace
