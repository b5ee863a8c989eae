/*
 * Sends the stages of a weighing to the back office: the arrival and leave checks, the waybill
 * check, the first weight, the second and third weights, the difference submission and the
 * deletion of a first weight. Most stages build a RequestBody from the TPWBaseWeight record and
 * the station record from ctx.station(), send it, write the body to the stage's log stream and
 * read the answer. Judge sorts the answer into unreadable, refused or accepted and already ends
 * the record's call for the last two; on acceptance CopyMembers writes the answer's data back into
 * the record. Finish then writes the answer text to the same stream and gives the return value,
 * while ctx.configOn switches pick endpoint variants and some body members.
 */
#include "backend/WeighingCommitApi.h"

#include "backend/DeviceArchive.h"
#include "core/DecimalFormat.h"

namespace st {

using json = nlohmann::json;
using W = TPWBaseWeight::M;

namespace {

// Sends one body: the body, then (by Finish) the answer go to the call's stream.
Answer Exchange(const ApiContext &ctx, const QString &path, const QString &stream, const QString &body)
{
    // The body is logged after the send, and whatever comes back, blank included, goes to
    // ReadAnswer; unlike the check calls there is no early return on an empty answer.
    const QString text = ctx.send(path, body);
    LogStream(stream, body);
    return ReadAnswer(text);
}

// The end of a call: an error while reading is noted, the answer follows.
bool Finish(TPWBaseWeight &r, const QString &stream, const Answer &a, bool result, const QString &error = {})
{
    // A reading error overrides `result` with ErrorCall's return and is logged with an error_
    // prefix; the answer text is logged afterwards in every case.
    if (!error.isEmpty()) {
        LogStream(stream, QStringLiteral("error_") + error);
        result = ErrorCall(r, error);
    }
    LogStream(stream, a.text);
    return result;
}

// Judges an answer: unreadable, refused, or accepted. `data` is the data
// object to copy from, null when there is none.
enum class Verdict { Error, Refused, Accepted };

// Only the Error verdict leaves the record's call open, for Finish to end with ErrorCall; Refused
// ends it with FailCall and Accepted with SucceedCall, both before any member is copied. *data is
// nulled first so every path leaves it defined, and with readsData false it stays null, so nothing
// is copied.
Verdict Judge(TPWBaseWeight &r, const Answer &a, const json **data, QString *error, bool readsData = true)
{
    *data = nullptr;
    if (!a.readable()) {
        *error = a.error;
        return Verdict::Error;
    }
    if (!a.ok()) {
        FailCall(r, a);
        return Verdict::Refused;
    }
    if (readsData)
        *data = a.dataObject();
    SucceedCall(r);
    return Verdict::Accepted;
}

int WholeNumber(const QString &text)
{
    // Text that ParseWholeNumber rejects counts as 0; " 4 " is trimmed first and gives 4.
    return int(ParseWholeNumber(text.trimmed()).value_or(0));
}

// Station values every weighing call sends.
struct StationBody {
    const TPWBaseLoadometer &s;
    QString loadometerNo() const { return s.loadometerNo().trimmed(); }
    QString loadometerName() const { return s.loadometerName().trimmed(); }
    // doorLoadometer is read from enabledCarLogDoor and accessLogDoor from enabledCarWayDoor, not
    // from members of the same names.
    QString doorLoadometer() const { return s.enabledCarLogDoor().trimmed(); }
    QString doorInside() const { return s.doorInside().trimmed(); }
    bool accessLogDoor() const { return s.enabledCarWayDoor().trimmed() == QLatin1String("1"); }
};

void PutAccessLogDoor(RequestBody &b, const StationBody &st)
{
    // Sent only as "1"; when off, the member is left out of the body rather than sent as "0".
    if (st.accessLogDoor())
        b.text("accessLogDoor", QStringLiteral("1"));
}

void PutPasswordFlag(RequestBody &b, const TPWBaseWeight &r)
{
    // Like accessLogDoor: present only when the record's flag is "1" after trimming.
    if (r.passwordFlag().trimmed() == QLatin1String("1"))
        b.text("passwordFlag", QStringLiteral("1"));
}

struct ArrivalVariant {
    QString path;
    QString stream;
    bool paged; // sends pageNum and pageSize
    bool idic; // names the weighbridge as the arrival side, no nfcId read
};

// `type` and `doorFlag` pass through as numbers, the plate goes out as both code and carNo, and
// flag is 1 only when meterWayShipCar is on. A blank answer returns false before the body is
// logged or Judge runs, leaving the record as BeginCall left it.
bool CheckArrivalWith(const ApiContext &ctx, TPWBaseWeight &r, int type, int doorFlag, const ArrivalVariant &v)
{
    BeginCall(r);
    r.answerText().clear();
    const StationBody st{ctx.station()};
    RequestBody b;
    if (v.paged)
        b.number("pageNum", 1).number("pageSize", 50);
    b.text("code", r.carNo()).text("carNo", r.carNo());
    if (v.idic)
        b.text("arriveLoadometerNo", st.loadometerNo()).text("arriveLoadometerName", st.loadometerName());
    b.number("type", type).number("flag", ctx.configOn(QStringLiteral("meterWayShipCar")) ? 1 : 0);
    b.text("loadometerNo", st.loadometerNo()).text("loadometerName", st.loadometerName());
    b.put(r, W::deviceIp).number("doorFlag", doorFlag);
    b.text("doorLoadometer", st.doorLoadometer()).text("doorInside", st.doorInside());

    // The body is dumped again for the log after the send; it is the same text that was sent.
    const QString text = ctx.send(v.path, b.dump());
    if (text.trimmed().isEmpty())
        return false;
    LogStream(v.stream, b.dump());
    const Answer a = ReadAnswer(text);
    const json *data = nullptr;
    QString error;
    const Verdict verdict = Judge(r, a, &data, &error);
    if (verdict == Verdict::Error)
        return Finish(r, v.stream, a, false, error);
    if (verdict == Verdict::Refused)
        return Finish(r, v.stream, a, false);
    // data is null when the answer has no data object; the call still succeeds then, with nothing
    // copied.
    if (data) {
        // The idic variant never takes nfcId from the answer, so the record keeps its own.
        if (!v.idic)
            CopyMembers<TPWBaseWeight>(r, *data, {{W::nfcId, Read::Trim}});
        CopyMembers<TPWBaseWeight>(r, *data,
                                   {{W::carNo, Read::Trim},
                                    {W::externalFlag},
                                    {W::externalType},
                                    {W::externalTable},
                                    {W::externalCode},
                                    {W::trackingNumber},
                                    {W::arriveType},
                                    {W::arriveTypeName},
                                    {W::driver},
                                    {W::driverMobile},
                                    {W::driverId},
                                    {W::tFlag},
                                    {W::tMark},
                                    {W::delFlag},
                                    {W::note},
                                    {W::arriveWeighFlag},
                                    {W::leaveWeighAmount, Read::Dec3},
                                    {W::allGoodsQty, Read::Dec3},
                                    {W::allGoodsName},
                                    {W::allGoodsGG}});
    }
    // No error is passed, so Finish only logs the answer and returns true; Judge has already ended
    // the call with SucceedCall.
    return Finish(r, v.stream, a, true);
}

// The leave side of a second weighing: shared by the second and third
// weighings and the difference submission.
enum class LeaveKind { Second, Third, Difference };

// tFlag always goes out as "5". The difference submission omits passwordFlag, and only the second
// weighing sends the leave employee, barcode and nfcId. leaveWeighTime and leaveTime share one
// NowText stamp, so both carry the same time.
RequestBody LeaveBody(const ApiContext &ctx, const TPWBaseWeight &r, LeaveKind kind)
{
    const StationBody st{ctx.station()};
    const bool second = kind == LeaveKind::Second;
    RequestBody b;
    b.putAll(r, {W::id, W::carNo, W::leaveWeighAmount, W::leaveWeighId});
    b.text("tFlag", QStringLiteral("5"));
    if (kind != LeaveKind::Difference)
        PutPasswordFlag(b, r);
    b.putAll(r, {W::arriveType, W::arriveTypeName, W::leaveNo, W::leaveLoadometerNo, W::leaveLoadometerName});
    if (second)
        b.putAll(r, {W::leaveEmployeeNo, W::leaveEmployeeName});
    const QString now = NowText();
    b.put(r, W::leaveWeighImage).text("leaveWeighTime", now).text("leaveTime", now).put(r, W::leaveImage);
    b.putAllIfSet(r, {W::driverId, W::driverMobile, W::driver});
    if (second)
        b.putAllIfSet(r, {W::barcode, W::nfcId});
    b.putIfSet(r, W::note);
    PutAccessLogDoor(b, st);
    return b;
}

} // namespace

bool CheckArrival(const ApiContext &ctx, TPWBaseWeight &r, int type, int doorFlag)
{
    // meterWeightExternalType routes every arrival check to the idic endpoint, which sends no page
    // members and names this weighbridge as the arrival side.
    if (ctx.configOn(QStringLiteral("meterWeightExternalType")))
        return CheckArrivalIdic(ctx, r, type, doorFlag);
    return CheckArrivalWith(ctx, r, type, doorFlag,
                            {QStringLiteral("/api/sys/meter/weight/getMeterWeightByCarNo"),
                             QStringLiteral("BaseWeightAfc_isArrive"), true, false});
}

// Called directly, it bypasses the meterWeightExternalType switch.
bool CheckArrivalIdic(const ApiContext &ctx, TPWBaseWeight &r, int type, int doorFlag)
{
    return CheckArrivalWith(ctx, r, type, doorFlag,
                            {QStringLiteral("/api/sys/meter/weight/getIdicWeight"),
                             QStringLiteral("BaseWeightAfc_isArriveByIdic"), false, true});
}

// The unnamed int is ignored; type 0, flag 0 and doorFlag 1 are fixed.
bool CheckLeave(const ApiContext &ctx, TPWBaseWeight &r, int)
{
    const QString stream = QStringLiteral("BaseWeightAfc_isLeave");
    BeginCall(r);
    r.answerText().clear();
    const StationBody st{ctx.station()};
    RequestBody b;
    b.number("pageNum", 1).number("pageSize", 50).text("code", r.carNo()).text("carNo", r.carNo());
    b.number("type", 0).number("flag", 0);
    b.text("loadometerNo", st.loadometerNo()).text("loadometerName", st.loadometerName());
    b.put(r, W::deviceIp).number("doorFlag", 1);
    b.text("doorLoadometer", st.doorLoadometer()).text("doorInside", st.doorInside());

    const QString text = ctx.send(QStringLiteral("api/sys/meter/weight/getMeterWeightByArrive"), b.dump());
    if (text.trimmed().isEmpty())
        return false;
    LogStream(stream, b.dump());
    const Answer a = ReadAnswer(text);
    const json *data = nullptr;
    QString error;
    const Verdict verdict = Judge(r, a, &data, &error);
    // A refused answer passes an empty error too, since Judge fills it only for an unreadable
    // answer, so Finish just logs and returns false for it.
    if (verdict != Verdict::Accepted)
        return Finish(r, stream, a, false, error);
    if (data) {
        const json &d = *data;
        CopyMembers<TPWBaseWeight>(r, d,
                                   {{W::carNo, Read::Trim},
                                    {W::id},
                                    {W::tFlag},
                                    {W::arriveType},
                                    {W::arriveTypeName},
                                    {W::arriveNo},
                                    {W::arriveWeighAmount, Read::Dec5},
                                    {W::arriveWeighTime},
                                    {W::arriveEmployeeNo},
                                    {W::arriveEmployeeName},
                                    {W::arriveLoadometerNo},
                                    {W::arriveLoadometerName},
                                    {W::arriveWeighImage},
                                    {W::arriveWeighSerial},
                                    {W::arriveWeighId},
                                    {W::note},
                                    {W::tFlag, Read::Trim},
                                    {W::tMark, Read::Trim},
                                    {W::delFlag, Read::Trim}});
        // A weighing that has its leave side already (tFlag 4) brings it along.
        if (r.tFlag() == QLatin1String("4"))
            CopyMembers<TPWBaseWeight>(r, d,
                                       {{W::leaveWeighAmount, Read::Dec5},
                                        {W::leaveWeighTime, Read::Trim},
                                        {W::leaveEmployeeNo},
                                        {W::leaveEmployeeName},
                                        {W::leaveLoadometerNo, Read::Trim},
                                        {W::leaveLoadometerName, Read::Trim},
                                        {W::leaveWeighImage, Read::Trim},
                                        {W::leaveWeighSerial, Read::Trim},
                                        {W::leaveWeighId, Read::Trim},
                                        {W::leaveTime, Read::Trim},
                                        {W::realQuantity, Read::Dec5},
                                        {W::logicQuantity, Read::Dec5}});
        // Goods, weight limits, driver and waybill members are copied from every accepted answer
        // with data, whatever its tFlag.
        CopyMembers<TPWBaseWeight>(r, d,
                                   {{W::allGoodsQty, Read::Dec3},
                                    {W::allGoodsName},
                                    {W::allGoodsGG},
                                    {W::minWeight},
                                    {W::maxWeight},
                                    {W::trackingNumber, Read::Raw, When::IntoEmpty},
                                    {W::driver, Read::Raw, When::IntoEmpty},
                                    {W::driverMobile, Read::Raw, When::IntoEmpty},
                                    {W::driverId, Read::Raw, When::IntoEmpty},
                                    {W::externalFlag},
                                    {W::externalType, Read::Raw, When::IfSet},
                                    {W::externalTable, Read::Raw, When::IfSet},
                                    {W::externalCode, Read::Raw, When::IfSet},
                                    {W::externalReplaceCode, Read::Raw, When::IntoEmpty},
                                    {W::externalScrapCode, Read::Raw, When::IntoEmpty},
                                    {W::arriveWeighFlag},
                                    {W::leaveWeighAmount, Read::Dec3}});
    }
    return Finish(r, stream, a, true);
}

// Looks the weighing up by externalCode, sent both as code and under its own name, together with
// externalTable and externalType; the unnamed int is ignored.
bool CheckWaybillWeighing(const ApiContext &ctx, TPWBaseWeight &r, int)
{
    const QString stream = QStringLiteral("BaseWeightAfc_externalCode");
    BeginCall(r);
    r.answerText().clear();
    RequestBody b;
    b.number("pageNum", 1).number("pageSize", 50);
    b.text("code", r.externalCode()).put(r, W::externalCode).putAll(r, {W::externalTable, W::externalType});
    b.number("type", 0);

    const QString text = ctx.send(QStringLiteral("api/sys/meter/weight/getMeterWeightByExternalCode"), b.dump());
    if (text.trimmed().isEmpty())
        return false;
    LogStream(stream, b.dump());
    const Answer a = ReadAnswer(text);
    const json *data = nullptr;
    QString error;
    const Verdict verdict = Judge(r, a, &data, &error);
    if (verdict != Verdict::Accepted)
        return Finish(r, stream, a, false, error);
    if (data) {
        // answerText is set only when the answer carries a data object; otherwise it stays
        // cleared.
        r.answerText() = a.text;
        CopyMembers<TPWBaseWeight>(r, *data,
                                   {{W::carNo},
                                    {W::id},
                                    {W::tFlag},
                                    {W::arriveType},
                                    {W::arriveTypeName},
                                    {W::arriveNo},
                                    {W::allGoodsQty, Read::Dec3},
                                    {W::allGoodsName},
                                    {W::allGoodsGG, Read::Trim},
                                    {W::minWeight},
                                    {W::maxWeight},
                                    {W::trackingNumber, Read::Raw, When::IntoEmpty},
                                    {W::driver, Read::Raw, When::IntoEmpty},
                                    {W::driverMobile, Read::Raw, When::IntoEmpty},
                                    {W::driverId, Read::Raw, When::IntoEmpty},
                                    {W::delFlag, Read::Raw, When::IfSet},
                                    {W::externalFlag},
                                    {W::externalType, Read::Raw, When::IfSet},
                                    {W::externalTable, Read::Raw, When::IfSet},
                                    {W::externalCode, Read::Raw, When::IfSet},
                                    {W::externalReplaceCode, Read::Raw, When::IfSet},
                                    {W::externalScrapCode, Read::Raw, When::IfSet},
                                    {W::externalWayBillId, Read::Trim, When::IfSet},
                                    {W::externalPdfUrl, Read::Trim, When::IfSet},
                                    {W::arriveWeighFlag},
                                    {W::leaveWeighAmount, Read::Dec3}});
    }
    return Finish(r, stream, a, true);
}

namespace {

// `idic` picks the path and the stream, and only the non-idic body carries arriveNo.
bool SaveFirstWeightWith(const ApiContext &ctx, TPWBaseWeight &r, bool idic)
{
    const QString stream
        = idic ? QStringLiteral("BaseWeightAfc_onceWeighByIdic") : QStringLiteral("BaseWeightAfc_onceWeigh");
    const QString path = idic ? QStringLiteral("api/sys/meter/weight/saveIdicWeight")
                              : QStringLiteral("api/sys/meter/weight/saveFirstWeight");
    // Reset before sending: a record that carried an earlier success must not
    // keep claiming it after a refusal, which then leaves its own code.
    BeginCall(r);
    const StationBody st{ctx.station()};
    RequestBody b;
    b.putAll(r,
             {W::arriveWeighId, W::carNo, W::arriveWeighAmount, W::driver, W::driverMobile, W::driverId, W::arriveType,
              W::arriveTypeName});
    if (!idic)
        b.put(r, W::arriveNo);
    b.putAll(r,
             {W::arriveLoadometerNo, W::arriveLoadometerName, W::arriveWeighImage, W::arriveEmployeeNo,
              W::arriveEmployeeName, W::arriveImage});
    b.putAllIfSet(r,
                  {W::arriveWeighFlag, W::leaveWeighAmount, W::externalType, W::externalTable, W::externalCode,
                   W::barcode, W::nfcId, W::note, W::allGoodsQty, W::allGoodsName});
    b.putIfSet(r, W::allGoodsGG).textIfSet("allGoodsGg", r.allGoodsGG());
    // A record that is already past its second weighing (a fixed tare) is
    // committed whole.
    const int recordFlag = WholeNumber(r.tFlag());
    // Example: tFlag "4" or "5" adds tFlag, leaveWeighAmount and, when set, leaveWeighId; "1",
    // blank or unparseable (0) adds none of them.
    if (recordFlag > 3)
        b.put(r, W::tFlag).put(r, W::leaveWeighAmount).putIfSet(r, W::leaveWeighId);
    // With meterAccessLog on, accessLogFlag "1" is sent; with it off, the member is left out.
    if (ctx.configOn(QStringLiteral("meterAccessLog")))
        b.text("accessLogFlag", QStringLiteral("1"));
    PutAccessLogDoor(b, st);
    PutPasswordFlag(b, r);

    const Answer a = Exchange(ctx, path, stream, b.dump());
    const json *data = nullptr;
    QString error;
    const Verdict verdict = Judge(r, a, &data, &error);
    if (verdict != Verdict::Accepted)
        return Finish(r, stream, a, false, error);
    if (data) {
        const json &d = *data;
        // After these copies, a record sent with flag 1 or 2 whose answer reports a tFlag above 3
        // (say 4) also takes that tFlag and, when set, the answer's leaveWeighAmount. A record
        // sent with flag 3 takes neither path: it was not committed whole and adopts no finished
        // tFlag.
        CopyMembers<TPWBaseWeight>(r, d,
                                   {{W::id},
                                    {W::arriveTime},
                                    {W::arriveWeighTime},
                                    {W::arriveType},
                                    {W::arriveTypeName},
                                    {W::arriveNo},
                                    {W::leaveTime},
                                    {W::leaveWeighTime},
                                    {W::leaveLoadometerNo},
                                    {W::leaveLoadometerName},
                                    {W::realQuantity, Read::Dec6, When::IfSet}});
        // The back office may finish the weighing at once.
        if (recordFlag <= 2 && WholeNumber(ReadMember(d, QStringLiteral("tFlag"), Read::Raw)) > 3)
            CopyMembers<TPWBaseWeight>(r, d, {{W::tFlag}, {W::leaveWeighAmount, Read::Dec6, When::IfSet}});
    }
    return Finish(r, stream, a, true);
}

bool SaveLeave(const ApiContext &ctx, TPWBaseWeight &r, LeaveKind kind)
{
    struct Target {
        const char *path;
        const char *stream;
    };
    // Indexed by int(kind), so the rows must stay in LeaveKind's order: Second, Third, Difference.
    static const Target targets[] = {
        {"api/sys/meter/weight/saveSecondWeight", "BaseWeightAfc_TwiceWeigh"},
        {"api/sys/meter/weight/saveThreeWeight", "BaseWeightAfc_ThreeWeigh"},
        {"api/sys/meter/weight/saveWeightDifferenceSubmit", "BaseWeightAfc_DifferenceSubmit"},
    };
    const Target &t = targets[int(kind)];
    const QString stream = QLatin1String(t.stream);
    BeginCall(r);
    const QString body = LeaveBody(ctx, r, kind).dump();
    const QString text = ctx.send(QLatin1String(t.path), body);
    // Only the difference submission returns false on a blank answer; the second and third
    // weighings go on to log the body and judge the answer.
    if (kind == LeaveKind::Difference && text.trimmed().isEmpty())
        return false;
    LogStream(stream, body);
    const Answer a = ReadAnswer(text);
    const json *data = nullptr;
    QString error;
    // The difference submission reads no data, so its acceptance copies nothing back.
    const Verdict verdict = Judge(r, a, &data, &error, kind != LeaveKind::Difference);
    if (verdict != Verdict::Accepted)
        return Finish(r, stream, a, false, error);
    if (data) {
        // The second and third weighings copy realQuantity (when set) and the leave times; the
        // second also takes the waybill code, tracking number, report address and broadcast tip.
        CopyMembers<TPWBaseWeight>(r, *data,
                                   {{W::realQuantity, Read::Dec6, When::IfSet}, {W::leaveTime}, {W::leaveWeighTime}});
        if (kind == LeaveKind::Second)
            CopyMembers<TPWBaseWeight>(r, *data,
                                       {{W::externalCode, Read::Trim},
                                        {W::trackingNumber, Read::Trim},
                                        {W::externalReportUrl, Read::Trim},
                                        {W::externalBroadcastTip, Read::Trim}});
    }
    return Finish(r, stream, a, true);
}

} // namespace

bool SaveFirstWeight(const ApiContext &ctx, TPWBaseWeight &r)
{
    // The same switch as CheckArrival: meterWeightExternalType sends the first weight to the idic
    // endpoint.
    if (ctx.configOn(QStringLiteral("meterWeightExternalType")))
        return SaveFirstWeightIdic(ctx, r);
    return SaveFirstWeightWith(ctx, r, false);
}

bool SaveFirstWeightIdic(const ApiContext &ctx, TPWBaseWeight &r)
{
    return SaveFirstWeightWith(ctx, r, true);
}

bool SaveSecondWeight(const ApiContext &ctx, TPWBaseWeight &r)
{
    return SaveLeave(ctx, r, LeaveKind::Second);
}

bool SaveThirdWeight(const ApiContext &ctx, TPWBaseWeight &r)
{
    return SaveLeave(ctx, r, LeaveKind::Third);
}

bool SubmitWeightDifference(const ApiContext &ctx, TPWBaseWeight &r)
{
    return SaveLeave(ctx, r, LeaveKind::Difference);
}

bool DeleteFirstWeight(const ApiContext &ctx, TPWBaseWeight &r)
{
    BeginCall(r);
    // A blank id returns false with nothing sent.
    if (r.id().trimmed().isEmpty())
        return false;
    // The id goes out twice: as id and as the one-element ids list.
    const QString body = RequestBody().put(r, W::id).texts("ids", {r.id()}).dump();
    const QString text = ctx.send(QStringLiteral("api/sys/meter/weight/deleteMeterWeights"), body);
    // Only a non-blank answer is logged, together with the body, under
    // BaseWeightAfc_setDeleteWeight.
    if (!text.trimmed().isEmpty())
        LogStream(QStringLiteral("BaseWeightAfc_setDeleteWeight"),
                  QStringLiteral("删除一次重成功") + body + QStringLiteral(" 返回值 ") + text);
    const Answer a = ReadAnswer(text);
    // An unreadable answer is logged to BaseWeightAfc_setUpdateOnceWeight, not to the delete
    // stream above.
    if (!a.readable()) {
        LogStream(QStringLiteral("BaseWeightAfc_setUpdateOnceWeight"), QStringLiteral("修改一次重报错") + a.error);
        return ErrorCall(r, a.error);
    }
    if (!a.ok())
        return FailCall(r, a);
    return SucceedCall(r);
}

} // namespace st
