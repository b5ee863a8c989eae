#pragma once

#include "devices/weightservice/WeightService.h"
#include "lanes/LaneModel.h"
#include "lanes/LanePorts.h"
#include "lanes/LaneTraits.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace st {

class LaneSignals;
class MessageLog;
class Prompter;
class StationSettings;
class TMeterWeightRecord;
class TMeterClass;
class WeighingJournal;

// The station-wide values the lanes weigh with (Part of the weight service's
// unit and the device archive's tolerance).
struct LaneWeights {
    QString unitText = QStringLiteral("吨");   // unit of the readings
    QString displayUnit = QStringLiteral("吨");
    double onScaleThreshold = 0.6;    // a truck stands on the scale from here
    double archiveTolerance = 0.02;   // the scale counts as occupied above this
    double stabilityTolerance = 0.02;
    QString countWeight = QStringLiteral("3"); // "2": two readings decide stability
};

// What both lanes share: settings, message log, operator prompts, readings,
// the device ports, the back office and the ticket printer. Built once by the
// station assembly; tests build it from fakes.
struct LaneEnvironment {
    StationSettings &settings;
    MessageLog &messages;
    Prompter &prompter;
    LaneCameraPort &cameras;
    LaneBoardPort &boards;
    LanePlcPort &plc;
    LaneVoicePort &voice;
    LaneBackOffice &backOffice;
    TicketPrinter &printer;
    // The readings of a lane (0 A, 1 B), kept by the weight service.
    std::function<WeighbridgeReading(int lane)> reading;
    LaneWeights weights;
    // The station's password prompts (AskOperationPassword and
    // AskBusinessPassword): true when the operator may go on.
    std::function<bool()> askOperationPassword;
    std::function<bool()> askBusinessPassword;
    // Runs ReloadStation (the weighing buttons of an unregistered station).
    std::function<void()> reloadStation;
    // Devices a station may lack: null means there is none.
    LaneReaderPort *readers = nullptr;
    LaneIdCardPort *idCards = nullptr;
    WeighingJournal *journal = nullptr;  // the local record of every commit attempt
    WeightService *weightService = nullptr; // the manual weights
    // Short pauses between device writes; unset, the thread sleeps.
    std::function<void(int ms)> pause;
    // The waybill and voucher dialogs; null: a station without a window.
    LaneDocumentDialogs *documentDialogs = nullptr;
    // BtnWeightA / BtnWeightB shown; unset: shown.
    std::function<bool(int lane)> weighButtonShown;
    // The back office's print time (GetPrintTime), empty when it gave none.
    std::function<QString()> printTime;
};

// The flags of one weighing.
struct WeighFlags {
    bool difference = false; // a weight-difference application instead of a second weighing
    bool transfer = false;   // an internal transfer ticket instead of a second weighing
    bool automatic = true;   // false: a password weighing
};

// A plate arriving at the lane.
struct Arrival {
    QString plate;
    QString colour;
    bool openEntryBarrier = true;
    bool typed = false;
    Side camera = Side::None; // the reporting camera, none for a typed plate without one
    QString image;
};

// The outcome of the admission queries and the decision table for one plate.
struct AdmissionResult {
    enum Kind { Admitted, Refused, NetworkFailure };
    Kind kind = NetworkFailure;
    int code = -1;       // the answer code that decided (0 found, 100 none, -1 no answer)
    QString text;        // the refusal text
    bool openRecord = false; // the open-record query found the weighing
};

// One weighbridge lane: its model, its timers and the steps of the weighing
// cycle. Lane A and Lane B are two instances that differ only by their traits.
// Timer handlers are plain methods that tests call directly.
class Lane : public QObject {
    Q_OBJECT
public:
    Lane(const LaneTraits &traits, LaneEnvironment &env, LaneSignals &laneSignals, QObject *parent = nullptr);

    const LaneTraits &traits() const { return m_traits; }
    // The gate-post variant: set, plates and vouchers go to the gate instead
    // of the weighing cycle.
    LaneGatePort *gate = nullptr;
    LaneModel &model() { return m_model; }
    const LaneModel &model() const { return m_model; }
    WeighbridgeReading reading() const;
    double current() const; // the current reading as a number (0 when none)

    // Curtains of the lane (shared with the light-curtain tick).
    Curtain &leftCurtain();
    Curtain &rightCurtain();
    void bindCurtains(Curtain *curtains) { m_curtains = curtains; }

    // --- cycle (timers) ---
    QTimer inputTimer; // inputTimer / outputTimer
    QTimer likeTimer;  // inputLikeTimer / outputLikeTimer
    void InputTick();
    void LikeTick();
    // The per-lane steps 5 to 9 of the light-curtain tick, after the curtains
    // were read. True when the lane was reset in this tick.
    bool RasterSteps();
    // Curtain prompt for the current curtain states, or empty.
    QString CurtainPromptText() const;

    // --- admission ---
    void Arrive(const Arrival &arrival);
    // The operator's plate entry (BtnCarInput "车牌", BtnCarA "改").
    void EnterPlate();
    // Enter in the recognised-plate field: the recognised plate arrives again.
    void EnterRecognised();
    // The use code U of a report from `camera` (Side::None: typed), and the
    // camera that counts as reporting.
    int UseCode(Side camera, bool typed, Side *reporting = nullptr) const;
    int cameraUse(Side side) const;
    // Asks the open-record query and, when there is none, the admission query
    // for `record.carNo()`, and applies the decision table with use code
    // `useCode`. `admissionType`: the weighbridge type T' sent with the
    // admission query, or -1 for the station's own. Raises the alarm records
    // the table asks for. Used by Arrive, the plate entry and Weigh.
    AdmissionResult Admission(TPWBaseWeight &record, int useCode, Side camera, int admissionType = -1);
    // Copies the weighing record into the lane (record copy and status).
    void TakeRecord(const TPWBaseWeight &record);

    // --- commit ---
    bool Weigh(const WeighFlags &flags);
    bool CheckReady(const QString &businessName);
    // The weighing buttons: " 称重", "密码", "内部中转", "磅差申请".
    void WeighButton();
    void PasswordWeighButton();
    void TransferButton();
    void DifferenceButton();
    bool SaveLaneWeightLog(TPWBaseWeight &record, LaneStatus status, bool difference, bool transfer);
    bool FirstWeigh(TPWBaseWeight &record, bool automatic);
    bool SecondWeigh(TPWBaseWeight &record, bool automatic);
    bool ThirdWeigh(TPWBaseWeight &record, bool automatic);
    bool TareWeigh(TMeterWeightRecord &tare, TMeterClass *shift);

    // --- documents: waybills and vouchers ---
    // ScanWaybillA / ScanWaybillB: a scanned waybill code.
    void ScanWaybill(const QString &text);
    // TakeVoucherA / TakeVoucherB (the weighing variant).
    void TakeVoucher(const QString &text);
    // AskVoucherA: the voucher dialog for the admitted truck.
    void AskVoucher();
    // BtnExternalCodeAClick / BtnExternalCodeBClick: the waybill dialog.
    void ExternalCodeButton();
    // Presses the weigh button after an accepted document, unless a timer weighs.
    void WeighTrigger(const QString &document);

    // --- loaded-truck re-weigh (BtnRepeatClick, Lane A) ---
    void RepeatWeigh();

    // --- images ---
    bool CaptureWeighingImages();

    // --- signals of this lane ---
    bool OpenExitBarrier();
    void DriveOff();
    QString ScreenWeightText() const; // StaticText_AutoGetWeight
    QString NetWeightText() const;    // StaticText_AutoRealWeight, empty when hidden
    void ShowWeight();                // on every reading
    // Lights 1/2 (3/4) as Part of the signal-light rule: 0 none, 1 red, 2 green.
    std::array<int, 2> LightStates() const;

    // --- reset and operator actions ---
    void ResetLane();
    void ResetAfterLeave();
    void ClearButton();
    void ReprintButton();
    void IdCardButton();
    // The curtain test buttons BtnG1..BtnG4 of this lane (left or right).
    void TestCurtain(Side side);

    // The back office for a commit of `kind` ("一次", "二次", ...): every
    // request made with it is written to the journal before it is sent and
    // its answer after it came.
    ApiContext CommitContext(const QString &kind);

    // The camera number on a side (21/31, 22/32).
    int cameraNumber(Side side) const;
    Side sideOfCamera(int number) const;

signals:
    // The model changed: the window shows it again.
    void changed();

private:
    bool mayWeighByHand();
    void announce(const QString &text);
    void speak(const QString &text);
    void log(const QString &stream, const QString &text) const;
    QString rasterState() const; // " 读取光栅: 光1=..."
    void forgetRecognised();
    void leaveRequestButton(const WeighFlags &flags, const QString &noPlate, const QString &noEntry);
    // Admits the truck whose plate was recognised while the lane was busy.
    void readmitRecognised();

    const LaneTraits &m_traits;
    LaneEnvironment &m_env;
    LaneSignals &m_signals;
    LaneModel m_model;
    Curtain *m_curtains = nullptr;
};

} // namespace st
