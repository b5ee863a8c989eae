// Weighings through their states: none, first weighing (tFlag 2), a leave
// side known in advance (4), finished (5); withdrawal marks delFlag 1.

#include "BackOfficeSim.h"

#include "RecordFamilies.h"
#include "TicketSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cmath>

namespace sim {

namespace {

// Shorthand for the weighing family, whose name keys every weighing lookup and write below.
const Family &W()
{
    return families::weight();
}

// A missing or non-numeric tFlag reads as 0 through QString::toInt.
int flagOf(const ojson &doc)
{
    return Member(doc, "tFlag").toInt();
}

// The waybill that replaces the voided waybill `code`, if it was replaced.
std::optional<StoredRecord> replacementOf(const RecordStore &store, const QString &code)
{
    // If several waybills share the code, the last listed one names the replacement. A replacement
    // equal to the code itself is ignored. The first live waybill carrying the replacement number
    // is returned, and a withdrawn one never is.
    if (code.isEmpty())
        return std::nullopt;
    QString replacement;
    for (const StoredRecord &r : store.all(families::wayCar().name))
        if (Member(r.doc, "billNo") == code)
            replacement = Member(r.doc, "externalReplaceCode");
    if (replacement.isEmpty() || replacement == code)
        return std::nullopt;
    for (const StoredRecord &r : store.all(families::wayCar().name))
        if (Member(r.doc, "billNo") == replacement && Member(r.doc, "delFlag") != QLatin1String("1"))
            return r;
    return std::nullopt;
}

// Names the replacement of the voided waybill `scrapped` in `into`, with the
// goods and limits that apply from now on.
void takeReplacement(ojson &into, const StoredRecord &replacement, const QString &scrapped)
{
    // Each goods and limit member is written even when the replacement lacks it: an empty ojson
    // goes in, so the voided waybill's value does not survive.
    into["externalReplaceCode"] = S(Member(replacement.doc, "billNo"));
    into["externalScrapCode"] = S(scrapped);
    into["externalWayBillId"] = replacement.id;
    for (const char *k : {"allGoodsQty", "allGoodsName", "allGoodsGG", "minWeight", "maxWeight"})
        into[k] = replacement.doc.value(k, ojson());
}

bool isOpen(const ojson &doc)
{
    // Open means first-weighed (2) through leave-known (4) and not withdrawn. A finished weighing
    // (5) or one never weighed (0) is not open.
    const int f = flagOf(doc);
    return f >= 2 && f <= 4 && Member(doc, "delFlag") != QLatin1String("1");
}

// "11销售发货" is named "销售发货".
QString typeName(const QString &arriveType)
{
    // Only leading digits are stripped. A type with no digits comes back whole, and an all-digit
    // type gives an empty name.
    qsizetype i = 0;
    while (i < arriveType.size() && arriveType[i].isDigit())
        ++i;
    return arriveType.mid(i);
}

void copyIfSet(ojson &doc, const ojson &body, std::initializer_list<const char *> keys)
{
    // An empty request value never overwrites what doc already holds.
    for (const char *k : keys) {
        const QString v = Member(body, k);
        if (!v.isEmpty())
            doc[k] = S(v);
    }
}

QString numberText(double v)
{
    return Text(Number(v, 4));
}

} // namespace

std::optional<StoredRecord> BackOfficeSim::openWeighing(const QString &carNo) const
{
    // Scans from the end of the store's list, so the last listed open weighing for the plate is
    // returned.
    const QList<StoredRecord> all = m_store->all(W().name);
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (Member(it->doc, "carNo") == carNo && isOpen(it->doc))
            return *it;
    return std::nullopt;
}

std::optional<StoredRecord> BackOfficeSim::openWaybill(const QString &carNo) const
{
    // A usable waybill for arrival is live (delFlag not 1), active (tFlag 1) and not yet arrived.
    // linkWaybillOnArrival sets arriveFlag 1, after which this no longer finds it.
    const QList<StoredRecord> all = m_store->all(families::wayCar().name);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const ojson &d = it->doc;
        if (Member(d, "carNo") == carNo && Member(d, "delFlag") != QLatin1String("1")
            && Member(d, "tFlag") == QLatin1String("1") && Member(d, "arriveFlag") != QLatin1String("1"))
            return *it;
    }
    return std::nullopt;
}

std::optional<StoredRecord> BackOfficeSim::carOf(const QString &carNo) const
{
    for (const StoredRecord &r : m_store->all(families::baseCar().name))
        if (Member(r.doc, "carNo") == carNo)
            return r;
    return std::nullopt;
}

ojson BackOfficeSim::arrivalFromWaybill(const StoredRecord &waybill) const
{
    const ojson &w = waybill.doc;
    // A waybill with a decimal leave weight yields an arrival in state 4, otherwise 0. The result
    // is only a template and is not stored here. Text members go through S, while numeric ones are
    // copied as they are.
    const bool leaveKnown = Decimal(w.value("leaveWeighAmount", ojson())).has_value();
    ojson out{{"carNo", S(Member(w, "carNo"))},
              {"nfcId", S(Member(w, "nfcId"))},
              {"externalFlag", "1"},
              {"externalType", "common"},
              {"externalTable", "meter_way_car"},
              {"externalCode", S(Member(w, "billNo"))},
              {"externalWayBillId", waybill.id},
              {"trackingNumber", S(Member(w, "billNo"))},
              {"arriveType", S(Member(w, "arriveType"))},
              {"arriveTypeName", S(Member(w, "arriveTypeName"))},
              {"driver", S(Member(w, "driver"))},
              {"driverMobile", S(Member(w, "driverMobile"))},
              {"driverId", S(Member(w, "driverId"))},
              {"tFlag", leaveKnown ? "4" : "0"},
              {"tMark", "0"},
              {"delFlag", "0"},
              {"note", S(Member(w, "billNote"))},
              {"arriveWeighFlag", "0"},
              {"leaveWeighAmount", w.value("leaveWeighAmount", ojson())},
              {"logicQuantity", w.value("logicQuantity", ojson())},
              {"allGoodsQty", w.value("allGoodsQty", ojson())},
              {"allGoodsName", S(Member(w, "allGoodsName"))},
              {"allGoodsGG", S(Member(w, "allGoodsGG"))},
              {"minWeight", w.value("minWeight", ojson())},
              {"maxWeight", w.value("maxWeight", ojson())}};
    return out;
}

ojson BackOfficeSim::weighingPage(Call &call)
{
    // "tFlag" "1" asks for the weighings still in the factory, "2" for the
    // finished ones (the truck has left).
    const CustomFilter open = [](const std::string &key, const ojson &value,
                                 const StoredRecord &r) -> std::optional<bool> {
        // Value "1" selects the open states 2 to 4, and "2" selects state 5 or above. Any other
        // key or value answers nullopt, which leaves the decision to Filter.
        if (key == "tFlag" && Text(value).trimmed() == QLatin1String("1"))
            return isOpen(r.doc);
        if (key == "tFlag" && Text(value).trimmed() == QLatin1String("2"))
            return flagOf(r.doc) >= 5 && Member(r.doc, "delFlag") != QLatin1String("1");
        return std::nullopt;
    };
    const QList<StoredRecord> matched = Filter(W(), m_store->all(W().name), call.body, open);
    return ok(Page(W(), matched, call.body, [&](const StoredRecord &r) { return present(W(), r, call); }));
}

ojson BackOfficeSim::weighingById(Call &call)
{
    const auto r = byId(W(), call.body.value("id", ojson()));
    if (!r)
        return fail(1, QStringLiteral("过磅记录不存在"));
    return ok(present(W(), *r, call));
}

ojson BackOfficeSim::updateExternalCode(Call &call)
{
    // The empty code is checked before the record's existence, so an empty code is reported even
    // for an unknown id. trackingNumber is filled only when it was still empty.
    const QString code = Member(call.body, "externalCode");
    auto r = byId(W(), call.body.value("id", ojson()));
    if (code.isEmpty())
        return fail(1, QStringLiteral("运单号不能为空"));
    if (!r)
        return fail(1, QStringLiteral("过磅记录不存在"));
    r->doc["externalCode"] = S(code);
    if (Member(r->doc, "trackingNumber").isEmpty())
        r->doc["trackingNumber"] = S(code);
    r->doc["updateTime"] = S(nowText());
    m_store->update(W().name, r->id, r->doc);
    return ok(nullptr, QStringLiteral("修改成功"));
}

ojson BackOfficeSim::exportTicket(Call &call)
{
    auto r = byId(W(), call.body.value("id", ojson()));
    if (!r)
        return fail(1, QStringLiteral("过磅记录不存在"));
    if (Member(call.body, "weightTemplateFlag") == QLatin1String("1")) {
        // The ticket spreadsheet is filed among the images; its path below
        // that folder travels in "msg".
        const QString relative = QStringLiteral("export/%1.xlsx").arg(r->id);
        const QString file = filesFolder() + QStringLiteral("/images/") + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(TicketWorkbook(Present(W(), *r))) < 0 || !out.commit())
            return fail(500, QStringLiteral("导出过磅单失败：") + out.errorString());
        return ok(nullptr, relative);
    }
    // Only the address is produced and remembered as externalPdfUrl. No PDF bytes are written by
    // this method.
    const QString url = call.baseUrl + QStringLiteral("files/ticket/%1.pdf").arg(r->id);
    r->doc["externalPdfUrl"] = S(url);
    m_store->update(W().name, r->id, r->doc);
    // The rendered ticket's address travels in "msg".
    return ok(nullptr, url);
}

ojson BackOfficeSim::weighingDetailPage(Call &call)
{
    // Pages the detail lines that linkWaybillOnArrival inserts, one per linked arrival.
    return ok(pageOf(families::weightDetail(), call, call.body));
}

ojson BackOfficeSim::checkArrival(Call &call)
{
    // The plate may come as carNo or code. Checks run in order: forbidden car (code 2), gate
    // record already open (1000), open weighing, then a waybill. An open weighing is answered as
    // success with its own message. A waybill gives the unstored arrival template. Without either
    // the answer is code 100.
    QString carNo = Member(call.body, "carNo");
    if (carNo.isEmpty())
        carNo = Member(call.body, "code");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    if (const auto car = carOf(carNo); car && Member(car->doc, "forbidStatus") == QLatin1String("1"))
        return fail(2, QStringLiteral("车辆%1已被禁止过磅").arg(carNo));
    // At a gate (doorFlag 0) a vehicle already let in needs no new gate record.
    if (Member(call.body, "doorFlag") == QLatin1String("0") && openAccessLog(carNo))
        return fail(1000, QStringLiteral("车辆%1门禁记录已存在").arg(carNo));
    if (const auto open = openWeighing(carNo))
        return ok(present(W(), *open, call), QStringLiteral("车辆已有进厂记录"));
    if (const auto waybill = openWaybill(carNo))
        return ok(arrivalFromWaybill(*waybill), QStringLiteral("查询成功"));
    return fail(100, QStringLiteral("没有找到车辆%1的有效运单").arg(carNo));
}

ojson BackOfficeSim::checkLeave(Call &call)
{
    QString carNo = Member(call.body, "carNo");
    if (carNo.isEmpty())
        carNo = Member(call.body, "code");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    // Leaving needs an open weighing, meaning state 2 to 4 and not withdrawn.
    const auto open = openWeighing(carNo);
    if (!open)
        return fail(1, QStringLiteral("车辆%1没有进厂记录").arg(carNo));
    return ok(present(W(), *open, call), QStringLiteral("查询成功"));
}

ojson BackOfficeSim::checkWaybillWeighing(Call &call)
{
    QString code = Member(call.body, "externalCode");
    if (code.isEmpty())
        code = Member(call.body, "code");
    if (code.isEmpty())
        return fail(1, QStringLiteral("运单号不能为空"));
    // The last listed waybill with the code is kept whether withdrawn or not. Only the branch
    // below requires it to be live.
    std::optional<StoredRecord> waybill;
    for (const StoredRecord &r : m_store->all(families::wayCar().name))
        if (Member(r.doc, "billNo") == code)
            waybill = r;

    const QList<StoredRecord> all = m_store->all(W().name);
    // First choice is the newest live weighing made on the code itself, enriched with replacement
    // data when this code was voided and replaced.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (Member(it->doc, "externalCode") != code || Member(it->doc, "delFlag") == QLatin1String("1"))
            continue;
        ojson out = present(W(), *it, call);
        // A voided waybill names the one that replaces it; its goods and limits apply now.
        if (const auto r = replacementOf(*m_store, code))
            takeReplacement(out, *r, code);
        return ok(out, QStringLiteral("查询成功"));
    }
    // A replacement waybill answers with the weighing made on the waybill it
    // replaces, which the answer names as scrapped.
    if (waybill && Member(waybill->doc, "delFlag") != QLatin1String("1")) {
        // Example: waybill A was voided with externalReplaceCode B, and a weighing was made on A.
        // A query for B returns that weighing with externalCode B, externalReplaceCode B and
        // externalScrapCode A, plus B's goods and limits. The reverse scan reuses the weighing
        // list read above.
        for (const StoredRecord &voided : m_store->all(families::wayCar().name)) {
            if (Member(voided.doc, "externalReplaceCode") != code)
                continue;
            const QString scrapped = Member(voided.doc, "billNo");
            for (auto it = all.crbegin(); it != all.crend(); ++it) {
                if (Member(it->doc, "externalCode") != scrapped || Member(it->doc, "delFlag") == QLatin1String("1"))
                    continue;
                ojson out = present(W(), *it, call);
                out["externalCode"] = S(code);
                takeReplacement(out, *waybill, scrapped);
                return ok(out, QStringLiteral("查询成功"));
            }
        }
        // A live waybill with no weighing on it or on a waybill it replaces answers with the
        // unstored arrival template.
        return ok(arrivalFromWaybill(*waybill), QStringLiteral("查询成功"));
    }
    return fail(100, QStringLiteral("运单号%1不存在").arg(code));
}

void BackOfficeSim::linkWaybillOnArrival(const StoredRecord &weighing, Call &call)
{
    // A weighing without a waybill code links nothing.
    const QString code = Member(weighing.doc, "externalCode");
    if (code.isEmpty())
        return;
    for (StoredRecord &w : m_store->all(families::wayCar().name)) {
        if (Member(w.doc, "billNo") != code)
            continue;
        // Setting arriveFlag to 1 stops openWaybill offering this waybill again until
        // deleteWeighings resets it.
        w.doc["arriveFlag"] = "1";
        w.doc["arriveNo"] = weighing.doc.value("arriveNo", ojson());
        w.doc["arriveTime"] = weighing.doc.value("arriveTime", ojson());
        w.doc["arriveWeighAmount"] = weighing.doc.value("arriveWeighAmount", ojson());
        w.doc["arriveWeighTime"] = weighing.doc.value("arriveWeighTime", ojson());
        w.doc["arriveLoadometerNo"] = weighing.doc.value("arriveLoadometerNo", ojson());
        w.doc["arriveLoadometerName"] = weighing.doc.value("arriveLoadometerName", ojson());
        w.doc["updateTime"] = S(nowText());
        m_store->update(families::wayCar().name, w.id, w.doc);

        // One detail line per arrival, keyed by the weighing's stored id as text and given a fresh
        // GUID. Goods, quantities, partner and warehouses come from the waybill.
        ojson line{{"idBaseWeight", S(QString::number(weighing.id))},
                   {"arriveNo", weighing.doc.value("arriveNo", ojson())},
                   {"carNo", S(Member(w.doc, "carNo"))},
                   {"arriveType", S(Member(w.doc, "arriveType"))},
                   {"carType", S(Member(w.doc, "carType"))},
                   {"shipNo", S(Member(w.doc, "shipNo"))},
                   {"deliverLabel", S(Member(w.doc, "billNo"))},
                   {"goodsNo", S(Member(w.doc, "materialNo"))},
                   {"goodsName", S(Member(w.doc, "materialName"))},
                   {"goodsModel", S(Member(w.doc, "materialSpec"))},
                   {"goodsUnit", S(Member(w.doc, "unitName"))},
                   {"quantity", w.doc.value("baseQuantity", ojson())},
                   {"price", w.doc.value("basePrice", ojson())},
                   {"amount", w.doc.value("baseMoney", ojson())},
                   {"orderNo", S(Member(w.doc, "billNo"))},
                   {"orderTime", S(Member(w.doc, "billDate"))},
                   {"customerNo", S(Member(w.doc, "partnerCode"))},
                   {"customerName", S(Member(w.doc, "partnerName"))},
                   {"outWarehouseNo", S(Member(w.doc, "outStockNo"))},
                   {"outWarehouseName", S(Member(w.doc, "outStockName"))},
                   {"inWarehouseNo", S(Member(w.doc, "inStockNo"))},
                   {"inWarehouseName", S(Member(w.doc, "inStockName"))},
                   {"createTime", S(nowText())},
                   {"deliverGuid", S(QUuid::createUuid().toString(QUuid::WithoutBraces))}};
        m_store->insert(families::weightDetail().name, line);
        Q_UNUSED(call);
        // Only the first waybill with the code is linked.
        return;
    }
}

ojson BackOfficeSim::saveFirstWeight(Call &call)
{
    const ojson &b = call.body;
    const QString carNo = Member(b, "carNo");
    // Validation order: plate, a positive arrival weight, then no open weighing for the plate. A
    // second first weighing of the same truck is refused.
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    const auto amount = Decimal(b.value("arriveWeighAmount", ojson()));
    if (!amount || *amount <= 0)
        return fail(1, QStringLiteral("一次重量必须大于0"));
    if (openWeighing(carNo))
        return fail(1, QStringLiteral("车辆%1已有进厂记录，不能重复一次过磅").arg(carNo));

    // Each listed member is decided by the steps below rather than taken from the request as sent.
    ojson doc = TakeMembers(W(), b, {QStringLiteral("tFlag"), QStringLiteral("leaveWeighAmount"),
                                     QStringLiteral("leaveWeighId"), QStringLiteral("arriveTime"),
                                     QStringLiteral("arriveWeighTime"), QStringLiteral("realQuantity")});
    // Accepts allGoodsGg as a spelling of allGoodsGG when the latter is absent.
    if (!b.contains("allGoodsGG") && b.contains("allGoodsGg"))
        doc["allGoodsGG"] = S(Member(b, "allGoodsGg"));
    // The number comes from the request or from nextNumber with prefix JC. The serial is its last
    // four characters; example: "JC000123" gives "0123".
    const QString arriveNo = Member(b, "arriveNo").isEmpty() ? nextNumber(QStringLiteral("JC")) : Member(b, "arriveNo");
    const QString arriveType = Member(b, "arriveType").isEmpty() ? QStringLiteral("01标准计量") : Member(b, "arriveType");
    doc["arriveNo"] = S(arriveNo);
    doc["arriveSerial"] = S(arriveNo.right(4));
    doc["arriveType"] = S(arriveType);
    if (Member(doc, "arriveTypeName").isEmpty())
        doc["arriveTypeName"] = S(typeName(arriveType));
    doc["arriveTime"] = S(nowText());
    doc["arriveWeighTime"] = S(nowText());
    // Scale 1 mirrors the arrival scale named in the request.
    doc["loadometerNo1"] = S(Member(b, "arriveLoadometerNo"));
    doc["loadometerName1"] = S(Member(b, "arriveLoadometerName"));
    doc["delFlag"] = "0";
    doc["tMark"] = "0";
    doc["emptyCarFlag"] = "0";
    doc["emptyCarFlagName"] = "否";

    // A weighing on a waybill takes its limits and link from it.
    const QString code = Member(b, "externalCode");
    // If several waybills share the code, the later ones overwrite externalWayBillId. Limits are
    // copied only when doc lacks them, so the first waybill carrying each limit supplies it.
    for (const StoredRecord &w : m_store->all(families::wayCar().name)) {
        if (code.isEmpty() || Member(w.doc, "billNo") != code)
            continue;
        doc["externalWayBillId"] = w.id;
        doc["externalFlag"] = "1";
        if (Member(doc, "externalTable").isEmpty())
            doc["externalTable"] = "meter_way_car";
        if (Member(doc, "trackingNumber").isEmpty())
            doc["trackingNumber"] = S(code);
        for (const char *k : {"minWeight", "maxWeight", "logicQuantity"})
            if (!doc.contains(k) && w.doc.contains(k))
                doc[k] = w.doc.at(k);
    }

    const auto leaveSent = Decimal(b.value("leaveWeighAmount", ojson()));
    // A requested state above 3 trusts the leave weight sent with it. At state 3 or below, a car
    // with a fixed tare finishes at once, using a positive tare as the leave side. Example:
    // arrival 30.5 and tare 12 give state 5, leave 12 and realQuantity 18.5.
    int flag = Member(b, "tFlag").toInt();
    std::optional<double> leave;
    if (flag > 3) {
        leave = leaveSent;
    } else if (const auto car = carOf(carNo); car && Member(car->doc, "tareFixed") == QLatin1String("1")) {
        // The vehicle's fixed tare finishes the weighing at once.
        if (const auto tare = Decimal(car->doc.value("tareWeight", ojson())); tare && *tare > 0) {
            flag = 5;
            leave = tare;
        }
    }
    // State 4 without a valid leave weight stores an empty leaveWeighAmount, and any state of 3 or
    // less is stored as 2.
    if (flag > 3) {
        doc["tFlag"] = S(QString::number(flag));
        if (leave) {
            doc["leaveWeighAmount"] = Number(*leave, 6);
            doc["realQuantity"] = Number(std::fabs(*amount - *leave), 6);
        } else {
            doc["leaveWeighAmount"] = "";
        }
        copyIfSet(doc, b, {"leaveWeighId"});
        // A weighing finished in one pass uses the arrival scale for its leave side as well and
        // gets its own CC number.
        if (flag == 5) {
            const QString leaveNo = nextNumber(QStringLiteral("CC"));
            doc["leaveNo"] = S(leaveNo);
            doc["leaveSerial"] = S(leaveNo.right(4));
            doc["leaveTime"] = S(nowText());
            doc["leaveWeighTime"] = S(nowText());
            doc["leaveLoadometerNo"] = S(Member(b, "arriveLoadometerNo"));
            doc["leaveLoadometerName"] = S(Member(b, "arriveLoadometerName"));
            doc["loadometerNo2"] = doc["leaveLoadometerNo"];
            doc["loadometerName2"] = doc["leaveLoadometerName"];
        }
    } else {
        doc["tFlag"] = "2";
    }
    stamp(doc, call);
    // Inserted before linking because the detail line needs the stored id.
    const qint64 id = m_store->insert(W().name, doc);
    const StoredRecord stored{id, {}, doc};
    linkWaybillOnArrival(stored, call);
    // A gate entry is opened only when accessLogFlag is 1, carrying the arrival scale, image,
    // driver and waybill code.
    if (Member(b, "accessLogFlag") == QLatin1String("1"))
        openGateEntry(carNo, QStringLiteral("0"),
                      {{"accessArriveLoadometerNo", S(Member(b, "arriveLoadometerNo"))},
                       {"accessArriveLoadometerName", S(Member(b, "arriveLoadometerName"))},
                       {"accessArriveImage", S(Member(b, "arriveImage"))},
                       {"carDriver", S(Member(b, "driver"))},
                       {"carDriverId", S(Member(b, "driverId"))},
                       {"carDriverPhone", S(Member(b, "driverMobile"))},
                       {"externalCode", S(code)},
                       {"trackingNumber", S(Member(doc, "trackingNumber"))}},
                      call);
    return ok(present(W(), stored, call), QStringLiteral("一次过磅成功"));
}

ojson BackOfficeSim::finishLeave(Call &call, StoredRecord &weighing, bool checkRange, const QString &mark)
{
    const ojson &b = call.body;
    ojson &doc = weighing.doc;
    // Validation order: positive leave weight, then a plate that, when sent, must equal the
    // weighing's. A missing arrival weight counts as 0 in the net.
    const auto leave = Decimal(b.value("leaveWeighAmount", ojson()));
    if (!leave || *leave <= 0)
        return fail(1, QStringLiteral("出厂重量必须大于0"));
    const QString carNo = Member(b, "carNo");
    if (!carNo.isEmpty() && carNo != Member(doc, "carNo"))
        return fail(1, QStringLiteral("车牌号%1与过磅单车号%2不一致").arg(carNo, Member(doc, "carNo")));
    const double arrive = Decimal(doc.value("arriveWeighAmount", ojson())).value_or(0);
    const double net = std::fabs(arrive - *leave);
    // A truck that came in on a waybill voided since goes out on its replacement.
    const std::optional<StoredRecord> replacement = replacementOf(*m_store, Member(doc, "externalCode"));
    // When the weighing's waybill was voided and replaced, the replacement's limits judge the net.
    const ojson &limits = replacement ? replacement->doc : doc;
    if (checkRange) {
        const double min = Decimal(limits.value("minWeight", ojson())).value_or(0);
        const double max = Decimal(limits.value("maxWeight", ojson())).value_or(0);
        // A min or max of 0 or missing is no bound. Example: min 20 and max 25 with arrival 40 and
        // leave 14 give net 26, which fails with code 100. submitWeightDifference skips this
        // check.
        if ((min > 0 && net < min) || (max > 0 && net > max))
            return fail(100, QStringLiteral("净重%1超出运单允许范围【%2~%3】，请提交磅差申请")
                                 .arg(numberText(net), numberText(min), numberText(max)));
    }
    // These changes reach the store only through the update after the waybill step. A refusal
    // above stores nothing.
    if (replacement)
        takeReplacement(doc, *replacement, Member(doc, "externalCode"));
    doc["leaveWeighAmount"] = Number(*leave, 6);
    doc["realQuantity"] = Number(net, 6);
    doc["tFlag"] = "5";
    // The leave number, weigh time and leave time come from the request when sent, else from
    // nextNumber with prefix CC and the current time.
    const QString leaveNo = Member(b, "leaveNo").isEmpty() ? nextNumber(QStringLiteral("CC")) : Member(b, "leaveNo");
    doc["leaveNo"] = S(leaveNo);
    doc["leaveSerial"] = S(leaveNo.right(4));
    doc["leaveWeighTime"] = S(Member(b, "leaveWeighTime").isEmpty() ? nowText() : Member(b, "leaveWeighTime"));
    doc["leaveTime"] = S(Member(b, "leaveTime").isEmpty() ? nowText() : Member(b, "leaveTime"));
    // Only non-empty request values replace stored members.
    for (const char *k : {"leaveWeighId", "leaveWeighImage", "leaveImage", "leaveLoadometerNo", "leaveLoadometerName",
                          "leaveEmployeeNo", "leaveEmployeeName", "driver", "driverMobile", "driverId", "barcode",
                          "nfcId", "passwordFlag", "arriveType", "arriveTypeName"})
        if (!Member(b, k).isEmpty())
            doc[k] = S(Member(b, k));
    // Scale 2 mirrors the leave scale after the request's values are copied.
    doc["loadometerNo2"] = S(Member(doc, "leaveLoadometerNo"));
    doc["loadometerName2"] = S(Member(doc, "leaveLoadometerName"));
    // A request note replaces the stored one. A mark sets tMark 1 and is appended after a space.
    // Example: note "late" with the mark gives "late 磅差申请".
    QString note = Member(b, "note").isEmpty() ? Member(doc, "note") : Member(b, "note");
    if (!mark.isEmpty()) {
        doc["tMark"] = "1";
        note = note.isEmpty() ? mark : note + u' ' + mark;
    }
    doc["note"] = S(note);
    doc["updateTime"] = S(nowText());

    // The waybill is done with this weighing.
    const QString code = Member(doc, "externalCode");
    // The waybill matched is the one named by the weighing's externalCode, which takeReplacement
    // leaves unchanged. Gross is the larger side and tare the smaller: arrival 40 and leave 14
    // give gross 40, tare 14 and net 26. The report address and broadcast tip are set only when a
    // waybill matched.
    for (StoredRecord &w : m_store->all(families::wayCar().name)) {
        if (code.isEmpty() || Member(w.doc, "billNo") != code)
            continue;
        w.doc["leaveFlag"] = "1";
        w.doc["leaveWeighAmount"] = Number(*leave, 6);
        w.doc["leaveWeighTime"] = doc["leaveWeighTime"];
        w.doc["leaveLoadometerNo"] = doc["leaveLoadometerNo"];
        w.doc["leaveLoadometerName"] = doc["leaveLoadometerName"];
        w.doc["grossQuantity"] = Number(std::max(arrive, *leave), 6);
        w.doc["tareQuantity"] = Number(std::min(arrive, *leave), 6);
        w.doc["netQuantity"] = Number(net, 6);
        w.doc["realQuantity"] = Number(net, 6);
        w.doc["updateTime"] = S(nowText());
        m_store->update(families::wayCar().name, w.id, w.doc);
        doc["externalReportUrl"] = S(call.baseUrl + QStringLiteral("files/ticket/%1.pdf").arg(weighing.id));
        doc["externalBroadcastTip"] = S(QStringLiteral("运单%1过磅完成，净重%2").arg(code, numberText(net)));
    }
    // A single write stores every change made to the weighing above.
    m_store->update(W().name, weighing.id, doc);
    // The gate entry is closed only when accessLogDoor is 1, with the leave scale and image.
    if (Member(b, "accessLogDoor") == QLatin1String("1"))
        closeGateEntry(Member(doc, "carNo"),
                       {{"accessLeaveLoadometerNo", S(Member(doc, "leaveLoadometerNo"))},
                        {"accessLeaveLoadometerName", S(Member(doc, "leaveLoadometerName"))},
                        {"accessLeaveImage", S(Member(doc, "leaveImage"))}},
                       call);
    return ok(present(W(), weighing, call), QStringLiteral("过磅成功"));
}

namespace {

// The weighing named by "id" when it is in one of the `allowed` states.
std::optional<QString> refusal(const std::optional<StoredRecord> &r, std::initializer_list<int> allowed,
                               const QString &what)
{
    // Returns a reason or nullopt. Checks run in order: missing record, withdrawn, then a state
    // outside allowed. The state message quotes tFlag as stored.
    if (!r)
        return QStringLiteral("过磅记录不存在");
    if (Member(r->doc, "delFlag") == QLatin1String("1"))
        return QStringLiteral("过磅记录已作废");
    const int f = flagOf(r->doc);
    if (std::find(allowed.begin(), allowed.end(), f) == allowed.end())
        return QStringLiteral("过磅记录状态(tFlag=%1)不能%2").arg(Member(r->doc, "tFlag"), what);
    return std::nullopt;
}

} // namespace

ojson BackOfficeSim::saveSecondWeight(Call &call)
{
    auto r = byId(W(), call.body.value("id", ojson()));
    // Second weighing accepts states 2 and 3 and checks the waybill's net range.
    if (const auto why = refusal(r, {2, 3}, QStringLiteral("二次过磅")))
        return fail(1, *why);
    return finishLeave(call, *r, true, {});
}

ojson BackOfficeSim::saveThirdWeight(Call &call)
{
    auto r = byId(W(), call.body.value("id", ojson()));
    // With no weighing under id, one may be opened from a waybill with a known leave side. That
    // weighing is in state 4, so it passes the check below.
    if (!r)
        r = weighingFromKnownLeave(call);
    if (const auto why = refusal(r, {3, 4}, QStringLiteral("三次过磅")))
        return fail(1, *why);
    return finishLeave(call, *r, true, {});
}

// A truck admitted on a waybill whose leave side is known (tFlag 4) that
// comes to the scale without a first weighing: the weighing is opened from
// the waybill, the weight now taken as the arrival and the waybill's leave
// weight as the other side, so the third weighing completes it.
std::optional<StoredRecord> BackOfficeSim::weighingFromKnownLeave(Call &call)
{
    const ojson &b = call.body;
    // The third weighing names no waybill: the truck's own open one is meant.
    const QString code = Member(b, "externalCode");
    const QString carNo = Member(b, "carNo");
    // Nothing is opened without a plate and a weight, or when the truck already has an open
    // weighing. The request's leaveWeighAmount is the weight just taken, which becomes the arrival
    // side.
    const auto weight = Decimal(b.value("leaveWeighAmount", ojson()));
    if (carNo.isEmpty() || !weight || openWeighing(carNo))
        return std::nullopt;
    // Skips waybills of other plates, of another code when one is sent, already left, withdrawn,
    // or without a decimal leave weight.
    for (const StoredRecord &w : m_store->all(families::wayCar().name)) {
        if (Member(w.doc, "carNo") != carNo || (!code.isEmpty() && Member(w.doc, "billNo") != code) ||
            Member(w.doc, "leaveFlag") == QLatin1String("1") || Member(w.doc, "delFlag") == QLatin1String("1"))
            continue;
        const auto known = Decimal(w.doc.value("leaveWeighAmount", ojson()));
        if (!known)
            continue;
        ojson doc = arrivalFromWaybill(w);
        const QString arriveNo = nextNumber(QStringLiteral("JC"));
        doc["arriveNo"] = S(arriveNo);
        doc["arriveSerial"] = S(arriveNo.right(4));
        doc["arriveTime"] = S(nowText());
        doc["arriveWeighTime"] = S(nowText());
        doc["arriveWeighAmount"] = Number(*weight, 6);
        doc["arriveLoadometerNo"] = S(Member(b, "leaveLoadometerNo"));
        doc["arriveLoadometerName"] = S(Member(b, "leaveLoadometerName"));
        doc["loadometerNo1"] = doc["arriveLoadometerNo"];
        doc["loadometerName1"] = doc["arriveLoadometerName"];
        doc["tFlag"] = "4";
        doc["delFlag"] = "0";
        stamp(doc, call);
        // The opened weighing stays stored whatever finishLeave later answers.
        const qint64 id = m_store->insert(W().name, doc);
        // finishLeave takes the leave side from the request: it is the waybill's.
        call.body["leaveWeighAmount"] = Number(*known, 6);
        return StoredRecord{id, {}, doc};
    }
    return std::nullopt;
}

ojson BackOfficeSim::submitWeightDifference(Call &call)
{
    auto r = byId(W(), call.body.value("id", ojson()));
    // A weight difference accepts states 2 to 4 and finishes without the range check, marking the
    // note.
    if (const auto why = refusal(r, {2, 3, 4}, QStringLiteral("提交磅差")))
        return fail(1, *why);
    return finishLeave(call, *r, false, QStringLiteral("磅差申请"));
}

ojson BackOfficeSim::deleteWeighings(Call &call)
{
    QList<qint64> ids;
    // Ids come from the ids array and from id together. A zero id is skipped. A repeated id is
    // skipped the second time because it is then already withdrawn.
    if (call.body.contains("ids") && call.body.at("ids").is_array())
        for (const ojson &id : call.body.at("ids"))
            ids << IdOf(id);
    ids << IdOf(call.body.value("id", ojson()));
    int deleted = 0;
    for (qint64 id : ids) {
        auto r = id ? m_store->get(W().name, id) : std::nullopt;
        if (!r || Member(r->doc, "delFlag") == QLatin1String("1"))
            continue;
        // Withdrawal only sets delFlag 1. The record stays, and withdrawn weighings are no longer
        // open.
        r->doc["delFlag"] = "1";
        r->doc["updateTime"] = S(nowText());
        m_store->update(W().name, r->id, r->doc);
        ++deleted;
        // A waybill whose truck never left may be weighed in again.
        const QString code = Member(r->doc, "externalCode");
        for (StoredRecord &w : m_store->all(families::wayCar().name)) {
            // Resetting arriveFlag to 0 lets openWaybill offer the waybill again. Waybills whose
            // truck already left keep their flags.
            if (code.isEmpty() || Member(w.doc, "billNo") != code || Member(w.doc, "leaveFlag") == QLatin1String("1"))
                continue;
            w.doc["arriveFlag"] = "0";
            m_store->update(families::wayCar().name, w.id, w.doc);
        }
    }
    // Fails only when no id withdrew anything.
    if (deleted == 0)
        return fail(1, QStringLiteral("过磅记录不存在或已删除"));
    return ok(nullptr, QStringLiteral("删除成功"));
}

} // namespace sim
