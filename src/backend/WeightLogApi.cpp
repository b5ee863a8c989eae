/*
 * Calls the back office for the weight log, the current shift and the vehicle archive. Each call
 * builds a JSON body with RequestBody, sends it through ctx.send and reads the answer text with
 * ReadAnswer. It then reports the outcome on the record through BeginCall followed by SucceedCall,
 * FailCall, ErrorCall or NotFoundCall. Both saves post to one path and end in FinishSave. The
 * by-id and by-plate lookups reuse the page queries with a one-member filter and hand the answer
 * to JudgeLookup.
 */
#include "backend/WeightLogApi.h"

namespace st {

using json = nlohmann::json;
using WR = TMeterWeightRecord::M;
using CL = TMeterClass::M;
using CA = TBaseCar::M;

namespace {

// SaveWeightLog and SaveTareRecord both post here, and their bodies differ in weightTareStatus (0
// for a log entry, 1 for a tare) and in the shift members.
const QString kRecordPath = QStringLiteral("api/sys/meter/weight/record/saveMeterWeightRecord");
const QString kLogPagePath = QStringLiteral("api/sys/meter/weight/record/getMeterWeightRecordPage");
const QString kCarPagePath = QStringLiteral("api/sys/getBaseCarPage");
// The error GetTareByCar records when the answer has data that is not a JSON object.
const QString kDataNotObject = QStringLiteral("应答的data不是对象");

// Ends a save: an accepted answer copies `copies` from data; the stream gets
// "error_" + reason on an error and the answer at the end.
bool FinishSave(TMeterWeightRecord &e, const QString &stream, const QString &text,
                std::initializer_list<Copy<TMeterWeightRecord>> copies)
{
    const Answer a = ReadAnswer(text);
    bool result = false;
    if (!a.readable()) {
        ErrorCall(e, a.error);
        LogStream(stream, QStringLiteral("error_") + a.error);
    } else if (!a.ok()) {
        FailCall(e, a);
    } else {
        // An accepted answer with no object in data still succeeds, and the record then keeps the
        // members it was sent with.
        if (const json *d = a.dataObject())
            CopyMembers<TMeterWeightRecord>(e, *d, copies);
        result = SucceedCall(e);
    }
    // The raw answer is logged in every case, after any error_ line.
    LogStream(stream, text);
    return result;
}

// Puts weightImage1 up to weightImage`last`, so last must stay within 0 to 9, since images has
// nine entries and is indexed without a check. Log entries send all nine, and tares send the first
// three.
void PutImages(RequestBody &b, const TMeterWeightRecord &e, int last)
{
    static const WR images[]
        = {WR::weightImage1, WR::weightImage2, WR::weightImage3, WR::weightImage4, WR::weightImage5,
           WR::weightImage6, WR::weightImage7, WR::weightImage8, WR::weightImage9};
    for (int i = 0; i < last; ++i)
        b.put(e, images[i]);
}

} // namespace

bool GetCurrentShift(const ApiContext &ctx, TMeterClass &shift)
{
    const QString stream = QStringLiteral("MeterWeightRecord_getMeterClass");
    // Cleared before the call, so a failed lookup does not leave the members of a shift loaded
    // earlier.
    shift.clearAll();
    BeginCall(shift);
    const Answer a
        = ReadAnswer(ctx.send(QStringLiteral("api/sys/meter/class/getMeterClassTime"), QStringLiteral("{}")));
    if (!a.readable()) {
        LogStream(stream, QStringLiteral("error_") + a.error);
        return ErrorCall(shift, a.error);
    }
    // Success needs code 0 and a data object. Code 0 without one counts as no shift, which leaves
    // resultCode nonzero, so SaveTareRecord then sends the tare without shift members.
    if (a.ok() && a.hasData() && a.data().is_object()) {
        shift.readRecord(a.data());
        return SucceedCall(shift);
    }
    if (!a.ok())
        FailCall(shift, a);
    else
        NotFoundCall(shift, a.message());
    // Only failures are logged, as debug_ plus the message; an error_ line was logged above for
    // unreadable text.
    LogStream(stream, QStringLiteral("debug_") + a.message());
    return false;
}

bool SaveWeightLog(const ApiContext &ctx, TMeterWeightRecord &e)
{
    const QString stream = QStringLiteral("MeterWeightRecord_log");
    BeginCall(e);
    RequestBody b;
    b.putAll(e,
             {WR::weightCarNo, WR::weightCarColour, WR::weightAmount, WR::weightEmployeeNo, WR::weightEmployeeName,
              WR::weightLoadometerNo, WR::weightLoadometerName, WR::weightLoadometerAllName,
              WR::weightLoadometerPrefix});
    PutImages(b, e, 9);
    b.putIfSet(e, WR::weightNote);
    // A log entry always goes out with use count 0, tare status 0 and class flag 0, whatever e
    // holds in those members.
    b.text("weightUseCount", QStringLiteral("0")).text("weightTareStatus", QStringLiteral("0"));
    b.text("weightClassFlag", QStringLiteral("0"));
    b.putIfSet(e, WR::idBaseWeight);
    const QString body = b.dump();
    const QString text = ctx.send(kRecordPath, body);
    // The body is logged only when some answer text came back, but an empty answer still goes to
    // FinishSave, where ReadAnswer judges it.
    if (!text.trimmed().isEmpty())
        LogStream(stream, body);
    return FinishSave(e, stream, text, {{WR::id}, {WR::weightSerial}, {WR::weightTime}, {WR::weightImage}});
}

bool SaveTareRecord(const ApiContext &ctx, TMeterWeightRecord &e, const TMeterClass *shift)
{
    const QString stream = QStringLiteral("MeterWeightRecord_tare");
    BeginCall(e);
    RequestBody b;
    b.putAll(e,
             {WR::weightCarNo, WR::weightCarColour, WR::weightAmount, WR::weightLoadometerNo, WR::weightLoadometerName,
              WR::weightLoadometerAllName, WR::weightLoadometerPrefix});
    // Only photos 1 to 3 go with a tare.
    PutImages(b, e, 3);
    b.text("weightUseCount", QStringLiteral("0")).text("weightTareStatus", QStringLiteral("1"));
    b.text("weightClassFlag", QStringLiteral("0"));
    b.putAllIfSet(e, {WR::weightMark, WR::weightNote});
    // A shift binds the tare only if its lookup ended with resultCode 0. That sets weightClassFlag
    // to 1 over the 0 above and adds the class number, name and full time bounds. A null pointer
    // or a failed lookup sends flag 0 and no class members.
    if (shift && shift->resultCode == 0) {
        b.text("weightClassFlag", QStringLiteral("1"));
        b.text("weightClassNo", shift->classNo()).text("weightClassName", shift->className());
        b.text("weightClassStartTime", shift->startDateTime()).text("weightClassEndTime", shift->endDateTime());
    }
    const QString body = b.dump();
    LogStream(stream, kRecordPath + QLatin1Char(' ') + body);
    // The class members are copied back as well, so the caller sees the shift the back office
    // recorded.
    return FinishSave(e, stream, ctx.send(kRecordPath, body),
                      {{WR::id},
                       {WR::weightSerial},
                       {WR::weightTime},
                       {WR::weightImage},
                       {WR::weightClassFlag},
                       {WR::weightClassNo},
                       {WR::weightClassName},
                       {WR::weightClassRemark},
                       {WR::weightClassStartTime},
                       {WR::weightClassEndTime}});
}

bool GetTareByCar(const ApiContext &ctx, TMeterWeightRecord &e)
{
    const QString stream = QStringLiteral("MeterWeightRecord_tare");
    const QString path = QStringLiteral("api/sys/meter/weight/record/getMeterWeightRecordByCarTare");
    BeginCall(e);
    const QString body = RequestBody().text("code", e.weightCarNo()).dump();
    const QString text = ctx.send(path, body);
    // An empty answer returns false with nothing logged and no outcome set beyond BeginCall.
    if (text.trimmed().isEmpty())
        return false;
    LogStream(stream, path + QLatin1Char(' ') + body);
    const Answer a = ReadAnswer(text);
    bool result = false;
    if (!a.readable()) {
        ErrorCall(e, a.error);
        LogStream(stream, QStringLiteral("error_") + a.error);
    } else if (!a.ok()) {
        FailCall(e, a);
    } else if (!a.hasData()) {
        NotFoundCall(e, QStringLiteral("没有皮重记录"));
    } else if (!a.data().is_object()) {
        ErrorCall(e, kDataNotObject);
        LogStream(stream, QStringLiteral("error_") + kDataNotObject);
    } else {
        e.readRecord(a.data());
        result = SucceedCall(e);
    }
    LogStream(stream, text);
    return result;
}

QString QueryWeightLogPage(const ApiContext &ctx, const TMeterWeightRecord &f, int pageNum, int pageSize)
{
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    // Only the filter members that are set go into the body, so a default filter sends just the
    // paging numbers.
    b.putAllIfSet(f,
                  {WR::idBaseWeight, WR::id, WR::weightSerial, WR::weightCarNo, WR::weightCarNoLike, WR::weightUseCount,
                   WR::weightTareStatus, WR::weightLoadometerNo, WR::pageBeginDate, WR::pageEndDate, WR::pageSort});
    const QString body = b.dump();
    LogStream(QStringLiteral("MeterWeightRecord_list"),
              QStringLiteral("过磅日志查询参数") + kLogPagePath + QLatin1Char(' ') + body);
    // Returns the raw answer text without reading it, and callers judge it.
    return ctx.send(kLogPagePath, body);
}

bool GetWeightLogById(const ApiContext &ctx, TMeterWeightRecord &e)
{
    BeginCall(e);
    // A blank id returns false at once without a request.
    if (e.id().trimmed().isEmpty())
        return false;
    // A fresh filter holding only the id, so no other member of e narrows the query.
    TMeterWeightRecord f;
    f.id() = e.id();
    // Only the first page of 50 reaches JudgeLookup.
    return JudgeLookup(
        e, QueryWeightLogPage(ctx, f, 1, 50),
        {QStringLiteral("查询称重id"), QStringLiteral("MeterWeightRecord_list"), QStringLiteral("id不存在"), true},
        ReadWhole<TMeterWeightRecord>);
}

QString QueryCarPage(const ApiContext &ctx, const TBaseCar &f, int pageNum, int pageSize)
{
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    b.putAllIfSet(f,
                  {CA::carId, CA::carNo, CA::carNoLike, CA::carType, CA::carDriver, CA::carDriverId, CA::carPhone,
                   CA::carAddress, CA::tareFixed, CA::forbidStatus, CA::pageBeginDate, CA::pageEndDate, CA::pageSort});
    const QString body = b.dump();
    LogStream(QStringLiteral("BaseCar_list"),
              QStringLiteral("车辆档案查询参数") + kCarPagePath + QLatin1Char(' ') + body);
    return ctx.send(kCarPagePath, body);
}

bool GetCarByPlate(const ApiContext &ctx, TBaseCar &car)
{
    BeginCall(car);
    // A blank plate returns false at once without a request.
    if (car.carNo().trimmed().isEmpty())
        return false;
    TBaseCar f;
    f.carNo() = car.carNo();
    return JudgeLookup(
        car, QueryCarPage(ctx, f, 1, 50),
        {QStringLiteral("车号查询车辆档案"), QStringLiteral("BaseCar_list"), QStringLiteral("id不存在"), true, true},
        ReadWhole<TBaseCar>);
}

} // namespace st
