#pragma once

#include "backend/RecordCall.h"
#include "lanes/LaneModel.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace st {

class TMeterWeightRecord;

// What the lanes ask of the plate and monitoring cameras, by camera number
// (21, 31, 22, 32 plate cameras; 41, 42, 51..57, 43..45 monitoring cameras).
// A camera that does not exist or is not configured answers false or empty.
class LaneCameraPort {
public:
    virtual ~LaneCameraPort() = default;
    virtual QString address(int camera) = 0;
    virtual bool openGate(int camera) = 0;
    virtual bool showText(int camera, const QString &text, int command, int line) = 0;
    virtual bool sayText(int camera, const QString &text) = 0;
    virtual bool writeHandoff(int camera, int laneNo) = 0;
    virtual bool ackHandoff(int camera, int laneNo) = 0;
    // The plate the camera has waiting in the hand-off file, or empty.
    virtual QString readHandoff(int camera, int laneNo) = 0;
    // A picture from the camera with `text` on it; its path relative to the
    // program folder, or empty when none arrived.
    virtual QString snapshot(int camera, const QString &text) = 0;
};

// Lane A's controller boards at the left and right end of the scale.
class LaneBoardPort {
public:
    virtual ~LaneBoardPort() = default;
    virtual QString address(Side side) = 0;
    virtual bool connected(Side side) = 0;
    virtual bool speak(Side side, const QString &text) = 0;
    // LED line 1..4.
    virtual bool showLine(Side side, int line, const QString &text) = 0;
    // The board's left and right curtain inputs, read now; nothing when the
    // board is not connected or the read failed.
    virtual std::optional<std::array<bool, 2>> readInputs(Side side) = 0;
    // Output 0 (left) or 1 (right) of the board to `level`; written only on change.
    virtual bool setOutput(Side side, int output, int level) = 0;
};

// The PLC of the light curtains and traffic lights.
class LanePlcPort {
public:
    virtual ~LanePlcPort() = default;
    virtual bool connected() = 0;
    // Reads the X inputs; false when the read failed.
    virtual bool readInputs() = 0;
    // "1" when the input named `name` (e.g. "X0") was on in the last read.
    virtual QString input(const QString &name) = 0;
    virtual bool setSignalLights(int y01, int y23, int y45, int y67) = 0;
};

// The station's computer voice: cuts off what it is saying and says `text`.
// True when the prompt may go on to the boards.
class LaneVoicePort {
public:
    virtual ~LaneVoicePort() = default;
    virtual bool speak(const QString &text) = 0;
};

// The code readers of the lanes: Lane A's waybill scanners and each lane's
// serial receive buffer.
class LaneReaderPort {
public:
    virtual ~LaneReaderPort() = default;
    // A light-curtain tick while Lane A holds a truck: counts towards the
    // scanners' periodic restart.
    virtual void pollTick() = 0;
    // Admission: restart the poll and open the configured scanners' links.
    virtual void arm() = 0;
    // Lane reset: close the connected scanners' links and restart the poll.
    virtual void disconnect() = 0;
    virtual void clearSerialBuffer(int lane) = 0;
};

// The lanes' ID-card readers.
class LaneIdCardPort {
public:
    virtual ~LaneIdCardPort() = default;
    virtual bool exists(int lane) = 0;
    // Reads a card: its number and holder, or false with the reader's message.
    virtual bool read(int lane, QString &number, QString &name, QString &message) = 0;
};

// The back-office session of the lanes: the record calls take `context()`.
class LaneBackOffice {
public:
    virtual ~LaneBackOffice() = default;
    virtual ApiContext context() = 0;
    virtual bool registered() = 0;
    // The stored address of an uploaded picture, or empty.
    virtual QString uploadImage64(const QString &base64, const QString &name) = 0;
};

// Prints the ticket of a committed weighing or of a weight log.
class TicketPrinter {
public:
    virtual ~TicketPrinter() = default;
    virtual bool PrintAfterWeighing(TPWBaseWeight &record) = 0;
    virtual bool PrintWeightLog(TMeterWeightRecord &entry, const QString &printer, int copies) = 0;
};

// What the waybill and voucher dialogs are handed: the lane's truck and the
// waybill its weighing record carries.
struct DocumentDialogInput {
    QString plate;
    QString entryWaybill;   // lbl_inputPlateExternalCode
    QString trackingNumber; // Lane A only
    QString externalType;
    QString externalTable;
    bool gate = false;      // the gate post hides the waybill lines of the voucher dialog
};

// The modal document dialogs (TFrmExternalCode "刷运单号", TFrmVoucherCode
// "读取凭证"). True when the operator's entry was accepted; `message` is the
// last refusal shown when it was not.
class LaneDocumentDialogs {
public:
    virtual ~LaneDocumentDialogs() = default;
    virtual bool askWaybill(const DocumentDialogInput &input, QString &result, QString &message) = 0;
    virtual bool askVoucher(const DocumentDialogInput &input, QString &result) = 0;
};

struct Arrival;

// The gate-post variant of the lanes: a lane hands its plates and vouchers
// here instead of weighing (lane 0 gate A, 1 gate B).
class LaneGatePort {
public:
    virtual ~LaneGatePort() = default;
    virtual void arrive(int lane, const Arrival &arrival) = 0;
    virtual void takeVoucher(int lane, const QString &text) = 0;
    virtual void askVoucher(int lane) = 0;
    // The lane's weigh button: the manual gate processing.
    virtual void laneButton(int lane) = 0;
};

} // namespace st
