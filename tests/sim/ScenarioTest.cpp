// The truck scenario peer over its control socket, with the test in the
// Station's seat: it reads the weight service over HTTP, the curtain PLC
// over Modbus TCP with fixed frames, logs in to the camera peer and sends the
// gate command a Station sends, and posts to the back office.

#include "RawHttp.h"
#include "devices/DeviceTestSupport.h"

#include "CameraSimulator.h"
#include "DemoTrucks.h"
#include "PlcSimulator.h"
#include "ScenarioFault.h"
#include "SerialDeviceSimulator.h"
#include "SimOptions.h"
#include "TruckScenarioPeer.h"
#include "WeightServiceSim.h"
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

#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace sim;
using namespace simtest;

namespace {

// One JSON object per line over a socket: the control socket and camera links.
class LineClient {
public:
    // Blocks up to 3 s to connect; connected() tells whether it did.
    LineClient(const QString &address, quint16 port)
    {
        m_socket.connectToHost(address, port);
        m_connected = m_socket.waitForConnected(3000);
    }
    bool connected() const { return m_connected; }
    void send(const QByteArray &line)
    {
        m_socket.write(line + '\n');
        m_socket.waitForBytesWritten(3000);
    }
    // Compact output keeps the object on one line, since the newline is the only frame separator.
    void send(const QJsonObject &o) { send(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
    std::optional<QJsonObject> next(int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            const qsizetype nl = m_buffer.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = m_buffer.left(nl);
                m_buffer.remove(0, nl + 1);
                // A line that is not a JSON object becomes an empty object, not nothing, so only a
                // timeout or a closed socket gives nullopt.
                return QJsonDocument::fromJson(line).object();
            }
            // Lines already buffered are still handed out after the peer closes; only an empty
            // buffer ends on a closed socket.
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            // A zero wait still takes what has already arrived.
            const bool got = m_socket.waitForReadyRead(qMax(0, timeoutMs - int(t.elapsed())));
            m_buffer += m_socket.readAll();
            // With a timeout of 0, one zero-length wait drains what has arrived and then returns
            // nothing. received() relies on this to empty the socket without blocking.
            if (!got && !m_buffer.contains('\n') && t.elapsed() >= timeoutMs)
                return std::nullopt;
        }
    }
    QJsonObject ask(const QJsonObject &request)
    {
        send(request);
        // No answer gives an empty object, so a missing reply reads as "ok" false rather than
        // failing here.
        return next().value_or(QJsonObject{});
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_connected = false;
};

// A Station's link to one camera of the camera peer, keeping what it was sent.
class CameraLink {
public:
    CameraLink(const CameraSimulator &peer, const QString &cameraAddress) : m_client(peer.address(), peer.port())
    {
        // Logs in to the one camera named by its address. loggedIn() is true only when the first
        // reply has "ok" set to true.
        m_client.send(QJsonObject{{"op", "login"}, {"family", "ice"}, {"address", cameraAddress},
                                  {"user", "admin"}, {"passwordMd5", ""}});
        const auto reply = m_client.next();
        m_loggedIn = reply && reply->value("ok").toBool();
    }
    bool loggedIn() const { return m_loggedIn; }
    // The same gate command a Station sends to its camera; the scenario peer decides whether the
    // truck may leave.
    void openGate() { m_client.send(QJsonObject{{"op", "command"}, {"what", "gate"}, {"text", ""}, {"hex", ""}}); }
    // Everything received so far (waiting up to `ms` for the first new line).
    const QList<QJsonObject> &received(int ms = 0)
    {
        // The first read waits up to ms and the rest drain with no wait. Lines pile up in m_lines,
        // so plates() and connectionStates() see the link's whole history, not only new lines.
        for (auto line = m_client.next(ms); line; line = m_client.next(0))
            m_lines.append(*line);
        return m_lines;
    }
    QStringList plates(int ms = 0)
    {
        QStringList out;
        for (const QJsonObject &o : received(ms))
            if (o.value("op") == QLatin1String("plate"))
                out << o.value("plate").toString();
        return out;
    }
    QStringList connectionStates(int ms = 0)
    {
        QStringList out;
        for (const QJsonObject &o : received(ms))
            if (o.value("op") == QLatin1String("connection"))
                out << o.value("state").toString();
        return out;
    }

private:
    LineClient m_client;
    QList<QJsonObject> m_lines;
    bool m_loggedIn = false;
};

// kg stays -1 when no reading was made, which keeps a missed reading apart from an empty scale at
// 0.
struct Reading {
    qint64 kg = -1;
    bool stable = false;
};

struct Sample {
    QString phase;
    Reading weight;
    // Bit n is input Xn; a set bit is a broken curtain, as the tests read it.
    quint16 curtains = 0; // X0 in bit 0
};

bool bit(quint16 bits, int index) { return (bits >> index) & 1; }

// Shortened timings in milliseconds. jitterKg 40 is the slack used in the driving-on weight
// ceiling. standTimeoutMs 6000 leaves the main test time to post the weighing and open both gates
// before the truck times out.
ScenarioTiming quickTiming()
{
    ScenarioTiming t;
    t.tickMs = 10;
    t.arriveMs = 100;
    t.driveOnMs = 800;
    t.standTimeoutMs = 6000;
    t.leaveDelayMs = 50;
    t.driveOffMs = 800;
    t.gapMs = 150;
    t.jitterKg = 40;
    return t;
}

// The peer with every other peer it drives, each on its own loopback address.
class ScenarioTrucks : public ::testing::Test {
protected:
    // The weight service, cameras and PLC start first, then the back office, then the card reader.
    // The scenario peer is built last from pointers to all of them, and the control link connects
    // to it only once it listens.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(StartOnLoopback(weight, 0)) << weight.error().toStdString();
        ASSERT_TRUE(StartOnLoopback(cameras, 0)) << cameras.error().toStdString();
        ASSERT_TRUE(StartOnLoopback(plc, 0)) << plc.error().toStdString();
        BackOfficeThread::Options o;
        o.home = m_home.path();
        o.deviceId = QStringLiteral("11111111-2222-4333-8444-555555555555");
        office = std::make_unique<BackOfficeThread>(o);
        QString error;
        ASSERT_TRUE(office->start(&error)) << error.toStdString();
        TruckScenarioPeer::Peers peers;
        peers.weight = &weight;
        peers.cameras = &cameras;
        peers.plc = &plc;
        peers.backOfficeFaults = &office->script();
        peers.backOfficeRequests = &office->requests();
        ASSERT_TRUE(cardReader.open()) << cardReader.error().toStdString();
        // The callback captures this, so it is valid only while the fixture lives; peer is
        // destroyed before cardReader because it is declared later.
        peers.cardReaderA = [this](quint32 card) { return cardReader.sendCard(card); };
        peer = std::make_unique<TruckScenarioPeer>(peers, DefaultScenarioLanes(), quickTiming());
        ASSERT_TRUE(StartOnLoopback(*peer, 0)) << peer->error().toStdString();
        control = std::make_unique<LineClient>(peer->address(), peer->port());
        ASSERT_TRUE(control->connected());
    }

public:
    // The Station's weight request; nothing when the service gives no answer.
    std::optional<Reading> readWeight(const QString &source)
    {
        // Each reading opens a fresh connection and sends the service's own address as Host, as a
        // Station would.
        RawClient client(weight.port(), QHostAddress(weight.address()));
        if (!client.connected())
            return std::nullopt;
        client.send(PostBytes("/getdata", "{}", {}, "HTTP/1.1", weight.address().toLatin1()));
        const auto r = client.read(1500);
        if (!r || r->status != 200)
            return std::nullopt;
        const auto j = r->json();
        // The answer is an object keyed by source, such as "comm". A missing key counts as no
        // reading.
        if (!j.is_object() || !j.contains(source.toStdString()))
            return std::nullopt;
        const auto &s = j.at(source.toStdString());
        // Both fields arrive as strings: the value is converted to an integer (empty gives 0), and
        // stable is true only for the exact string "true".
        return Reading{QString::fromStdString(s.value("value", "")).toLongLong(), s.value("stable", "") == "true"};
    }

    // The twelve X inputs as the Station reads them: Modbus TCP "read coils"
    // from 0x5000; nothing when no well-formed answer comes within `ms`.
    std::optional<quint16> readCurtains(int ms = 1000)
    {
        // Fixed frames are used, so any difference in the PLC's reply fails the check below.
        static const QByteArray request = QByteArray::fromHex("000100000006" "01" "01" "5000" "000c");
        static const QByteArray head = QByteArray::fromHex("000100000005" "01" "01" "02");
        QTcpSocket s;
        s.connectToHost(plc.address(), plc.port());
        if (!s.waitForConnected(1000))
            return std::nullopt;
        s.write(request);
        s.waitForBytesWritten(1000);
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        // Reads until the fixed head plus two data bytes are in. qMax keeps the wait at least 1
        // ms, because a zero or negative wait would spin.
        while (answer.size() < head.size() + 2 && t.elapsed() < ms) {
            s.waitForReadyRead(int(qMax<qint64>(1, ms - t.elapsed())));
            answer += s.readAll();
        }
        // The answer must be exactly head plus two bytes and start with the expected head; a
        // longer, shorter or different reply counts as no answer.
        if (answer.size() != head.size() + 2 || !answer.startsWith(head))
            return std::nullopt;
        // The low byte comes first: answer.at(9), the first byte after the head, holds X0–X7 and
        // at(10) holds X8 upward. The bytes 0x05 and 0x00 give 5, meaning X0 and X2 are broken.
        return quint16(quint8(answer.at(9)) | quint8(answer.at(10)) << 8);
    }

    // A back-office request as the Station makes it: its HTTP status, or 0 without an answer in `ms`.
    int postToBackOffice(const QByteArray &path, const QByteArray &body, int ms = 3000)
    {
        // Uses the default loopback address. The Host header repeats the office's port, as a
        // Station addresses it.
        RawClient client(office->port());
        if (!client.connected())
            return 0;
        client.send(PostBytes(path, body, {}, "HTTP/1.1", "127.0.0.1:" + QByteArray::number(office->port())));
        const auto r = client.read(ms);
        return r ? r->status : 0;
    }

    // Yields an empty object when the truck id is unknown or the control socket does not answer,
    // so phase() then reads as an empty string.
    QJsonObject truck(int id) { return control->ask({{"op", "truck"}, {"id", id}}).value("truck").toObject(); }
    QString phase(int id) { return truck(id).value("phase").toString(); }

    // The order is copied with "op" added. A refused push gives id 0 through toInt's default,
    // which callers catch with ASSERT_GT(id, 0).
    int push(const QJsonObject &order)
    {
        QJsonObject request = order;
        request.insert("op", "push");
        const QJsonObject answer = control->ask(request);
        EXPECT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
        return answer.value("id").toInt();
    }

    // Samples phase, weight and curtains until the truck reaches `until` (false after `ms`).
    bool follow(int id, const QString &source, const QString &until, QList<Sample> *samples, int ms = 10000)
    {
        // Each round reads the phase, the weight, the curtains and the phase again. Every round
        // makes three connections, so the sample rate depends on how fast the peers answer.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            Sample s;
            s.phase = phase(id);
            s.weight = readWeight(source).value_or(Reading{});
            // A missed PLC answer reads as 0xFFFF, every curtain broken. It then fails the "must
            // stay clear" checks instead of passing silently.
            s.curtains = readCurtains().value_or(0xFFFF);
            const QString after = phase(id);
            // Reaching until returns before that round is recorded, so samples only hold earlier
            // phases.
            if (after == until)
                return true;
            // Readings taken across a change of phase belong to neither.
            if (samples && after == s.phase)
                samples->append(s);
        }
        return false;
    }

    // Polls the control socket every 10 ms; each poll is one request and reply, on top of the
    // sleep.
    bool waitForPhase(int id, const QString &until, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (phase(id) == until)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    // Declaration order matters: peer is declared after the devices it points to and control after
    // peer, so destruction tears down control, then peer, then the devices.
    QTemporaryDir m_home;
    WeightServiceSim weight;
    CameraSimulator cameras;
    PlcSimulator plc;
    SerialDeviceSimulator cardReader; // Lane A's card reader
    std::unique_ptr<BackOfficeThread> office;
    std::unique_ptr<TruckScenarioPeer> peer;
    std::unique_ptr<LineClient> control;
};

// Phase names in the order the truck's "phases" array lists them.
QStringList phaseNames(const QJsonObject &truck)
{
    QStringList out;
    for (const QJsonValue &v : truck.value("phases").toArray())
        out << v.toObject().value("phase").toString();
    return out;
}

// -1 when the truck never reached the phase. "ms" is read as a JSON double and truncated.
qint64 phaseMs(const QJsonObject &truck, const QString &phase)
{
    for (const QJsonValue &v : truck.value("phases").toArray())
        if (v.toObject().value("phase").toString() == phase)
            return qint64(v.toObject().value("ms").toDouble());
    return -1;
}

// Parses "at" with millisecond precision. An absent phase gives an invalid QDateTime, and msecsTo
// on that is not a usable gap.
QDateTime phaseAt(const QJsonObject &truck, const QString &phase)
{
    for (const QJsonValue &v : truck.value("phases").toArray())
        if (v.toObject().value("phase").toString() == phase)
            return QDateTime::fromString(v.toObject().value("at").toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return {};
}

// Which end a truck comes in by, and what the Station must see of it.
struct EntryEnd {
    // entryCurtain and farCurtain are bit indices into readCurtains()' mask. source is the weight
    // key for this lane's scale and otherSource the other lane's.
    const char *lane;
    const char *camera;
    const char *entryCamera;
    const char *farCamera;
    int entryCurtain; // X input
    int farCurtain;
    const char *source;
    const char *otherSource;
};

class ScenarioEntryEnds : public ScenarioTrucks, public ::testing::WithParamInterface<EntryEnd> {};

TEST_P(ScenarioEntryEnds, TruckPassesEveryPhaseAndLeavesByTheFarBarrier)
{
    // One run per lane and end: the truck enters past entryCamera and entryCurtain and must leave
    // past farCamera and farCurtain.
    const EntryEnd &e = GetParam();
    CameraLink entry(cameras, QString::fromLatin1(e.entryCamera));
    CameraLink far(cameras, QString::fromLatin1(e.farCamera));
    ASSERT_TRUE(entry.loggedIn() && far.loggedIn());
    const qint64 gross = 45100;
    const int id = push({{"lane", e.lane}, {"plate", "粤A12345"}, {"grossKg", gross}, {"camera", e.camera},
                         {"colour", "黄色"}});
    // push() returns 0 on refusal, so this stops the test before phases are polled for a truck
    // that does not exist.
    ASSERT_GT(id, 0);

    // The plate reaches the Station through the entry camera only.
    EXPECT_EQ(entry.plates(3000), QStringList{QStringLiteral("粤A12345")});
    // Zero wait: by now the entry camera's plate has been seen, so anything from the far camera
    // would already be buffered.
    EXPECT_TRUE(far.plates().isEmpty());

    QList<Sample> on;
    // Samples every phase up to standing; only the drivingOn ones are judged below.
    ASSERT_TRUE(follow(id, QString::fromLatin1(e.source), "standing", &on));
    bool entryBroken = false, rising = false;
    for (const Sample &s : on) {
        if (s.phase != QLatin1String("drivingOn"))
            continue;
        EXPECT_FALSE(bit(s.curtains, e.farCurtain)) << "the far curtain breaks while driving on";
        entryBroken |= bit(s.curtains, e.entryCurtain);
        if (s.weight.kg > 0) {
            EXPECT_FALSE(s.weight.stable) << s.weight.kg;
            // The ceiling is 1% over gross plus the 40 kg jitter: 45100 × 1.01 + 40 = 45591 kg.
            EXPECT_LE(s.weight.kg, gross * 1.01 + 40);
            // At least one reading must fall under 90% of gross (40590 kg), showing the load built
            // up rather than jumping straight to full weight.
            rising |= s.weight.kg < gross * 0.9;
        }
    }
    EXPECT_TRUE(entryBroken) << "the entry curtain never broke";
    EXPECT_TRUE(rising) << "no rising reading while driving on";

    // Standing still: steady gross, both curtains clear, the other lane empty.
    const auto standing = readWeight(QString::fromLatin1(e.source));
    ASSERT_TRUE(standing);
    // Once the truck stands, the reading must be exactly the gross, with no jitter and marked
    // stable.
    EXPECT_EQ(standing->kg, gross);
    EXPECT_TRUE(standing->stable);
    const auto curtains = readCurtains();
    ASSERT_TRUE(curtains);
    EXPECT_FALSE(bit(*curtains, e.entryCurtain) || bit(*curtains, e.farCurtain));
    // The other lane's scale must read 0; a missed reading would give -1 and fail as well.
    EXPECT_EQ(readWeight(QString::fromLatin1(e.otherSource)).value_or(Reading{}).kg, 0);

    // The Station commits the weighing; a gate behind the truck does not let it go.
    EXPECT_EQ(postToBackOffice("/api/sys/meter/weight/saveFirstWeight",
                               QStringLiteral(R"({"carNo":"粤A12345","arriveWeighAmount":"45.1"})").toUtf8()),
              200);
    // After the weighing is committed, the gate behind the truck opens first. 400 ms later the
    // truck must still be standing, because only the far gate releases it.
    entry.openGate();
    QThread::msleep(400);
    EXPECT_EQ(phase(id), QStringLiteral("standing"));
    far.openGate();

    QList<Sample> off;
    ASSERT_TRUE(follow(id, QString::fromLatin1(e.source), "gone", &off));
    bool farBroken = false;
    for (const Sample &s : off) {
        if (s.phase != QLatin1String("drivingOff"))
            continue;
        EXPECT_FALSE(bit(s.curtains, e.entryCurtain)) << "the entry curtain breaks while driving off";
        farBroken |= bit(s.curtains, e.farCurtain);
        // Every driving-off reading must already be below gross, meaning the load falls as the
        // truck leaves.
        EXPECT_LT(s.weight.kg, gross);
    }
    EXPECT_TRUE(farBroken) << "the far curtain never broke";
    const auto after = readWeight(QString::fromLatin1(e.source));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kg, 0);
    EXPECT_TRUE(after->stable);
    // Both curtains must be clear once the truck is gone; a missed PLC answer reads as 0xFFFF and
    // fails.
    EXPECT_EQ(readCurtains().value_or(0xFFFF), 0);

    const QJsonObject t = truck(id);
    EXPECT_EQ(phaseNames(t), (QStringList{"queued", "arriving", "drivingOn", "standing", "drivingOff", "gone"}));
    qint64 last = -1;
    // "queued" is left out of the ordering check. From "arriving" on, each phase's ms must not be
    // below the previous one.
    for (const QString &p : phaseNames(t).mid(1)) {
        EXPECT_GE(phaseMs(t, p), last) << p.toStdString();
        last = phaseMs(t, p);
    }
    EXPECT_EQ(t.value("lane").toString(), QString::fromLatin1(e.lane));
    EXPECT_EQ(t.value("camera").toString(), QString::fromLatin1(e.camera));
    EXPECT_EQ(t.value("cameraAddress").toString(), QString::fromLatin1(e.entryCamera));
    EXPECT_EQ(t.value("farCameraAddress").toString(), QString::fromLatin1(e.farCamera));
    EXPECT_EQ(t.value("plateDelivered").toInt(), 1);
    EXPECT_EQ(qint64(t.value("grossKg").toDouble()), gross);
    EXPECT_TRUE(t.value("barrierOpened").toBool());
    // The far gate was opened only after the 400 ms sleep while the truck stood, so the recorded
    // delay cannot be shorter.
    EXPECT_GE(t.value("barrierAfterMs").toInt(), 400);
    EXPECT_FALSE(t.value("timedOut").toBool());
    EXPECT_EQ(t.value("weighed"), QJsonValue(true));
    EXPECT_FALSE(t.value("leftUnweighed").toBool());
}

// Both lanes entered from each end. Lane A uses curtains X0 and X1 and source "comm"; lane B uses
// X2 and X3 and "comm2". Entry and far camera addresses swap with the end.
INSTANTIATE_TEST_SUITE_P(
    ScenarioLanes, ScenarioEntryEnds,
    ::testing::Values(EntryEnd{"A", "left", "127.0.0.21", "127.0.0.31", 0, 1, "comm", "comm2"},
                      EntryEnd{"A", "right", "127.0.0.31", "127.0.0.21", 1, 0, "comm", "comm2"},
                      EntryEnd{"B", "left", "127.0.0.22", "127.0.0.32", 2, 3, "comm2", "comm"},
                      EntryEnd{"B", "right", "127.0.0.32", "127.0.0.22", 3, 2, "comm2", "comm"}),
    [](const auto &info) { return std::string(info.param.lane) + "_" + info.param.camera; });

TEST_F(ScenarioTrucks, WithoutABarrierTheTruckWaitsItsTimeOutLeavesUnweighedAndFreesTheLane)
{
    // The timing op echoes the timing now in force, so the shortened 700 ms stand timeout is
    // confirmed before any truck is pushed.
    const QJsonObject timing = control->ask({{"op", "timing"}, {"standTimeoutMs", 700}});
    ASSERT_TRUE(timing.value("ok").toBool());
    EXPECT_EQ(timing.value("timing").toObject().value("standTimeoutMs").toInt(), 700);
    // The far camera link is opened but never used to open the gate, so the first truck can leave
    // only by timing out.
    CameraLink far(cameras, QStringLiteral("127.0.0.31"));
    const int first = push({{"lane", "A"}, {"plate", "粤E55555"}, {"grossKg", 50300}, {"camera", "left"}});
    const int second = push({{"lane", "A"}, {"plate", "粤B66666"}, {"grossKg", 15200}, {"camera", "left"}});

    ASSERT_TRUE(waitForPhase(first, "standing"));
    // While the first truck stands, the second must still be queued, since a lane takes one truck
    // at a time.
    EXPECT_EQ(phase(second), QStringLiteral("queued")) << "two trucks on one lane";
    ASSERT_TRUE(waitForPhase(first, "gone"));
    EXPECT_EQ(readWeight("comm").value_or(Reading{}).kg, 0);

    const QJsonObject t = truck(first);
    // The truck must have stood at least the 700 ms timeout before driving off.
    EXPECT_GE(phaseMs(t, "drivingOff") - phaseMs(t, "standing"), 700);
    EXPECT_TRUE(t.value("timedOut").toBool());
    EXPECT_FALSE(t.value("barrierOpened").toBool());
    EXPECT_EQ(t.value("barrierAfterMs").toInt(), -1);
    EXPECT_EQ(t.value("weighed"), QJsonValue(false));
    EXPECT_TRUE(t.value("leftUnweighed").toBool());

    // The next truck comes only after the gap behind the first.
    ASSERT_TRUE(waitForPhase(second, "arriving", 3000) || phase(second) != QLatin1String("queued"));
    const QJsonObject next = truck(second);
    // "gone" to the next "arriving" must be at least gapMs (150) minus 20 ms of slack, which is
    // 130 ms.
    EXPECT_GE(phaseAt(t, "gone").msecsTo(phaseAt(next, "arriving")), quickTiming().gapMs - 20);
}

TEST_F(ScenarioTrucks, AGateAtTheFarEndBeforeTheTruckStandsStillLetsItLeaveOnceStanding)
{
    // The gate opens while the truck is still driving on. The truck records barrierAfterMs 0 yet
    // still stands for leaveDelayMs before it drives off.
    CameraLink far(cameras, QStringLiteral("127.0.0.32"));
    const int id = push({{"lane", "B"}, {"plate", "粤F77777"}, {"grossKg", 43250}, {"camera", "left"}});
    ASSERT_TRUE(waitForPhase(id, "drivingOn"));
    far.openGate();
    ASSERT_TRUE(waitForPhase(id, "gone"));
    const QJsonObject t = truck(id);
    EXPECT_TRUE(t.value("barrierOpened").toBool());
    EXPECT_EQ(t.value("barrierAfterMs").toInt(), 0);
    EXPECT_FALSE(t.value("timedOut").toBool());
    // It still stood on the scale before leaving.
    EXPECT_GE(phaseMs(t, "drivingOff") - phaseMs(t, "standing"), quickTiming().leaveDelayMs);
}

// The Station's end of the card reader's pseudo-terminal.
class PtyReader {
public:
    // Opened read-only and non-blocking, without becoming the controlling terminal; m_fd stays -1
    // when the open fails.
    explicit PtyReader(const QString &path) : m_fd(::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {}
    ~PtyReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    QByteArray read()
    {
        QByteArray out;
        char buf[256];
        // Reads until read() returns 0, or -1 when the non-blocking descriptor has nothing left,
        // so a call never blocks.
        for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            out.append(buf, n);
        return out;
    }
    // Reads until `enough` holds for all read so far or `ms` pass.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &enough, int ms)
    {
        QByteArray all;
        QElapsedTimer t;
        t.start();
        // Polls every 20 ms; the last read() after the loop picks up bytes that came during the
        // final sleep.
        while (!enough(all) && t.elapsed() < ms) {
            all += read();
            QThread::msleep(20);
        }
        return all + read();
    }

private:
    int m_fd = -1;
};

TEST_F(ScenarioTrucks, AVoucherCardIsReadAtLaneAsCardReaderWhileTheTruckStandsAndNoLonger)
{
    // Card 12345678 as the reader sends it: STX, the seven identifier bytes
    // lowest first in hexadecimal, CR LF, ETX.
    const QByteArray frame("\x02" "4E61BC00211990" "\r\n\x03");
    // A 30 s stand timeout keeps the truck standing long enough for the reader to repeat the frame
    // at least twice.
    ASSERT_EQ(control->ask({{"op", "timing"}, {"standTimeoutMs", 30000}}).value("ok").toBool(), true);
    PtyReader station(cardReader.slavePath());
    ASSERT_TRUE(station.isOpen());
    CameraLink far(cameras, QStringLiteral("127.0.0.31"));
    const int id = push({{"lane", "A"}, {"plate", "粤A12345"}, {"grossKg", 35780}, {"camera", "left"},
                         {"voucher", "12345678"}});
    ASSERT_EQ(truck(id).value("voucher").toString(), QStringLiteral("12345678"));

    ASSERT_TRUE(waitForPhase(id, "drivingOn"));
    // Reading right after drivingOn begins must find nothing, so no frame was sent before the
    // truck stood.
    EXPECT_TRUE(station.read().isEmpty()) << "no card before the truck stands";
    ASSERT_TRUE(waitForPhase(id, "standing"));
    // Again every 3 s while the barrier stays shut.
    const QByteArray read = station.readUntil([&](const QByteArray &b) { return b.size() >= 2 * frame.size(); }, 8000);
    ASSERT_GE(read.size(), 2 * frame.size());
    // Integer division counts whole frames. A partial or corrupt frame makes the repeated string
    // differ from what was read.
    EXPECT_EQ(read, frame.repeated(read.size() / frame.size()));
    EXPECT_GE(truck(id).value("cards").toInt(), 2);

    far.openGate();
    ASSERT_TRUE(waitForPhase(id, "gone"));
    // Drains any frame sent before the truck left, so the next read only sees frames sent after
    // "gone".
    station.read();
    const int sent = truck(id).value("cards").toInt();
    // Longer than the 3 s repeat, so a reader still running would have sent another frame.
    QThread::msleep(3500);
    EXPECT_TRUE(station.read().isEmpty()) << "the card left with the truck";
    EXPECT_EQ(truck(id).value("cards").toInt(), sent);
}

// A fault and how the Station meets it while it holds.
struct FaultCase {
    // fault is what push sends, either a bare name or an object with parameters. faulty probes the
    // peers as a Station would and returns true when the fault shows.
    const char *name;
    QJsonValue fault;
    std::function<bool(ScenarioTrucks &, CameraLink &)> faulty;
};

class ScenarioFaultsPlayed : public ScenarioTrucks, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ScenarioFaultsPlayed, HoldWhileTheTruckIsOnTheLaneOnly)
{
    const FaultCase &c = GetParam();
    // A 2.5 s stand timeout lets the truck leave without any gate, so the probes see the fault
    // start and end on their own.
    control->ask({{"op", "timing"}, {"standTimeoutMs", 2500}});
    CameraLink entry(cameras, QStringLiteral("127.0.0.21"));
    ASSERT_TRUE(entry.loggedIn());
    // The probe runs once before the push as a control, so a probe that always returns true cannot
    // pass.
    EXPECT_FALSE(c.faulty(*this, entry)) << "faulty before the truck came";

    const int id = push({{"lane", "A"}, {"plate", "粤C88888"}, {"grossKg", 2100}, {"camera", "left"}, {"fault", c.fault}});
    ASSERT_TRUE(waitForPhase(id, "standing"));
    EXPECT_TRUE(c.faulty(*this, entry)) << "no fault while the truck stands";
    ASSERT_TRUE(waitForPhase(id, "gone", 8000));
    EXPECT_FALSE(c.faulty(*this, entry)) << "the fault outlived the truck";
    // The truck records which fault it played under the name used in the table.
    EXPECT_EQ(truck(id).value("fault").toObject().value("name").toString(), QString::fromLatin1(c.name));
}

// The path the timeout fault targets below; the fault itself names it without the leading slash.
const QByteArray kArrivalPath = "/api/sys/meter/weight/getMeterWeightByCarNo";

// The timeout case delays answers by 1500 ms while the client waits 700 ms, so it sees no answer
// and gets 0. The status case expects the scripted 502.
INSTANTIATE_TEST_SUITE_P(
    ScenarioNamed, ScenarioFaultsPlayed,
    ::testing::Values(
        FaultCase{"cameraOffline", "cameraOffline",
                  [](ScenarioTrucks &, CameraLink &entry) {
                      // Lost without a plate, and back once the truck is gone.
                      const QStringList states = entry.connectionStates(300);
                      // The camera must be reported lost and must not have delivered a plate; the
                      // lost state must be the latest one.
                      return !states.isEmpty() && states.last() == QLatin1String("lost") && entry.plates().isEmpty();
                  }},
        FaultCase{"weightSilent", "weightSilent",
                  [](ScenarioTrucks &t, CameraLink &) {
                      return !t.readWeight("comm").has_value();
                  }},
        FaultCase{"backOfficeStatus", QJsonObject{{"name", "backOfficeStatus"}, {"status", 502}},
                  [](ScenarioTrucks &t, CameraLink &) {
                      return t.postToBackOffice(kArrivalPath, "{}") == 502;
                  }},
        FaultCase{"backOfficeTimeout",
                  QJsonObject{{"name", "backOfficeTimeout"}, {"path", "api/sys/meter/weight/getMeterWeightByCarNo"},
                              {"delayMs", 1500}},
                  [](ScenarioTrucks &t, CameraLink &) {
                      return t.postToBackOffice(kArrivalPath, "{}", 700) == 0;
                  }},
        FaultCase{"plcAway", "plcAway",
                  [](ScenarioTrucks &t, CameraLink &) {
                      return !t.readCurtains(500).has_value();
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScenarioTrucks, APendingFaultPlaysOnTheNextTrucksOnlyAndATrucksOwnFaultWins)
{
    // Very short timings let four trucks on one lane finish within the 15 s wait below.
    control->ask({{"op", "timing"}, {"standTimeoutMs", 50}, {"driveOnMs", 100}, {"driveOffMs", 100}, {"gapMs", 20}});
    // The pending fault is set for the next two trucks; "pending" echoes how many remain.
    const QJsonObject set = control->ask({{"op", "fault"}, {"fault", "plcAway"}, {"trucks", 2}});
    ASSERT_TRUE(set.value("ok").toBool());
    EXPECT_EQ(set.value("pending").toInt(), 2);
    QList<int> ids;
    ids << push({{"lane", "A"}, {"plate", "粤A12345"}, {"grossKg", 15100}});
    ids << push({{"lane", "A"}, {"plate", "粤A12345"}, {"grossKg", 15100}, {"fault", "weightSilent"}});
    ids << push({{"lane", "A"}, {"plate", "粤A12345"}, {"grossKg", 45100}});
    ids << push({{"lane", "A"}, {"plate", "粤A12345"}, {"grossKg", 45100}});
    ASSERT_TRUE(waitForPhase(ids.last(), "gone", 15000));
    QStringList played;
    for (int id : ids)
        played << truck(id).value("fault").toObject().value("name").toString();
    // A truck's own fault does not use up a pending one: the second truck plays weightSilent, and
    // the two pending plcAway faults fall on the first and third trucks.
    EXPECT_EQ(played, (QStringList{"plcAway", "weightSilent", "plcAway", "none"}));
    // Once all trucks are gone, the PLC and weight service must answer again.
    EXPECT_TRUE(readCurtains().has_value()) << "the PLC stayed away";
    EXPECT_TRUE(readWeight("comm").has_value()) << "the weight service stayed silent";
}

TEST_F(ScenarioTrucks, ClearingThePendingFaultLeavesTheNextTruckAlone)
{
    control->ask({{"op", "fault"}, {"fault", "weightSilent"}, {"trucks", 3}});
    // Naming "none" clears the pending fault, so "pending" drops to 0 and the status no longer
    // carries "pendingFault".
    EXPECT_EQ(control->ask({{"op", "fault"}, {"fault", "none"}}).value("pending").toInt(), 0);
    const QJsonObject status = control->ask({{"op", "status"}});
    EXPECT_FALSE(status.contains("pendingFault"));
    const int id = push({{"lane", "B"}, {"plate", "粤B66666"}, {"grossKg", 15200}});
    ASSERT_TRUE(waitForPhase(id, "arriving"));
    EXPECT_EQ(truck(id).value("fault").toObject().value("name").toString(), QStringLiteral("none"));
}

TEST_F(ScenarioTrucks, TheDemoRoundRunsThroughBothLanesInItsOrder)
{
    control->ask({{"op", "timing"}, {"standTimeoutMs", 100}, {"arriveMs", 50}, {"driveOnMs", 100},
                  {"driveOffMs", 100}, {"gapMs", 50}});
    // The reply's "demo" field reflects the switch, true after turning it on and false after
    // turning it off below.
    ASSERT_TRUE(control->ask({{"op", "demo"}, {"on", true}}).value("demo").toBool());
    QJsonArray list;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        list = control->ask({{"op", "trucks"}}).value("trucks").toArray();
        if (list.size() >= 4)
            break;
        QThread::msleep(20);
    }
    ASSERT_GE(list.size(), 4);
    EXPECT_FALSE(control->ask({{"op", "demo"}, {"on", false}}).value("demo").toBool());
    // The first four listed trucks must match the first four DemoRound visits in plate and gross.
    const QList<DemoVisit> &round = DemoRound();
    QSet<QString> lanes;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject truck = list.at(i).toObject();
        EXPECT_EQ(truck.value("plate").toString(), round.at(i).plate) << i;
        EXPECT_EQ(qint64(truck.value("grossKg").toDouble()), round.at(i).grossKg) << i;
        EXPECT_TRUE(truck.value("demo").toBool());
        lanes.insert(truck.value("lane").toString());
    }
    EXPECT_EQ(lanes, (QSet<QString>{"A", "B"}));
    // The round starts on lane A, and the four trucks must cover both lanes.
    EXPECT_EQ(list.at(0).toObject().value("lane").toString(), QStringLiteral("A"));

    // Switched off, no further truck is dealt.
    QThread::msleep(300);
    const int dealt = int(control->ask({{"op", "trucks"}}).value("trucks").toArray().size());
    QThread::msleep(1000);
    EXPECT_EQ(control->ask({{"op", "trucks"}}).value("trucks").toArray().size(), dealt);
}

TEST_F(ScenarioTrucks, DemoPlatesAreTheDemoSitesTrucks)
{
    // Every plate of the round is known to the demo back office: a car, a
    // waybill, a booking or an open weighing; the barred truck is barred.
    QSet<QString> cars, barred, admitted;
    // Collects plates from the simulated back office: known cars, barred cars, and plates admitted
    // through a waybill, an audited booking or an open weighing.
    office->run([&](BackOfficeSim &b) {
        // A car whose forbidStatus is "1" counts as barred; every other car counts as known.
        for (const ojson &r : b.records(families::baseCar().name)) {
            (Member(r, "forbidStatus") == QLatin1String("1") ? barred : cars).insert(Member(r, "carNo"));
        }
        for (const ojson &r : b.records(families::wayCar().name))
            admitted.insert(Member(r, "carNo"));
        // Only bookings whose auditStatus is "1" admit a plate.
        for (const ojson &r : b.records(families::bookingCar().name))
            if (Member(r, "auditStatus") == QLatin1String("1"))
                admitted.insert(Member(r, "carNo"));
        for (const ojson &r : b.records(families::weight().name))
            admitted.insert(Member(r, "carNo"));
    });
    QMap<QString, QList<int>> visits;
    const QList<DemoVisit> &round = DemoRound();
    // Maps each plate to the positions of its visits in the round.
    for (int i = 0; i < round.size(); ++i)
        visits[round.at(i).plate].append(i);
    for (auto it = visits.begin(); it != visits.end(); ++it) {
        const QString &plate = it.key();
        EXPECT_TRUE(cars.contains(plate) || admitted.contains(plate) || barred.contains(plate)) << plate.toStdString();
        if (barred.contains(plate)) {
            EXPECT_EQ(it->size(), 1) << "a barred truck is never weighed twice";
            continue;
        }
        // Weighed in and out, with another gross, never back to back (the round repeats).
        ASSERT_EQ(it->size(), 2) << plate.toStdString();
        const int a = it->at(0), b = it->at(1);
        EXPECT_NE(round.at(a).grossKg, round.at(b).grossKg) << plate.toStdString();
        EXPECT_GE(b - a, 2) << plate.toStdString();
        // The round repeats, so the gap across the wrap must also be at least 2. With 10 visits, a
        // = 0 and b = 9 gives 0 + 10 − 9 = 1 and fails.
        EXPECT_GE(a + int(round.size()) - b, 2) << plate.toStdString();
    }
    EXPECT_FALSE(barred.isEmpty());
}

// The control socket refuses what it cannot do, and queues nothing for it.
struct BadRequest {
    // A raw control line, and a fragment the error text must contain.
    const char *name;
    QByteArray line;
    const char *error;
};

class ScenarioControl : public ::testing::TestWithParam<BadRequest> {};

TEST_P(ScenarioControl, RefusesABadRequest)
{
    // The peer is given no devices, so every case must be refused by checks on the request alone.
    TruckScenarioPeer peer(TruckScenarioPeer::Peers{}, DefaultScenarioLanes(), quickTiming());
    ASSERT_TRUE(StartOnLoopback(peer, 0)) << peer.error().toStdString();
    LineClient control(peer.address(), peer.port());
    control.send(GetParam().line);
    const auto answer = control.next();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->value("ok").toBool());
    EXPECT_TRUE(answer->value("error").toString().contains(QLatin1String(GetParam().error)))
        << answer->value("error").toString().toStdString();
    // A refused push must leave no truck behind.
    EXPECT_TRUE(peer.trucks().isEmpty());
    // The socket keeps serving after a refusal.
    EXPECT_TRUE(control.ask({{"op", "status"}}).value("ok").toBool());
}

// 4294967296 is 2^32, one past the largest quint32 card number that sendCard takes. tickMs 1 is
// refused as too fast, and a demo request without "on" is refused.
INSTANTIATE_TEST_SUITE_P(
    ScenarioRequests, ScenarioControl,
    ::testing::Values(
        BadRequest{"NotJson", "push 粤A12345", "JSON object"},
        BadRequest{"UnknownLane", R"({"op":"push","lane":"C","plate":"粤A12345","grossKg":1000})", "no lane C"},
        BadRequest{"NoPlate", R"({"op":"push","lane":"A","grossKg":1000})", "plate"},
        BadRequest{"NoGross", R"({"op":"push","lane":"A","plate":"粤A12345"})", "gross"},
        BadRequest{"TooHeavy", R"({"op":"push","lane":"A","plate":"粤A12345","grossKg":250000})", "gross"},
        BadRequest{"OddCamera", R"({"op":"push","lane":"A","plate":"粤A12345","grossKg":1000,"camera":"middle"})",
                   "camera"},
        BadRequest{"VoucherNotDigits", R"({"op":"push","lane":"A","plate":"粤A12345","grossKg":1000,"voucher":"12AB"})",
                   "voucher"},
        BadRequest{"VoucherBeyondTheCard",
                   R"({"op":"push","lane":"A","plate":"粤A12345","grossKg":1000,"voucher":"4294967296"})", "voucher"},
        BadRequest{"UnknownFault", R"({"op":"push","lane":"A","plate":"粤A12345","grossKg":1000,"fault":"meteor"})",
                   "unknown fault: meteor"},
        BadRequest{"BadStatus", R"({"op":"fault","fault":{"name":"backOfficeStatus","status":42}})", "status"},
        BadRequest{"NegativeDelay", R"({"op":"fault","fault":{"name":"backOfficeTimeout","delayMs":-5}})", "delayMs"},
        BadRequest{"NegativeCount", R"({"op":"fault","fault":"plcAway","trucks":-1})", "trucks"},
        BadRequest{"TooFastTicks", R"({"op":"timing","tickMs":1})", "tickMs"},
        BadRequest{"DemoWithoutSwitch", R"({"op":"demo"})", "\"on\" must be"},
        BadRequest{"NoSuchTruck", R"({"op":"truck","id":99})", "no such truck"},
        BadRequest{"UnknownOp", R"({"op":"fly"})", "unknown op: fly"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScenarioFaultNames, EveryFaultReadsBackFromItsNameAndDescription)
{
    QSet<QString> names;
    for (const ScenarioFaultInfo &f : ScenarioFaults()) {
        // Every listed fault must map name to value and back, and must carry a non-empty
        // description.
        const QString name = QString::fromLatin1(f.name);
        names.insert(name);
        EXPECT_EQ(ScenarioFaultByName(name), f.fault);
        EXPECT_EQ(ScenarioFaultName(f.fault), name);
        EXPECT_GT(qstrlen(f.description), 0u);
        QString error;
        // Every fault is built from the same object holding all optional fields; fields a fault
        // does not use must not make it fail.
        const auto choice = ScenarioFaultChoice::fromJson(QJsonObject{{"name", name}, {"path", "/api/sys/login"},
                                                                  {"status", 504}, {"delayMs", 1234}},
                                                      &error);
        ASSERT_TRUE(choice) << error.toStdString();
        // The leading slash is dropped from the path.
        EXPECT_EQ(choice->path, QStringLiteral("api/sys/login")); // as the fault script names paths
        // Serializing and reading back must keep the fault, plus the status and delay for the
        // faults that carry them.
        const auto again = ScenarioFaultChoice::fromJson(choice->toJson(), &error);
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_EQ(again->fault, f.fault);
        if (f.fault == ScenarioFault::BackOfficeStatus) {
            EXPECT_EQ(again->httpStatus, 504);
        }
        if (f.fault == ScenarioFault::BackOfficeTimeout) {
            EXPECT_EQ(again->delayMs, 1234);
        }
    }
    EXPECT_EQ(names.size(), ScenarioFaults().size()) << "two faults share a name";
    // Name lookup is exact: a differently capitalized name finds no fault.
    EXPECT_FALSE(ScenarioFaultByName(QStringLiteral("CameraOffline"))) << "names are exact";
}

// Unset, main() plays the round only when every peer runs.
struct DemoSwitch {
    const char *name;
    QStringList arguments;
    // demo stays empty when no switch is given, so main() can choose based on which peers run.
    std::optional<bool> demo;
};

class ScenarioOptions : public ::testing::TestWithParam<DemoSwitch> {};

TEST_P(ScenarioOptions, ReadTheDemoSwitch)
{
    // The program name is prepended because ParseOptions reads the list as a whole command line.
    const Options o = ParseOptions(QStringList{QStringLiteral("station-sim")} + GetParam().arguments);
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.demo, GetParam().demo);
    // Peers must be either absent or exactly "scenario"; the demo switches must not be taken as
    // peer names.
    EXPECT_TRUE(o.peers.isEmpty() || o.peers == QStringList{QStringLiteral("scenario")});
}

INSTANTIATE_TEST_SUITE_P(
    ScenarioArguments, ScenarioOptions,
    ::testing::Values(DemoSwitch{"Unset", {}, std::nullopt},
                      DemoSwitch{"UnsetWithPeers", {QStringLiteral("scenario")}, std::nullopt},
                      DemoSwitch{"On", {QStringLiteral("--demo"), QStringLiteral("scenario")}, true},
                      DemoSwitch{"Off", {QStringLiteral("--no-demo")}, false},
                      DemoSwitch{"LastWins", {QStringLiteral("--demo"), QStringLiteral("--no-demo")}, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
