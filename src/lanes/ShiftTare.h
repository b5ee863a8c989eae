#pragma once

#include "backend/WeightLogRecords.h"

#include <QString>

namespace st {

class Lane;
class Lanes;
class MeterConfig;
struct LaneEnvironment;

// --- rules of the tare windows ---

// The weight shown in "新皮重": "0.####"; text that is no number shows 0.
QString TareWeightText(const QString &reading);

// The typing rule of the weight fields: digits and at most one point, with
// at most four decimals. A "-" never passes, so a typed one is dropped.
bool IsWeightInput(const QString &text);

// "修改": a value of 1000 or more was typed in kilograms and is shown in the
// display unit (`unitFactor` kilograms per shown unit); smaller values are
// only formatted. Text that is no number gives "0".
QString ManualTareFromPad(const QString &padText, double unitFactor);

// Kilograms per shown unit: 1000 for tonnes, 1 for kilograms.
double DisplayUnitFactor(const LaneEnvironment &env);

// The number pad's "确认": an empty input becomes "0"; 0 or more (0 for text
// that is no number) is accepted, a negative value is refused with `message`.
struct PadConfirm {
    bool accepted = false;
    QString text;
    QString message;
};
PadConfirm ConfirmPadInput(const QString &text);

// What the remote item "meterClass" asks of the tare windows.
struct ShiftTareConfig {
    bool shiftUsed = false;      // value "1": tares belong to the current shift
    bool internalShown = false;  // configValue2 "1": "内部车" is offered
    bool internalTicked = false; // configValue3 "1": and starts ticked
};
ShiftTareConfig ShiftTareConfigFrom(const MeterConfig &config);

// The usage line of the tare on record (`found`: the lookup succeeded).
struct TareUsage {
    QString text;
    bool earlierShift = false; // taken before the current shift: shown red
};
TareUsage UsageLine(bool found, const TMeterWeightRecord &onRecord, bool shiftUsed, const TMeterClass &shift);

// --- one tare window, without its widgets ---

// What the shift tare window and the manual tare window do and show. The
// window copies the operator's tick of "内部车" into `internalTicked` and
// shows the view members after every call.
class TareWindowLogic {
public:
    explicit TareWindowLogic(Lanes &lanes);

    // Set by the caller before the opening.
    int lane = 1; // 1 Lane A, anything else Lane B
    QString plate;  // edt_carNo
    QString status; // lbl_inputPlate

    bool shiftUsed = false;
    bool accepted = false;
    TMeterWeightRecord tare; // the entry this window saves
    TMeterClass shift;

    // View.
    bool shiftShown = true;   // edt_BaseClass
    QString shiftPeriod;      // edt_BaseClass
    QString shiftName;        // its label; empty keeps " 班 次 "
    bool internalShown = false; // ckb_tareWeigh
    bool internalTicked = false;
    QString usage;            // edt_BaseClassWeigh
    bool usageRed = false;
    QString message;          // edt_msgBaseClassWeigh

    // The opening: shift, "内部车", usage line. True when it ran to its end
    // and the weight field should take the focus.
    bool Open();
    // Looks up the tare on record and rebuilds the usage line.
    void RefreshUsage();
    // "确认" of the shift tare window: the tare weighed on the lane.
    bool ConfirmWeighed();
    // "新增确认" of the manual tare window with the typed weight.
    bool ConfirmManual(const QString &weightText);
    // "手输": the operation password.
    bool MayEnterManually();

    Lane &targetLane();

private:
    bool shiftMissing() const { return shiftUsed && shiftPeriod.trimmed().isEmpty(); }
    // The archive check of "内部车"; false with the message set when refused.
    bool checkCar(bool typeTest);

    Lanes &m_lanes;
    LaneEnvironment &m_env;
};

// --- the button " 空车过皮 " ---

// What the shift tare window is opened with.
struct ShiftTareRequest {
    int lane = 1;
    QString plate;
    QString status;
    QString weight; // "新皮重" at opening
};

// The screens' side of the button: the modal shift tare window and the
// button and focus around it.
class ShiftTareScreens {
public:
    virtual ~ShiftTareScreens() = default;
    // Shows the shift tare window modally; true when it closed accepted.
    virtual bool showShiftTare(const ShiftTareRequest &request) = 0;
    virtual void setTareButtonVisible(bool) {}
    // Focus on Lane A's admitted plate (edt_carNo_input).
    virtual void focusPlate() {}
};

enum class TareClick { AlreadyDone, NoPlate, Accepted, NotAccepted };

// BtnTareWeightAClick: the shift tare of the truck on Lane A. Accepted, the
// lane is finished like after a commit and forgets the weighing it kept for
// reprints, so no earlier ticket of this truck can be printed again.
TareClick BtnTareWeightAClick(Lanes &lanes, ShiftTareScreens &screens);

} // namespace st
