/*
 * Builds JSON request bodies from waybill, booking and gate-log records, sends them through the
 * ApiContext and reads the answers back into the same records. Page queries log their parameters
 * and hand the raw answer text to the caller. Single-record lookups pass the answer to JudgeLookup
 * with a log title, a log stream and a not-found reason. Gate calls go through GateCall, which
 * logs the request and the answer around a shared check of readable, ok and data. BeginCall runs
 * before any guard, so it also runs when a blank key makes a call return false unsent.
 */
#include "backend/GateApi.h"

#include "backend/DeviceArchive.h"

namespace st {

using json = nlohmann::json;
using WC = TMeterWayCar::M;
using BC = TMeterBookingCar::M;
using AL = TMeterAccessLog::M;

namespace {

// Default stream of every GateCall built here; none of the calls below set another.
const QString kAccessLogStream = QStringLiteral("MeterAccessLog_log");

// The title runs straight into the path with no separator, and only the body is set off by a
// space. Example: title T, path api/x and body {} give "Tapi/x {}".
QString PageLogLine(const QString &title, const QString &path, const QString &body)
{
    return title + path + QLatin1Char(' ') + body;
}

// Shared by the three by-id lookups. The body carries only the id member, and JudgeLookup gets the
// title, the stream and the id-not-found reason, together with the reader that fills r from the
// answer.
template <class R, class Reader>
bool GetById(const ApiContext &ctx, R &r, const QString &path, const QString &stream, const QString &title, Reader read)
{
    BeginCall(r);
    // A blank or whitespace-only id returns false before anything is sent or logged.
    if (r.id().trimmed().isEmpty())
        return false;
    const QString body = RequestBody().put(r, R::M::id).dump();
    return JudgeLookup(r, ctx.send(path, body), {title, stream, QStringLiteral("id不存在")}, read);
}

// The gate checks: path and body go to the gate stream once an answer
// arrived, the answer follows at the end.
struct GateCall {
    // Held by reference, so a GateCall is built as a local inside the call it serves and must not
    // outlive ctx.
    const ApiContext &ctx;
    QString path;
    QString stream = kAccessLogStream;

    Answer send(const QString &body) const
    {
        const QString text = ctx.send(path, body);
        // The request line is written only once a non-blank answer came back, so a call that got
        // nothing leaves no request in the stream. The blank text still goes to ReadAnswer, whose
        // readable() decides the outcome.
        if (!text.trimmed().isEmpty())
            LogStream(stream, path + QLatin1Char('-') + body);
        return ReadAnswer(text);
    }
    // Unreadable answers and data that is no object end the call as errors.
    template <class R> bool error(R &r, const Answer &a, const QString &reason) const
    {
        // The reason goes first with an error_ prefix and the raw answer text follows, so the
        // stream shows both for one failed call.
        LogStream(stream, QStringLiteral("error_") + reason);
        LogStream(stream, a.text);
        return ErrorCall(r, reason);
    }
    template <class R> bool finish(R &, const Answer &a, bool result) const
    {
        // The result is passed through unchanged; finish only adds the answer text to the stream,
        // after the request line written by send.
        LogStream(stream, a.text);
        return result;
    }
};

// Sends a gate-log entry or exit and keeps the id the back office gave it.
bool SendAndTakeId(const GateCall &call, TMeterAccessLog &r, const RequestBody &b)
{
    const Answer a = call.send(b.dump());
    if (!a.readable())
        return call.error(r, a, a.error);
    if (!a.ok())
        return call.finish(r, a, FailCall(r, a));
    if (const json *d = a.dataObject())
        r.id() = ReadMember(*d, QStringLiteral("id"), Read::Trim);
    return call.finish(r, a, SucceedCall(r));
}

// Members read from a gate check's answer data, each trimmed. CheckAccessArrival and
// CheckAccessLeave both copy this list, so a change here alters both. trafficType is filled only
// from here, since the record's own reader skips it.
const std::initializer_list<Copy<TMeterAccessLog>> kArrivalCopies = {
    {AL::carNo, Read::Trim},
    {AL::carDriver, Read::Trim},
    {AL::carDriverId, Read::Trim},
    {AL::carDriverPhone, Read::Trim},
    {AL::carCompany, Read::Trim},
    {AL::carReceiver, Read::Trim},
    {AL::trafficType, Read::Trim},
    {AL::idMeterVisitorBooking, Read::Trim},
    {AL::billNoMeterVisitorBooking, Read::Trim},
    {AL::idMeterPlan, Read::Trim},
    {AL::billNoMeterPlan, Read::Trim},
    {AL::idMeterSchedulingPlan, Read::Trim},
    {AL::billNoMeterSchedulingPlan, Read::Trim},
};

} // namespace

// readRecord first fills every member by its read mode. A non-blank allGoodsGg member of the
// answer, trimmed, then overwrites allGoodsGG; a blank or absent one leaves readRecord's value in
// place.
void ReadWayCar(TMeterWayCar &r, const json &obj)
{
    r.readRecord(obj);
    const QString gg = ReadMember(obj, QStringLiteral("allGoodsGg"), Read::Trim);
    if (!gg.isEmpty())
        r.allGoodsGG() = gg;
}

// Returns the raw answer text for the caller to page through; the page numbers go through
// PageNumber and PageSize before being sent.
QString QueryWayCarPage(const ApiContext &ctx, const TMeterWayCar &f, int pageNum, int pageSize)
{
    const QString path = QStringLiteral("api/sys/meter/meterWayCar/getMeterWayCarPage");
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    b.putAllIfSet(f,
                  {WC::id, WC::billNo, WC::carNo, WC::carNoLike, WC::shipFlag, WC::shipNo, WC::billNoMeterBookingCar,
                   WC::carrier, WC::cabinetNo});
    // A single carType wins, and carTypeList is used only when carType is blank. Example: a blank
    // carType with carTypeList " 1, ,2" sends carTypeArray ["1","2"], dropping the blank middle
    // item.
    if (!f.carType().trimmed().isEmpty()) {
        b.put(f, WC::carType);
    } else if (!f.carTypeList().trimmed().isEmpty()) {
        QStringList types;
        for (const QString &t : f.carTypeList().split(QLatin1Char(',')))
            if (!t.trimmed().isEmpty())
                types << t.trimmed();
        b.texts("carTypeArray", types);
    }
    b.putAllIfSet(
        f, {WC::tFlag, WC::arriveFlag, WC::leaveFlag, WC::delFlag, WC::pageBeginDate, WC::pageEndDate, WC::pageSort});
    const QString body = b.dump();
    // Logged before sending, so the parameters appear even when no answer comes.
    LogStream(QStringLiteral("MeterWayCar_list"), PageLogLine(QStringLiteral("车运单查询参数"), path, body));
    return ctx.send(path, body);
}

bool GetWayCarById(const ApiContext &ctx, TMeterWayCar &r)
{
    return GetById(ctx, r, QStringLiteral("api/sys/meter/meterWayCar/getMeterWayCar"),
                   QStringLiteral("MeterWayCar_list"), QStringLiteral("查询车运单id"), ReadWayCar);
}

bool GetWayCarCanLeave(const ApiContext &ctx, TMeterWayCar &r)
{
    BeginCall(r);
    // The plate is required. The weighbridge named in the body is the record's leave weighbridge,
    // and doorInside comes from the station rather than from the record.
    if (r.carNo().trimmed().isEmpty())
        return false;
    RequestBody b;
    b.putAll(r, {WC::id, WC::carNo});
    b.text("loadometerNo", r.leaveLoadometerNo()).text("loadometerName", r.leaveLoadometerName());
    b.put(r, WC::deviceIp).text("doorInside", ctx.station().doorInside());
    const QString text = ctx.send(QStringLiteral("api/sys/meter/meterWayCar/getMeterWayCarByCanLeave"), b.dump());
    return JudgeLookup(
        r, text,
        {QStringLiteral("查询车运单 可出厂车辆"), QStringLiteral("MeterWayCar_list"), QStringLiteral("carNo不存在")},
        ReadWayCar);
}

QString QueryBookingPage(const ApiContext &ctx, const TMeterBookingCar &f, int pageNum, int pageSize)
{
    const QString path = QStringLiteral("api/sys/meter/getMeterBookingCarPage");
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    b.putAllIfSet(f,
                  {BC::id, BC::billNo, BC::nfcNo, BC::carNo, BC::carNoLike, BC::carrierName, BC::cabinetNo,
                   BC::businessType, BC::materialName, BC::externalOrderNo, BC::deleteFlag, BC::auditStatus,
                   BC::printFlag, BC::arriveFlag, BC::leaveFlag, BC::pageBeginDate, BC::pageEndDate, BC::pageSort});
    const QString body = b.dump();
    LogStream(QStringLiteral("MeterBookingCar_list"), PageLogLine(QStringLiteral("车运预约单查询参数"), path, body));
    return ctx.send(path, body);
}

bool GetBookingById(const ApiContext &ctx, TMeterBookingCar &r)
{
    return GetById(ctx, r, QStringLiteral("api/sys/meter/getMeterBookingCar"), QStringLiteral("MeterBookingCar_list"),
                   QStringLiteral("查询车运预约单id"), ReadWhole<TMeterBookingCar>);
}

bool GetBookingByNfcNo(const ApiContext &ctx, TMeterBookingCar &r)
{
    BeginCall(r);
    if (r.nfcNo().trimmed().isEmpty())
        return false;
    RequestBody b;
    // The card number is sent twice, once as nfcNo and once as code.
    b.put(r, BC::nfcNo).text("code", r.nfcNo()).put(r, BC::carNo);
    b.text("loadometerNo", r.arriveLoadometerNo()).text("loadometerName", r.arriveLoadometerName());
    b.put(r, BC::deviceIp);
    const QString text = ctx.send(QStringLiteral("api/sys/meter/getMeterBookingCarByNfcNo"), b.dump());
    return JudgeLookup(r, text,
                       {QStringLiteral("查询车运预约单 nfc卡"), QStringLiteral("MeterBookingCar_list"),
                        QStringLiteral("没有预约单【已登记】")},
                       ReadWhole<TMeterBookingCar>);
}

bool EnterFactoryByBooking(const ApiContext &ctx, TMeterBookingCar &r)
{
    // Unlike GateCall, the body is logged before sending, on every path. A blank answer returns
    // false without ErrorCall or FailCall and without logging an answer. Any other answer is
    // logged after the outcome, below the error line when it was unreadable.
    const QString stream = QStringLiteral("MeterBookingCar_enteringFactory");
    BeginCall(r);
    RequestBody b;
    b.putAll(r, {BC::id, BC::carNo, BC::nfcNo});
    b.text("loadometerNo", r.arriveLoadometerNo()).text("loadometerName", r.arriveLoadometerName());
    b.text("loadometerImage", r.arriveImage());
    const QString body = b.dump();
    LogStream(stream, body);
    const QString text = ctx.send(QStringLiteral("api/sys/meter/enteringFactory"), body);
    if (text.trimmed().isEmpty())
        return false;
    const Answer a = ReadAnswer(text);
    bool result = false;
    if (!a.readable()) {
        ErrorCall(r, a.error);
        LogStream(stream, QStringLiteral("error_") + a.error);
    } else if (!a.ok()) {
        FailCall(r, a);
    } else {
        result = SucceedCall(r);
    }
    LogStream(stream, text);
    return result;
}

QString QueryAccessLogPage(const ApiContext &ctx, const TMeterAccessLog &f, int pageNum, int pageSize)
{
    const QString path = QStringLiteral("api/sys/meter/getMeterAccessLogPage");
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    b.putAllIfSet(f, {AL::id, AL::carNo, AL::carNoLike});
    // A plate fragment is the plate filter as well.
    b.textIfSet("carNo", f.carNoLike());
    b.putAllIfSet(f,
                  {AL::nfcNo, AL::accessFlag, AL::accessArriveFlag, AL::accessLeaveFlag, AL::carType,
                   AL::accessArriveLoadometerNo, AL::accessLeaveLoadometerNo, AL::billNoMeterWayCar,
                   AL::idMeterVisitorBooking, AL::idMeterPlan, AL::idMeterSchedulingPlan, AL::trafficType,
                   AL::pageBeginDate, AL::pageEndDate, AL::pageSort});
    const QString body = b.dump();
    LogStream(QStringLiteral("MeterAccessLog_list"),
              PageLogLine(QStringLiteral("车辆进出厂登记表查询参数"), path, body));
    return ctx.send(path, body);
}

bool GetAccessLogById(const ApiContext &ctx, TMeterAccessLog &r)
{
    return GetById(ctx, r, QStringLiteral("api/sys/meter/getMeterAccessLog"), QStringLiteral("MeterAccessLog_list"),
                   QStringLiteral("查询车辆进出厂登记表id"), ReadWhole<TMeterAccessLog>);
}

bool GetInFactoryAccessLog(const ApiContext &ctx, TMeterAccessLog &r)
{
    BeginCall(r);
    if (r.carNo().trimmed().isEmpty())
        return false;
    // The open entry is found through the page query, using the record's plate, card and arrival
    // weighbridge. The filter sets accessFlag 1 and pageSort 0 and asks for page 1 with page size
    // 50. JudgeLookup then reads that page's answer text.
    TMeterAccessLog f;
    f.carNo() = r.carNo();
    f.nfcNo() = r.nfcNo();
    f.accessFlag() = QStringLiteral("1");
    f.pageSort() = QStringLiteral("0");
    f.accessArriveLoadometerNo() = r.accessArriveLoadometerNo();
    return JudgeLookup(r, QueryAccessLogPage(ctx, f, 1, 50),
                       {QStringLiteral("查询车辆进出厂登记表 在场车辆"), QStringLiteral("MeterAccessLog_list"),
                        QStringLiteral("没有在厂记录"), true},
                       ReadWhole<TMeterAccessLog>);
}

bool CheckAccessArrival(const ApiContext &ctx, TMeterAccessLog &r)
{
    BeginCall(r);
    if (r.carNo().trimmed().isEmpty())
        return false;
    const GateCall call{ctx, QStringLiteral("api/sys/meter/getMeterAccessLogByCanNoArrive")};
    RequestBody b;
    // The body carries the plate and the arrival weighbridge and device, adds carType only when
    // set, and closes with the station's door switches.
    b.putAll(r, {AL::carNo, AL::accessArriveLoadometerNo, AL::accessArriveLoadometerName, AL::accessArriveDeviceIp});
    b.putIfSet(r, AL::carType);
    b.text("doorLoadometer", ctx.station().enabledCarLogDoor()).text("doorInside", ctx.station().doorInside());
    const Answer a = call.send(b.dump());
    if (!a.readable())
        return call.error(r, a, a.error);
    if (!a.ok())
        return call.finish(r, a, FailCall(r, a));
    // With an ok answer whose data is an object, the shared list is copied first and then the
    // entry-only members. The idMeterBookingCar copied here is what EnterFactory tests to choose
    // the booking path. Without a data object, the call still succeeds with nothing copied.
    if (const json *d = a.dataObject()) {
        CopyMembers<TMeterAccessLog>(r, *d, kArrivalCopies);
        CopyMembers<TMeterAccessLog>(r, *d,
                                     {{AL::nfcNo, Read::Trim},
                                      {AL::externalFlag, Read::Trim},
                                      {AL::externalType, Read::Trim},
                                      {AL::externalTable, Read::Trim},
                                      {AL::externalCode, Read::Trim},
                                      {AL::trackingNumber, Read::Trim},
                                      {AL::businessType, Read::Trim},
                                      {AL::businessTypeName, Read::Trim},
                                      {AL::idMeterFactoryArea, Read::Trim},
                                      {AL::areaCode, Read::Trim},
                                      {AL::materialArea, Read::Trim},
                                      {AL::idMeterBookingCar, Read::Trim},
                                      {AL::billNoMeterBookingCar, Read::Trim}});
    }
    return call.finish(r, a, SucceedCall(r));
}

bool EnterFactory(const ApiContext &ctx, TMeterAccessLog &r)
{
    BeginCall(r);
    // The booking path is taken only when the entry names a booking and the meterBookingCarNfcNo
    // switch is on. The arrival fields are moved onto a booking record, and only resultCode and
    // resultMessage come back, so r.id() is not set on this path.
    if (!r.idMeterBookingCar().trimmed().isEmpty() && ctx.configOn(QStringLiteral("meterBookingCarNfcNo"))) {
        TMeterBookingCar booking;
        booking.id() = r.idMeterBookingCar();
        booking.carNo() = r.carNo();
        booking.nfcNo() = r.nfcNo();
        booking.arriveImage() = r.accessArriveImage();
        booking.arriveLoadometerNo() = r.accessArriveLoadometerNo();
        booking.arriveLoadometerName() = r.accessArriveLoadometerName();
        const bool result = EnterFactoryByBooking(ctx, booking);
        r.resultCode = booking.resultCode;
        r.resultMessage = booking.resultMessage;
        return result;
    }
    // Otherwise the full entry is sent, and SendAndTakeId stores the new entry's id in r.id().
    const GateCall call{ctx, QStringLiteral("api/sys/meter/enterFactory")};
    RequestBody b;
    b.putAll(r, {AL::carType, AL::carNo, AL::carColour, AL::carImage});
    b.putAllIfSet(
        r, {AL::carDriver, AL::carDriverId, AL::carDriverPhone, AL::carDriverImage, AL::carCompany, AL::carReceiver});
    b.putAll(r,
             {AL::accessFlag, AL::accessArriveFlag, AL::accessArriveImage, AL::accessArriveLoadometerNo,
              AL::accessArriveLoadometerName, AL::accessArriveDeviceIp});
    b.putAllIfSet(r, {AL::accessArriveNote, AL::accessGoodsName, AL::accessRemark});
    b.put(r, AL::trafficType);
    b.putAllIfSet(r,
                  {AL::idMeterVisitorBooking, AL::billNoMeterVisitorBooking, AL::idMeterPlan, AL::billNoMeterPlan,
                   AL::idMeterSchedulingPlan, AL::billNoMeterSchedulingPlan, AL::nfcNo, AL::externalFlag,
                   AL::externalType, AL::externalTable, AL::externalCode, AL::trackingNumber, AL::businessType,
                   AL::businessTypeName, AL::idMeterFactoryArea, AL::areaCode, AL::materialArea, AL::idMeterBookingCar,
                   AL::billNoMeterBookingCar});
    b.text("doorLoadometer", ctx.station().enabledCarLogDoor()).text("doorInside", ctx.station().doorInside());
    return SendAndTakeId(call, r, b);
}

bool LeaveFactory(const ApiContext &ctx, TMeterAccessLog &r)
{
    BeginCall(r);
    // Unlike the checks, this call has no blank-plate guard: the exit is always sent, carrying the
    // entry's id.
    const GateCall call{ctx, QStringLiteral("api/sys/meter/leaveFactory")};
    RequestBody b;
    b.putAll(r, {AL::id, AL::carType, AL::carNo, AL::carColour, AL::carImage});
    b.putAllIfSet(r,
                  {AL::carDriver, AL::carDriverId, AL::carDriverPhone, AL::carDriverImage, AL::carCompany,
                   AL::carReceiver, AL::nfcNo});
    b.putAll(r,
             {AL::accessFlag, AL::accessLeaveFlag, AL::accessLeaveImage, AL::accessLeaveLoadometerNo,
              AL::accessLeaveLoadometerName, AL::accessLeaveDeviceIp});
    b.putAllIfSet(r, {AL::accessLeaveNote, AL::accessGoodsName, AL::accessRemark});
    b.text("doorLoadometer", ctx.station().enabledCarLogDoor()).text("doorInside", ctx.station().doorInside());
    b.put(r, AL::trafficType);
    b.putAllIfSet(r,
                  {AL::idMeterVisitorBooking, AL::billNoMeterVisitorBooking, AL::idMeterPlan, AL::billNoMeterPlan,
                   AL::idMeterSchedulingPlan, AL::billNoMeterSchedulingPlan});
    // passwordFlag is sent only when it is exactly 1 after trimming; any other value leaves the
    // key out.
    if (r.passwordFlag().trimmed() == QLatin1String("1"))
        b.text("passwordFlag", QStringLiteral("1"));
    return SendAndTakeId(call, r, b);
}

bool CheckAccessLeave(const ApiContext &ctx, TMeterAccessLog &r)
{
    BeginCall(r);
    if (r.carNo().trimmed().isEmpty())
        return false;
    const GateCall call{ctx, QStringLiteral("api/sys/meter/getMeterAccessLogByCanNoLeave")};
    RequestBody b;
    b.putAll(r, {AL::carNo, AL::accessLeaveLoadometerNo, AL::accessLeaveLoadometerName, AL::accessLeaveDeviceIp});
    b.text("doorLoadometer", ctx.station().enabledCarLogDoor()).text("doorInside", ctx.station().doorInside());
    const Answer a = call.send(b.dump());
    if (!a.readable())
        return call.error(r, a, a.error);
    if (!a.ok())
        return call.finish(r, a, FailCall(r, a));
    // accessFlag becomes 2 only when the ok answer has object data; otherwise the call succeeds
    // and accessFlag keeps its value. On leave, only the shared arrival list is copied.
    if (const json *d = a.dataObject()) {
        r.accessFlag() = QStringLiteral("2");
        CopyMembers<TMeterAccessLog>(r, *d, kArrivalCopies);
    }
    return call.finish(r, a, SucceedCall(r));
}

bool GetCarTimeLimit(const ApiContext &ctx, TMeterAccessLog &r)
{
    BeginCall(r);
    if (r.carNo().trimmed().isEmpty())
        return false;
    const GateCall call{ctx, QStringLiteral("api/sys/getBaseCarTimeLimitByDefault")};
    RequestBody b;
    // The plate goes out both as code and as carNo, and type is sent only when timeLimitType is
    // set. The weighbridge and device are the record's leave ones.
    b.text("code", r.carNo()).put(r, AL::carNo).textIfSet("type", r.timeLimitType());
    b.text("loadometerNo", r.accessLeaveLoadometerNo()).text("loadometerName", r.accessLeaveLoadometerName());
    b.text("deviceIp", r.accessLeaveDeviceIp());
    const Answer a = call.send(b.dump());
    if (!a.readable())
        return call.error(r, a, a.error);
    if (!a.ok())
        return call.finish(r, a, FailCall(r, a));
    // SucceedCall's return is not used. resultMessage is then overwritten with the answer's
    // message, and the call reports true without reading any data member.
    SucceedCall(r);
    r.resultMessage = a.message();
    return call.finish(r, a, true);
}

} // namespace st
