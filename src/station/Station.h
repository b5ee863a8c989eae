#pragma once

#include "backend/MeterConfig.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "station/DeviceUnit.h"
#include "station/LaneView.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace st {

class Prompter;
class Registration;
class StationSpeech;
class WeightService;

// Display state of the main window that the station decides.
struct StationView {
    QString machineCaption = QStringLiteral("设备:"); // edt_MachineCode
    bool waitPanelVisible = false;                     // msgPanel
    QString waitPanelText;
    bool testButtonsVisible = false;  // BtnTestA, BtnTestB
    bool testButtonAForced = false;   // BtnTestA shown by the operator's key
    bool lightTestVisible = true;     // BtnG
    bool dutyEmployeeVisible = false; // edt_dutyEmployeeName
    QString dutyEmployeeText;
    bool lightButtonsVisible = true;  // BtnG1..BtnG4, black font
    bool lightShapesVisible = false;  // ShapeG1..ShapeG4
    bool specialFlowButtonsVisible = false;
    QString timeText;                   // edt_time
    bool weightServiceButtonVisible = true; // BtnWeightService
};

// The running station without its window: settings, registration, lanes'
// display state, timers and the life cycle from creation to destruction.
// Later layers attach through the hooks; a missing hook does nothing and
// reports nothing as done.
class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(Prompter &prompter, QObject *parent = nullptr);
    ~Station() override;

    // Life cycle.
    void Create();
    void Show();
    void ReloadStation();
    void LoadAuthorisationAndConfig();
    // The exit button: true when the window may close now.
    bool CloseRequested();
    // The system ends the program (shutdown, service manager): the window
    // may close without the password or the question of an unfinished lane.
    void SystemCloseRequested(const QString &reason);
    bool closeAllowed() const { return m_closeAllowed; }
    void Destroy();
    void Refresh();
    // Hands the back-office settings to the session.
    void ApplySessionSettings();
    // The lane's manual weight (kilograms) from the operator's entry.
    void EnterManualWeight(int lane);
    // The weight service restart button.
    void RestartWeightService();
    WeightService &weights() { return *m_weights; }
    StationSpeech &speech() { return *m_speech; }

    // The operator's settings entry: the device check now, the manual-weight
    // button of Lane A, the weigher on duty in the title panel.
    void CheckDevicesNow(bool startMode);
    void ShowManualWeightButtonA();
    void ShowDutyEmployee(const QString &text);
    Prompter &prompter() { return m_prompter; }

    // Operator prompts.
    bool AskOperationPassword(const QString &expectedDigest);
    bool AskBusinessPassword(const QString &expectedDigest);
    bool AskConfirm(const QString &question);
    bool AskConfirmPlain(const QString &question);
    void ShowMessageBox(const QString &text);

    // Seams; set before Create().
    void setRegistration(Registration *registration) { m_registration = registration; }
    Registration *registration() const { return m_registration; }
    void addDeviceUnit(DeviceUnit *unit) { m_units.append(unit); }
    struct Hooks {
        std::function<void(bool startMode)> checkDevices;   // device check
        std::function<void()> refreshSignalLights;
        std::function<void(int lane)> resetLane;            // replaces the plain display reset
        std::function<void()> applyLayout;
        std::function<bool(const QString &url, const QString &file)> download;
        // A lane is weighing a truck: nothing may reload under it. Until the
        // lanes fill this, a lane holding a plate or a status counts as busy.
        std::function<bool(int lane)> laneBusy;
        // The lane's plate and status as the lanes hold them; unset, the
        // station's own display state is taken.
        std::function<LaneView(int lane)> laneState;
    };
    Hooks hooks;

    // State.
    StationSettings &settings() { return m_settings; }
    MessageLog &messages() { return m_messages; }
    MeterConfig &config() { return m_config; }
    const StationView &view() const { return m_view; }
    LaneView &lane(int index) { return m_lanes[index == 0 ? 0 : 1]; }
    // What the station decides on: the lanes' state when they are attached.
    LaneView laneState(int index) const;
    bool registered() const;
    bool laneBusy(int lane) const;
    bool anyLaneBusy() const { return laneBusy(0) || laneBusy(1); }
    // The registration timer's tick: tries to register again while the
    // station is unregistered and both lanes are idle.
    void RetryRegistration();
    QString deviceName() const;
    QString lastBackOfficeError() const;
    QString operatePasswordDigest;
    QString weightTolerance = QStringLiteral("0.02");
    QString unitText = QStringLiteral("吨");
    QString unitFactor = QStringLiteral("1000");
    QString weightUnit; // remote unit applied to the lanes
    QString realWeight;
    bool speechOn = false;
    // The gate-post variant; read once at start, a change needs a restart.
    bool gateMode = false;
    bool idcardAEnabled = false;
    bool idcardBEnabled = false;
    QDateTime startTime;
    QString logoFile() const;

    // Timers; the handlers are plain methods that tests call directly.
    struct NamedTimer {
        QString name;
        QTimer timer;
        std::function<void()> handler;
    };
    NamedTimer &timer(const QString &name);
    // The lanes' own timers, armed by ReloadStation: the light-curtain timer
    // and per lane (0 A, 1 B) the automatic-weighing and retry timers. Until
    // the lanes attach theirs, the station's stand-ins of those names are armed.
    struct LaneTimers {
        QTimer *raster = nullptr;
        QTimer *input[2] = {nullptr, nullptr};
        QTimer *like[2] = {nullptr, nullptr};
    };
    void attachLaneTimers(const LaneTimers &timers) { m_laneTimers = timers; }
    const QList<NamedTimer *> &timers() const { return m_timerList; }
    void tick(const QString &name);

    // A first start writes a new machine code; a blank one is kept.
    static bool EnsureMachineCode(StationSettings &settings);

signals:
    void viewChanged();
    void lanesChanged();

private:
    void setView(const std::function<void(StationView &)> &change);
    void resetLane(int index);
    void startUnits();
    void releaseUnits();
    void restartTimer(QTimer &t, int interval, bool enable);
    void setIdleInterval(QTimer &t, int interval);
    QTimer &laneTimer(QTimer *attached, const char *standIn);
    void downloadLogo();
    void applyWeightSettings();
    void showReading(int lane);
    void applyLayout();
    void loadAuthorisationSteps();
    void updateRegistrationRetry();
    void noteSecrets();

    Prompter &m_prompter;
    Registration *m_registration = nullptr;
    QList<DeviceUnit *> m_units;
    StationSettings m_settings;
    MessageLog m_messages;
    MeterConfig m_config;
    StationView m_view;
    LaneView m_lanes[2];
    bool m_closeAllowed = false;
    bool m_destroyed = false;
    bool m_loadingRegistration = false; // the back office is being asked; its pumps may run timers
    QList<NamedTimer *> m_timerList;
    LaneTimers m_laneTimers;
    std::unique_ptr<WeightService> m_weights;
    std::unique_ptr<StationSpeech> m_speech;
};

} // namespace st
