#pragma once

#include "backend/WeighingRecords.h"
#include "station/PlateRouting.h"

#include <QString>

#include <array>
#include <vector>

namespace st {

// Where a truck was seen from, or where a board or barrier is.
enum class Side { None, Left, Right };
inline Side Opposite(Side s)
{
    return s == Side::Left ? Side::Right : s == Side::Right ? Side::Left : Side::None;
}

// The lane status: which weighing is due, or that it is committed. Decisions
// use the value; the text is what the screen and the logs show.
enum class LaneStatus { None, FirstWeighing, SecondWeighing, Done };
QString StatusText(LaneStatus status);   // "", "进厂过磅", "出厂过磅", "已完成"
LaneStatus StatusFromText(const QString &text);
// tFlag below 2 (or no number): first weighing; 2 to 4: second; else none.
LaneStatus StatusFromTFlag(const QString &tFlag);

// One weighing photo: the picture (relative to the program folder) and the
// address the back office stored it under.
struct ImageSlot {
    QString picture; // Edt_aImageLeft ...
    QString url;     // Edt_aImageLeftUrl ...
};

// The copy of the weighing record the lane keeps (lbl_inputPlateFlag ...).
struct LaneRecordCopy {
    QString flag;           // lbl_inputPlateFlag (tFlag)
    QString tableCode;      // lbl_inputPlateTableCode (arrival type)
    QString idcard;         // lbl_inputPlateIdcard (driverId)
    QString idcardName;     // lbl_inputPlateIdcardName (driver)
    QString externalCode;   // lbl_inputPlateExternalCode
    QString externalType;   // lbl_inputPlateExternalType
    QString externalTable;  // lbl_inputPlateExternalTable
    QString trackingNumber; // lbl_inputPlateTrackingNumber
    QString entryId;        // lbl_inputPlateEntryId
    QString billId;         // lbl_inputPlateBillId
    QString firstWeight;    // lbl_inputPlateFirstWeight
};

// A light curtain: broken in this tick, and seen broken since the lane's
// last reset.
struct Curtain {
    bool current = false;
    bool latched = false;
};

// The state of one lane. Lane A's control names are given; Lane B's are the
// same with "output" for "input", "b" for "a" and "B" for "A" (the table in
// LaneTraits.cpp holds the exceptions). No decision reads a widget: the
// window shows this model.
struct LaneModel {
    // The last camera report, kept for retries; the plate router writes it:
    // .plate edt_inputPlate, .plateImage Edt_inputPlateImage, .plateLast
    // Edt_inputPlateLast, .visitUuid the lane run id Edt_carNo_inputUUID,
    // .currentCamera the number of recognitionCameraA (0 none).
    LanePlateFields recognised;
    QString recognisedColour; // Edt_inputPlateColor

    // The truck the lane works on; empty means the lane is free.
    QString admittedPlate;  // edt_carNo_input
    QString plateImage;     // Edt_carNo_inputImage
    QString plateImageUrl;  // Edt_carNo_inputImageUrl
    LaneStatus status = LaneStatus::None; // lbl_inputPlate
    LaneRecordCopy record;
    QString driverText;     // the driver line of the admission message
    QString waybillSummary; // the waybill details of the admission message

    QString idCard;       // edt_idcard_input
    QString idCardName;   // edt_IdCardName_input
    QString externalCode; // edt_externalCode_input (scanned waybill)
    QString nfcNo;        // edt_nfcNo_input
    QString capturedWeight; // Edt_arriveWeigh / Edt_leaveWeigh
    std::vector<ImageSlot> images; // Lane A 9 slots, Lane B 3

    Side plateCamera = Side::None; // plateCameraA: none for a typed plate
    Side farBoard = Side::None;    // farBoardA (Lane A only)

    bool finished = false;  // laneFinishedA
    bool leaving = false;   // laneLeavingA
    bool weighBusy = false; // weighBusyA
    bool timerBusy = false; // timerBusyA
    QString likePlate;      // likePlateA
    int likeRetries = 0;    // likeRetriesA
    bool likeTimerOn = false; // inputLikeTimer enabled
    bool likeRunning = false; // a retry is under way
    QString lastIdPrompt;   // lastIdPromptA
    bool onScaleAnnounced = false; // onScaleAnnouncedA
    int emptyTicks = 0;     // emptyTicksA
    int curtainHits = 0;    // curtainHitsA
    bool curtainPrompt = true; // curtainPromptA

    TPWBaseWeight weighing; // the lane's weighing record
    bool overWeightButton = false; // BtnOverWeightA shown
    bool insideTempButton = false; // BtnInsideTempA shown
    bool driveOffSucceeded = false; // BtnDownA font red

    bool hasPlate() const { return !admittedPlate.trimmed().isEmpty(); }
    bool done() const { return finished || status == LaneStatus::Done; }
};

} // namespace st
