/*
 * Builds both lanes over recording fakes for gtest. FakeLaneDevices stands in for the camera,
 * board, PLC and voice ports and appends each request it receives as a text line to `calls`.
 * FakeLaneBackOffice answers posts by path suffix from per-path scripts and logs every request,
 * and FakePrinter lists what it was asked to print. LaneFixture puts all of these into one
 * LaneEnvironment for a Lanes object; its constructor installs a fixed clock and its destructor
 * removes it. Tests set readings with weigh(), put a plate on a lane with admit(), and check the
 * calls, the requests, the log lines and the message memo.
 */
#pragma once

#include "TempHome.h"
#include "backend/FakeBackOffice.h"
#include "support/Fakes.h"

#include "core/Clock.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/Lanes.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>

// Devices that record what the lanes asked of them, as lines such as
// "gate:31", "show:21:line2:text", "say:21:text", "board:right:speak:text".
class FakeLaneDevices : public st::LaneCameraPort,
                        public st::LaneBoardPort,
                        public st::LanePlcPort,
                        public st::LaneVoicePort {
public:
    // Every recorded request, in arrival order; tests compare the list whole or filter it with
    // matching().
    QStringList calls;
    // Cameras.
    QHash<int, QString> addresses{{21, QStringLiteral("127.0.0.21")}, {31, QStringLiteral("127.0.0.31")},
                                  {22, QStringLiteral("127.0.0.22")}, {32, QStringLiteral("127.0.0.32")}};
    // An entry here overrides openGate's answer for that camera; without one, the gate opens only
    // when addresses holds a non-empty address for the camera.
    QHash<int, bool> gateOpens;        // default true for a camera with an address
    QHash<int, QString> handoffPlates; // readHandoff answers
    QHash<int, QString> snapshots;     // camera -> picture path (relative to home); missing: none

    // A camera number with no entry in addresses gives an empty string.
    QString address(int camera) override { return addresses.value(camera); }
    bool openGate(int camera) override
    {
        calls << QStringLiteral("gate:%1").arg(camera);
        // For example, camera 21 opens because it has an address, while camera 41 fails unless
        // gateOpens says otherwise.
        return gateOpens.value(camera, !addresses.value(camera).isEmpty());
    }
    bool showText(int camera, const QString &text, int command, int line) override
    {
        // The fields are recorded in the order camera, command, line, text.
        calls << QStringLiteral("show:%1:%2:%3:%4").arg(camera).arg(command).arg(line).arg(text);
        return true;
    }
    bool sayText(int camera, const QString &text) override
    {
        calls << QStringLiteral("say:%1:%2").arg(camera).arg(text);
        return true;
    }
    bool writeHandoff(int camera, int laneNo) override
    {
        calls << QStringLiteral("handoff:%1:%2").arg(camera).arg(laneNo);
        return true;
    }
    bool ackHandoff(int camera, int laneNo) override
    {
        calls << QStringLiteral("ack:%1:%2").arg(camera).arg(laneNo);
        return true;
    }
    QString readHandoff(int camera, int laneNo) override
    {
        calls << QStringLiteral("readhandoff:%1:%2").arg(camera).arg(laneNo);
        // The call is recorded before the answer is looked up, and a camera with no scripted plate
        // answers with an empty string.
        return handoffPlates.value(camera);
    }
    QString snapshot(int camera, const QString &text) override
    {
        calls << QStringLiteral("snap:%1:%2").arg(camera).arg(text);
        // A camera missing from snapshots, or mapped to an empty string, gives no picture path.
        return snapshots.value(camera);
    }

    // Boards.
    static QString sideName(st::Side s) { return s == st::Side::Left ? QStringLiteral("left") : QStringLiteral("right"); }
    // Clearing one side's address makes connected() false for that side even while boardsConnected
    // stays true.
    QString leftBoard = QStringLiteral("127.0.0.61"), rightBoard = QStringLiteral("127.0.0.62");
    bool boardsConnected = true;
    // An unset optional makes readInputs report that the board gave no input reading.
    std::optional<std::array<bool, 2>> leftInputs, rightInputs;
    QString address(st::Side side) override { return side == st::Side::Left ? leftBoard : rightBoard; }
    // A board counts as connected only when the global switch is on and its side has a non-empty
    // address.
    bool connected(st::Side side) override { return boardsConnected && !address(side).isEmpty(); }
    bool speak(st::Side side, const QString &text) override
    {
        calls << QStringLiteral("board:%1:speak:%2").arg(sideName(side), text);
        return true;
    }
    bool showLine(st::Side side, int line, const QString &text) override
    {
        // Gives lines such as board:left:line4:text.
        calls << QStringLiteral("board:%1:line%2:%3").arg(sideName(side)).arg(line).arg(text);
        return true;
    }
    std::optional<std::array<bool, 2>> readInputs(st::Side side) override
    {
        // Input reads are not recorded in calls.
        return side == st::Side::Left ? leftInputs : rightInputs;
    }
    bool setOutput(st::Side side, int output, int level) override
    {
        calls << QStringLiteral("board:%1:out%2=%3").arg(sideName(side)).arg(output).arg(level);
        return true;
    }

    // PLC.
    bool plcConnected = true;
    // Affects only the result of readInputs; input() still answers from plcInputs either way.
    bool plcReadOk = true;
    QHash<QString, QString> plcInputs; // "X0" -> "1"
    bool connected() override { return plcConnected; }
    bool readInputs() override { return plcReadOk; }
    // Any input name absent from plcInputs reads as "0".
    QString input(const QString &name) override { return plcInputs.value(name, QStringLiteral("0")); }
    bool setSignalLights(int y01, int y23, int y45, int y67) override
    {
        // The four levels are joined with no separator, so levels 1, 0, 1, 0 are recorded as
        // plc:lights:1010.
        calls << QStringLiteral("plc:lights:%1%2%3%4").arg(y01).arg(y23).arg(y45).arg(y67);
        return true;
    }

    // Computer voice.
    bool voiceOk = true;
    // The text is recorded even when voiceOk makes the call fail; tests find spoken text through
    // the voice: prefix.
    bool speak(const QString &text) override
    {
        calls << QStringLiteral("voice:") + text;
        return voiceOk;
    }

    // Returns the recorded calls that begin with prefix, in recording order; an empty prefix
    // returns every call.
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &c : calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
};

// The back office of the lanes: the in-process fake of the record calls,
// answering by path from a script (the last answer of a path repeats).
class FakeLaneBackOffice : public st::LaneBackOffice {
public:
    // Holds the request log and the archive and config objects that tests edit; context() starts
    // from this object's context and replaces only its post function.
    FakeBackOffice office;
    bool isRegistered = true;
    // Because the map is ordered, when two suffixes both match a path, the lexicographically first
    // key answers.
    std::map<QString, QStringList> byPath; // path suffix -> answers in turn
    // Counts the answers each suffix has served; tests clear it to restart every script from its
    // first answer.
    std::map<QString, int> served;
    QStringList uploads; // names
    QString uploadAnswer = QStringLiteral("http://files/p.jpg");

    st::ApiContext context() override
    {
        st::ApiContext ctx = office.context();
        // The lambda captures this, so the returned context must not outlive the fake.
        ctx.post = [this](const QString &path, const QString &body) {
            const QByteArray utf8 = body.toUtf8();
            // The body is parsed with exceptions off, so a body that is not JSON is stored as a
            // discarded value instead of throwing.
            office.requests.push_back(
                {path, body, nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false)});
            for (auto &[suffix, answers] : byPath) {
                if (path.endsWith(suffix) && !answers.isEmpty()) {
                    // The counter keeps growing but the index is clamped, so with answers {a, b}
                    // the third and every later call still get b.
                    const int i = std::min<int>(served[suffix]++, int(answers.size()) - 1);
                    return answers.at(i);
                }
            }
            // A path with no matching non-empty script gets a generic success whose data object is
            // empty.
            return QStringLiteral(R"({"code":0,"msg":"ok","data":{}})");
        };
        return ctx;
    }
    bool registered() override { return isRegistered; }
    QString uploadImage64(const QString &, const QString &name) override
    {
        // Only the upload name is recorded; the base64 content is ignored.
        uploads << name;
        return uploadAnswer;
    }
    // Answers for requests whose path ends with `suffix`, in turn.
    void on(const QString &suffix, const QStringList &answers) { byPath[suffix] = answers; }
    // Paths of every posted request, in posting order.
    QStringList paths() const
    {
        QStringList p;
        for (const auto &r : office.requests)
            p << r.path;
        return p;
    }
};

class FakePrinter : public st::TicketPrinter {
public:
    // When false, each print still records its entry but reports failure.
    bool ok = true;
    QStringList printed;
    bool PrintAfterWeighing(st::TPWBaseWeight &record) override
    {
        printed << QStringLiteral("weighing:") + record.carNo();
        return ok;
    }
    bool PrintWeightLog(st::TMeterWeightRecord &, const QString &printer, int copies) override
    {
        printed << QStringLiteral("log:%1:%2").arg(printer).arg(copies);
        return ok;
    }
};

// Both lanes over fakes, with a fresh program folder and a fixed clock.
// Readings are set per lane in `readings`.
class LaneFixture : public ::testing::Test {
protected:
    // Installs the fixed clock and resets both readings; the destructor removes the clock so later
    // tests do not see it.
    LaneFixture()
    {
        st::setClock(&clock);
        for (auto &r : readings)
            r = st::WeighbridgeReading{};
    }
    ~LaneFixture() override { st::setClock(nullptr); }

    TempHome home;
    // The clock's date is also the reference point for the transfer-search start date that
    // RepeatWeighTest expects.
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(10, 20, 30))};
    st::StationSettings settings;
    st::MessageLog messages;
    ScriptedPrompter prompter;
    FakeLaneDevices devices;
    FakeLaneBackOffice backOffice;
    FakePrinter printer;
    // Index 0 is Lane A; the reading callback maps lane 0 to index 0 and any other lane number to
    // index 1.
    st::WeighbridgeReading readings[2];
    // The same devices object fills four port slots, so every device request lands in one calls
    // list, and the two password callbacks go through the scripted prompter with the keys op and
    // biz.
    st::LaneEnvironment env{settings,  messages, prompter,   devices, devices, devices,
                            devices,   backOffice, printer,
                            [this](int lane) { return readings[lane == 0 ? 0 : 1]; },
                            st::LaneWeights{},
                            [this] { return prompter.askPassword(QStringLiteral("输入操作密码"), QStringLiteral("op")); },
                            [this] { return prompter.askPassword(QStringLiteral("输入业务密码"), QStringLiteral("biz")); },
                            {}, nullptr, nullptr, nullptr, nullptr, {}, nullptr, {}, {}};
    // Declared after env, so env is fully built when Lanes is constructed from it.
    st::Lanes lanes{env};

    st::Lane &A() { return lanes.a(); }
    st::Lane &B() { return lanes.b(); }
    // Sets all three readings of a lane to `w` (stable when `stable`).
    void weigh(int lane, const QString &w, bool stable = true)
    {
        // All three readings get the same value; for example, weigh(0, "35.25") makes Lane A read
        // 35.25 in its current, previous and older slots.
        readings[lane].current = readings[lane].previous = readings[lane].older = w;
        readings[lane].stable = stable;
    }
    // Admits `plate` directly, as an admission would leave the lane.
    void admit(st::Lane &l, const QString &plate, st::LaneStatus status = st::LaneStatus::FirstWeighing,
               st::Side camera = st::Side::Left)
    {
        // Writes the model fields directly rather than going through the lane's own admission
        // path.
        l.model().admittedPlate = plate;
        l.model().status = status;
        l.model().plateCamera = camera;
    }
    // Reads the log lines stored under the temporary home, filtered by prefix.
    QStringList logLines(const QString &prefix = {}) const { return LogLinesIn(home, prefix); }
    bool memoHas(const QString &fragment) const
    {
        // Searches the message memo for any line that contains fragment.
        for (const QString &l : messages.lines())
            if (l.contains(fragment))
                return true;
        return false;
    }
};
