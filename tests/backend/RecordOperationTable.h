/*
 * Lists every back-office record call as a RecordOperation that carries its name, the path of its
 * first request, how it reports and what it makes of the answer's data, plus a runner that builds
 * inputs and makes the call. A Judged runner starts from a record that already claims success,
 * with code 0 and a message, so the returned CallResult shows whether the call overwrote that
 * outcome. A Page runner only reports whether any answer text came back. All() builds the full
 * list afresh on each call and Judging() filters it to the judged calls. A runner needs only an
 * ApiContext and keeps nothing between runs, so tables can run rows in any order.
 */
#pragma once

#include "backend/GateApi.h"
#include "backend/IotApi.h"
#include "backend/WeighingApi.h"
#include "backend/WeighingCommitApi.h"
#include "backend/WeightLogApi.h"

#include <functional>
#include <vector>

// Every record call of the back office, run once with inputs that make it
// send, so that tables can check them alike (here against a fake, in the
// component tests against the development back office).
struct CallResult {
    // For a judged call this is the call's boolean result. For a page query it is whether the
    // answer text was non-empty.
    bool returned = false;
    // Starts at -1, the same as a fresh record, and stays -1 for rows that have no record to copy
    // an outcome from.
    int resultCode = -1;
    QString resultMessage;
    bool hasRecord = true; // false for calls without a record (page queries, MarkAlarmPlayed)
};

// Tells a table how to read returned: as the verdict on the answer, or only as "some text came
// back".
enum class CallKind {
    Judged, // reads the answer and reports true only on code 0
    Page, // returns the answer text unread
};

// What an accepted answer's "data" means to the call.
enum class DataUse {
    Ignored, // accepted whatever data holds
    Optional, // copied when it is an object; nothing to copy is fine
    Required, // the record to read: nothing there is no success
};

// One row of the table. The path is text that tables compare with the request actually sent, so it
// is written exactly as the call uses it, a leading slash included where there is one.
struct RecordOperation {
    const char *name;
    const char *path; // of the first request
    CallKind kind;
    DataUse data;
    // Builds all its inputs inside each run, so a row can be run repeatedly against different
    // contexts without leftovers from an earlier run.
    std::function<CallResult(const st::ApiContext &)> run;
};

namespace record_operations {

// Runs `call` on `record` that claims a previous success, as a stale record would.
template <class R, class Call> CallResult Judged(R record, Call call)
{
    // The stale success is planted on purpose. A call that returns without writing an outcome
    // leaves code 0 and this message in place, which a table can then catch. A failing answer has
    // to replace both with its own.
    record.resultCode = 0;
    record.resultMessage = QStringLiteral("上次成功");
    CallResult r;
    // Every runner's lambda takes the record by reference, so the outcome the call writes is the
    // one copied into the result below.
    r.returned = call(record);
    r.resultCode = record.resultCode;
    r.resultMessage = record.resultMessage;
    return r;
}

// A page query returns raw answer text, so the only thing to check is whether it is empty, and an
// empty string counts as no return. hasRecord is false so tables skip the outcome fields.
inline CallResult Page(const QString &answer)
{
    CallResult r;
    r.returned = !answer.isEmpty();
    r.hasRecord = false;
    return r;
}

// Fills every key that one of the weighing calls looks up by: the id as 19-digit text, the plate,
// the NFC uuid, the waybill code and the arrival number. Each call then has something to send.
inline st::TPWBaseWeight Weighing()
{
    st::TPWBaseWeight w;
    w.id() = QStringLiteral("1900000000000000001");
    w.carNo() = QStringLiteral("苏A12345");
    w.nfcUuid() = QStringLiteral("NFC-1");
    w.externalCode() = QStringLiteral("WB-1");
    w.arriveNo() = QStringLiteral("AR-1");
    return w;
}

// Sets id "7" and the plate under the given member name, because the plate member is named
// differently per record. If the record has no member by that name, setValue returns false and
// only the id is set.
template <class R> R WithPlate(const char *field = "carNo")
{
    R r;
    r.setValue(QStringLiteral("id"), QStringLiteral("7"));
    r.setValue(QLatin1String(field), QStringLiteral("苏A12345"));
    return r;
}

// Rows appear in listing order. Several rows share a path, such as the four weighing lookups on
// getMeterWeightPage, because the path records only the first request a call makes.
inline std::vector<RecordOperation> All()
{
    using namespace st;
    using C = const ApiContext &;
    std::vector<RecordOperation> ops = {
        {"QueryWeighingPage", "api/sys/meter/weight/getMeterWeightPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryWeighingPage(c, WeighingQuery(), 1, 10)); }},
        {"GetWeighingById", "api/sys/meter/weight/getMeterWeight", CallKind::Judged, DataUse::Required,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return GetWeighingById(c, r); }); }},
        {"GetInFactoryWeighing", "api/sys/meter/weight/getMeterWeightPage", CallKind::Judged, DataUse::Required,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return GetInFactoryWeighing(c, r); }); }},
        {"GetWeighingByNfcUuid", "api/sys/meter/weight/getMeterWeightPage", CallKind::Judged, DataUse::Required,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return GetWeighingByNfcUuid(c, r); }); }},
        {"FindWeighingByWaybill", "api/sys/meter/weight/getMeterWeightPage", CallKind::Judged, DataUse::Required,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return FindWeighingByWaybill(c, r); }); }},
        {"UpdateExternalCode", "api/sys/updateExternalCode", CallKind::Judged, DataUse::Ignored,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return UpdateExternalCode(c, r); }); }},
        {"ExportWeighingTicket", "api/sys/meter/weight/exportMeterWeightExcel", CallKind::Judged, DataUse::Ignored,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return ExportWeighingTicket(c, r); }); }},
        {"QueryWeighingDetailPage", "api/sys/getBaseWeightDetailPage", CallKind::Page, DataUse::Ignored,
         [](C c) {
             // Queries details with an empty detail record, so no filter members are set.
             TPWBaseWeightDetail d;
             return Page(QueryWeighingDetailPage(c, d, 1, 10));
         }},
        {"GetWeighingDetail", "api/sys/getBaseWeightDetailPage", CallKind::Judged, DataUse::Required,
         [](C c) {
             return Judged(WithPlate<TPWBaseWeightDetail>(),
                           [&](TPWBaseWeightDetail &r) { return GetWeighingDetail(c, r); });
         }},

        {"CheckArrival", "/api/sys/meter/weight/getMeterWeightByCarNo", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return CheckArrival(c, r, 0, 1); }); }},
        {"CheckArrivalIdic", "/api/sys/meter/weight/getIdicWeight", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return CheckArrivalIdic(c, r, 0, 1); }); }},
        {"CheckLeave", "api/sys/meter/weight/getMeterWeightByArrive", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return CheckLeave(c, r, 0); }); }},
        {"CheckWaybillWeighing", "api/sys/meter/weight/getMeterWeightByExternalCode", CallKind::Judged,
         DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return CheckWaybillWeighing(c, r, 0); }); }},
        {"SaveFirstWeight", "api/sys/meter/weight/saveFirstWeight", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return SaveFirstWeight(c, r); }); }},
        {"SaveFirstWeightIdic", "api/sys/meter/weight/saveIdicWeight", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return SaveFirstWeightIdic(c, r); }); }},
        {"SaveSecondWeight", "api/sys/meter/weight/saveSecondWeight", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return SaveSecondWeight(c, r); }); }},
        {"SaveThirdWeight", "api/sys/meter/weight/saveThreeWeight", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return SaveThirdWeight(c, r); }); }},
        {"SubmitWeightDifference", "api/sys/meter/weight/saveWeightDifferenceSubmit", CallKind::Judged,
         DataUse::Ignored,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return SubmitWeightDifference(c, r); }); }},
        {"DeleteFirstWeight", "api/sys/meter/weight/deleteMeterWeights", CallKind::Judged, DataUse::Ignored,
         [](C c) { return Judged(Weighing(), [&](TPWBaseWeight &r) { return DeleteFirstWeight(c, r); }); }},

        {"QueryWayCarPage", "api/sys/meter/meterWayCar/getMeterWayCarPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryWayCarPage(c, TMeterWayCar(), 1, 10)); }},
        {"GetWayCarById", "api/sys/meter/meterWayCar/getMeterWayCar", CallKind::Judged, DataUse::Required,
         [](C c) { return Judged(WithPlate<TMeterWayCar>(), [&](TMeterWayCar &r) { return GetWayCarById(c, r); }); }},
        {"GetWayCarCanLeave", "api/sys/meter/meterWayCar/getMeterWayCarByCanLeave", CallKind::Judged, DataUse::Required,
         [](C c) {
             return Judged(WithPlate<TMeterWayCar>(), [&](TMeterWayCar &r) { return GetWayCarCanLeave(c, r); });
         }},
        {"QueryBookingPage", "api/sys/meter/getMeterBookingCarPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryBookingPage(c, TMeterBookingCar(), 1, 10)); }},
        {"GetBookingById", "api/sys/meter/getMeterBookingCar", CallKind::Judged, DataUse::Required,
         [](C c) {
             return Judged(WithPlate<TMeterBookingCar>(), [&](TMeterBookingCar &r) { return GetBookingById(c, r); });
         }},
        {"GetBookingByNfcNo", "api/sys/meter/getMeterBookingCarByNfcNo", CallKind::Judged, DataUse::Required,
         [](C c) {
             // The plate text goes into nfcNo because that is the key this lookup sends, and carNo
             // stays empty.
             return Judged(WithPlate<TMeterBookingCar>("nfcNo"),
                           [&](TMeterBookingCar &r) { return GetBookingByNfcNo(c, r); });
         }},
        {"EnterFactoryByBooking", "api/sys/meter/enteringFactory", CallKind::Judged, DataUse::Ignored,
         [](C c) {
             return Judged(WithPlate<TMeterBookingCar>(),
                           [&](TMeterBookingCar &r) { return EnterFactoryByBooking(c, r); });
         }},
        {"QueryAccessLogPage", "api/sys/meter/getMeterAccessLogPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryAccessLogPage(c, TMeterAccessLog(), 1, 10)); }},
        {"GetAccessLogById", "api/sys/meter/getMeterAccessLog", CallKind::Judged, DataUse::Required,
         [](C c) {
             return Judged(WithPlate<TMeterAccessLog>(), [&](TMeterAccessLog &r) { return GetAccessLogById(c, r); });
         }},
        {"GetInFactoryAccessLog", "api/sys/meter/getMeterAccessLogPage", CallKind::Judged, DataUse::Required,
         [](C c) {
             return Judged(WithPlate<TMeterAccessLog>(),
                           [&](TMeterAccessLog &r) { return GetInFactoryAccessLog(c, r); });
         }},
        {"CheckAccessArrival", "api/sys/meter/getMeterAccessLogByCanNoArrive", CallKind::Judged, DataUse::Optional,
         [](C c) {
             return Judged(WithPlate<TMeterAccessLog>(), [&](TMeterAccessLog &r) { return CheckAccessArrival(c, r); });
         }},
        {"EnterFactory", "api/sys/meter/enterFactory", CallKind::Judged, DataUse::Optional,
         [](C c) {
             return Judged(WithPlate<TMeterAccessLog>(), [&](TMeterAccessLog &r) { return EnterFactory(c, r); });
         }},
        {"LeaveFactory", "api/sys/meter/leaveFactory", CallKind::Judged, DataUse::Optional,
         [](C c) {
             return Judged(WithPlate<TMeterAccessLog>(), [&](TMeterAccessLog &r) { return LeaveFactory(c, r); });
         }},
        {"CheckAccessLeave", "api/sys/meter/getMeterAccessLogByCanNoLeave", CallKind::Judged, DataUse::Optional,
         [](C c) {
             return Judged(WithPlate<TMeterAccessLog>(), [&](TMeterAccessLog &r) { return CheckAccessLeave(c, r); });
         }},
        {"GetCarTimeLimit", "api/sys/getBaseCarTimeLimitByDefault", CallKind::Judged, DataUse::Ignored,
         [](C c) {
             return Judged(WithPlate<TMeterAccessLog>(), [&](TMeterAccessLog &r) { return GetCarTimeLimit(c, r); });
         }},

        {"GetCurrentShift", "api/sys/meter/class/getMeterClassTime", CallKind::Judged, DataUse::Required,
         [](C c) { return Judged(TMeterClass(), [&](TMeterClass &r) { return GetCurrentShift(c, r); }); }},
        {"SaveWeightLog", "api/sys/meter/weight/record/saveMeterWeightRecord", CallKind::Judged, DataUse::Optional,
         [](C c) {
             // Weight log records keep their plate in weightCarNo, so WithPlate is told that
             // member.
             return Judged(WithPlate<TMeterWeightRecord>("weightCarNo"),
                           [&](TMeterWeightRecord &r) { return SaveWeightLog(c, r); });
         }},
        {"SaveTareRecord", "api/sys/meter/weight/record/saveMeterWeightRecord", CallKind::Judged, DataUse::Optional,
         [](C c) {
             return Judged(WithPlate<TMeterWeightRecord>("weightCarNo"),
                           [&](TMeterWeightRecord &r) { return SaveTareRecord(c, r, nullptr); });
         }},
        {"GetTareByCar", "api/sys/meter/weight/record/getMeterWeightRecordByCarTare", CallKind::Judged,
         DataUse::Required,
         [](C c) {
             return Judged(WithPlate<TMeterWeightRecord>("weightCarNo"),
                           [&](TMeterWeightRecord &r) { return GetTareByCar(c, r); });
         }},
        {"QueryWeightLogPage", "api/sys/meter/weight/record/getMeterWeightRecordPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryWeightLogPage(c, TMeterWeightRecord(), 1, 10)); }},
        {"GetWeightLogById", "api/sys/meter/weight/record/getMeterWeightRecordPage", CallKind::Judged,
         DataUse::Required,
         [](C c) {
             return Judged(WithPlate<TMeterWeightRecord>("weightCarNo"),
                           [&](TMeterWeightRecord &r) { return GetWeightLogById(c, r); });
         }},
        {"QueryCarPage", "api/sys/getBaseCarPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryCarPage(c, TBaseCar(), 1, 10)); }},
        {"GetCarByPlate", "api/sys/getBaseCarPage", CallKind::Judged, DataUse::Required,
         [](C c) { return Judged(WithPlate<TBaseCar>(), [&](TBaseCar &r) { return GetCarByPlate(c, r); }); }},

        {"QueryVisitorBookingPage", "api/sys/meter/getMeterVisitorBookingPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryVisitorBookingPage(c, TMeterVisitorBooking(), 1, 10)); }},
        {"GetVisitorBookingById", "api/sys/meter/getMeterVisitorBooking", CallKind::Judged, DataUse::Required,
         [](C c) {
             // Visitor bookings keep the plate in visitorCar.
             return Judged(WithPlate<TMeterVisitorBooking>("visitorCar"),
                           [&](TMeterVisitorBooking &r) { return GetVisitorBookingById(c, r); });
         }},
        {"SaveDeviceTraffic", "api/sys/iot/device/traffic/saveIotDeviceTraffic", CallKind::Judged, DataUse::Optional,
         [](C c) {
             return Judged(WithPlate<TIotDeviceTraffic>(),
                           [&](TIotDeviceTraffic &r) { return SaveDeviceTraffic(c, r); });
         }},
        {"QueryAlarmLogPage", "api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryAlarmLogPage(c, TIotDeviceAlarmLog(), 1, 10)); }},
        {"RaiseAlarm", "api/sys/iot/device/alarm/log/saveIotDeviceAlarmLog", CallKind::Judged, DataUse::Optional,
         [](C c) {
             // RaiseAlarm takes the device address, device code, alarm kind, text, direction and
             // plate as arguments, so it starts from a default alarm record.
             return Judged(TIotDeviceAlarmLog(), [&](TIotDeviceAlarmLog &r) {
                 return RaiseAlarm(c, r, QStringLiteral("10.0.0.21"), QStringLiteral("A1"), QStringLiteral("carWeight"),
                                   QStringLiteral("拒绝"), QStringLiteral("进"), QStringLiteral("苏A12345"));
             });
         }},
        {"MarkAlarmPlayed", "api/sys/iot/device/alarm/log/playIotDeviceAlarmLog", CallKind::Judged, DataUse::Ignored,
         [](C c) {
             // MarkAlarmPlayed takes only an id and a flag and has no record, so hasRecord is
             // false and resultCode stays -1.
             CallResult r;
             r.hasRecord = false;
             r.returned = MarkAlarmPlayed(c, QStringLiteral("7"), false);
             return r;
         }},
        {"PlayPendingAlarm", "api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage", CallKind::Judged,
         DataUse::Required,
         [](C c) {
             // PlayPendingAlarm reports through an outcome record passed by pointer. Presetting
             // code 0 gives the same stale-success check that Judged gives the other rows.
             TIotDeviceAlarmLog outcome;
             outcome.resultCode = 0;
             // Both callbacks discard their arguments, so the row runs without doing anything with
             // the alarm text or number it is given.
             const AlarmVoice silent{[](const QString &) {}, [](int) {}};
             CallResult r;
             r.returned
                 = PlayPendingAlarm(c, QStringLiteral("A1"), QStringLiteral("2025-03-05"), false, 0, silent, &outcome);
             // The outcome is copied after the call so the table sees whatever PlayPendingAlarm
             // wrote into it.
             r.resultCode = outcome.resultCode;
             r.resultMessage = outcome.resultMessage;
             return r;
         }},
        {"RequestDeviceSnapshot", "api/sys/iot/device/serverSnapshotIotDevice", CallKind::Judged, DataUse::Optional,
         [](C c) { return Judged(TIotDevice(), [&](TIotDevice &r) { return RequestDeviceSnapshot(c, r); }); }},
        {"QueryFactoryAreaPage", "api/sys/meter/factory/area/getMeterFactoryAreaPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryFactoryAreaPage(c, TMeterFactoryArea(), 1, 10)); }},
        {"QuerySysEnumPage", "api/sys/enum/getSysEnumPage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QuerySysEnumPage(c, TSysEnum(), 1, 10)); }},
        {"QueryEmployeePage", "api/sys/base/employee/getBaseEmployeePage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryEmployeePage(c, TBaseEmployee(), 1, 10)); }},
        {"QueryDutyEmployees", "api/sys/base/employee/getBaseEmployeePage", CallKind::Page, DataUse::Ignored,
         [](C c) { return Page(QueryDutyEmployees(c, TBaseEmployee(), 1, 10)); }},
    };
    return ops;
}

// The calls that judge their answer.
inline std::vector<RecordOperation> Judging()
{
    // Rebuilds the full list and keeps only the Judged rows in their original order. That includes
    // MarkAlarmPlayed, whose hasRecord is false.
    std::vector<RecordOperation> ops;
    for (const RecordOperation &op : All())
        if (op.kind == CallKind::Judged)
            ops.push_back(op);
    return ops;
}

} // namespace record_operations
