#pragma once

#include "backend/GateRecords.h"
#include "lanes/Lane.h"
#include "lanes/LanePorts.h"

#include <QString>

#include <functional>
#include <memory>

namespace st {

class LaneSignals;

// What the gate keeper confirms or corrects for a manual entry or exit.
struct AccessDriverEntry {
    QString plate;
    QString driver;
    QString phone;
    QString note;
};

// The gate's modal windows. True when the gate keeper accepted; the entry
// then holds the corrected driver, phone and note.
class GateDialogs {
public:
    virtual ~GateDialogs() = default;
    // TFrmAccessDriver "车辆进出厂登记表【手动】".
    virtual bool askDriver(AccessDriverEntry &entry) = 0;
};

// The direction of one plate at a gate: the camera use code that decides it,
// the camera that acts (barrier, screen, voice) and the camera whose address
// goes to the back office.
struct GateDirection {
    int code = 1;               // 2 entrance, 3 exit (4 counts as 3); anything else is a configuration error
    Side camera = Side::None;   // acting camera, none when both cameras qualify
    Side addressOf = Side::None; // camera whose address is sent
};
// `reporting`: the camera that read the plate, none for a plate without one.
GateDirection DecideGateDirection(int leftUse, int rightUse, Side reporting);

// The plate with only its digits, Latin letters and "." kept: finds the entry
// record of a plate whose province character was read wrongly.
QString GatePlateCore(const QString &plate);

// One run of the gate processing (GateProcessA / GateProcessB).
struct GateRequest {
    QString plate;
    QString colour;
    bool openEntryBarrier = true;
    bool confirm = true;  // false: an entrance stops before the record for the guard's check (gate A)
    bool manual = false;  // the gate keeper's button: no refusals for a missing record
    Side camera = Side::None;
    QString image;
};

// Where a gate differs from the other, as data.
struct GateTraits {
    QString configError;       // both cameras bidirectional, or none in use
    QString exitHint;          // appended to the automatic exit refusal
    QString recordExistsEntry; // the entry text when the back office already holds the record
    bool confirmStep = true;   // an unconfirmed entrance waits for the guard
    bool clearsLikePlate = false;
    QString openBarrierKey;    // the voucher's open-entry-barrier switch
    bool voucherConfirm = true; // the voucher's confirm flag follows inputAutoArrive (else always on)
    static const GateTraits &of(int index);
};

// The gate-post variant of one lane: every plate becomes an entry or an exit
// in the back office's access log after the vehicle was checked against
// waybills, bookings, the whitelist, the vehicles inside and the time limits.
class Gate {
public:
    Gate(Lane &lane, LaneSignals &laneSignals, LaneEnvironment &env);

    // GateProcessA / GateProcessB. Writes at most one access record.
    void Process(const GateRequest &request);
    // A plate report or retry handed over by the lane.
    void Arrive(const Arrival &arrival);
    // BtnWeightA / BtnAccessLogA (gate B: BtnWeightB / BtnAccessLogB).
    void LaneButton();
    bool buttonShown() const { return !m_busy; }
    // The gate-post TakeVoucherA / TakeVoucherB and AskVoucherA / AskVoucherB.
    void TakeVoucher(const QString &text);
    void AskVoucher();

    // Wired by the station: the manual entry window (none: manual car
    // entries and exits are not written) and the reload of a factory list
    // (0 "未进厂车辆", 1 "已进厂").
    GateDialogs *dialogs = nullptr;
    std::function<void(int list)> refreshList;

private:
    struct Run;
    void process(Run &run);
    bool exitChecks(Run &run);
    bool entranceChecks(Run &run);
    bool voucherCheck(Run &run, bool entrance, const QString &expected);
    void nothingFound(Run &run);
    void pass(Run &run);
    void passActions(Run &run, const QString &doorText, const QString &logTail);
    bool uploadImages(Run &run, QString &images);
    bool askDriver(Run &run, TMeterAccessLog &record);
    bool inFactory(Run &run, const QString &plate, TMeterAccessLog &record);
    void announce(const QString &text);     // all cameras
    void announceGate(const QString &text); // this gate's cameras
    void refresh(int list);

    Lane &m_lane;
    LaneSignals &m_signals;
    LaneEnvironment &m_env;
    const GateTraits &m_traits;
    bool m_busy = false;
};

// Both gates, as the lanes' gate port.
class Gates : public LaneGatePort {
public:
    // Turns both lanes into gates for the life of this object.
    Gates(Lane &a, Lane &b, LaneSignals &laneSignals, LaneEnvironment &env);
    ~Gates() override;
    Gates(const Gates &) = delete;
    Gates &operator=(const Gates &) = delete;
    Gate &gate(int index) { return index == 0 ? m_a : m_b; }
    void arrive(int lane, const Arrival &arrival) override { gate(lane).Arrive(arrival); }
    void takeVoucher(int lane, const QString &text) override { gate(lane).TakeVoucher(text); }
    void askVoucher(int lane) override { gate(lane).AskVoucher(); }
    void laneButton(int lane) override { gate(lane).LaneButton(); }
    // Sets the window and the list reload of both gates.
    void wire(GateDialogs *dialogs, std::function<void(int list)> refreshList);

private:
    Lane &m_laneA;
    Lane &m_laneB;
    Gate m_a;
    Gate m_b;
};

} // namespace st
