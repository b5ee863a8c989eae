/*
 * Drives what the driver sees and hears on the lanes, and the exit barrier. One LaneSignals serves
 * both lanes once bindLanes has given it their pointers. Speak and Announce route a text to
 * station speech, the Lane A boards and each selected lane's plate cameras. RefreshSignalLights
 * gathers two light states per lane from Lane::LightStates, writes them to the Lane A boards and
 * the PLC, and remembers them so an unchanged set is not written again. The Lane members here turn
 * the scale reading into screen, net and LED texts, and open the far-end gate on drive-off.
 */
#include "lanes/LaneSignals.h"

#include "backend/DeviceArchive.h"
#include "core/DecimalFormat.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/Lane.h"
#include "station/Prompter.h"

#include <algorithm>
#include <cmath>

namespace st {

namespace {

const QString kKg = QStringLiteral("Kg");
const QString kTonne = QStringLiteral("吨");
// The board line that carries prompts (line 2 carries the weight, line 4 the
// welcome text).
constexpr int kPromptLine = 3;

} // namespace

LaneSignals::LaneSignals(LaneEnvironment &env)
    : m_env(env)
{
}

bool LaneSignals::Speak(const QString &text, int lane)
{
    bool ok = true;
    try {
        ok = m_env.voice.speak(text);
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("语音播报失败 ") + QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    // The boards speak on their own: a station voice that failed does not
    // silence the lane's boards.
    if ((lane == 0 || lane == 1) && m_env.settings.flag(QStringLiteral("control_aEnabled")))
        speakOnBoards(text);
    // The result reflects the station voice alone.
    return ok;
}

void LaneSignals::speakOnBoards(const QString &text)
{
    Lane *a = m_lanes[0];
    if (!a)
        return;
    const Side camera = a->model().plateCamera;
    const int left = a->cameraUse(Side::Left);
    const int right = a->cameraUse(Side::Right);
    // The board at the end the truck faces speaks first: a plate read by the left camera makes the
    // right board first, and one read on the right makes the left board first. Without a plate
    // camera the use codes decide: left 2 or more with right 0 gives the right board, right 2 or
    // more with left 0 the left, and equal nonzero codes the left. In any other case nothing is
    // said.
    Side first = Side::None;
    if (camera == Side::Left && left > 0)
        first = Side::Right;
    else if (camera == Side::Right)
        first = Side::Left;
    else if (camera == Side::None) {
        if (left >= 2 && right == 0)
            first = Side::Right;
        else if (right >= 2 && left == 0)
            first = Side::Left;
        else if (left == right && left > 0)
            first = Side::Left;
    }
    if (first == Side::None)
        return;
    LaneBoardPort &boards = m_env.boards;
    const bool sameAddress = boards.address(Side::Left) == boards.address(Side::Right);
    // The opposite board follows unless both boards share an address, since the first write
    // already reached it.
    for (Side s : {first, Opposite(first)}) {
        if (s != first && sameAddress)
            break;
        if (boards.address(s).isEmpty() || !boards.connected(s))
            continue;
        boards.speak(s, text);
        boards.showLine(s, kPromptLine, text);
    }
}

void LaneSignals::Announce(const QString &text, int lane)
{
    m_env.messages.ShowMessageLine(text);
    Speak(text, lane);
    // Lane selector 0 reaches both lanes' cameras; 1 or 2 reaches only the lane with that laneNo.
    // Unbound lanes are skipped.
    for (int i = 0; i < 2; ++i) {
        Lane *l = m_lanes[i];
        if (!l || (lane != 0 && lane != l->traits().laneNo))
            continue;
        for (Side s : {Side::Left, Side::Right})
            m_env.cameras.sayText(l->cameraNumber(s), text);
    }
}

QString LaneSignals::FormatWeightText(const QString &weight) const
{
    const QString &unit = m_env.weights.unitText;
    const QString &display = m_env.weights.displayUnit;
    if (unit == display || display.isEmpty())
        return weight + unit;
    // An unparsable weight converts as 0. Example: "12345" in Kg shown in tonnes gives 12.345 with
    // the tonne unit. Any unit pair other than Kg and tonne is returned unconverted.
    const double value = ParseDecimal(weight).value_or(0.0);
    if (unit == kKg && display == kTonne)
        return FormatDecimal(value * 0.001, QStringLiteral("0.####")) + kTonne;
    if (unit == kTonne && display == kKg)
        return FormatDecimal(value * 1000, QStringLiteral("0.####")) + kKg;
    return weight + unit;
}

void LaneSignals::RefreshSignalLights()
{
    // Both lanes must be bound, because all four light states are gathered in one pass.
    if (!m_lanes[0] || !m_lanes[1])
        return;
    const StationSettings &s = m_env.settings;
    const bool boardsDriveA = s.flag(QStringLiteral("control_aEnabled"));
    std::array<int, 4> states{};
    for (int i = 0; i < 2; ++i) {
        const std::array<int, 2> lane = m_lanes[i]->LightStates();
        // Lane A fills lights 0 and 1, and Lane B fills lights 2 and 3.
        states[size_t(2 * i)] = lane[0];
        states[size_t(2 * i + 1)] = lane[1];
    }
    const bool anyConfigured = boardsDriveA || std::any_of(states.begin(), states.end(), [](int v) { return v; });
    // Nothing is written when no light is configured or when the states equal the last written
    // set; the first call writes whenever anything is configured.
    if (!anyConfigured || (m_everWritten && states == m_written))
        return;

    if (boardsDriveA) {
        // Each board's wiring says which output drives its light and whether
        // the output is on for green or for red.
        const struct {
            Side board;
            QString wiringKey;
            int light;
        } ends[] = {{Side::Left, QStringLiteral("control_aLeftSignalLight"), 0},
                    {Side::Right, QStringLiteral("control_aRightSignalLight"), 1}};
        for (const auto &e : ends) {
            if (m_env.boards.address(e.board).isEmpty() || !m_env.boards.connected(e.board))
                continue;
            const int wiring = s.number(e.wiringKey, 0);
            // Wiring codes 1 and 2 use output 0, and 3 and 4 use output 1; codes 1 and 3 switch on
            // for green, 2 and 4 for red. Example: wiring 4 with a red light sets output 1 to 1. A
            // code outside 1..4 leaves that board alone.
            if (wiring < 1 || wiring > 4)
                continue;
            const bool green = states[size_t(e.light)] == 2;
            const int output = wiring <= 2 ? 0 : 1;
            const bool onForGreen = wiring == 1 || wiring == 3;
            m_env.boards.setOutput(e.board, output, green == onForGreen ? 1 : 0);
        }
    }

    // The PLC's output pairs take the state of the light whose caption names them.
    const QString pairs[4] = {QStringLiteral("Y01"), QStringLiteral("Y23"), QStringLiteral("Y45"),
                              QStringLiteral("Y67")};
    const QString captions[4] = {QStringLiteral("signalLight01_caption"), QStringLiteral("signalLight23_caption"),
                                 QStringLiteral("signalLight45_caption"), QStringLiteral("signalLight67_caption")};
    int outputs[4] = {0, 0, 0, 0};
    // When the boards drive Lane A's lights, only lights 2 and 3 go to the PLC. Each output pair
    // takes the state of the light whose caption names it; a pair no caption names stays 0.
    for (int light = boardsDriveA ? 2 : 0; light < 4; ++light) {
        const QString caption = s.value(captions[light]).trimmed();
        for (int p = 0; p < 4; ++p)
            if (caption == pairs[p])
                outputs[p] = states[size_t(light)];
    }
    const bool curtainsOn = s.flag(QStringLiteral("raster_aenabled")) || s.flag(QStringLiteral("raster_benabled"));
    // The PLC is written only when a curtain IP is set, a curtain is enabled and the PLC is
    // connected.
    if (!s.value(QStringLiteral("rasterIP")).trimmed().isEmpty() && curtainsOn && m_env.plc.connected())
        m_env.plc.setSignalLights(outputs[0], outputs[1], outputs[2], outputs[3]);

    for (int i = 0; i < 2; ++i) {
        // Lane B is logged only when at least one of its lights is set.
        if (i == 1 && states[2] == 0 && states[3] == 0)
            break;
        const Lane &l = *m_lanes[i];
        const int a = 2 * i, b = 2 * i + 1;
        Log::LogCategory(l.traits().displayName + QLatin1Char('=') + l.model().admittedPlate +
                             QStringLiteral(" 重量值为") + l.reading().current + QStringLiteral(" 写入红绿灯: 灯%1=").arg(a + 1) +
                             QString::number(states[size_t(a)]) + QStringLiteral(", 灯%1=").arg(b + 1) +
                             QString::number(states[size_t(b)]) + QStringLiteral("-历史: 灯%1=").arg(a + 1) +
                             QString::number(m_written[size_t(a)]) + QStringLiteral(", 灯%1=").arg(b + 1) +
                             QString::number(m_written[size_t(b)]),
                         i == 0 ? QStringLiteral("kavoSignalLightLogA") : QStringLiteral("kavoSignalLightLogB"));
    }
    // The new states are remembered even if no board or PLC took them, so the same set is not
    // tried again.
    m_written = states;
    m_everWritten = true;
}

// --- the signals of one lane ---

std::array<int, 2> Lane::LightStates() const
{
    const StationSettings &s = m_env.settings;
    const bool boardDriven = m_traits.hasBoards && s.flag(QStringLiteral("control_aEnabled"));
    // A lane with neither board control nor a light caption returns {0, 0}.
    if (!boardDriven && s.value(m_traits.leftLightCaptionKey).trimmed().isEmpty() &&
        s.value(m_traits.rightLightCaptionKey).trimmed().isEmpty())
        return {0, 0};
    const WeighbridgeReading r = reading();
    const double tolerance = m_env.weights.archiveTolerance;
    // Any weight above the archive tolerance in the current or previous reading, or a plate on the
    // lane, turns both lights red (1).
    if (ParseDecimal(r.current).value_or(0) > tolerance || ParseDecimal(r.previous).value_or(0) > tolerance ||
        m_model.hasPlate())
        return {1, 1};
    // Only Lane A has passage switches.
    auto passage = [&](const char *key) { return !m_traits.hasBoards || s.value(QLatin1String(key)) != "0"; };
    // Otherwise each side is green (2) when its plate camera is in use and, on Lane A, its passage
    // setting is not "0"; Lane B ignores the passage keys.
    return {cameraUse(Side::Left) == 0 || !passage("aLeftPassage") ? 1 : 2,
            cameraUse(Side::Right) == 0 || !passage("aRightPassage") ? 1 : 2};
}

bool Lane::OpenExitBarrier()
{
    const int left = cameraUse(Side::Left), right = cameraUse(Side::Right);
    Side gate = Side::None, ack = Side::None;
    // With a plate camera known, the gate at the opposite end opens and the reading camera gets
    // the acknowledgement. Example: a plate read on the left opens the right gate and is
    // acknowledged on the left camera. Without one, the use codes pick the gate of a one-sided
    // lane.
    if (m_model.plateCamera != Side::None) {
        gate = Opposite(m_model.plateCamera);
        ack = m_model.plateCamera;
    } else if (left >= 2 && right == 0) {
        gate = ack = Side::Right;
    } else if (right > 1 && left == 0) {
        gate = ack = Side::Left;
    }
    // When no gate is chosen, no camera is contacted.
    if (gate == Side::None)
        return false;
    const bool opened = m_env.cameras.openGate(cameraNumber(gate));
    // The hand-off is acknowledged whether or not the gate opened.
    m_env.cameras.ackHandoff(cameraNumber(ack), m_traits.laneNo);
    // Told only when a barrier really opened.
    if (opened)
        m_env.messages.ShowMessageLine(QStringLiteral("已抬杆,请下地磅") + m_traits.prefix);
    return opened;
}

void Lane::DriveOff()
{
    // For a finished truck the gate opens; Lane B always tells the driver to take the ticket,
    // while Lane A speaks only if the gate opened.
    if (m_model.hasPlate() && m_model.finished) {
        const bool opened = OpenExitBarrier();
        m_model.driveOffSucceeded = opened;
        if (!m_traits.hasBoards)
            announce(QStringLiteral("请拿小票下磅,没有则联系管理员补打"));
        else if (opened)
            m_signals.Speak(QStringLiteral("已抬杆，请下磅"), 0);
    } else if (m_model.hasPlate()) {
        // For an unfinished truck, the first request may need confirmation when the station's
        // stop-bits setting is not "0", and it resets the curtain counters. Repeat requests skip
        // both because leaving is already set.
        if (!m_model.leaving) {
            if (m_env.backOffice.context().station().commStopBits() != QLatin1String("0") &&
                !m_env.prompter.askConfirm(QStringLiteral("未过磅,确定下地磅吗？"), false))
                return;
            m_model.emptyTicks = 0;
            m_model.curtainHits = 0;
        }
        m_model.leaving = true;
        m_model.driveOffSucceeded = OpenExitBarrier();
        announce(QStringLiteral("无法称重,可先下磅,请联系管理员处理"));
    } else if (m_model.plateCamera == Side::None) {
        // No truck known: the far-end gate by the cameras' use codes.
        m_model.driveOffSucceeded = OpenExitBarrier();
        if (m_model.driveOffSucceeded)
            m_signals.Speak(QStringLiteral("已抬杆,请下地磅") + m_traits.prefix, 0);
    }
    // A lane with no plate but a plate camera set opens nothing; changed is still emitted.
    emit changed();
}

QString Lane::ScreenWeightText() const
{
    const QString &unit = m_env.weights.unitText;
    const QString &display = m_env.weights.displayUnit;
    const QString current = reading().current;
    // The unconverted text is the reading, a space, the unit and a trailing space; Lane B never
    // converts.
    if (display.isEmpty() || display == unit || !m_traits.hasBoards)
        return current + QLatin1Char(' ') + unit + QLatin1Char(' ');
    const QString converted = m_signals.FormatWeightText(current);
    // The display unit is cut off the converted text and added again after a space. Example: 12345
    // Kg shown in tonnes gives 12.345, a space, the tonne unit and a space.
    return converted.left(converted.size() - display.size()) + QLatin1Char(' ') + display + QLatin1Char(' ');
}

QString Lane::NetWeightText() const
{
    // Only Lane A shows a net weight, and only when the back office asks for it.
    if (!m_traits.hasBoards || !m_env.backOffice.context().configOn(QStringLiteral("realWeight")))
        return QString();
    const double now = current();
    const double first = ParseDecimal(m_model.record.firstWeight).value_or(0);
    // A net weight appears only during the second weighing of a present plate, with both weights
    // above zero.
    if (!m_model.hasPlate() || now <= 0 || m_model.status != LaneStatus::SecondWeighing || first <= 0)
        return QString();
    const QString &unit = m_env.weights.unitText;
    const QString &display = m_env.weights.displayUnit;
    const bool converted = !display.isEmpty() && display != unit;
    // abs keeps the net positive whichever weight is larger. Example: now 15000 and first 5000 in
    // Kg, shown in tonnes, gives a net of 10.
    double net = std::abs(now - first);
    if (converted)
        net = unit == QLatin1String("Kg") ? net * 0.001 : net * 1000;
    QString number = FormatDecimal(net, converted ? QStringLiteral("0.####") : QStringLiteral("0.00##"));
    // A four-character number gets one leading space.
    if (number.size() == 4)
        number.prepend(QLatin1Char(' '));
    return QStringLiteral("净 ") + number + QLatin1Char(' ') + (converted ? display : unit) + QLatin1Char(' ');
}

void Lane::ShowWeight()
{
    // changed is emitted first, so the screen updates even when the boards are off.
    emit changed();
    if (!m_traits.hasBoards || !m_env.settings.flag(QStringLiteral("control_aEnabled")))
        return;
    const WeighbridgeReading r = reading();
    // Three equal readings count as steady. The on-scale prompt is announced once per visit, when
    // a steady weight reaches the threshold; ResetLane clears the flag.
    if (r.current == r.previous && r.current == r.older) {
        // A steady weight keeps the LED as it is.
        if (current() >= m_env.weights.onScaleThreshold && !m_model.onScaleAnnounced) {
            m_model.onScaleAnnounced = true;
            announce(QStringLiteral("上磅成功，请扫描凭证"));
        }
        return;
    }
    const QString screen = ScreenWeightText().trimmed();
    // The LED gets the number and unit without the space between them; for example, 12.345 and the
    // tonne unit become one word.
    const QString led = screen.section(QLatin1Char(' '), 0, 0) + screen.section(QLatin1Char(' '), 1, 1);
    LaneBoardPort &boards = m_env.boards;
    const bool sameAddress = boards.address(Side::Left) == boards.address(Side::Right);
    for (Side s : {Side::Left, Side::Right}) {
        // A right board that shares the left board's address is skipped, so the LED is written
        // once.
        if ((s == Side::Right && sameAddress) || boards.address(s).isEmpty() || !boards.connected(s))
            continue;
        if (!boards.showLine(s, 2, led))
            log(QStringLiteral("kavoCommLog"), (s == Side::Left ? QStringLiteral("写入左边LED失败 当前重量: ")
                                                                : QStringLiteral("写入右边LED失败 当前重量: ")) +
                                                   r.current + QLatin1Char(' ') + m_env.weights.unitText);
    }
}

} // namespace st
