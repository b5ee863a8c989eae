// Every back-office path the station calls, through real HTTP against the
// seeded development back office: what each request carries, what each
// answer fills in, and what a refusal leaves behind.

#include "BackOfficeFixture.h"

#include "RecordFamilies.h"
#include "backend/DeviceArchive.h"
#include "backend/RecordOperationTable.h"

#include <QDir>
#include <QFile>

#include <map>
#include <set>

namespace {

using namespace st;
using sim::ojson;

// What a call left behind.
struct Outcome {
    // The call's own boolean return value.
    bool succeeded = false;
    std::optional<int> resultCode; // absent for calls that keep none
    std::optional<QString> message; // the reason a caller would show
    QMap<QString, QString> values; // record members, or the members of the answer's first list row
};

// A record member the answer must fill; `value` null means any non-empty
// text, "$name" a value the setup noted, "@family.member" the member of the
// back office's newest record of that family, anything else itself.
struct Want {
    const char *member;
    const char *value = nullptr;
};

// Declared ahead because PathCase's call and setup functions take an Env before Env is defined.
struct Env;

// One row of the path table: what a single client call must send and what its answer must fill in.
struct PathCase {
    // Used as the test instance name and as the key the coverage test matches against the record
    // operations.
    const char *name;
    const char *path; // as the back office routes it
    std::vector<const char *> keys; // request members; a GET carries none
    // On success each listed member must be non-empty and, where a value is given, equal to it.
    // For a GET row the refusal test requires these same members to stay empty.
    std::vector<Want> filled;
    // Makes the client call and turns what it left behind into an Outcome.
    std::function<Outcome(Env &)> call;
    // Runs before the request mark is taken, so requests it sends are never mistaken for the
    // call's own.
    std::function<void(Env &)> setup = {};
    // Compared with the method the back office recorded.
    const char *method = "POST";
    std::optional<sim::Fault> refusal = {}; // a code-100 answer when absent
};

// googletest prints parameters with this, so failure messages name the row instead of dumping its
// bytes.
void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

// The text of the default code-100 refusal. The refusal test only needs the outcome message to end
// with it, so a call may put its own prefix in front.
const QString kRefusalText = QStringLiteral("后台拒绝：测试");

// The station as the tests see it: its archive and configuration loaded from
// the back office, and the values the seed and the setups produced.
struct Env {
    // The back office whose store the helpers read and patch on its own thread.
    sim::BackOfficeThread &office;
    QString baseUrl;
    QString deviceId;
    // The station archive loaded in SetUp; station() reads the loadometer members the calls send
    // from it.
    TPWBaseLoadometer archive;
    MeterConfig config;
    ApiContext ctx;
    // Values collected from the seed and from setups, looked up by resolve() through "$name".
    QMap<QString, QString> noted;

    Env(sim::BackOfficeThread &o, QString url, QString device)
        : office(o), baseUrl(std::move(url)), deviceId(std::move(device))
    {
        // ctx keeps pointers to this object's archive and config.
        ctx.archive = &archive;
        ctx.config = &config;
    }
    // Copying is deleted because a copy's ctx would still point at the original's archive and
    // config.
    Env(const Env &) = delete;

    // The first stored record of `family` whose `key` is `value`.
    ojson seeded(const char *family, const char *key, const QString &value)
    {
        // The lambda runs on the back office's thread. Its early return only leaves the lambda,
        // which ends the search at the first match.
        ojson found;
        office.run([&](sim::BackOfficeSim &s) {
            for (const ojson &r : s.records(QLatin1String(family)))
                if (sim::Member(r, key) == value) {
                    found = r;
                    return;
                }
        });
        // When nothing matches, `found` stays null, the expectation fails with the search named,
        // and every id read from it comes out empty.
        EXPECT_TRUE(found.is_object()) << family << " " << key << "=" << value.toStdString();
        return found;
    }
    QString newest(const QString &family, const QString &member)
    {
        // The member of the last record the back office lists for the family. It stays empty when
        // the family has no records.
        QString v;
        office.run([&](sim::BackOfficeSim &s) {
            const QList<ojson> all = s.records(family);
            if (!all.isEmpty())
                v = sim::Text(all.last().value(member.toStdString(), ojson()));
        });
        return v;
    }
    // Changes stored members, as an answer with those values needs.
    void patch(const char *family, const QString &id, const ojson &fields)
    {
        // The id text is converted with toLongLong. A failed ASSERT inside the lambda only leaves
        // the lambda, and runCall's HasFailure check then reports the setup.
        office.run([&](sim::BackOfficeSim &s) {
            auto r = s.store().get(QLatin1String(family), id.toLongLong());
            ASSERT_TRUE(r) << family << " " << id.toStdString();
            // Stored members are overwritten with the given JSON values. Text such as "1200.00000"
            // is kept as text, so the tests can show how the client shortens it.
            for (auto it = fields.begin(); it != fields.end(); ++it)
                r->doc[it.key()] = it.value();
            ASSERT_TRUE(s.store().update(QLatin1String(family), r->id, r->doc));
        });
    }
    // "$weighingId" returns the noted value, "@weight.id" returns the id of the newest "weight"
    // record, and any other text is returned as it stands. A name that was never noted fails and
    // resolves to "".
    QString resolve(const char *value)
    {
        const QString v = QString::fromUtf8(value);
        if (v.startsWith(u'$')) {
            EXPECT_TRUE(noted.contains(v.mid(1))) << "nothing noted as " << value;
            return noted.value(v.mid(1));
        }
        if (v.startsWith(u'@')) {
            const QStringList parts = v.mid(1).split(u'.');
            return newest(parts.value(0), parts.value(1));
        }
        return v;
    }
    // Reads an archive member by name, for example "loadometerNo".
    QString station(const char *member) const { return archive.value(QLatin1String(member)); }
};

// Car records keep their id under "carId", so that key can be passed instead of "id".
QString IdText(const ojson &record, const char *key = "id")
{
    return sim::Text(record.value(key, ojson()));
}

// The seeded site's records the table names.
void NoteSeed(Env &e)
{
    // The seeded weighing of 鲁B33333. Most weighing, leave and access-log rows are built around
    // this truck.
    const ojson weighing = e.seeded("weight", "carNo", QStringLiteral("鲁B33333"));
    e.noted["weighingId"] = IdText(weighing);
    e.noted["weighingArriveNo"] = sim::Member(weighing, "arriveNo");
    // The ticket address the second weighing must report: the base URL, "files/ticket/", the
    // weighing id and ".pdf".
    e.noted["ticketUrl"] = e.baseUrl + QStringLiteral("files/ticket/") + IdText(weighing) + QStringLiteral(".pdf");
    e.noted["ticketSheet"] = QStringLiteral("export/") + IdText(weighing) + QStringLiteral(".xlsx");
    // The voided and replacement waybills are found by their billNote. CheckWaybillWeighing
    // expects the weighing to name both.
    const ojson voided = e.seeded("wayCar", "billNote", QStringLiteral("已作废"));
    e.noted["voidedBill"] = sim::Member(voided, "billNo");
    const ojson replacement = e.seeded("wayCar", "billNote", QStringLiteral("替换运单"));
    e.noted["replacementBill"] = sim::Member(replacement, "billNo");
    e.noted["replacementWayId"] = IdText(replacement);
    const ojson sale = e.seeded("wayCar", "carNo", QStringLiteral("粤A12345"));
    e.noted["saleBill"] = sim::Member(sale, "billNo");
    e.noted["saleWayId"] = IdText(sale);
    e.noted["purchaseBill"] = sim::Member(e.seeded("wayCar", "carNo", QStringLiteral("粤E55555")), "billNo");
    const ojson booking = e.seeded("bookingCar", "carNo", QStringLiteral("粤F77777"));
    e.noted["bookingId"] = IdText(booking);
    e.noted["bookingBill"] = sim::Member(booking, "billNo");
    e.noted["accessLogId"] = IdText(e.seeded("accessLog", "carNo", QStringLiteral("鲁B33333")));
    const ojson tare = e.seeded("weightRecord", "weightCarNo", QStringLiteral("粤A12345"));
    e.noted["tareId"] = IdText(tare);
    e.noted["tareSerial"] = sim::Member(tare, "weightSerial");
    // The fixed-tare car is found by plate and noted by its "carId".
    e.noted["fixedTareCarId"] = IdText(e.seeded("baseCar", "carNo", QStringLiteral("粤B66666")), "carId");
    const ojson visitor = e.seeded("visitorBooking", "visitorCar", QStringLiteral("粤G12121"));
    e.noted["visitorId"] = IdText(visitor);
    e.noted["visitorBill"] = sim::Member(visitor, "billNo");
    e.noted["areaId"] = IdText(e.seeded("factoryArea", "areaCode", QStringLiteral("A01")));
    // The archive's reprint password is expected as the MD5 hex of the MD5 hex of "123456".
    e.noted["reprintDigest"] = Md5Hex(Md5Hex(QStringLiteral("123456")));
}

// Outcomes.
template <class R> Outcome Rec(bool returned, const R &r)
{
    Outcome o;
    // Copies the return value, resultCode and resultMessage, then every member the record's schema
    // names, read through value().
    o.succeeded = returned;
    o.resultCode = r.resultCode;
    o.message = r.resultMessage;
    for (const QString &n : r.schema().names())
        o.values[n] = r.value(n);
    // Added so a row can require a non-empty message, as the GetCarTimeLimit row does.
    o.values[QStringLiteral("resultMessage")] = r.resultMessage;
    return o;
}

// A page query hands the answer back unread: the back office's code and the
// first row it listed.
Outcome PageOf(const QString &text)
{
    // succeeded, code and message come from the parsed answer, not from any record.
    const Answer a = ReadAnswer(text);
    Outcome o;
    o.succeeded = a.ok();
    o.resultCode = a.code();
    o.message = a.message();
    const auto &first = a.firstListElement();
    // Without a listed first row, `values` stays empty and every member the row wants fails as not
    // filled.
    if (first.is_object())
        for (auto it = first.begin(); it != first.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            // Read::Raw keeps each member as the back office stored it, unlike the record calls,
            // which may reshape amounts.
            o.values[key] = ReadMember(first, key, Read::Raw);
        }
    return o;
}

Outcome Plain(bool returned)
{
    // Neither resultCode nor message is set, so the code and message checks are skipped for such
    // rows.
    Outcome o;
    o.succeeded = returned;
    return o;
}

// Inputs.
TPWBaseWeight Arrival(const Env &e, const char *plate, const char *amount)
{
    // The amount may be "" when the row only checks an arrival. Loadometer members come from the
    // loaded archive; the employee, images and IP are fixed.
    TPWBaseWeight w;
    w.carNo() = QString::fromUtf8(plate);
    w.arriveWeighAmount() = QString::fromUtf8(amount);
    w.arriveWeighId() = QStringLiteral("W-A-0001");
    w.arriveLoadometerNo() = e.station("loadometerNo");
    w.arriveLoadometerName() = e.station("loadometerName");
    w.arriveEmployeeNo() = QStringLiteral("E001");
    w.arriveEmployeeName() = QStringLiteral("刘司磅");
    w.arriveWeighImage() = QStringLiteral("2025/03/05/arrive-1.jpg");
    w.arriveImage() = QStringLiteral("2025/03/05/arrive-0.jpg");
    w.deviceIp() = QStringLiteral("10.0.0.21");
    return w;
}

TPWBaseWeight Leave(const Env &e, const QString &id, const char *plate, const char *amount)
{
    // `id` names the open weighing the leave side completes.
    TPWBaseWeight w;
    w.id() = id;
    w.carNo() = QString::fromUtf8(plate);
    w.leaveWeighAmount() = QString::fromUtf8(amount);
    w.leaveWeighId() = QStringLiteral("W-L-0001");
    w.arriveType() = QStringLiteral("11销售发货");
    w.arriveTypeName() = QStringLiteral("销售发货");
    w.leaveLoadometerNo() = e.station("loadometerNo");
    w.leaveLoadometerName() = e.station("loadometerName");
    w.leaveEmployeeNo() = QStringLiteral("E002");
    w.leaveEmployeeName() = QStringLiteral("黄司磅");
    w.leaveWeighImage() = QStringLiteral("2025/03/05/leave-1.jpg");
    w.leaveImage() = QStringLiteral("2025/03/05/leave-0.jpg");
    w.passwordFlag() = QStringLiteral("1");
    w.barcode() = QStringLiteral("BC-0001");
    w.nfcId() = QStringLiteral("NFC-ID-1");
    w.driver() = QStringLiteral("孙换单");
    w.note() = QStringLiteral("出厂");
    return w;
}

// A first weighing the later calls build on; its record comes back.
TPWBaseWeight Weighed(Env &e, TPWBaseWeight w)
{
    // Takes the weighing by value and returns it with the id and arrive number the save filled in.
    EXPECT_TRUE(SaveFirstWeight(e.ctx, w)) << w.resultMessage.toStdString();
    return w;
}

// The sale waybill's truck weighed in.
void SaleTruckArrived(Env &e)
{
    // Links the arrival to the sale waybill through externalCode, externalType and externalTable.
    // The detail and can-leave rows read what the back office builds from this link.
    TPWBaseWeight w = Arrival(e, "粤A12345", "45");
    w.externalCode() = e.noted["saleBill"];
    w.externalType() = QStringLiteral("common");
    w.externalTable() = QStringLiteral("meter_way_car");
    w = Weighed(e, w);
    // The weighing id and arrive number are noted for rows that complete or look up this weighing.
    e.noted["saleWeighingId"] = w.id();
    e.noted["saleArriveNo"] = w.arriveNo();
}

void AlarmRaised(Env &e)
{
    TIotDeviceAlarmLog alarm;
    // The note "拒绝过磅" is what the alarm rows later expect as playSoundContent, and 粤D00001 as the
    // plate.
    EXPECT_TRUE(RaiseAlarm(e.ctx, alarm, QStringLiteral("10.0.0.21"), QStringLiteral("gate"),
                           QStringLiteral("carWeight"), QStringLiteral("拒绝过磅"), QStringLiteral("进"),
                           QStringLiteral("粤D00001")))
        << alarm.resultMessage.toStdString();
    e.noted["alarmId"] = alarm.id();
}

TMeterAccessLog GateLog(const Env &e, const char *plate)
{
    // Both arrive and leave sides are filled with this station, so the same record serves entry,
    // exit and checks.
    TMeterAccessLog g;
    g.carNo() = QString::fromUtf8(plate);
    g.accessArriveLoadometerNo() = e.station("loadometerNo");
    g.accessArriveLoadometerName() = e.station("loadometerName");
    g.accessArriveDeviceIp() = QStringLiteral("10.0.0.23");
    g.accessLeaveLoadometerNo() = e.station("loadometerNo");
    g.accessLeaveLoadometerName() = e.station("loadometerName");
    g.accessLeaveDeviceIp() = QStringLiteral("10.0.0.24");
    return g;
}

template <class R> R WithId(const QString &id)
{
    // setValue works by member name, so one helper builds an id-only record of any record type.
    R r;
    r.setValue(QStringLiteral("id"), id);
    return r;
}

// Members the arrival checks copy from the purchase waybill of 粤E55555.
const std::vector<Want> kArrivalFilled = {
    {"carNo", "粤E55555"},
    {"externalFlag", "1"},
    {"externalType", "common"},
    {"externalTable", "meter_way_car"},
    {"externalCode", "$purchaseBill"},
    {"trackingNumber", "$purchaseBill"},
    {"arriveType", "13采购收货"},
    {"arriveTypeName", "采购收货"},
    {"driver", "周拉煤"},
    {"driverMobile", "13800000005"},
    {"tFlag", "4"},
    {"tMark", "0"},
    {"delFlag", "0"},
    {"note", "理计皮重16.8吨"},
    {"arriveWeighFlag", "0"},
    {"leaveWeighAmount", "16.8"},
    {"allGoodsQty", "33.5"},
    {"allGoodsName", "煤炭"},
    {"allGoodsGG", "5500大卡"},
};

const std::vector<PathCase> &Cases()
{
    // Built once and shared by the parameterised suite and the coverage test. Fields are given in
    // order: name, path, request keys, wanted members, call, then optionally setup, method and
    // refusal.
    static const std::vector<PathCase> cases = {
        // Weighing records.
        {"QueryWeighingPage", "api/sys/meter/weight/getMeterWeightPage",
         {"pageNum", "pageSize", "carNo", "loadometerNo1", "arriveLoadometerNo"},
         {{"id", "$weighingId"}, {"carNo", "鲁B33333"}, {"arriveNo", "$weighingArriveNo"}},
         [](Env &e) {
             // Only carNo and loadometerNo1 are set, yet the keys also list arriveLoadometerNo, so
             // the call must send that member too.
             WeighingQuery q;
             q.carNo() = QStringLiteral("鲁B33333");
             q.loadometerNo1() = QStringLiteral("01");
             return PageOf(QueryWeighingPage(e.ctx, q, 1, 10));
         }},
        {"GetWeighingById", "api/sys/meter/weight/getMeterWeight", {"id", "status"},
         {{"carNo", "鲁B33333"},
          {"arriveNo", "$weighingArriveNo"},
          {"arriveType", "11销售发货"},
          {"arriveTime"},
          {"arriveWeighAmount", "14.6"},
          {"tFlag", "2"},
          {"externalCode", "$voidedBill"},
          {"trackingNumber", "$voidedBill"},
          {"loadometerNo1", "01"},
          {"allGoodsName", "石灰石"},
          {"minWeight", "18"},
          {"flowWeighTare", "1200"},
          {"flowWeighGross", "1234.5679"},
          {"arriveMinuteCount"}},
         [](Env &e) {
             // The keys require the call to send a status member beside the id.
             auto r = WithId<TPWBaseWeight>(e.noted["weighingId"]);
             const bool ok = GetWeighingById(e.ctx, r);
             return Rec(ok, r);
         },
         [](Env &e) {
             // Stores long decimals so the row can check the shortened read-back: "1200.00000"
             // gives "1200" and "1234.56789" gives "1234.5679", four decimals at most.
             e.patch("weight", e.noted["weighingId"],
                     {{"flowWeighTare", "1200.00000"}, {"flowWeighGross", "1234.56789"}});
         }},
        {"GetInFactoryWeighing", "api/sys/meter/weight/getMeterWeightPage",
         {"pageNum", "pageSize", "carNo", "tFlag"},
         {{"id", "$weighingId"},
          {"arriveNo", "$weighingArriveNo"},
          {"tFlag", "2"},
          {"arriveWeighAmount", "14.6"},
          {"externalCode", "$voidedBill"}},
         [](Env &e) {
             // Only the plate is set; the call adds the tFlag filter that selects the weighing
             // still in the factory.
             TPWBaseWeight r;
             r.carNo() = QStringLiteral("鲁B33333");
             const bool ok = GetInFactoryWeighing(e.ctx, r);
             return Rec(ok, r);
         }},
        {"GetWeighingByNfcUuid", "api/sys/meter/weight/getMeterWeightPage", {"pageNum", "pageSize", "nfcUuid"},
         {{"id", "$weighingId"}, {"carNo", "鲁B33333"}, {"arriveNo", "$weighingArriveNo"}},
         [](Env &e) {
             // The setup gives the seeded weighing this uuid, so the lookup by NFC uuid finds it.
             TPWBaseWeight r;
             r.nfcUuid() = QStringLiteral("UUID-0001");
             const bool ok = GetWeighingByNfcUuid(e.ctx, r);
             return Rec(ok, r);
         },
         [](Env &e) { e.patch("weight", e.noted["weighingId"], {{"nfcUuid", "UUID-0001"}}); }},
        {"FindWeighingByWaybill", "api/sys/meter/weight/getMeterWeightPage",
         {"pageNum", "pageSize", "externalCode", "delFlag", "emptyCarFlag"},
         {{"id", "$weighingId"}, {"carNo", "鲁B33333"}, {"arriveNo", "$weighingArriveNo"}, {"answerText"}},
         [](Env &e) {
             // Looks up by the voided waybill's code. The keys show the call also sends the
             // delFlag and emptyCarFlag filters.
             TPWBaseWeight r;
             r.externalCode() = e.noted["voidedBill"];
             const bool ok = FindWeighingByWaybill(e.ctx, r);
             return Rec(ok, r);
         }},
        {"UpdateExternalCode", "api/sys/updateExternalCode", {"id", "externalCode"}, {},
         [](Env &e) {
             // The row wants nothing filled; only the keys, the success and a zero code are
             // checked.
             auto r = WithId<TPWBaseWeight>(e.noted["weighingId"]);
             r.externalCode() = QStringLiteral("YD-NEW-0001");
             const bool ok = UpdateExternalCode(e.ctx, r);
             return Rec(ok, r);
         }},
        {"ExportWeighingTicket", "api/sys/meter/weight/exportMeterWeightExcel", {"id", "weightTemplateFlag"},
         {{"externalPdfUrl", "$ticketSheet"}, {"answerText"}},
         [](Env &e) {
             // The answer's export reference is expected in externalPdfUrl as "export/<weighing
             // id>.xlsx".
             auto r = WithId<TPWBaseWeight>(e.noted["weighingId"]);
             r.weightTemplateFlag() = QStringLiteral("1");
             const bool ok = ExportWeighingTicket(e.ctx, r);
             return Rec(ok, r);
         }},
        {"QueryWeighingDetailPage", "api/sys/getBaseWeightDetailPage", {"pageNum", "pageSize", "carNo"},
         {{"arriveNo", "$saleArriveNo"}, {"goodsName", "碎石"}, {"deliverLabel", "$saleBill"}, {"id"}},
         [](Env &e) {
             // Relies on SaleTruckArrived in the setup, which creates the detail row of 粤A12345.
             TPWBaseWeightDetail d;
             d.carNo() = QStringLiteral("粤A12345");
             return PageOf(QueryWeighingDetailPage(e.ctx, d, 1, 10));
         },
         SaleTruckArrived},
        {"GetWeighingDetail", "api/sys/getBaseWeightDetailPage", {"pageNum", "pageSize", "arriveNo", "carNo"},
         {{"id"},
          {"arriveNo", "$saleArriveNo"},
          {"carNo", "粤A12345"},
          {"arriveType", "11销售发货"},
          {"deliverLabel", "$saleBill"},
          {"goodsNo", "M001"},
          {"goodsName", "碎石"},
          {"goodsModel", "5-10mm"},
          {"goodsUnit", "吨"},
          {"quantity", "30"},
          {"price", "85"},
          {"amount", "2550"},
          {"orderNo", "$saleBill"},
          {"customerNo", "K001"},
          {"customerName", "示范客户甲"},
          {"outWarehouseName", "成品库"},
          {"createTime"},
          {"deliverGuid"}},
         [](Env &e) {
             // Looks up the detail row by the arrive number noted during the setup and the plate.
             TPWBaseWeightDetail d;
             d.arriveNo() = e.noted["saleArriveNo"];
             d.carNo() = QStringLiteral("粤A12345");
             const bool ok = GetWeighingDetail(e.ctx, d);
             return Rec(ok, d);
         },
         SaleTruckArrived},

        // Arrival, leave and commit.
        {"CheckArrival", "api/sys/meter/weight/getMeterWeightByCarNo",
         {"pageNum", "pageSize", "code", "carNo", "type", "flag", "loadometerNo", "loadometerName", "deviceIp",
          "doorFlag", "doorLoadometer", "doorInside"},
         kArrivalFilled,
         [](Env &e) {
             // Checks the purchase truck 粤E55555. Its record is filled from the purchase waybill
             // with the members in kArrivalFilled, including the theoretical leave weight 16.8.
             TPWBaseWeight r = Arrival(e, "粤E55555", "");
             const bool ok = CheckArrival(e.ctx, r, 0, 1);
             return Rec(ok, r);
         }},
        {"CheckArrivalIdic", "api/sys/meter/weight/getIdicWeight",
         {"code", "carNo", "arriveLoadometerNo", "arriveLoadometerName", "type", "flag", "loadometerNo",
          "loadometerName", "deviceIp", "doorFlag", "doorLoadometer", "doorInside"},
         kArrivalFilled,
         [](Env &e) {
             // The variant for fixed-tare cars posts to a different path and sends
             // arriveLoadometerNo and arriveLoadometerName as well.
             TPWBaseWeight r = Arrival(e, "粤E55555", "");
             const bool ok = CheckArrivalIdic(e.ctx, r, 0, 1);
             return Rec(ok, r);
         }},
        {"CheckLeave", "api/sys/meter/weight/getMeterWeightByArrive",
         {"pageNum", "pageSize", "code", "carNo", "type", "flag", "loadometerNo", "loadometerName", "deviceIp",
          "doorFlag", "doorLoadometer", "doorInside"},
         {{"carNo", "鲁B33333"},
          {"id", "$weighingId"},
          {"tFlag", "2"},
          {"arriveType", "11销售发货"},
          {"arriveTypeName", "销售发货"},
          {"arriveNo", "$weighingArriveNo"},
          {"arriveWeighAmount", "14.6"},
          {"arriveWeighTime"},
          {"arriveLoadometerNo", "01"},
          {"arriveLoadometerName", "1号地磅"},
          {"tMark", "0"},
          {"delFlag", "0"},
          {"allGoodsQty", "22"},
          {"allGoodsName", "石灰石"},
          {"allGoodsGG", "20-40mm"},
          {"minWeight", "18"},
          {"maxWeight", "24"},
          {"trackingNumber", "$voidedBill"},
          {"driver", "孙换单"},
          {"externalFlag", "1"},
          {"externalCode", "$voidedBill"},
          {"leaveWeighAmount", "0"}},
         [](Env &e) {
             // The answer must return the seeded open weighing of 鲁B33333 with its arrival side,
             // and leaveWeighAmount "0" because it has not left yet.
             TPWBaseWeight r;
             r.carNo() = QStringLiteral("鲁B33333");
             r.deviceIp() = QStringLiteral("10.0.0.21");
             const bool ok = CheckLeave(e.ctx, r, 7);
             return Rec(ok, r);
         }},
        {"CheckWaybillWeighing", "api/sys/meter/weight/getMeterWeightByExternalCode",
         {"pageNum", "pageSize", "code", "externalCode", "externalTable", "externalType", "type"},
         {{"carNo", "鲁B33333"},
          {"id", "$weighingId"},
          {"tFlag", "2"},
          {"arriveNo", "$weighingArriveNo"},
          {"allGoodsQty", "24"},
          {"allGoodsGG", "40-80mm"},
          {"minWeight", "20"},
          {"maxWeight", "26"},
          {"trackingNumber", "$voidedBill"},
          {"driver", "孙换单"},
          {"delFlag", "0"},
          {"externalReplaceCode", "$replacementBill"},
          {"externalScrapCode", "$voidedBill"},
          {"externalWayBillId", "$replacementWayId"},
          {"leaveWeighAmount", "0"},
          {"answerText"}},
         [](Env &e) {
             // Asking by the voided waybill returns the weighing that carries it, together with
             // the replacement bill, the voided bill and the replacement waybill's id.
             TPWBaseWeight r;
             r.externalCode() = e.noted["voidedBill"];
             r.externalTable() = QStringLiteral("meter_way_car");
             r.externalType() = QStringLiteral("common");
             const bool ok = CheckWaybillWeighing(e.ctx, r, 3);
             return Rec(ok, r);
         }},
        {"SaveFirstWeight", "api/sys/meter/weight/saveFirstWeight",
         {"arriveWeighId", "carNo", "arriveWeighAmount", "driver", "driverMobile", "driverId", "arriveType",
          "arriveTypeName", "arriveNo", "arriveLoadometerNo", "arriveLoadometerName", "arriveWeighImage",
          "arriveEmployeeNo", "arriveEmployeeName", "arriveImage", "externalType", "externalTable", "externalCode",
          "note", "allGoodsGG", "allGoodsGg", "accessLogFlag", "passwordFlag"},
         {{"id", "@weight.id"},
          {"arriveNo", "@weight.arriveNo"},
          {"arriveTime"},
          {"arriveWeighTime"},
          {"arriveType", "11销售发货"},
          {"arriveTypeName", "销售发货"}},
         [](Env &e) {
             // The answer's id and arrive number must equal those of the newest "weight" record,
             // so the call reads back exactly the record it created.
             TPWBaseWeight r = Arrival(e, "粤A12345", "45.30");
             r.arriveType() = QStringLiteral("11销售发货");
             r.arriveTypeName() = QStringLiteral("销售发货");
             r.externalCode() = e.noted["saleBill"];
             r.externalType() = QStringLiteral("common");
             r.externalTable() = QStringLiteral("meter_way_car");
             r.note() = QStringLiteral("演示");
             r.allGoodsGG() = QStringLiteral("5-10mm");
             r.passwordFlag() = QStringLiteral("1");
             const bool ok = SaveFirstWeight(e.ctx, r);
             return Rec(ok, r);
         }},
        // A truck with a fixed tare: the back office finishes its weighing at once.
        {"SaveFirstWeightIdic", "api/sys/meter/weight/saveIdicWeight",
         {"arriveWeighId", "carNo", "arriveWeighAmount", "driver", "driverMobile", "driverId", "arriveType",
          "arriveTypeName", "arriveLoadometerNo", "arriveLoadometerName", "arriveWeighImage", "arriveEmployeeNo",
          "arriveEmployeeName", "arriveImage", "accessLogFlag"},
         {{"id", "@weight.id"},
          {"arriveNo", "@weight.arriveNo"},
          {"arriveTime"},
          {"arriveWeighTime"},
          {"arriveType", "01标准计量"},
          {"arriveTypeName", "标准计量"},
          {"tFlag", "5"},
          {"leaveWeighAmount", "15.2"},
          {"realQuantity", "25.3"},
          {"leaveTime"},
          {"leaveWeighTime"},
          {"leaveLoadometerNo", "01"}},
         [](Env &e) {
             // 粤B66666 has a fixed tare of 15.2, so one weighing at 40.5 finishes at once with
             // tFlag "5" and realQuantity 40.5 − 15.2 = 25.3.
             TPWBaseWeight r = Arrival(e, "粤B66666", "40.5");
             const bool ok = SaveFirstWeightIdic(e.ctx, r);
             return Rec(ok, r);
         }},
        {"SaveSecondWeight", "api/sys/meter/weight/saveSecondWeight",
         {"id", "carNo", "leaveWeighAmount", "leaveWeighId", "tFlag", "passwordFlag", "arriveType", "arriveTypeName",
          "leaveNo", "leaveLoadometerNo", "leaveLoadometerName", "leaveEmployeeNo", "leaveEmployeeName",
          "leaveWeighImage", "leaveWeighTime", "leaveTime", "leaveImage", "driver", "barcode", "nfcId", "note"},
         {{"realQuantity", "21"},
          {"leaveTime", "2025-03-05 08:00:00"},
          {"leaveWeighTime", "2025-03-05 08:00:00"},
          {"externalCode", "$voidedBill"},
          {"trackingNumber", "$voidedBill"},
          {"externalReportUrl", "$ticketUrl"},
          {"externalBroadcastTip"}},
         [](Env &e) {
             // Closes the seeded weighing of 鲁B33333, which arrived at 14.6, at 35.6. realQuantity
             // is 35.6 − 14.6 = 21, and both leave times equal the test clock, 08:00.
             TPWBaseWeight r = Leave(e, e.noted["weighingId"], "鲁B33333", "35.6");
             const bool ok = SaveSecondWeight(e.ctx, r);
             return Rec(ok, r);
         }},
        {"SaveThirdWeight", "api/sys/meter/weight/saveThreeWeight",
         {"id", "carNo", "leaveWeighAmount", "leaveWeighId", "tFlag", "passwordFlag", "arriveType", "arriveTypeName",
          "leaveNo", "leaveLoadometerNo", "leaveLoadometerName", "leaveWeighImage", "leaveWeighTime", "leaveTime",
          "leaveImage", "driver", "note"},
         {{"realQuantity", "26.5"}, {"leaveTime"}, {"leaveWeighTime"}},
         [](Env &e) {
             // The setup weighing arrived at 40 with a leave side of 12 already known. Weighing it
             // again at 13.5 gives realQuantity 40 − 13.5 = 26.5.
             TPWBaseWeight r = Leave(e, e.noted["thirdId"], "粤K30003", "13.5");
             const bool ok = SaveThirdWeight(e.ctx, r);
             return Rec(ok, r);
         },
         [](Env &e) {
             // A weighing whose leave side is known already (tFlag 4).
             TPWBaseWeight w = Arrival(e, "粤K30003", "40");
             // tFlag "4" is set before saving, as the third weighing needs a weighing in that
             // state.
             w.tFlag() = QStringLiteral("4");
             w.leaveWeighAmount() = QStringLiteral("12");
             e.noted["thirdId"] = Weighed(e, w).id();
         }},
        {"SubmitWeightDifference", "api/sys/meter/weight/saveWeightDifferenceSubmit",
         {"id", "carNo", "leaveWeighAmount", "leaveWeighId", "tFlag", "arriveType", "arriveTypeName", "leaveNo",
          "leaveLoadometerNo", "leaveLoadometerName", "leaveWeighImage", "leaveWeighTime", "leaveTime", "leaveImage",
          "driver", "note"},
         {},
         [](Env &e) {
             // Only the keys, the success and a zero code are checked for the difference
             // submission.
             TPWBaseWeight r = Leave(e, e.noted["weighingId"], "鲁B33333", "50");
             const bool ok = SubmitWeightDifference(e.ctx, r);
             return Rec(ok, r);
         }},
        {"DeleteFirstWeight", "api/sys/meter/weight/deleteMeterWeights", {"id", "ids"}, {},
         [](Env &e) {
             // The keys show the id goes out both as "id" and as "ids".
             auto r = WithId<TPWBaseWeight>(e.noted["weighingId"]);
             const bool ok = DeleteFirstWeight(e.ctx, r);
             return Rec(ok, r);
         }},

        // Waybills, bookings and the gate log.
        {"QueryWayCarPage", "api/sys/meter/meterWayCar/getMeterWayCarPage",
         {"pageNum", "pageSize", "carNo", "carTypeArray"},
         {{"id", "$saleWayId"}, {"billNo", "$saleBill"}, {"carNo", "粤A12345"}},
         [](Env &e) {
             TMeterWayCar f;
             f.carNo() = QStringLiteral("粤A12345");
             // The list text "0, 1" is sent under the key carTypeArray, not carTypeList.
             f.carTypeList() = QStringLiteral("0, 1");
             return PageOf(QueryWayCarPage(e.ctx, f, 1, 10));
         }},
        {"GetWayCarById", "api/sys/meter/meterWayCar/getMeterWayCar", {"id"},
         {{"id", "$saleWayId"},
          {"billNo", "$saleBill"},
          {"carNo", "粤A12345"},
          {"driver", "李运达"},
          {"baseQuantity", "30.5"},
          {"basePrice", "85"},
          {"baseMoney", "2550"},
          {"allGoodsQty", "30"},
          {"minWeight", "28"},
          {"maxWeight", "32"},
          {"materialName", "碎石"},
          {"partnerName", "示范客户甲"},
          {"tissueId", "101"},
          {"externalCode", "$saleBill"}},
         [](Env &e) {
             // The setup patch stores "30.50000", which must come back as "30.5".
             auto r = WithId<TMeterWayCar>(e.noted["saleWayId"]);
             const bool ok = GetWayCarById(e.ctx, r);
             return Rec(ok, r);
         },
         [](Env &e) { e.patch("wayCar", e.noted["saleWayId"], {{"baseQuantity", "30.50000"}}); }},
        {"GetWayCarCanLeave", "api/sys/meter/meterWayCar/getMeterWayCarByCanLeave",
         {"id", "carNo", "loadometerNo", "loadometerName", "deviceIp", "doorInside"},
         {{"id", "$saleWayId"},
          {"billNo", "$saleBill"},
          {"grossQuantity", "45"},
          {"tareQuantity", "15"},
          {"netQuantity", "30"},
          {"leaveWeighAmount", "15"},
          {"leaveLoadometerNo", "01"}},
         [](Env &e) {
             // The setup has already weighed the sale truck in at 45 and out at 15, so the waybill
             // reports gross 45, tare 15 and net 30.
             TMeterWayCar r;
             r.carNo() = QStringLiteral("粤A12345");
             r.leaveLoadometerNo() = e.station("loadometerNo");
             r.leaveLoadometerName() = e.station("loadometerName");
             r.deviceIp() = QStringLiteral("10.0.0.24");
             const bool ok = GetWayCarCanLeave(e.ctx, r);
             return Rec(ok, r);
         },
         [](Env &e) {
             SaleTruckArrived(e);
             TPWBaseWeight out = Leave(e, e.noted["saleWeighingId"], "粤A12345", "15");
             // A failure here is reported with the message the save left in the record.
             EXPECT_TRUE(SaveSecondWeight(e.ctx, out)) << out.resultMessage.toStdString();
         }},
        {"QueryBookingPage", "api/sys/meter/getMeterBookingCarPage", {"pageNum", "pageSize", "nfcNo"},
         {{"id", "$bookingId"}, {"carNo", "粤F77777"}},
         [](Env &e) {
             // Page query on the booking's NFC number; the first row must be the seeded booking of
             // 粤F77777.
             TMeterBookingCar f;
             f.nfcNo() = QStringLiteral("NFC0001");
             return PageOf(QueryBookingPage(e.ctx, f, 1, 10));
         }},
        {"GetBookingById", "api/sys/meter/getMeterBookingCar", {"id"},
         {{"id", "$bookingId"},
          {"billNo", "$bookingBill"},
          {"carNo", "粤F77777"},
          {"nfcNo", "NFC0001"},
          {"driver", "吴预约"},
          {"auditStatus", "1"},
          {"baseQuantity", "28"},
          {"otherGrossWeight", "43.25"},
          {"otherTareWeight", "0"},
          {"externalQuantity", "0"}},
         [](Env &e) {
             // The setup patch stores "43.25000"; the record must read it as "43.25".
             auto r = WithId<TMeterBookingCar>(e.noted["bookingId"]);
             const bool ok = GetBookingById(e.ctx, r);
             return Rec(ok, r);
         },
         [](Env &e) { e.patch("bookingCar", e.noted["bookingId"], {{"otherGrossWeight", "43.25000"}}); }},
        {"GetBookingByNfcNo", "api/sys/meter/getMeterBookingCarByNfcNo",
         {"nfcNo", "code", "carNo", "loadometerNo", "loadometerName", "deviceIp"},
         {{"id", "$bookingId"}, {"billNo", "$bookingBill"}, {"carNo", "粤F77777"}, {"driver", "吴预约"}},
         [](Env &e) {
             // The arrive-side members are set on the record; the keys show they go out as
             // loadometerNo, loadometerName and deviceIp.
             TMeterBookingCar r;
             r.nfcNo() = QStringLiteral("NFC0001");
             r.carNo() = QStringLiteral("粤F77777");
             r.arriveLoadometerNo() = e.station("loadometerNo");
             r.arriveLoadometerName() = e.station("loadometerName");
             r.deviceIp() = QStringLiteral("10.0.0.23");
             const bool ok = GetBookingByNfcNo(e.ctx, r);
             return Rec(ok, r);
         }},
        {"EnterFactoryByBooking", "api/sys/meter/enteringFactory",
         {"id", "carNo", "nfcNo", "loadometerNo", "loadometerName", "loadometerImage"}, {},
         [](Env &e) {
             // The keys show the arrive-side members go out as loadometerNo, loadometerName and
             // loadometerImage, beside the id, plate and NFC number.
             auto r = WithId<TMeterBookingCar>(e.noted["bookingId"]);
             r.carNo() = QStringLiteral("粤F77777");
             r.nfcNo() = QStringLiteral("NFC0001");
             r.arriveLoadometerNo() = e.station("loadometerNo");
             r.arriveLoadometerName() = e.station("loadometerName");
             r.arriveImage() = QStringLiteral("2025/03/05/gate-1.jpg");
             const bool ok = EnterFactoryByBooking(e.ctx, r);
             return Rec(ok, r);
         }},
        {"QueryAccessLogPage", "api/sys/meter/getMeterAccessLogPage", {"pageNum", "pageSize", "carNo", "carNoLike"},
         {{"id", "$accessLogId"}, {"carNo", "鲁B33333"}},
         [](Env &e) {
             // Only carNoLike is set, yet the keys also list carNo, so the call sends both
             // members.
             TMeterAccessLog f;
             f.carNoLike() = QStringLiteral("B33333");
             return PageOf(QueryAccessLogPage(e.ctx, f, 1, 10));
         }},
        {"GetAccessLogById", "api/sys/meter/getMeterAccessLog", {"id"},
         {{"id", "$accessLogId"},
          {"carNo", "鲁B33333"},
          {"accessFlag", "1"},
          {"accessArriveLoadometerNo", "01"},
          {"accessArriveTime"},
          {"carDriver", "孙换单"},
          {"tissueId", "101"}},
         [](Env &e) {
             // Fetches the seeded gate entry of 鲁B33333 by id.
             auto r = WithId<TMeterAccessLog>(e.noted["accessLogId"]);
             const bool ok = GetAccessLogById(e.ctx, r);
             return Rec(ok, r);
         }},
        {"GetInFactoryAccessLog", "api/sys/meter/getMeterAccessLogPage",
         {"pageNum", "pageSize", "carNo", "accessFlag", "accessArriveLoadometerNo", "pageSort"},
         {{"id", "$accessLogId"}, {"accessFlag", "1"}, {"carDriver", "孙换单"}, {"accessArriveTime"}},
         [](Env &e) {
             // The call adds the accessFlag, arrive-loadometer and pageSort filters to the plate,
             // per the keys.
             TMeterAccessLog r = GateLog(e, "鲁B33333");
             const bool ok = GetInFactoryAccessLog(e.ctx, r);
             return Rec(ok, r);
         }},
        {"CheckAccessArrival", "api/sys/meter/getMeterAccessLogByCanNoArrive",
         {"carNo", "accessArriveLoadometerNo", "accessArriveLoadometerName", "accessArriveDeviceIp", "carType",
          "doorLoadometer", "doorInside"},
         {{"carNo", "粤F77777"},
          {"carDriver", "吴预约"},
          {"carDriverId", "440300199002020022"},
          {"carDriverPhone", "13800000007"},
          {"carCompany", "示范供应商乙"},
          {"carReceiver", "原料部"},
          {"trafficType", "7"},
          {"nfcNo", "NFC0001"},
          {"idMeterBookingCar", "$bookingId"},
          {"billNoMeterBookingCar", "$bookingBill"},
          {"businessType", "13"},
          {"businessTypeName", "采购收货"}},
         [](Env &e) {
             // The booked truck's check fills its record from the booking: driver details, NFC
             // number, booking id and bill, and the business type 13.
             TMeterAccessLog r = GateLog(e, "粤F77777");
             r.carType() = QStringLiteral("0");
             const bool ok = CheckAccessArrival(e.ctx, r);
             return Rec(ok, r);
         }},
        {"EnterFactory", "api/sys/meter/enterFactory",
         {"carType", "carNo", "carColour", "carImage", "carDriver", "accessFlag", "accessArriveFlag",
          "accessArriveImage", "accessArriveLoadometerNo", "accessArriveLoadometerName", "accessArriveDeviceIp",
          "accessRemark", "trafficType", "doorLoadometer", "doorInside"},
         {{"id", "@accessLog.id"}},
         [](Env &e) {
             // A whitelisted car's entry. The id handed back must be that of the newest access-log
             // record, the entry it created.
             TMeterAccessLog r = GateLog(e, "粤C88888");
             r.carType() = QStringLiteral("1");
             r.carColour() = QStringLiteral("蓝色");
             r.carDriver() = QStringLiteral("陈经理");
             r.accessFlag() = QStringLiteral("1");
             r.accessArriveFlag() = QStringLiteral("0");
             r.accessRemark() = QStringLiteral("白名单");
             r.trafficType() = QStringLiteral("1");
             const bool ok = EnterFactory(e.ctx, r);
             return Rec(ok, r);
         }},
        {"LeaveFactory", "api/sys/meter/leaveFactory",
         {"id", "carType", "carNo", "carColour", "carImage", "accessFlag", "accessLeaveFlag", "accessLeaveImage",
          "accessLeaveLoadometerNo", "accessLeaveLoadometerName", "accessLeaveDeviceIp", "accessLeaveNote",
          "doorLoadometer", "doorInside", "trafficType", "passwordFlag"},
         {{"id", "$accessLogId"}},
         [](Env &e) {
             // Without an id: the open entry of the plate is closed and its id comes back.
             TMeterAccessLog r = GateLog(e, "鲁B33333");
             // carType "0" differs from the whitelisted car's "1"; the row also sends
             // passwordFlag, which the entry row does not.
             r.carType() = QStringLiteral("0");
             r.accessFlag() = QStringLiteral("2");
             r.accessLeaveFlag() = QStringLiteral("0");
             r.accessLeaveNote() = QStringLiteral("放行");
             r.trafficType() = QStringLiteral("7");
             r.passwordFlag() = QStringLiteral("1");
             const bool ok = LeaveFactory(e.ctx, r);
             return Rec(ok, r);
         }},
        {"CheckAccessLeave", "api/sys/meter/getMeterAccessLogByCanNoLeave",
         {"carNo", "accessLeaveLoadometerNo", "accessLeaveLoadometerName", "accessLeaveDeviceIp", "doorLoadometer",
          "doorInside"},
         {{"accessFlag", "2"},
          {"carNo", "粤C88888"},
          {"carDriver", "陈经理"},
          {"carDriverPhone", "13800000003"},
          {"carCompany", "示范建材有限公司"},
          {"trafficType", "1"}},
         [](Env &e) {
             // The exit check for 粤C88888 must find an entry still open, with accessFlag "2", and
             // copy its driver and company.
             TMeterAccessLog r = GateLog(e, "粤C88888");
             const bool ok = CheckAccessLeave(e.ctx, r);
             return Rec(ok, r);
         }},
        {"GetCarTimeLimit", "api/sys/getBaseCarTimeLimitByDefault",
         {"code", "carNo", "type", "loadometerNo", "loadometerName", "deviceIp"}, {{"resultMessage"}},
         [](Env &e) {
             // The time-limit answer carries no record members worth checking, so the row only
             // needs a non-empty resultMessage.
             TMeterAccessLog r = GateLog(e, "鲁B33333");
             r.timeLimitType() = QStringLiteral("1");
             const bool ok = GetCarTimeLimit(e.ctx, r);
             return Rec(ok, r);
         }},

        // Weight log, shifts and the vehicle archive.
        {"GetCurrentShift", "api/sys/meter/class/getMeterClassTime", {},
         {{"id"},
          {"tissueId", "101"},
          {"tissueName", "示范建材有限公司"},
          {"classNo"},
          {"className"},
          {"classStartTime"},
          {"classEndTime"},
          {"startDateClass"},
          {"endDateClass"},
          {"startDateTime"},
          {"endDateTime"}},
         [](Env &e) {
             // The shift's values depend on the seed, so apart from the organisation members only
             // their presence is checked.
             TMeterClass r;
             const bool ok = GetCurrentShift(e.ctx, r);
             return Rec(ok, r);
         }},
        {"SaveWeightLog", "api/sys/meter/weight/record/saveMeterWeightRecord",
         {"weightCarNo", "weightCarColour", "weightAmount", "weightEmployeeNo", "weightEmployeeName",
          "weightLoadometerNo", "weightLoadometerName", "weightLoadometerAllName", "weightLoadometerPrefix",
          "weightImage1", "weightImage2", "weightImage3", "weightImage4", "weightImage5", "weightImage6",
          "weightImage7", "weightImage8", "weightImage9", "weightNote", "weightUseCount", "weightTareStatus",
          "weightClassFlag", "idBaseWeight"},
         {{"id", "@weightRecord.id"},
          {"weightSerial", "@weightRecord.weightSerial"},
          {"weightTime"},
          {"weightImage", "2025/03/05/log-1.jpg"}},
         [](Env &e) {
             // The answer's id and serial must be those of the newest weight-log record, and
             // weightImage must repeat the first image slot.
             TMeterWeightRecord r;
             r.weightCarNo() = QStringLiteral("粤A12345");
             r.weightCarColour() = QStringLiteral("黄色");
             r.weightAmount() = QStringLiteral("44.18");
             r.weightEmployeeNo() = QStringLiteral("E001");
             r.weightEmployeeName() = QStringLiteral("刘司磅");
             r.weightLoadometerNo() = e.station("loadometerNo");
             r.weightLoadometerName() = e.station("loadometerName");
             r.weightLoadometerAllName() = e.station("loadometerAllName");
             r.weightLoadometerPrefix() = e.station("loadometerPrefix");
             r.weightImage1() = QStringLiteral("2025/03/05/log-1.jpg");
             r.weightNote() = QStringLiteral("手工记录");
             r.idBaseWeight() = e.noted["weighingId"];
             const bool ok = SaveWeightLog(e.ctx, r);
             return Rec(ok, r);
         }},
        {"SaveTareRecord", "api/sys/meter/weight/record/saveMeterWeightRecord",
         {"weightCarNo", "weightCarColour", "weightAmount", "weightLoadometerNo", "weightLoadometerName",
          "weightLoadometerAllName", "weightLoadometerPrefix", "weightImage1", "weightImage2", "weightImage3",
          "weightUseCount", "weightTareStatus", "weightClassFlag", "weightNote", "weightClassNo", "weightClassName",
          "weightClassStartTime", "weightClassEndTime"},
         {{"id", "@weightRecord.id"},
          {"weightSerial", "@weightRecord.weightSerial"},
          {"weightTime"},
          {"weightClassFlag", "1"},
          {"weightClassNo", "$classNo"},
          {"weightClassName", "$className"},
          {"weightClassStartTime", "$classStart"},
          {"weightClassEndTime", "$classEnd"}},
         [](Env &e) {
             // resultCode 0 marks the shift as loaded, so the class members go out and
             // weightClassFlag becomes "1".
             TMeterClass shift;
             shift.classNo() = e.noted["classNo"];
             shift.className() = e.noted["className"];
             shift.startDateTime() = e.noted["classStart"];
             shift.endDateTime() = e.noted["classEnd"];
             shift.resultCode = 0;
             TMeterWeightRecord r;
             r.weightCarNo() = QStringLiteral("粤E55555");
             r.weightAmount() = QStringLiteral("16.75");
             r.weightLoadometerNo() = e.station("loadometerNo");
             r.weightLoadometerName() = e.station("loadometerName");
             r.weightNote() = QStringLiteral("班次皮重");
             const bool ok = SaveTareRecord(e.ctx, r, &shift);
             return Rec(ok, r);
         },
         [](Env &e) {
             // Reads the current shift from the back office first and notes its values, so the row
             // can compare the tare's class members with them.
             TMeterClass shift;
             EXPECT_TRUE(GetCurrentShift(e.ctx, shift));
             e.noted["classNo"] = shift.classNo();
             e.noted["className"] = shift.className();
             e.noted["classStart"] = shift.startDateTime();
             e.noted["classEnd"] = shift.endDateTime();
         }},
        {"GetTareByCar", "api/sys/meter/weight/record/getMeterWeightRecordByCarTare", {"code"},
         {{"id", "$tareId"},
          {"weightSerial", "$tareSerial"},
          {"weightCarNo", "粤A12345"},
          {"weightAmount", "15.2"},
          {"weightTareStatus", "1"},
          {"weightLoadometerNo", "01"}},
         [](Env &e) {
             // The setup patch stores "15.2000", which must come back as "15.2".
             TMeterWeightRecord r;
             r.weightCarNo() = QStringLiteral("粤A12345");
             const bool ok = GetTareByCar(e.ctx, r);
             return Rec(ok, r);
         },
         [](Env &e) { e.patch("weightRecord", e.noted["tareId"], {{"weightAmount", "15.2000"}}); }},
        {"QueryWeightLogPage", "api/sys/meter/weight/record/getMeterWeightRecordPage",
         {"pageNum", "pageSize", "weightCarNo", "weightTareStatus"},
         {{"id", "$tareId"}, {"weightCarNo", "粤A12345"}},
         [](Env &e) {
             // Filters on plate and tare status, so the first row must be the seeded tare of
             // 粤A12345.
             TMeterWeightRecord f;
             f.weightCarNo() = QStringLiteral("粤A12345");
             f.weightTareStatus() = QStringLiteral("1");
             return PageOf(QueryWeightLogPage(e.ctx, f, 1, 10));
         }},
        {"GetWeightLogById", "api/sys/meter/weight/record/getMeterWeightRecordPage", {"pageNum", "pageSize", "id"},
         {{"id", "$tareId"},
          {"weightSerial", "$tareSerial"},
          {"weightCarNo", "粤A12345"},
          {"weightAmount", "15.1"},
          {"weightLoadometerNo", "01"}},
         [](Env &e) {
             // No patch here, so the seeded amount "15.1" is read back as it is.
             auto r = WithId<TMeterWeightRecord>(e.noted["tareId"]);
             const bool ok = GetWeightLogById(e.ctx, r);
             return Rec(ok, r);
         }},
        {"QueryCarPage", "api/sys/getBaseCarPage", {"pageNum", "pageSize", "carNoLike"},
         {{"carId", "$fixedTareCarId"}, {"carNo", "粤B66666"}},
         [](Env &e) {
             // A partial plate match on "B666" must list the fixed-tare car first.
             TBaseCar f;
             f.carNoLike() = QStringLiteral("B666");
             return PageOf(QueryCarPage(e.ctx, f, 1, 10));
         }},
        {"GetCarByPlate", "api/sys/getBaseCarPage", {"pageNum", "pageSize", "carNo"},
         {{"carId", "$fixedTareCarId"},
          {"carNo", "粤B66666"},
          {"carDriver", "赵满载"},
          {"tareFixed", "1"},
          {"tareWeight", "15.2"},
          {"tissueId", "101"}},
         [](Env &e) {
             // Looks up the fixed-tare car by exact plate; tareWeight must read "15.2".
             TBaseCar r;
             r.carNo() = QStringLiteral("粤B66666");
             const bool ok = GetCarByPlate(e.ctx, r);
             return Rec(ok, r);
         }},

        // Visitors, the IoT register and the reference lists.
        {"QueryVisitorBookingPage", "api/sys/meter/getMeterVisitorBookingPage", {"pageNum", "pageSize", "visitorCar"},
         {{"id", "$visitorId"}, {"visitorName", "冯来访"}},
         [](Env &e) {
             // Filters visitor bookings by the visitor's car.
             TMeterVisitorBooking f;
             f.visitorCar() = QStringLiteral("粤G12121");
             return PageOf(QueryVisitorBookingPage(e.ctx, f, 1, 10));
         }},
        {"GetVisitorBookingById", "api/sys/meter/getMeterVisitorBooking", {"id"},
         {{"id", "$visitorId"},
          {"billNo", "$visitorBill"},
          {"visitorName", "冯来访"},
          {"visitorCompany", "示范设备公司"},
          {"visitorCar", "粤G12121"},
          {"auditFlag", "1"}},
         [](Env &e) {
             // Fetches the seeded visitor booking by id.
             auto r = WithId<TMeterVisitorBooking>(e.noted["visitorId"]);
             const bool ok = GetVisitorBookingById(e.ctx, r);
             return Rec(ok, r);
         }},
        {"SaveDeviceTraffic", "api/sys/iot/device/traffic/saveIotDeviceTraffic",
         {"deviceIp", "trafficType", "externalCode", "trafficImage", "trafficFile", "trafficDirection",
          "employeeName", "carNo", "trafficNote", "trafficManFlag"},
         {{"id", "@deviceTraffic.id"}},
         [](Env &e) {
             // externalCode is set here, so the key list includes it.
             TIotDeviceTraffic r;
             r.deviceIp() = QStringLiteral("10.0.0.23");
             r.trafficType() = QStringLiteral("3");
             r.externalCode() = e.noted["visitorBill"];
             r.trafficDirection() = QStringLiteral("进");
             r.employeeName() = QStringLiteral("杨门卫");
             r.carNo() = QStringLiteral("粤G12121");
             r.trafficManFlag() = QStringLiteral("0");
             const bool ok = SaveDeviceTraffic(e.ctx, r);
             return Rec(ok, r);
         }},
        {"QueryAlarmLogPage", "api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage",
         {"pageNum", "pageSize", "alarmTypeCode"},
         {{"id", "$alarmId"}, {"carNo", "粤D00001"}, {"playSoundContent", "拒绝过磅"}},
         [](Env &e) {
             // Runs after AlarmRaised, so the first listed alarm of type carWeight is the one just
             // raised.
             TIotDeviceAlarmLog f;
             f.alarmTypeCode() = QStringLiteral("carWeight");
             return PageOf(QueryAlarmLogPage(e.ctx, f, 1, 10));
         },
         AlarmRaised},
        {"RaiseAlarm", "api/sys/iot/device/alarm/log/saveIotDeviceAlarmLog",
         {"loadometerNo", "loadometerName", "deviceIp", "externalCode", "alarmTypeCode", "carNo", "alarmDirection",
          "alarmNote"},
         {{"id", "@alarmLog.id"}},
         [](Env &e) {
             // The id in the answer must equal that of the newest "alarmLog" record.
             TIotDeviceAlarmLog r;
             const bool ok = RaiseAlarm(e.ctx, r, QStringLiteral("10.0.0.21"), QStringLiteral("lane"),
                                        QStringLiteral("carWeight"), QStringLiteral("超限"), QStringLiteral("进"),
                                        QStringLiteral("粤D00001"));
             return Rec(ok, r);
         }},
        {"MarkAlarmPlayed", "api/sys/iot/device/alarm/log/playIotDeviceAlarmLog", {"id", "status"}, {},
         [](Env &e) { return Plain(MarkAlarmPlayed(e.ctx, e.noted["alarmId"], false)); }, AlarmRaised},
        {"PlayPendingAlarm", "api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage",
         {"pageNum", "pageSize", "pageSort", "deleteFlag", "tMark", "playSoundFlag", "playSoundSuccess", "alarmTime",
          "loadometerNo"},
         {{"id", "$alarmId"},
          {"loadometerNo", "01"},
          {"playSoundContent", "拒绝过磅"},
          {"carNo", "粤D00001"},
          {"spoken", "拒绝过磅|拒绝过磅|拒绝过磅|拒绝过磅"}},
         [](Env &e) {
             // pause does nothing, so the four repeats run without waiting. The utterances are
             // joined with '|' so the row can compare all four at once.
             QStringList spoken;
             const AlarmVoice voice{[&](const QString &t) { spoken << t; }, [](int) {}};
             TIotDeviceAlarmLog outcome;
             const bool ok = PlayPendingAlarm(e.ctx, e.station("loadometerNo"), QStringLiteral("2025-03-05"), false,
                                              3, voice, &outcome);
             Outcome o = Rec(ok, outcome);
             o.values[QStringLiteral("spoken")] = spoken.join(u'|');
             return o;
         },
         AlarmRaised},
        {"MarkAlarmPlayedMonitor", "api/sys/iot/device/alarm/log/playIotDeviceAlarmLogMonitor", {"id", "status"}, {},
         [](Env &e) { return Plain(MarkAlarmPlayed(e.ctx, e.noted["alarmId"], true)); }, AlarmRaised},
        {"PlayPendingAlarmMonitor", "api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage",
         {"pageNum", "pageSize", "pageSort", "deleteFlag", "tMark", "playSoundFlag", "playSoundSuccessMonitor",
          "billDate"},
         {{"id", "$alarmId"},
          {"spoken", "1号地磅 粤D00001 拒绝过磅|1号地磅 粤D00001 拒绝过磅|1号地磅 粤D00001 拒绝过磅|"
                     "1号地磅 粤D00001 拒绝过磅"}},
         [](Env &e) {
             // The day comes from the raised alarm's billDate, noted by the setup, so the billDate
             // filter matches it. Each utterance is the loadometer name, a space and the monitor
             // text.
             QStringList spoken;
             const AlarmVoice voice{[&](const QString &t) { spoken << t; }, [](int) {}};
             TIotDeviceAlarmLog outcome;
             const bool ok = PlayPendingAlarm(e.ctx, e.station("loadometerNo"), e.noted["alarmDay"], true, 3, voice,
                                              &outcome);
             Outcome o = Rec(ok, outcome);
             o.values[QStringLiteral("spoken")] = spoken.join(u'|');
             return o;
         },
         [](Env &e) {
             AlarmRaised(e);
             e.noted["alarmDay"] = e.newest(QStringLiteral("alarmLog"), QStringLiteral("billDate"));
         }},
        {"RequestDeviceSnapshot", "api/sys/iot/device/serverSnapshotIotDevice",
         {"loadometerNo", "loadometerName", "deviceIp", "devicePassword", "deviceCheckType", "deviceNote"},
         {{"msgSnapshotFile"}},
         [](Env &e) {
             // The password is sent in the request; the answer must fill msgSnapshotFile.
             TIotDevice r;
             r.loadometerNo() = e.station("loadometerNo");
             r.loadometerName() = e.station("loadometerName");
             r.deviceIp() = QStringLiteral("10.0.0.31");
             r.devicePassword() = QStringLiteral("cam-secret");
             r.deviceCheckType() = QStringLiteral("1");
             r.deviceNote() = QStringLiteral("抓拍");
             const bool ok = RequestDeviceSnapshot(e.ctx, r);
             return Rec(ok, r);
         }},
        {"QueryFactoryAreaPage", "api/sys/meter/factory/area/getMeterFactoryAreaPage",
         {"pageNum", "pageSize", "areaCode"},
         {{"id"}, {"areaCode", "A02"}, {"areaName", "二号厂区"}},
         [](Env &e) {
             // Only the area "A02" is asked for; its first row must be that area.
             TMeterFactoryArea f;
             f.areaCode() = QStringLiteral("A02");
             return PageOf(QueryFactoryAreaPage(e.ctx, f, 1, 10));
         }},
        {"QuerySysEnumPage", "api/sys/enum/getSysEnumPage", {"pageNum", "pageSize", "enumCategory"},
         {{"enumId"}, {"enumName"}, {"enumCategoryName", "手工播放文本消息"}},
         [](Env &e) {
             // The enum category is sent as a filter; the first row must carry the matching
             // category name.
             TSysEnum f;
             f.enumCategory() = QStringLiteral("ManualPlayTtsMessage");
             return PageOf(QuerySysEnumPage(e.ctx, f, 1, 10));
         }},
        {"QueryEmployeePage", "api/sys/base/employee/getBaseEmployeePage", {"pageNum", "pageSize", "employeeNo"},
         {{"id"}, {"employeeName", "杨门卫"}, {"postname", "门卫"}},
         [](Env &e) {
             // Filters employees by number; "E003" must be the gate keeper.
             TBaseEmployee f;
             f.employeeNo() = QStringLiteral("E003");
             return PageOf(QueryEmployeePage(e.ctx, f, 1, 10));
         }},
        {"QueryDutyEmployees", "api/sys/base/employee/getBaseEmployeePage",
         {"pageNum", "pageSize", "tFlag", "postname"},
         {{"id"}, {"postname", "地磅员"}},
         [](Env &e) {
             // The filter asks for "门卫", but the call replaces the post, so the first row must be
             // a weighbridge operator.
             TBaseEmployee f;
             f.postname() = QStringLiteral("门卫");
             return PageOf(QueryDutyEmployees(e.ctx, f, 1, 10));
         }},

        // Registration.
        {"LoadDeviceArchive", "api/sys/meter/loadometer/getMeterLoadometerDeliver", {"flag", "type", "code"},
         {{"id", "@loadometer.id"},
          {"deviceType", "0"},
          {"loadometerNo", "01"},
          {"loadometerName", "1号地磅"},
          {"loadometerPhone", "0755-26350000"},
          {"loadometerAllName", "011号地磅"},
          {"loadometerPrefix", "01"},
          {"reprintPassword", "$reprintDigest"},
          {"tMark", "4"},
          {"tMarkName", "调拨计量(运单优先)"},
          {"commParity", "0.02"},
          {"commStopBits", "1"},
          {"commRate", "9600"},
          {"enabledTareMetering", "1"},
          {"enabledCarLog", "0"},
          {"doorInside", "1"},
          {"idMedFactoryArea", "$areaId"},
          {"loadometerNoCopy", "01"}},
         [](Env &e) {
             // Archive calls take no ctx and keep their message in lastMessage(), so the Outcome's
             // message is taken from there instead.
             TPWBaseLoadometer a;
             a.deviceId() = e.deviceId;
             const bool ok = LoadDeviceArchive(a);
             Outcome o = Rec(ok, a);
             o.message = a.lastMessage();
             return o;
         }},
        {"SaveDeviceArchive", "api/sys/meter/loadometer/saveMeterLoadometerDevice",
         {"deviceType", "doorFlag", "doorInside", "deviceId", "idMedFactoryArea", "loadometerNo", "loadometerName",
          "loadometerPhone", "reprintPassword", "tMark", "commPort", "commParity", "commStopBits",
          "enabledRepeatMetering", "enabledCarLog", "enabledCarLogDoor", "enabledCarWay", "enabledCarWayDoor",
          "enabledTareMetering", "enabledInsideMetering", "enabledShipMetering", "enabledExternalShipMetering"},
         {},
         [](Env &e) {
             // A copy of the archive loaded in SetUp with a new name and doorFlag, so all the
             // loaded members are sent back.
             TPWBaseLoadometer a = e.archive;
             a.loadometerName() = QStringLiteral("1号地磅东");
             a.doorFlag() = QStringLiteral("0");
             const bool ok = SaveDeviceArchive(a);
             Outcome o = Rec(ok, a);
             o.message = a.lastMessage();
             return o;
         }},
        {"SaveReprintPassword", "api/sys/meter/loadometer/saveMeterLoadometerDevice",
         {"doorFlag", "doorInside", "deviceId", "deviceType", "loadometerNo", "reprintPassword"}, {},
         [](Env &e) { return Plain(SaveReprintPassword(e.archive, Md5Hex(QStringLiteral("654321")))); }},
        {"LoadMeterConfig", "api/sys/meter/config/getMeterConfigPage", {"pageSize", "pageNum"},
         {{"Download.id"},
          {"Download.configName", "$download"},
          {"unitWeight.configName", "吨"},
          {"queryDays.configName", "30"},
          {"meterAccessLog.configName", "1"},
          {"meterWeightPrintDownload.configValue2", "销售过磅单"}},
         [](Env &e) {
             // Each config item is flattened into keys of the form configNo plus "." plus member.
             // For example, the "Download" item's configName is checked under
             // "Download.configName".
             MeterConfig config;
             Outcome o = Plain(LoadMeterConfig(config));
             for (const TPWBaseConfig &item : config.items()) {
                 o.values[item.configNo + QStringLiteral(".id")] = item.id;
                 o.values[item.configNo + QStringLiteral(".configName")] = item.configName;
                 o.values[item.configNo + QStringLiteral(".configValue2")] = item.configValue2;
             }
             return o;
         },
         [](Env &e) { e.noted["download"] = e.baseUrl + QStringLiteral("download/"); }},
        {"FetchTemplate", "download/excel/销售过磅单.xlsx", {}, {{"content", "$template"}},
         [](Env &e) {
             // The template is downloaded into the station's excel folder, and the file's text is
             // read back as "content". A failed download leaves no file, so content stays empty.
             const QString name = QStringLiteral("销售过磅单.xlsx");
             Outcome o = Plain(FetchTemplate(name, e.config, backend().platformUrl));
             QFile f(home().excel() + QLatin1Char('/') + name);
             if (f.open(QIODevice::ReadOnly))
                 o.values[QStringLiteral("content")] = QString::fromUtf8(f.readAll());
             return o;
         },
         [](Env &e) {
             // Writes the template file into the back office's files folder, so the GET request
             // has something to serve.
             e.noted["template"] = QStringLiteral("PK-模板内容");
             e.office.run([&](sim::BackOfficeSim &s) {
                 const QString folder = s.filesFolder() + QStringLiteral("/download/excel");
                 QDir().mkpath(folder);
                 QFile f(folder + QStringLiteral("/销售过磅单.xlsx"));
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 f.write(e.noted["template"].toUtf8());
             });
         },
         "GET", sim::Fault::status(404)},

        // The session.
        {"Login", "api/sys/login", {"username", "password", "loginTissueId"},
         {{"token"},
          {"nickName", "演示管理员"},
          {"loginTissueId", "101"},
          {"loginTissueName", "示范建材有限公司"},
          {"loginMessage", "登录成功"}},
         [](Env &e) {
             // Login fills the client's token, nick name, organisation members and login message,
             // which are copied into the Outcome.
             BackendClient &c = backend();
             Outcome o = Plain(c.Login(e.baseUrl, QStringLiteral("default"), QStringLiteral("101"), true,
                                       Md5Hex(QStringLiteral("123456"))));
             o.message = c.loginMessage;
             o.values[QStringLiteral("token")] = c.token;
             o.values[QStringLiteral("nickName")] = c.nickName;
             o.values[QStringLiteral("loginTissueId")] = c.loginTissueId;
             o.values[QStringLiteral("loginTissueName")] = c.loginTissueName;
             o.values[QStringLiteral("loginMessage")] = c.loginMessage;
             return o;
         }},
        {"GetUserTissueList", "api/sys/getUserTissueList", {"username"},
         {{"msg", "王示范"}, {"tissueId", "101"}, {"tissueName", "示范建材有限公司"}},
         [](Env &e) {
             // The list answer is read directly. The first organisation gives tissueId and
             // tissueName, and the answer's msg is checked too.
             const QString text = backend().GetUserTissueList(e.baseUrl, QStringLiteral("default"));
             const Answer a = ReadAnswer(text);
             Outcome o = Plain(!text.isEmpty());
             o.values[QStringLiteral("msg")] = a.message();
             const auto &list = a.data();
             if (list.is_array() && !list.empty()) {
                 o.values[QStringLiteral("tissueId")] = ReadMember(list.front(), QStringLiteral("id"), Read::Raw);
                 o.values[QStringLiteral("tissueName")]
                     = ReadMember(list.front(), QStringLiteral("tissueName"), Read::Raw);
             }
             return o;
         }},
        // The back office's time, not the station's clock (2025-03-05 08:00).
        {"GetPrintTime", "api/sys/printTime", {}, {{"time"}},
         [](Env &) {
             const QString time = backend().GetPrintTime();
             // Counts as success only when the time differs from the station clock, which shows it
             // came from the back office.
             Outcome o = Plain(time != QStringLiteral("2025-03-05 08:00:00"));
             o.values[QStringLiteral("time")] = time;
             return o;
         }},
        {"UploadImage64", "api/sys/file/upload64Img", {"code", "imageName"}, {{"reference"}},
         [](Env &) {
             // A few bytes are base64-encoded and sent as an image; the returned reference must be
             // non-empty.
             const QString image = QString::fromLatin1(QByteArray("\xff\xd8\xff\xe0plate").toBase64());
             const QString ref = backend().UploadImage64(image, QStringLiteral("plate.jpg"));
             Outcome o = Plain(!ref.isEmpty());
             o.values[QStringLiteral("reference")] = ref;
             return o;
         }},
    };
    return cases;
}

// Runs every row of the path table against a live back office, once for success and once for
// refusal.
class BackOfficePathsTest : public BackOfficeFixture, public ::testing::WithParamInterface<PathCase> {
protected:
    std::unique_ptr<Env> env;

    void SetUp() override
    {
        BackOfficeFixture::SetUp();
        // A failed base SetUp has already recorded its failure, so nothing more is built.
        if (HasFatalFailure())
            return;
        env = std::make_unique<Env>(backOffice(), baseUrl(), deviceId);
        env->archive.deviceId() = deviceId;
        // Both loads must succeed before the seed is read. The archive feeds the loadometer
        // members, and config is needed by FetchTemplate.
        ASSERT_TRUE(LoadDeviceArchive(env->archive)) << env->archive.lastMessage().toStdString();
        ASSERT_TRUE(LoadMeterConfig(env->config));
        // Reads the seeded record ids after the loads, so every row sees the same seed.
        NoteSeed(*env);
    }

    // The row's setup, then its call; the first request to the row's path
    // after the setup is the call's.
    Outcome runCall(const std::optional<sim::Fault> &fault, sim::RecordedRequest *request)
    {
        // The row comes from the test parameter, so both tests share this path.
        const PathCase &c = GetParam();
        if (c.setup)
            c.setup(*env);
        // A setup failure is reported with the row's name. The call still runs, so its own
        // failures are shown too.
        EXPECT_FALSE(HasFailure()) << "setup of " << c.name;
        // Requests before this mark belong to the seed and the setup and are skipped in the search
        // below.
        const qint64 mark = backOffice().requests().lastSeq();
        // The fault is scripted only after the setup, so a setup request to another path goes
        // through as usual.
        if (fault)
            backOffice().script().add(QString::fromUtf8(c.path), *fault);
        const Outcome o = c.call(*env);
        bool found = false;
        // The first request to the row's path after the mark is taken as the call's. Later
        // requests, such as the marking after an announced alarm, are ignored.
        for (const sim::RecordedRequest &r : backOffice().requests().since(mark))
            if (r.path() == QString::fromUtf8(c.path)) {
                *request = r;
                found = true;
                break;
            }
        EXPECT_TRUE(found) << c.name << " sent nothing to " << c.path;
        return o;
    }
};

// Collects the top-level member names of a JSON object.
std::set<std::string> KeysOf(const ojson &body)
{
    std::set<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.insert(it.key());
    return keys;
}

TEST_P(BackOfficePathsTest, SendsItsMembersAndReadsTheAnswer)
{
    const PathCase &c = GetParam();
    sim::RecordedRequest request;
    const Outcome o = runCall(std::nullopt, &request);

    // A GET row must carry no body. For any other method the body must parse as an object whose
    // member names equal the row's keys exactly, so a missing or extra member fails.
    EXPECT_EQ(request.method, QByteArray(c.method));
    if (QByteArray(c.method) == "GET") {
        EXPECT_TRUE(request.body.isEmpty());
    } else {
        const ojson body = request.json();
        ASSERT_TRUE(body.is_object()) << request.body.toStdString();
        EXPECT_EQ(KeysOf(body), std::set<std::string>(c.keys.begin(), c.keys.end())) << body.dump();
    }

    // A call that keeps a code must also report 0. Plain outcomes skip that check.
    EXPECT_TRUE(o.succeeded) << o.message.value_or(QString()).toStdString();
    if (o.resultCode) {
        EXPECT_EQ(*o.resultCode, 0) << o.message.value_or(QString()).toStdString();
    }
    // Each wanted member must be non-empty. If a value is given, it must equal the resolved value.
    for (const Want &w : c.filled) {
        const QString have = o.values.value(QString::fromUtf8(w.member));
        EXPECT_FALSE(have.isEmpty()) << w.member << " was not filled";
        if (w.value) {
            EXPECT_EQ(have, env->resolve(w.value)) << w.member;
        }
    }
}

TEST_P(BackOfficePathsTest, RefusalIsNoSuccess)
{
    const PathCase &c = GetParam();
    // Rows without their own refusal get a code-100 answer carrying kRefusalText. FetchTemplate
    // brings an HTTP 404 instead.
    const sim::Fault fault = c.refusal.value_or(sim::Fault::answerCode(100, kRefusalText));
    sim::RecordedRequest request;
    const Outcome o = runCall(fault, &request);

    EXPECT_FALSE(o.succeeded);
    if (o.resultCode) {
        EXPECT_EQ(*o.resultCode, 100);
    }
    // Only a code fault carries kRefusalText, so the message is checked just for that kind and
    // only when the call keeps a message.
    if (o.message && fault.kind == sim::FaultKind::Code) {
        EXPECT_TRUE(o.message->endsWith(kRefusalText)) << o.message->toStdString();
    }
    // A download that failed leaves no file behind.
    if (QByteArray(c.method) == "GET") {
        for (const Want &w : c.filled)
            EXPECT_TRUE(o.values.value(QString::fromUtf8(w.member)).isEmpty()) << w.member;
    }
}

// Instances are named after the rows, for example
// Table/BackOfficePathsTest.RefusalIsNoSuccess/Login.
INSTANTIATE_TEST_SUITE_P(Table, BackOfficePathsTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

// The table names every record call of the client once, at the path the
// record-call table knows, plus the registration and session calls and the
// monitoring-place variants of the alarm calls.
TEST(BackOfficePathsTable, CoversEveryCallTheClientMakes)
{
    // A name that appears twice fails here and keeps its first path.
    std::map<std::string, std::string> paths;
    for (const PathCase &c : Cases())
        EXPECT_TRUE(paths.emplace(c.name, c.path).second) << c.name << " twice";
    // Calls that are not record operations but still have a row: registration, the session and the
    // monitoring-place alarm variants.
    std::set<std::string> expected = {"LoadDeviceArchive", "SaveDeviceArchive", "SaveReprintPassword",
                                      "LoadMeterConfig",   "FetchTemplate",     "Login",
                                      "GetUserTissueList", "GetPrintTime",      "UploadImage64",
                                      "MarkAlarmPlayedMonitor", "PlayPendingAlarmMonitor"};
    for (const RecordOperation &op : record_operations::All()) {
        expected.insert(op.name);
        const auto it = paths.find(op.name);
        ASSERT_NE(it, paths.end()) << op.name << " has no row";
        // Operation paths may start with '/', while rows are written without one. For example,
        // "/api/sys/getBaseCarPage" is compared as "api/sys/getBaseCarPage".
        std::string path = op.path;
        while (!path.empty() && path.front() == '/')
            path.erase(0, 1);
        EXPECT_EQ(it->second, path) << op.name;
    }
    std::set<std::string> names;
    for (const auto &[name, path] : paths)
        names.insert(name);
    // The row names must equal the expected set exactly, so a row for an unknown call fails just
    // as a missing row does.
    EXPECT_EQ(names, expected);
}

} // namespace
