/*
 * Turns main-window keys and the settings entry into station actions. KeyActionsFor maps a key and
 * its modifiers to an ordered list of actions, and HandleKey runs them one by one, either emitting
 * a signal for the window or calling EnterSettings. EnterSettings refuses while a lane holds an
 * admitted plate and asks the operation password; runMode then shows the mode's dialog and applies
 * the result by writing the settings, reloading authorisation and configuration, or rearming the
 * station and lane timers. ApplyLayout fills the weighing part of the shared lane layout and
 * starts the weight and curtain timers.
 */
#include "lanes/OperatorActions.h"

#include "backend/BackendClient.h"
#include "backend/DeviceArchive.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "core/StationSettings.h"
#include "lanes/Lanes.h"
#include "station/Prompter.h"
#include "station/Station.h"

namespace st {

std::vector<KeyAction> KeyActionsFor(int key, Qt::KeyboardModifiers modifiers, bool updateWeightOff)
{
    // F5 and T refresh whatever the modifiers, and nothing else.
    if (key == Qt::Key_F5 || key == Qt::Key_T)
        return {KeyAction::Refresh};
    // Every action below needs Ctrl, so a plain F1 or Q gives an empty list and HandleKey returns
    // false.
    if (!(modifiers & Qt::ControlModifier))
        return {};
    std::vector<KeyAction> out;
    // One key can give two actions, pushed in this order: Ctrl+F1 gives SystemSettings then
    // Reprint, and Ctrl+F2 gives SystemSettings then BackOfficeSettings.
    if (key == Qt::Key_F1 || key == Qt::Key_F2 || key == Qt::Key_Q)
        out.push_back(KeyAction::SystemSettings);
    if (key == Qt::Key_F2 || key == Qt::Key_F8 || key == Qt::Key_W)
        out.push_back(KeyAction::BackOfficeSettings);
    // Only the keypad 5 counts, so a 5 from the main row does nothing.
    const bool keypad5 = key == Qt::Key_5 && (modifiers & Qt::KeypadModifier);
    if ((key == Qt::Key_F3 || key == Qt::Key_E || keypad5) && updateWeightOff)
        out.push_back(KeyAction::ManualWeightButton);
    if (key == Qt::Key_F6)
        out.push_back(KeyAction::BackOfficeAddress);
    if (key == Qt::Key_F1 || key == Qt::Key_P)
        out.push_back(KeyAction::Reprint);
    return out;
}

OperatorActions::OperatorActions(Station &station, Lanes &lanes, const TPWBaseLoadometer &archive, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_lanes(lanes)
    , m_archive(archive)
{
}

bool OperatorActions::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Only the exact remote value "0" lets the manual-weight keys through; any other value leaves
    // them without effect.
    const bool updateWeightOff = m_station.config().mainValue(QStringLiteral("updateWeight")) == QLatin1String("0");
    const std::vector<KeyAction> actions = KeyActionsFor(key, modifiers, updateWeightOff);
    for (KeyAction a : actions) {
        // Each action has its own try, so when one throws it is logged and the next action of the
        // same key still runs.
        try {
            switch (a) {
            case KeyAction::Refresh: emit refreshRequested(); break;
            case KeyAction::SystemSettings: EnterSettings(SystemSettings); break;
            case KeyAction::BackOfficeSettings: EnterSettings(BackOfficeSettings); break;
            case KeyAction::ManualWeightButton: EnterSettings(ManualWeight); break;
            case KeyAction::BackOfficeAddress: EnterSettings(BackOfficeAddress); break;
            case KeyAction::Reprint:
                // Emits once per lane that holds a plate, Lane A (index 0) first, so none, one or
                // two signals may follow.
                for (int lane = 0; lane < 2; ++lane)
                    if (m_lanes.lane(lane).model().hasPlate())
                        emit reprintRequested(lane);
                break;
            }
        } catch (const std::exception &e) {
            Log::LogError(QStringLiteral("按键处理失败 ") + QString::fromLocal8Bit(e.what()));
        }
    }
    // True whenever the key mapped to actions, even when all of them were refused or did nothing.
    return !actions.empty();
}

bool OperatorActions::EnterSettings(int mode)
{
    // Either lane with a non-blank admitted plate blocks every mode; a plate of only spaces counts
    // as empty.
    if (!m_lanes.lane(0).model().admittedPlate.trimmed().isEmpty() ||
        !m_lanes.lane(1).model().admittedPlate.trimmed().isEmpty()) {
        m_lanes.out().Announce(QStringLiteral("地磅上有车牌号,不能改配置"), 0);
        emit restoreFocus();
        return false;
    }
    // Always asked here, whatever the remote switch of the password says.
    if (!m_station.prompter().askPassword(QStringLiteral("输入操作密码"), m_station.operatePasswordDigest)) {
        // For the duty-employee mode a refused password leaves the focus where it is; every other
        // mode gets it back.
        if (mode != DutyEmployee)
            emit restoreFocus();
        return false;
    }
    // The focus is restored whether or not the mode changed anything, including for an unknown
    // mode.
    const bool changed = runMode(mode);
    emit restoreFocus();
    return changed;
}

bool OperatorActions::runMode(int mode)
{
    StationSettings &s = m_station.settings();
    switch (mode) {
    case SystemSettings: {
        // With no dialogs set, each dialog-based mode returns false and nothing is written.
        if (!m_dialogs || !m_dialogs->systemSettings(s, backend().JoinUrl(QStringLiteral("logo.jpg"))))
            return false;
        // The settings are written first, then the device check runs in start mode, and only then
        // are the timers rearmed with the rates just saved.
        s.TransferSettings(IniWrite);
        m_station.CheckDevicesNow(true);
        rearmTimers();
        return true;
    }
    case BackOfficeSettings:
        if (!m_dialogs || !m_dialogs->backOfficeSettings(s))
            return false;
        s.TransferSettings(IniWrite);
        m_station.ApplySessionSettings();
        m_station.LoadAuthorisationAndConfig();
        return true;
    case ManualWeight:
        // Needs no dialog and no write; it runs only when the archive's showStatus is exactly "0".
        if (m_archive.showStatus() != QLatin1String("0"))
            return false;
        m_station.ShowManualWeightButtonA();
        return true;
    case BackOfficeAddress: {
        QString address;
        // The dialog gets the current address and true for its login test; only a confirmed
        // address is stored.
        if (!m_dialogs || !m_dialogs->backOfficeAddress(s.value(keys::PlatformUrl), true, address))
            return false;
        s.setValue(keys::PlatformUrl, address);
        s.TransferSettings(IniWrite);
        m_station.ApplySessionSettings();
        m_station.LoadAuthorisationAndConfig();
        return true;
    }
    case DutyEmployee:
        if (!m_dialogs || !m_dialogs->dutyEmployee(s))
            return false;
        // The weigher's name is shown from the value the dialog just set, before it is written to
        // the file.
        m_station.ShowDutyEmployee(QStringLiteral("值:") + s.value(keys::WeightEmployeeName));
        s.TransferSettings(IniWrite);
        return true;
    default:
        return false;
    }
}

void OperatorActions::rearmTimers()
{
    const StationSettings &s = m_station.settings();
    // Changing the interval of a running QTimer restarts it, so the interval is set only when it
    // differs and an unchanged timer keeps its countdown.
    auto rearm = [](QTimer &t, int interval) {
        if (t.interval() != interval)
            t.setInterval(interval);
    };
    rearm(m_station.timer(QStringLiteral("weightTimer")).timer, s.number(keys::WeightIPRate, 700));
    rearm(m_lanes.rasterTimer, s.number(keys::RasterIPRate, 800));
    // Both lanes default to 10000 ms, shared by the input timer and the like timer.
    const int intervals[2] = {s.number(keys::AInterval, 10000), s.number(keys::BInterval, 10000)};
    const bool autoWeight = s.flag(keys::AutoWeight);
    // A lane's input timer runs when its ID card or auto weighing is on; Lane B also needs to be
    // visible in the layout.
    const bool enabled[2] = {s.flag(keys::IdcardAEnabled) || autoWeight,
                             m_lanes.layout().laneBVisible && (s.flag(keys::IdcardBEnabled) || autoWeight)};
    for (int i = 0; i < 2; ++i) {
        Lane &lane = m_lanes.lane(i);
        rearm(lane.inputTimer, intervals[i]);
        rearm(lane.likeTimer, intervals[i]);
        // A running input timer is left as it is, and a disabled one is stopped; the like timer
        // only gets its interval here.
        if (enabled[i] && !lane.inputTimer.isActive())
            lane.inputTimer.start();
        else if (!enabled[i])
            lane.inputTimer.stop();
    }
}

void OperatorActions::ApplyLayout()
{
    const MeterConfig &c = m_station.config();
    const StationSettings &s = m_station.settings();
    Lanes::Layout layout = m_lanes.layout();
    // Only weighingLayout and the three buttons are set here; the device check's fields are kept
    // from the current layout.
    layout.weighingLayout = true;
    layout.listButton = c.mainValue(QStringLiteral("queryWeightList")) == QLatin1String("1");
    layout.passwordWeighing = c.mainValue(QStringLiteral("meterWeightPasswordButton")) == QLatin1String("1");
    // Reprint is only ever switched off here, when both print settings are "0"; otherwise it keeps
    // what the device check gave it.
    if (s.value(QStringLiteral("inputPrintOut")) == QLatin1String("0") &&
        s.value(QStringLiteral("outputPrintOut")) == QLatin1String("0"))
        layout.reprint = false;
    layout.tareButton = m_archive.enabledTareMetering() == QLatin1String("1");
    m_lanes.setLayout(layout);
    for (Lane *lane : {&m_lanes.a(), &m_lanes.b()}) {
        lane->model().insideTempButton = false;
        lane->model().overWeightButton = false;
    }
    // A timer that is not running yet starts at its configured rate.
    auto enable = [](QTimer &t, int interval) {
        // Unlike rearm, a timer that is already running keeps its current rate.
        if (!t.isActive()) {
            t.setInterval(interval);
            t.start();
        }
    };
    enable(m_station.timer(QStringLiteral("weightTimer")).timer, s.number(keys::WeightIPRate, 700));
    enable(m_lanes.rasterTimer, s.number(keys::RasterIPRate, 800));
}

void OperatorActions::ClockDoubleClicked()
{
    // Ignored while either lane holds a plate; otherwise runs the handler StationAssembly sets on
    // cameraTimer, which is CameraTimerTick.
    if (m_lanes.anyPlate())
        return;
    m_station.timer(QStringLiteral("cameraTimer")).handler();
}

} // namespace st
