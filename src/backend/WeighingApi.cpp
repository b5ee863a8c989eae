/*
 * Reads weighings and their goods lines from the back office and records a few bookkeeping
 * changes. Most calls follow one pattern: BeginCall on the record, check its key member, empty the
 * members the call may refill, send a JSON body through ApiContext::send, read the answer, then
 * end with FailCall, NotFoundCall, ErrorCall or SucceedCall, or set resultCode directly. The
 * lookups by plate and by NFC card share LookUpWeighing over QueryWeighingPage, and
 * GetWeighingDetail goes through QueryWeighingDetailPage the same way. FullRead decides, per call,
 * which members are emptied before asking and which are read back from the answer.
 */
#include "backend/WeighingApi.h"

#include "core/Log.h"

#include <vector>

namespace st {

using json = nlohmann::json;
using W = TPWBaseWeight::M;

namespace {

const QString kPagePath = QStringLiteral("api/sys/meter/weight/getMeterWeightPage");
const QString kDetailPagePath = QStringLiteral("api/sys/getBaseWeightDetailPage");
const QString kNoRecord = QStringLiteral("id不存在");
const QString kNoList = QStringLiteral("应答没有data.list");
const QString kDataNotObject = QStringLiteral("应答的data不是对象");

// The members a full read of a weighing fills, with the call's additions
// and omissions; members outside the record's own reader are read as they are.
struct FullRead {
    // Schema indexes read back from the answer, in schema order.
    std::vector<int> members;
    std::vector<int> emptied; // before asking: the whole read and its additions, but the input

    // Both lists come from one pass over the schema: a member is taken when its rule is not
    // Read::No or it is in `with`; it joins `emptied` unless it is `input`, and only after that is
    // `without` applied, so a `without` member the reader would take is still emptied but never
    // read back. Example with with={id}, without={carNo}, input=carNo: id is emptied and read,
    // while carNo is neither emptied nor read and keeps the caller's value.
    FullRead(std::initializer_list<W> with = {}, std::initializer_list<W> without = {}, int input = -1)
    {
        const RecordSchema &s = TPWBaseWeight::Schema();
        for (int i = 0; i < s.size(); ++i) {
            bool take = s.rule(i) != Read::No;
            for (W w : with)
                take = take || int(w) == i;
            if (take && i != input)
                emptied.push_back(i);
            for (W w : without)
                take = take && int(w) != i;
            if (take)
                members.push_back(i);
        }
    }
    // Called before the request, so a refusal, an error or an empty list leaves none of an earlier
    // lookup's members in the record.
    void clear(TPWBaseWeight &r) const
    {
        for (int i : emptied)
            r.ref(i).clear();
    }
    void read(TPWBaseWeight &r, const json &obj) const
    {
        const RecordSchema &s = TPWBaseWeight::Schema();
        for (int i : members) {
            // A member taken only through `with` has rule Read::No in the schema, so it is read as
            // Raw instead.
            const Read rule = s.rule(i) == Read::No ? Read::Raw : s.rule(i);
            r.ref(i) = ReadMember(obj, s.name(i), rule);
        }
    }
};

} // namespace

// Returns the raw answer text; nothing is read here. arriveType wins over arriveTypeList: the
// list, split by SplitList, is sent only when arriveType is blank after trimming.
QString QueryWeighingPage(const ApiContext &ctx, const WeighingQuery &q, int pageNum, int pageSize)
{
    using Q = WeighingQuery::M;
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    b.putAllIfSet(q, {Q::id, Q::carNo, Q::carNoLike});
    if (!q.arriveType().trimmed().isEmpty())
        b.put(q, Q::arriveType);
    else if (!q.arriveTypeList().trimmed().isEmpty())
        b.texts("arriveTypeList", SplitList(q.arriveTypeList()));
    b.putAllIfSet(q, {Q::arriveNo, Q::arriveTime, Q::arriveWeighTime, Q::pageBeginDate, Q::pageEndDate});
    // The back office filters the weighbridges under both names.
    b.putIfSet(q, Q::loadometerNo1).textIfSet("arriveLoadometerNo", q.loadometerNo1());
    b.putIfSet(q, Q::loadometerNo2).textIfSet("leaveLoadometerNo", q.loadometerNo2());
    b.putAllIfSet(q,
                  {Q::nfcId, Q::nfcUuid, Q::tFlag, Q::delFlag, Q::emptyCarFlag, Q::sort, Q::note, Q::externalCode,
                   Q::externalType, Q::trackingNumber, Q::allGoodsName});
    // allGoodsGG goes out under its own name and again as allGoodsGg.
    b.putIfSet(q, Q::allGoodsGG).textIfSet("allGoodsGg", q.allGoodsGG());
    b.putAllIfSet(q, {Q::returnedStatus, Q::arriveMinuteCount});
    const QString body = b.dump();
    LogStream(QStringLiteral("baseWeight_list"), QStringLiteral("称重查询参数") + body);
    return ctx.send(kPagePath, body);
}

// A blank id returns false before anything is emptied, so the record keeps its members; otherwise
// every member the schema reads is emptied and refilled only from an accepted answer whose data is
// an object.
bool GetWeighingById(const ApiContext &ctx, TPWBaseWeight &r)
{
    BeginCall(r);
    if (r.id().trimmed().isEmpty())
        return false;
    const FullRead read;
    read.clear(r);
    const QString body = RequestBody().put(r, W::id).text("status", QStringLiteral("0")).dump();
    LogStream(QStringLiteral("baseWeight_id"), QStringLiteral("称重id查询参数") + body);
    const Answer a = ReadLookupAnswer(QStringLiteral("查询称重id"),
                                      ctx.send(QStringLiteral("api/sys/meter/weight/getMeterWeight"), body));
    if (!a.ok())
        return FailCall(r, a);
    // An accepted answer without data is a miss, reported through NotFoundCall with the kNoRecord
    // text rather than as an error.
    if (!a.hasData())
        return NotFoundCall(r, kNoRecord);
    if (!a.data().is_object()) {
        LogFailure(QStringLiteral("查询称重id接口报错") + kDataNotObject);
        return ErrorCall(r, kDataNotObject);
    }
    read.read(r, a.data());
    return SucceedCall(r);
}

namespace {

// A weighing found by the page query: the first list element is read into
// the record; an empty list succeeds with resultCode 1 and the members empty.
bool LookUpWeighing(const ApiContext &ctx, TPWBaseWeight &r, const WeighingQuery &q, const FullRead &read,
                    const QString &title)
{
    // Always the first page of up to 50 weighings, and only its first element is used, so a query
    // that matches several reads whichever the back office lists first.
    const Answer a = ReadLookupAnswer(title, QueryWeighingPage(ctx, q, 1, 50));
    if (!a.ok())
        return FailCall(r, a);
    const json &d = a.data();
    if (!d.is_object() || !d.contains("list") || !d["list"].is_array()) {
        LogFailure(title + QStringLiteral("接口报错") + kNoList);
        return ErrorCall(r, kNoList);
    }
    const json &first = a.firstListElement();
    // An empty list is a success with resultCode 1 set directly, without SucceedCall; the members
    // stay as FullRead::clear left them.
    if (first.is_null()) {
        r.resultCode = 1;
        return true;
    }
    if (!first.is_object()) {
        LogFailure(title + QStringLiteral("接口报错") + kDataNotObject);
        return ErrorCall(r, kDataNotObject);
    }
    read.read(r, first);
    return SucceedCall(r);
}

} // namespace

bool GetInFactoryWeighing(const ApiContext &ctx, TPWBaseWeight &r)
{
    BeginCall(r);
    if (r.carNo().trimmed().isEmpty())
        return false;
    const FullRead read({W::id}, {W::carNo, W::arriveTypeName}, int(W::carNo));
    read.clear(r);
    // Set only after the clear, so the emptying cannot undo it; the query then asks for tFlag 1 on
    // this plate, and when nothing is found the record still holds tFlag 1.
    r.tFlag() = QStringLiteral("1");
    WeighingQuery q;
    q.carNo() = r.carNo();
    q.tFlag() = r.tFlag();
    return LookUpWeighing(ctx, r, q, read, QStringLiteral("查询在场车辆"));
}

bool GetWeighingByNfcUuid(const ApiContext &ctx, TPWBaseWeight &r)
{
    BeginCall(r);
    if (r.nfcUuid().trimmed().isEmpty())
        return false;
    // The card id is both the kept input and the only filter; id and carNo are read back even
    // where the schema's reader skips them.
    const FullRead read({W::id, W::carNo}, {W::nfcUuid, W::arriveTypeName}, int(W::nfcUuid));
    read.clear(r);
    WeighingQuery q;
    q.nfcUuid() = r.nfcUuid();
    return LookUpWeighing(ctx, r, q, read, QStringLiteral("查询nfcUuid"));
}

bool FindWeighingByWaybill(const ApiContext &ctx, TPWBaseWeight &r)
{
    BeginCall(r);
    if (r.externalCode().trimmed().isEmpty())
        return false;
    const FullRead read({W::id, W::carNo}, {W::nfcUuid, W::externalTable, W::arriveTypeName}, int(W::externalCode));
    const QString code = r.externalCode();
    read.clear(r);
    // tMark, delFlag and emptyCarFlag are set to "0" after the clear, and the query filters on
    // delFlag (taken from tMark) and emptyCarFlag, both "0" at this point.
    r.tMark() = r.delFlag() = r.emptyCarFlag() = QStringLiteral("0");
    WeighingQuery q;
    q.externalCode() = code;
    q.delFlag() = r.tMark();
    q.emptyCarFlag() = r.emptyCarFlag();

    const QString stream = QStringLiteral("baseWeight_externalCode");
    // Read with ReadAnswer rather than ReadLookupAnswer, so an unreadable answer is logged to this
    // call's own stream.
    const Answer a = ReadAnswer(QueryWeighingPage(ctx, q, 1, 50));
    if (!a.readable()) {
        LogStream(stream, QStringLiteral("查询运单号报错") + a.error);
        return ErrorCall(r, QStringLiteral("查询运单号报错") + a.error);
    }
    // A refusal keeps the back office's code, as in every record: -1 stays
    // the mark of a call that got no answer.
    if (!a.ok())
        return FailCall(r, a);
    const json &d = a.data();
    if (!d.is_object() || !d.contains("list") || !d["list"].is_array()) {
        LogStream(stream, QStringLiteral("查询运单号报错") + kNoList);
        return ErrorCall(r, QStringLiteral("查询运单号报错") + kNoList);
    }
    const json &first = a.firstListElement();
    // Found and not found both return true without SucceedCall: resultCode 0 or 1 tells them
    // apart, and answerText gets the answer either way. A first element that is not an object
    // counts as not found.
    if (first.is_object()) {
        read.read(r, first);
        r.resultCode = 0;
    } else {
        r.resultCode = 1;
    }
    r.answerText() = a.text;
    LogStream(stream, QStringLiteral("查询运单号存在") + a.text);
    return true;
}

bool UpdateExternalCode(const ApiContext &ctx, TPWBaseWeight &r)
{
    BeginCall(r);
    // Both id and externalCode must be non-blank; otherwise the call returns false with nothing
    // sent.
    if (r.id().trimmed().isEmpty() || r.externalCode().trimmed().isEmpty())
        return false;
    const QString body = RequestBody().putAll(r, {W::id, W::externalCode}).dump();
    const Answer a
        = ReadAnswerLogged(QStringLiteral("上传"), ctx.send(QStringLiteral("api/sys/updateExternalCode"), body));
    if (!a.ok())
        return FailCall(r, a);
    return SucceedCall(r);
}

bool ExportWeighingTicket(const ApiContext &ctx, TPWBaseWeight &r)
{
    BeginCall(r);
    // Cleared before the id check, so even an early false leaves no earlier answer or ticket
    // address behind.
    r.answerText().clear();
    r.externalPdfUrl().clear();
    if (r.id().trimmed().isEmpty())
        return false;
    const QString stream = QStringLiteral("baseWeight_exportExcel");
    // Only "1" after trimming asks for the weight template: " 1 " sends "1", while "2" or blank
    // sends "0".
    const bool weightTemplate = r.weightTemplateFlag().trimmed() == QLatin1String("1");
    const QString body = RequestBody()
                             .put(r, W::id)
                             .text("weightTemplateFlag", weightTemplate ? QStringLiteral("1") : QStringLiteral("0"))
                             .dump();
    LogStream(stream, QStringLiteral("称重id导出过磅单参数") + body);
    const Answer a = ReadAnswer(ctx.send(QStringLiteral("api/sys/meter/weight/exportMeterWeightExcel"), body));
    if (!a.readable()) {
        LogStream(stream, QStringLiteral("称重id导出过磅单-报错") + a.error);
        return ErrorCall(r, QStringLiteral("导出过磅单-报错") + a.error);
    }
    if (!a.ok())
        return FailCall(r, a);
    // The answer's message carries the address of the rendered ticket.
    r.externalPdfUrl() = a.message();
    r.answerText() = a.text;
    LogStream(stream, QStringLiteral("称重id导出过磅单") + a.text);
    return SucceedCall(r);
}

QString QueryWeighingDetailPage(const ApiContext &ctx, TPWBaseWeightDetail &detail, int pageNum, int pageSize)
{
    using D = TPWBaseWeightDetail::M;
    BeginCall(detail);
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    // Only set members go out, each as a filter on the detail page.
    b.putAllIfSet(detail,
                  {D::idBaseWeight, D::id, D::arriveNo, D::carNo, D::carNoLike, D::arriveType, D::carType, D::shipNo});
    const QString body = b.dump();
    const QString stream = QStringLiteral("BaseWeightDetailList");
    // Both the request, prefixed by its path, and the raw answer go to the BaseWeightDetailList
    // stream.
    LogStream(stream, kDetailPagePath + body);
    const QString answer = ctx.send(kDetailPagePath, body);
    LogStream(stream, answer);
    return answer;
}

bool GetWeighingDetail(const ApiContext &ctx, TPWBaseWeightDetail &detail, QString *answerText)
{
    BeginCall(detail);
    // Emptied up front, so a miss or a failure cannot leave the id of an earlier line.
    detail.id().clear();
    // A fresh filter carries only arriveNo and carNo, so no other member of the detail narrows the
    // query; the page size of 9999 asks for every line, though only the first is read.
    TPWBaseWeightDetail filter;
    filter.arriveNo() = detail.arriveNo();
    filter.carNo() = detail.carNo();
    const Answer a = ReadAnswer(QueryWeighingDetailPage(ctx, filter, 1, 9999));
    if (!a.readable())
        return ErrorCall(detail, a.error);
    // A refusal keeps the back office's code: -1 stays "no answer".
    if (!a.ok())
        return FailCall(detail, a);
    const json &d = a.data();
    if (!d.is_object() || !d.contains("list") || !d["list"].is_array())
        return ErrorCall(detail, kNoList);
    const json &first = a.firstListElement();
    // A null first element (an empty list) succeeds with the line left empty; any other non-object
    // is an error.
    if (!first.is_null() && !first.is_object())
        return ErrorCall(detail, kDataNotObject);
    if (first.is_object())
        detail.readRecord(first);
    if (answerText)
        *answerText = a.text;
    return SucceedCall(detail);
}

bool SaveBaseWeight(TPWBaseWeight &record)
{
    BeginCall(record);
    return false;
}

} // namespace st
