#pragma once

#include "backend/WeighingRecords.h"

#include <QString>

namespace st {

// What the admission of one plate is decided from: the lane's rules and the
// answers of the back office so far.
struct AdmissionFacts {
    int laneIndex = 0;   // 0 Lane A, 1 Lane B
    int useCode = 1;     // U, with 4 already taken as 3
    int bridgeType = 0;  // T: the device archive's tMark as a number (0 when none)
    bool limit = false;  // aLimit / bLimit
    // meterWeightExternalType "1": the back office's text explains a missing waybill.
    bool backOfficeText = false;
    QString plate;
    int openCode = -1;   // the open-record query (CheckLeave)
    QString openMessage;
    bool arrivalAsked = false;
    int arrivalCode = -1; // the admission query (CheckArrival)
    QString arrivalMessage;
};

struct AdmissionVerdict {
    enum Kind { Admit, Refuse, AskArrival, NetworkFailure };
    Kind kind = NetworkFailure;
    int code = -1;          // the answer code that decided
    QString text;           // the refusal text
    QString alarmDirection; // "进" or "出" when an alarm record is due
    bool standardDefaults = false; // admit with "01标准计量" and tFlag "0"
    bool logAtOnce = false; // Lane B logs the "(没有离场记录)" refusal at once
};

// T' of a weighbridge type T: T below 4, else 0.
int AdmissionType(int bridgeType);
// "销售计量", "采购计量", "调拨计量"; empty for other types.
QString BridgeTypeName(int admissionType);
bool ArrivalTypeAccepted(int admissionType, const QString &arriveType);
// The decision table over the answers in `facts`; `record` is the weighing
// the deciding answer carried. AskArrival: the admission query is due, then
// decide again with its answer.
AdmissionVerdict DecideAdmission(const AdmissionFacts &facts, const TPWBaseWeight &record);
// The plate as the lane may pass it on: no control characters and none of
// "[", "]", "=" (they would break the hand-off file and the log lines), trimmed.
QString SafePlate(const QString &plate);

} // namespace st
