#pragma once

#include <QObject>
#include <QString>

#include <Qt>
#include <vector>

namespace st {

class Lanes;
class Station;
class StationSettings;
class TPWBaseLoadometer;

// The settings dialogs the operator opens from the main window. The window
// supplies them; each answers whether it was confirmed.
class SettingsDialogs {
public:
    virtual ~SettingsDialogs() = default;
    // System settings ("系统设置"): filled from the settings, and on
    // confirmation the settings are taken back from it.
    virtual bool systemSettings(StationSettings &settings, const QString &logoUrl) = 0;
    // Back-office settings ("后台设置"); it edits the settings itself.
    virtual bool backOfficeSettings(StationSettings &settings) = 0;
    // Back-office address ("称重服务器网址"): the new address on confirmation.
    virtual bool backOfficeAddress(const QString &current, bool loginTest, QString &newAddress) = 0;
    // Weigher on duty ("选择值班人员"); it sets the weigher's settings.
    virtual bool dutyEmployee(StationSettings &settings) = 0;
};

// What a key does on the main window, in the order the actions run.
enum class KeyAction { Refresh, SystemSettings, BackOfficeSettings, ManualWeightButton, BackOfficeAddress, Reprint };
// `updateWeightOff`: the remote value updateWeight is "0" (the manual-weight
// keys work only then).
std::vector<KeyAction> KeyActionsFor(int key, Qt::KeyboardModifiers modifiers, bool updateWeightOff);

// The operator's station-wide controls on the main window: the settings
// entry and its five modes, the keys, the weighing layout. Widgets stay in
// the window; it follows the signals.
class OperatorActions : public QObject {
    Q_OBJECT
public:
    OperatorActions(Station &station, Lanes &lanes, const TPWBaseLoadometer &archive, QObject *parent = nullptr);

    void setDialogs(SettingsDialogs *dialogs) { m_dialogs = dialogs; }

    enum Mode { SystemSettings = 1, BackOfficeSettings = 2, ManualWeight = 3, BackOfficeAddress = 4, DutyEmployee = 5 };
    // The settings entry; false when nothing was changed.
    bool EnterSettings(int mode);
    // Runs the actions of a key; true when it had any.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // The weighing layout (LoadAuthorisationAndConfig runs it).
    void ApplyLayout();
    // Double click on the clock: the periodic device check when both lanes are free.
    void ClockDoubleClicked();

signals:
    // The window puts the focus back on the admitted-plate field (RestoreFocus).
    void restoreFocus();
    void refreshRequested();
    // The reprint buttons of the lanes that hold a plate, A first.
    void reprintRequested(int lane);
    // The weighing-record list ("过磅列表"), after the operation password.
    void recordListRequested();

private:
    bool runMode(int mode);
    void rearmTimers();

    Station &m_station;
    Lanes &m_lanes;
    const TPWBaseLoadometer &m_archive;
    SettingsDialogs *m_dialogs = nullptr;
};

} // namespace st
