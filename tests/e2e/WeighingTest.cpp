/*
 * Runs the Station against station-sim's back office, weight, PLC, camera and scenario peers at a
 * loopback address chosen per test, and checks automatic weighings end to end. A test pushes
 * trucks into a lane through the scenario's control port 7140 and waits for each to reach the gone
 * phase. It then checks the truck's flags in the scenario, the weighing records in the back office
 * and the memo log; the commit test also reads the Station's SQLite journal. Subclasses set extra
 * settings, peers, sim arguments and remote config, then call the base start. The base start
 * writes the settings, starts the sim, applies config and timing, and only then starts the
 * Station.
 */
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
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Shared by the sim and the Station's settings, so the back office and the Station name the same
// device.
const QString kDeviceId = QStringLiteral("9C1E5A80-2B7D-4E11-A0C3-5F00E2E20041");

// The Station and station-sim with its truck scenario: trucks are weighed
// by the Station's automatic weighing, end to end over the peers' sockets.
class WeighingE2E : public ::testing::Test {
protected:
    // Set first thing in start; every helper sends its requests to the sim at this address.
    QString address;
    QTemporaryDir simHome, stationHome;
    std::unique_ptr<QProcess> sim, station;

    void TearDown() override
    {
        KillProcesses({station.get(), sim.get()});
    }
    // Appended after the fixed settings section to add lane options; a subclass or test sets it
    // before start.
    QByteArray extraSettings;
    QStringList extraPeers; // "serial": the Station's ports 3 and 4 go to the sim's pseudo-terminals
    // Placed after the common options and before the peer names on the sim's command line.
    QStringList extraSimArguments;
    QList<QByteArray> remoteConfig; // sim/config bodies, set before the Station starts
    // WEIGHTIP and RASTERIP take the test's own address, so those connections go to this test's
    // sim.
    void writeSettings()
    {
        const QByteArray a = address.toUtf8();
        ASSERT_TRUE(WriteStationSettings(stationHome.path(), kDeviceId, address,
                "[FRMMAIN_PUBLICWEIGHT]\n"
                "WEIGHTIP=" + a + "\nAENABLED=1\nACAPTION=comm\nBENABLED=1\nBCAPTION=comm2\n"
                "ALEFTIP=127.0.0.21\nALEFTENABLED=1\nARIGHTIP=127.0.0.31\nARIGHTENABLED=1\n"
                "BLEFTIP=127.0.0.22\nBLEFTENABLED=1\nBRIGHTIP=127.0.0.32\nBRIGHTENABLED=1\n"
                // One monitoring camera per lane takes the weighing photo; Lane B's
                // delivers its remote snapshot later, from its own thread.
                "AMIDIP=127.0.0.41\nAMIDENABLED=1\nAMIDTYPE=31\nBMIDIP=127.0.0.43\nBMIDENABLED=1\nBMIDTYPE=21\n"
                "RASTERIP=" + a + "\nRASTER_AENABLED=1\nRASTER_BENABLED=1\n"
                "RASTER1_CAPTION=X0\nRASTER2_CAPTION=X1\nRASTER3_CAPTION=X2\nRASTER4_CAPTION=X3\n"
                "SIGNALLIGHT01_CAPTION=Y01\nSIGNALLIGHT23_CAPTION=Y23\n"
                "AUTOWEIGHT=1\nAINTERVAL=1000\nBINTERVAL=1000\n" + extraSettings));
    }
    // Runs in a fixed order: settings, sim, ports, serial map, remote config and timing come
    // first. The Station starts last and finds all of them already in place.
    void start(const QString &addr)
    {
        address = addr;
        writeSettings();
        sim = std::make_unique<QProcess>();
        sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The command line is the common options, then extraSimArguments, the five standard peers,
        // and finally extraPeers.
        QStringList peers{"--home", simHome.path(), "--address", address, "--device-id", kDeviceId};
        peers += extraSimArguments;
        peers += QStringList{"backoffice", "weight", "plc", "camera", "scenario"};
        peers += extraPeers;
        // The pseudo-terminals' names come on the sim's error output; a file
        // keeps it from ever blocking the sim.
        const bool serial = extraPeers.contains(QStringLiteral("serial"));
        // Used only with the serial peer; the file lives in the sim's temporary home.
        const QString simErr = simHome.path() + QStringLiteral("/stderr.txt");
        if (serial) {
            sim->setProcessChannelMode(QProcess::SeparateChannels); // a forwarded channel wins over the file
            sim->setStandardErrorFile(simErr);
        }
        sim->start(QStringLiteral(STATION_BIN_DIR "/station-sim"), peers);
        ASSERT_TRUE(sim->waitForStarted(5000));
        ASSERT_TRUE(WaitForPort(address, 26350, 20000));
        // 7140 is the scenario control port that push, truck and timing all use.
        ASSERT_TRUE(WaitForPort(address, 7140, 20000));
        QString serialMap;
        if (serial) {
            // Returns the text after the first '=' of the STATION_SERIAL_MAP= line, or empty until
            // a newline ends that line. For the text x, newline, STATION_SERIAL_MAP=a=b, newline,
            // it returns a=b, because section with only a start index keeps every later field.
            const auto mapOf = [&] {
                QFile f(simErr);
                if (!f.open(QIODevice::ReadOnly))
                    return QString();
                const QString text = QString::fromUtf8(f.readAll());
                const qsizetype at = text.indexOf(QStringLiteral("STATION_SERIAL_MAP="));
                const qsizetype end = at < 0 ? -1 : text.indexOf(QLatin1Char('\n'), at);
                return end < 0 ? QString() : text.mid(at, end - at).section(QLatin1Char('='), 1);
            };
            // The lambda assigns serialMap on every poll, so after success it holds the value
            // passed to the Station.
            ASSERT_TRUE(WaitFor([&] { return !(serialMap = mapOf()).isEmpty(); }, 10000));
        }
        // Each body is posted before the Station starts. A reply code other than 0, or no code at
        // all (read as -1), fails the test and prints the body.
        for (const QByteArray &item : remoteConfig)
            ASSERT_EQ(SimPost(address, "sim/config", item).value("code").toInt(-1), 0) << item.toStdString();
        // Short phases: a truck takes seconds, not a minute.
        SimControl(address, 7140,
                {{"op", "timing"}, {"arriveMs", 1500}, {"driveOnMs", 2000}, {"leaveDelayMs", 500},
                 {"driveOffMs", 1500}, {"gapMs", 1000}, {"standTimeoutMs", 40000}});

        station = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("STATION_CAMERA_SIM", address + ":7130");
        // Set only when the serial peer produced a map.
        if (!serialMap.isEmpty())
            env.insert("STATION_SERIAL_MAP", serialMap);
        env.insert("STATION_INSTANCE_NAME",
                   QStringLiteral("zivozo-e2e-weigh-%1").arg(QCoreApplication::applicationPid()));
        station->setProcessEnvironment(env);
        station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station->start(QStringLiteral(STATION_BIN_DIR "/station"), {"--home", stationHome.path()});
        ASSERT_TRUE(station->waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return memo().contains(QStringLiteral("加载配置完成")); }, 30000)) << memo().toStdString();
    }
    QString memo() const { return LogText(stationHome.path(), "*_memo_*.txt"); }

    // Queues a truck at the lane's left camera with a gross weight in kilograms. waybill and
    // voucher are added only when non-empty. Returns the truck id, or 0 when the reply has none.
    int push(const QString &lane, const QString &plate, int grossKg, const QString &waybill = {},
             const QString &voucher = {})
    {
        QJsonObject order{{"op", "push"}, {"lane", lane}, {"plate", plate}, {"grossKg", grossKg}, {"camera", "left"}};
        if (!waybill.isEmpty())
            order.insert("waybill", waybill);
        if (!voucher.isEmpty())
            order.insert("voucher", voucher);
        return SimControl(address, 7140, order).value("id").toInt();
    }
    // The waybill number the back office holds for `plate`.
    QString waybillOf(const QString &plate) const
    {
        for (const QJsonValue &v : SimGet(address, "sim/records?family=wayCar").toArray())
            if (v.toObject().value("carNo").toString() == plate && v.toObject().value("delFlag").toString() != "1")
                return v.toObject().value("billNo").toString();
        return {};
    }
    // Counts the plate's records; each comparison adds 1 or 0.
    int weighingsOf(const QString &plate) const
    {
        int n = 0;
        for (const QJsonValue &v : weighings())
            n += v.toObject().value("carNo").toString() == plate;
        return n;
    }
    // The journal's attempts of `kind` for `plate`: committed and failed ones.
    std::pair<int, int> journal(const QString &plate, const QString &kind) const
    {
        int committed = 0, failed = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-journal"));
            db.setDatabaseName(stationHome.path() + "/Log/weighing-journal.db");
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT o.committed FROM attempt a JOIN outcome o ON o.attempt = a.id "
                                         "WHERE a.plate = ? AND a.kind = ?"));
                q.addBindValue(plate);
                q.addBindValue(kind);
                q.exec();
                while (q.next())
                    (q.value(0).toInt() == 1 ? committed : failed)++;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-journal"));
        return {committed, failed};
    }
    QJsonObject truck(int id) const
    {
        return SimControl(address, 7140, {{"op", "truck"}, {"id", id}}).value("truck").toObject();
    }
    // Polls the truck's phase in the scenario and is true once it reads gone.
    bool gone(int id, int ms) const
    {
        return WaitFor([&] { return truck(id).value("phase").toString() == "gone"; }, ms);
    }
    QJsonArray weighings() const { return SimGet(address, "sim/records?family=weight").toArray(); }
    // Returns the plate's first weighing record, or an empty object. A missing field then reads as
    // an empty string through toVariant, which the waybill test relies on to show that no second
    // weighing happened.
    QJsonObject weighingOf(const QString &plate) const
    {
        for (const QJsonValue &v : weighings())
            if (v.toObject().value("carNo").toString() == plate)
                return v.toObject();
        return {};
    }
};

// One truck in, loaded, and out again, empty, on each lane.
struct LaneRound {
    const char *lane;
    const char *address; // the Station's and station-sim's loopback address
    const char *firstText;
    const char *secondText;
};

// Combines the fixture with gtest's parameter interface, so GetParam works inside these tests.
class WeighingE2EOnEachLane : public WeighingE2E, public ::testing::WithParamInterface<LaneRound> {};

TEST_P(WeighingE2EOnEachLane, FirstThenSecondWeighingOfOneTruck)
{
    const LaneRound &r = GetParam();
    start(QString::fromLatin1(r.address));
    // 35780 kg gross is recorded as 35.78 t.
    const int first = push(r.lane, QStringLiteral("粤A12345"), 35780);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(gone(first, 90000)) << memo().toStdString();
    const QJsonObject t1 = truck(first);
    EXPECT_TRUE(t1.value("barrierOpened").toBool()) << QJsonDocument(t1).toJson().toStdString();
    EXPECT_TRUE(t1.value("weighed").toBool());
    QJsonObject w = weighingOf(QStringLiteral("粤A12345"));
    EXPECT_EQ(w.value("arriveWeighAmount").toVariant().toString(), "35.78") << QJsonDocument(w).toJson().toStdString();
    EXPECT_TRUE(memo().contains(QString::fromUtf8(r.firstText))) << memo().toStdString();
    // The photos of the weighing went up with it.
    EXPECT_TRUE(w.value("arriveWeighImage").toString().contains(QStringLiteral(".jpg")))
        << QJsonDocument(w).toJson().toStdString();

    // Out again with 30 t of goods: the waybill's range is 28 to 32 t.
    const int second = push(r.lane, QStringLiteral("粤A12345"), 5780);
    ASSERT_TRUE(gone(second, 90000)) << memo().toStdString();
    w = weighingOf(QStringLiteral("粤A12345"));
    EXPECT_EQ(w.value("leaveWeighAmount").toVariant().toString(), "5.78") << QJsonDocument(w).toJson().toStdString();
    EXPECT_EQ(w.value("realQuantity").toVariant().toString(), "30");
    EXPECT_TRUE(w.value("leaveWeighImage").toString().contains(QStringLiteral(".jpg")))
        << QJsonDocument(w).toJson().toStdString();
    EXPECT_TRUE(memo().contains(QString::fromUtf8(r.secondText))) << memo().toStdString();
}

// Test names end in LaneA and LaneB, and each lane gets its own loopback address.
INSTANTIATE_TEST_SUITE_P(
    Lanes, WeighingE2EOnEachLane,
    ::testing::Values(LaneRound{"A", "127.0.0.41", "车号:粤A12345 过磅成功!，本次过磅重量为35.78吨", "二次称重成功"},
                      LaneRound{"B", "127.0.0.45", "车号:粤A12345 称重成功!", "二次称重成功"}),
    [](const ::testing::TestParamInfo<LaneRound> &info) { return std::string("Lane") + info.param.lane; });

// One truck on each lane at the same time; the test passes only if both are weighed and both
// records are right.
TEST_F(WeighingE2E, BothLanesWeighAtOnce)
{
    start(QStringLiteral("127.0.0.42"));
    const int a = push("A", QStringLiteral("粤A12345"), 35780);
    // A purchase truck whose tare the waybill knows: one weighing completes it.
    const int b = push("B", QStringLiteral("粤E55555"), 50300);
    ASSERT_TRUE(gone(a, 90000)) << memo().toStdString();
    ASSERT_TRUE(gone(b, 90000)) << memo().toStdString();
    EXPECT_TRUE(truck(a).value("weighed").toBool());
    EXPECT_TRUE(truck(b).value("weighed").toBool()) << memo().toStdString();
    EXPECT_EQ(weighingOf(QStringLiteral("粤A12345")).value("arriveWeighAmount").toVariant().toString(), "35.78");
    // 50.3 t gross with a realQuantity of 33.5 means the waybill's tare is 16.8 t.
    EXPECT_EQ(weighingOf(QStringLiteral("粤E55555")).value("realQuantity").toVariant().toString(), "33.5");
    EXPECT_TRUE(memo().contains(QStringLiteral("车号:粤E55555 称重成功!"))) << memo().toStdString();
}

TEST_F(WeighingE2E, RefusedTruckIsRetriedAndLeavesUnweighedThenTheLaneWeighsTheNext)
{
    // Lane A options for this test only, appended through extraSettings.
    extraSettings = "ALIMIT=1\nAMAXLIKE=2\n";
    start(QStringLiteral("127.0.0.43"));
    // Cuts standTimeoutMs from start's 40000 to 8000 before the barred truck is pushed.
    SimControl(address, 7140, {{"op", "timing"}, {"standTimeoutMs", 8000}});
    // A barred truck: the back office refuses its admission.
    const int barred = push("A", QStringLiteral("粤D00001"), 30000);
    ASSERT_TRUE(gone(barred, 60000)) << memo().toStdString();
    const QJsonObject t = truck(barred);
    EXPECT_FALSE(t.value("barrierOpened").toBool());
    EXPECT_TRUE(t.value("leftUnweighed").toBool()) << QJsonDocument(t).toJson().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("车号:粤D00001 查询运单信息失败！"))) << memo().toStdString();
    // In this memo the retry count appears as (2), in ASCII parentheses.
    EXPECT_TRUE(memo().contains(QStringLiteral("(2)"))) << "the retries are counted";
    EXPECT_EQ(weighingsOf(QStringLiteral("粤D00001")), 0);

    // After the refused truck has gone, the same lane must still weigh the next one.
    const int next = push("A", QStringLiteral("粤A12345"), 35780);
    ASSERT_TRUE(gone(next, 90000)) << memo().toStdString();
    EXPECT_TRUE(truck(next).value("weighed").toBool()) << memo().toStdString();
}

TEST_F(WeighingE2E, CommitRefusedByTheBackOfficeIsRetriedAndCommittedOnce)
{
    start(QStringLiteral("127.0.0.44"));
    // The first two commits meet a back office that fails.
    SimPost(address, "sim/script",
            R"({"path":"api/sys/meter/weight/saveFirstWeight","fault":"status","status":500,"times":2})");
    const int id = push("A", QStringLiteral("粤A12345"), 35780);
    ASSERT_TRUE(gone(id, 90000)) << memo().toStdString();
    EXPECT_TRUE(truck(id).value("weighed").toBool());
    EXPECT_EQ(weighingsOf(QStringLiteral("粤A12345")), 1) << "committed once";
    EXPECT_TRUE(memo().contains(QStringLiteral("车号:粤A12345 过磅成功!"))) << memo().toStdString();
    // The journal rows of kind 一次 for the plate must be one commit and the two failures.
    const auto [committed, failed] = journal(QStringLiteral("粤A12345"), QStringLiteral("一次"));
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(failed, 2) << "the failed attempts stay in the journal";
}

// Lane A with waybill scanning on: the automatic weighing waits for the
// driver's waybill at the network scanner.
class WaybillE2E : public WeighingE2E {
protected:
    // Hides the base start rather than overriding it, and this fixture's tests call this version.
    // It adds the scanner peer and the lane A settings, runs the base start, then raises
    // standTimeoutMs to 15000.
    void start(const QString &addr)
    {
        extraPeers = {"scanner"};
        // Lane A's scanner address is the test's own address.
        extraSettings = "EXTERNALCODE_AENABLED=1\nSCANNER_ALEFTIP=" + addr.toUtf8() + "\n";
        WeighingE2E::start(addr);
        SimControl(address, 7140, {{"op", "timing"}, {"standTimeoutMs", 15000}});
    }
};

TEST_F(WaybillE2E, ScannedWaybillAdmitsTheWeighingAndAWrongOneIsRefused)
{
    start(QStringLiteral("127.0.0.46"));
    // Both waybill numbers are read from the sim's records rather than written into the test.
    const QString own = waybillOf(QStringLiteral("粤A12345"));
    const QString other = waybillOf(QStringLiteral("粤E55555"));
    ASSERT_FALSE(own.isEmpty());
    ASSERT_FALSE(other.isEmpty());

    // Another truck's waybill: announced, nothing committed.
    const int wrong = push("A", QStringLiteral("粤A12345"), 35780, other);
    ASSERT_TRUE(gone(wrong, 60000)) << memo().toStdString();
    EXPECT_FALSE(truck(wrong).value("barrierOpened").toBool());
    // scans above 0 shows the scanner delivered the waybill before the refusal.
    EXPECT_GT(truck(wrong).value("scans").toInt(), 0);
    EXPECT_TRUE(memo().contains(QStringLiteral("粤E55555 该运单的车牌号 （运单错误）不等于识别车牌号 粤A12345")))
        << memo().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("必须扫描凭证 才能入厂称重！")));
    EXPECT_EQ(weighingsOf(QStringLiteral("粤A12345")), 0);

    // Its own waybill: accepted, and the weighing goes ahead with it.
    const int right = push("A", QStringLiteral("粤A12345"), 35780, own);
    ASSERT_TRUE(gone(right, 90000)) << memo().toStdString();
    EXPECT_TRUE(truck(right).value("weighed").toBool()) << memo().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("车号为粤A12345 扫码的运单号=") + own)) << memo().toStdString();
    const QJsonObject w = weighingOf(QStringLiteral("粤A12345"));
    EXPECT_EQ(w.value("externalCode").toString(), own);
    EXPECT_EQ(w.value("arriveWeighAmount").toVariant().toString(), "35.78");

    // Out again with another waybill than the one it came in with.
    const int out = push("A", QStringLiteral("粤A12345"), 5780, other);
    ASSERT_TRUE(gone(out, 60000)) << memo().toStdString();
    EXPECT_FALSE(truck(out).value("barrierOpened").toBool());
    EXPECT_TRUE(memo().contains(other + QStringLiteral(" 该出厂运单 与 入厂运单不一样！") + own)) << memo().toStdString();
    EXPECT_TRUE(weighingOf(QStringLiteral("粤A12345")).value("leaveWeighAmount").toVariant().toString().isEmpty())
        << "no second weighing";
}

TEST_F(WaybillE2E, ReplacementWaybillAtTheSecondWeighingIsAcceptedAndTheTruckWeighsOut)
{
    // 鲁B33333 came in on a waybill that was voided since and replaced; a
    // replacement may stand in for the entry waybill.
    remoteConfig = {R"({"configNo":"exceedWeight","configValue2":"1"})"};
    start(QStringLiteral("127.0.0.48"));
    // Finds the plate's voided waybill; if several records are voided, the last one wins.
    QString voided;
    for (const QJsonValue &v : SimGet(address, "sim/records?family=wayCar").toArray())
        if (v.toObject().value("carNo").toString() == QStringLiteral("鲁B33333") &&
            v.toObject().value("delFlag").toString() == "1")
            voided = v.toObject().value("billNo").toString();
    const QString replacement = waybillOf(QStringLiteral("鲁B33333"));
    ASSERT_FALSE(voided.isEmpty());
    ASSERT_FALSE(replacement.isEmpty());
    ASSERT_NE(voided, replacement);
    // The seed already holds 鲁B33333's entry weighing, made on the voided waybill.
    ASSERT_EQ(weighingOf(QStringLiteral("鲁B33333")).value("externalCode").toString(), voided);

    // 14.6 t in, out with 25 t of goods: inside the replacement's 20 to 26 t.
    const int out = push("A", QStringLiteral("鲁B33333"), 39600, replacement);
    ASSERT_TRUE(gone(out, 90000)) << memo().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("车号为鲁B33333 出厂扫码的运单号=") + replacement +
                                QStringLiteral("【含作废运单=") + voided + QStringLiteral("】")))
        << memo().toStdString();
    EXPECT_TRUE(truck(out).value("weighed").toBool()) << memo().toStdString();
    const QJsonObject w = weighingOf(QStringLiteral("鲁B33333"));
    EXPECT_EQ(w.value("leaveWeighAmount").toVariant().toString(), "39.6") << memo().toStdString();
    EXPECT_EQ(w.value("realQuantity").toVariant().toString(), "25");
    // Still one record, because the second weighing completes the entry's record.
    EXPECT_EQ(weighingsOf(QStringLiteral("鲁B33333")), 1);
}

// Lane A with vouchers: the card reader on the Station's serial port 3 (the
// sim's pseudo-terminal), and the automatic weighing waits for a voucher.
// The sim's "voucher-cards" seed books card 12345678 (read as "0012345678")
// for 粤A12345 and card 55555555 for 粤E55555; the loose plate comparison
// (meterBookingCarNfcNo "1") is on.
class VoucherE2E : public WeighingE2E {
protected:
    // Like WaybillE2E, hides the base start. It sets the serial peer, the voucher-cards seed, the
    // lane A settings and the remote config, then raises standTimeoutMs to 15000.
    void start(const QString &addr)
    {
        extraPeers = {"serial"};
        extraSimArguments = {"--seed", "voucher-cards"};
        extraSettings = "EXTERNALCODE_AENABLED=1\nMSCOMM5_PORT=3\n";
        remoteConfig = {R"({"configNo":"meterBookingCarNfcNo","configName":"1"})"};
        WeighingE2E::start(addr);
        SimControl(address, 7140, {{"op", "timing"}, {"standTimeoutMs", 15000}});
    }
};

TEST_F(VoucherE2E, CardOfTheTrucksBookingAdmitsTheWeighingAndOtherCardsAreRefused)
{
    start(QStringLiteral("127.0.0.47"));
    // start's ASSERTs return only from start itself, so this line stops the test if any of them
    // failed.
    ASSERT_FALSE(HasFatalFailure());
    // Waits until the Station reports the card reader connected on COM3, before any card is
    // presented.
    ASSERT_TRUE(WaitFor([&] { return memo().contains(QStringLiteral("IC刷卡器A 连接串口COM3成功！")); }, 20000))
        << memo().toStdString();

    // The card booked for another truck: announced, nothing committed.
    const int wrong = push("A", QStringLiteral("粤A12345"), 35780, {}, QStringLiteral("55555555"));
    ASSERT_TRUE(gone(wrong, 60000)) << memo().toStdString();
    const QJsonObject w1 = truck(wrong);
    EXPECT_FALSE(w1.value("barrierOpened").toBool());
    // cards above 0 shows the card reached the reader.
    EXPECT_GT(w1.value("cards").toInt(), 0) << QJsonDocument(w1).toJson().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("车号为粤A12345 已登记的凭证信息=0055555555 请核对车号=粤E55555")))
        << memo().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("必须扫描凭证 才能入厂称重！")));
    EXPECT_EQ(weighingsOf(QStringLiteral("粤A12345")), 0);

    // A card nobody booked: announced, nothing committed.
    const int unknown = push("A", QStringLiteral("粤A12345"), 35780, {}, QStringLiteral("99999999"));
    ASSERT_TRUE(gone(unknown, 60000)) << memo().toStdString();
    EXPECT_FALSE(truck(unknown).value("barrierOpened").toBool());
    EXPECT_TRUE(memo().contains(QStringLiteral("车号为粤A12345 未登记的凭证信息=0099999999"))) << memo().toStdString();
    EXPECT_EQ(weighingsOf(QStringLiteral("粤A12345")), 0);

    // Its own card: accepted, and the weighing is committed with it.
    const int right = push("A", QStringLiteral("粤A12345"), 35780, {}, QStringLiteral("12345678"));
    ASSERT_TRUE(gone(right, 90000)) << memo().toStdString();
    EXPECT_TRUE(truck(right).value("weighed").toBool()) << memo().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("车号为粤A12345 凭证信息=0012345678"))) << memo().toStdString();
    const QJsonObject w = weighingOf(QStringLiteral("粤A12345"));
    // The committed record carries the padded ten-digit card number.
    EXPECT_EQ(w.value("nfcId").toString(), QStringLiteral("0012345678")) << QJsonDocument(w).toJson().toStdString();
    EXPECT_EQ(w.value("arriveWeighAmount").toVariant().toString(), "35.78");
}

} // namespace
