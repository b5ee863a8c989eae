// Car waybills, truck bookings and the gate (access) log.

#include "BackOfficeSim.h"

#include "RecordFamilies.h"

namespace sim {

namespace {

// Accessors for the record families this file works on, so each handler names them the same way.
const Family &WayCar() { return families::wayCar(); }
const Family &Booking() { return families::bookingCar(); }
const Family &Access() { return families::accessLog(); }

// Stay limits used by carTimeLimit: 480 minutes for cars, 1440 for trucks.
constexpr int kCarStayMinutes = 8 * 60;
constexpr int kTruckStayMinutes = 24 * 60;

QString carTypeName(const QString &carType)
{
    // Only "0" gives the truck name; "1", empty or any other value gives the car name.
    return carType == QLatin1String("0") ? QStringLiteral("货车") : QStringLiteral("小车");
}

bool isSet(const ojson &doc, const char *key)
{
    // A flag counts as set only when its text is exactly "1"; "0", empty or missing are all unset.
    return Member(doc, key) == QLatin1String("1");
}

template <typename Pred>
std::optional<StoredRecord> newest(const QList<StoredRecord> &all, Pred pred)
{
    // Walks from the back of the list, so the last matching record in m_store->all() order is
    // returned.
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (pred(it->doc))
            return *it;
    return std::nullopt;
}

void merge(ojson &into, const ojson &from)
{
    // Empty strings are skipped so blank request fields do not overwrite defaults or stored
    // values; other values, nulls included, replace.
    for (auto it = from.begin(); it != from.end(); ++it)
        if (!(it.value().is_string() && it.value().get<std::string>().empty()))
            into[it.key()] = it.value();
}

} // namespace

std::optional<StoredRecord> BackOfficeSim::openAccessLog(const QString &carNo) const
{
    // An open entry is the newest access log for this plate whose accessFlag is "1"; closing sets
    // it to "2".
    return newest(m_store->all(Access().name), [&](const ojson &d) {
        return Member(d, "carNo") == carNo && Member(d, "accessFlag") == QLatin1String("1");
    });
}

void BackOfficeSim::openGateEntry(const QString &carNo, const QString &carType, const ojson &fields, Call &call)
{
    // Does nothing while the plate already has an open entry, so one car never gets two open logs.
    if (openAccessLog(carNo))
        return;
    ojson doc{{"carNo", S(carNo)},
              {"carType", S(carType)},
              {"carTypeName", S(carTypeName(carType))},
              {"accessFlag", "1"},
              {"accessFlagName", "在厂"},
              {"accessArriveFlag", "0"},
              {"accessArriveFlagName", "自动进厂"},
              {"accessArriveTime", S(nowText())},
              {"trafficType", "7"}};
    // Caller fields come after the defaults, so a non-empty field in fields replaces the matching
    // default.
    merge(doc, fields);
    stamp(doc, call);
    m_store->insert(Access().name, doc);
}

void BackOfficeSim::closeGateEntry(const QString &carNo, const ojson &fields, Call &call)
{
    auto open = openAccessLog(carNo);
    if (!open)
        return;
    // Marks the open entry as left with an automatic exit and the current time; merge then lets
    // fields override these values.
    open->doc["accessFlag"] = "2";
    open->doc["accessFlagName"] = "离厂";
    open->doc["accessLeaveFlag"] = "0";
    open->doc["accessLeaveFlagName"] = "自动出厂";
    open->doc["accessLeaveTime"] = S(nowText());
    open->doc["updateTime"] = S(nowText());
    merge(open->doc, fields);
    m_store->update(Access().name, open->id, open->doc);
    Q_UNUSED(call);
}

ojson BackOfficeSim::wayCarPage(Call &call)
{
    return ok(pageOf(WayCar(), call, call.body));
}

ojson BackOfficeSim::wayCarById(Call &call)
{
    const auto r = byId(WayCar(), call.body.value("id", ojson()));
    // A missing id is answered as success with null data and a message, not as a failure code.
    return r ? ok(present(WayCar(), *r, call)) : ok(nullptr, QStringLiteral("id不存在"));
}

ojson BackOfficeSim::wayCarCanLeave(Call &call)
{
    const QString carNo = Member(call.body, "carNo");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    // An explicit id is tried first; otherwise the newest arrived, not deleted waybill for the
    // plate is used.
    auto waybill = byId(WayCar(), call.body.value("id", ojson()));
    if (!waybill)
        waybill = newest(m_store->all(WayCar().name), [&](const ojson &d) {
            return Member(d, "carNo") == carNo && isSet(d, "arriveFlag") && !isSet(d, "delFlag");
        });
    if (!waybill)
        return ok(nullptr, QStringLiteral("carNo不存在"));
    if (!isSet(waybill->doc, "leaveFlag"))
        return fail(100, QStringLiteral("车辆%1未完成出厂过磅，不能出厂").arg(carNo));
    return ok(present(WayCar(), *waybill, call), QStringLiteral("可以出厂"));
}

ojson BackOfficeSim::bookingPage(Call &call)
{
    return ok(pageOf(Booking(), call, call.body));
}

ojson BackOfficeSim::bookingById(Call &call)
{
    const auto r = byId(Booking(), call.body.value("id", ojson()));
    return r ? ok(present(Booking(), *r, call)) : ok(nullptr, QStringLiteral("id不存在"));
}

ojson BackOfficeSim::bookingByNfcNo(Call &call)
{
    QString nfcNo = Member(call.body, "nfcNo");
    // The pass number may come as "nfcNo" or, failing that, as "code".
    if (nfcNo.isEmpty())
        nfcNo = Member(call.body, "code");
    if (nfcNo.isEmpty())
        return fail(1, QStringLiteral("凭证号不能为空"));
    const auto booking = newest(m_store->all(Booking().name), [&](const ojson &d) {
        return Member(d, "nfcNo") == nfcNo && !isSet(d, "deleteFlag");
    });
    if (!booking)
        return ok(nullptr, QStringLiteral("没有预约单"));
    const QString carNo = Member(call.body, "carNo");
    const QString booked = Member(booking->doc, "carNo");
    // The plate is compared only when the request gives one; with no carNo the booking's own plate
    // is accepted.
    if (!carNo.isEmpty() && carNo != booked)
        return fail(1, QStringLiteral("凭证对应车号%1与当前车号%2不一致").arg(booked, carNo));
    // Only bookings whose auditStatus is "1" are returned; unaudited ones are refused even when
    // found.
    if (!isSet(booking->doc, "auditStatus"))
        return fail(1, QStringLiteral("预约单未审核"));
    return ok(present(Booking(), *booking, call));
}

ojson BackOfficeSim::enterByBooking(Call &call)
{
    auto booking = byId(Booking(), call.body.value("id", ojson()));
    if (!booking)
        return fail(1, QStringLiteral("预约单不存在"));
    ojson &d = booking->doc;
    // A deleted or already arrived booking is refused, so the same booking cannot open the gate
    // twice.
    if (isSet(d, "deleteFlag"))
        return fail(1, QStringLiteral("预约单已作废"));
    if (isSet(d, "arriveFlag"))
        return fail(1, QStringLiteral("预约单已登记进厂"));
    d["arriveFlag"] = "1";
    d["arriveTime"] = S(nowText());
    d["arriveImage"] = S(Member(call.body, "loadometerImage"));
    d["arriveLoadometerNo"] = S(Member(call.body, "loadometerNo"));
    d["arriveLoadometerName"] = S(Member(call.body, "loadometerName"));
    d["updateTime"] = S(nowText());
    // The booking is saved before the gate entry is opened; if the plate already has an open log,
    // openGateEntry skips and only the booking changes.
    m_store->update(Booking().name, booking->id, d);
    // The request's plate wins over the booked plate when given.
    const QString carNo = Member(call.body, "carNo").isEmpty() ? Member(d, "carNo") : Member(call.body, "carNo");
    // Opened as a truck ("0") and linked back to the booking by id and bill number, so later exit
    // handling can find the booking.
    openGateEntry(carNo, QStringLiteral("0"),
                  {{"idMeterBookingCar", S(QString::number(booking->id))},
                   {"billNoMeterBookingCar", S(Member(d, "billNo"))},
                   {"nfcNo", S(Member(d, "nfcNo"))},
                   {"carDriver", S(Member(d, "driver"))},
                   {"carDriverId", S(Member(d, "driverId"))},
                   {"carDriverPhone", S(Member(d, "driverMobile"))},
                   {"carCompany", S(Member(d, "partnerName"))},
                   {"businessType", S(Member(d, "businessType"))},
                   {"businessTypeName", S(Member(d, "businessTypeName"))},
                   {"accessArriveImage", S(Member(call.body, "loadometerImage"))},
                   {"accessArriveLoadometerNo", S(Member(call.body, "loadometerNo"))},
                   {"accessArriveLoadometerName", S(Member(call.body, "loadometerName"))}},
                  call);
    return ok(nullptr, QStringLiteral("进厂成功"));
}

ojson BackOfficeSim::accessLogPage(Call &call)
{
    ojson filter = call.body;
    // A fragment search replaces the exact plate.
    if (!Member(filter, "carNoLike").isEmpty())
        filter.erase("carNo");
    return ok(pageOf(Access(), call, filter));
}

ojson BackOfficeSim::accessLogById(Call &call)
{
    const auto r = byId(Access(), call.body.value("id", ojson()));
    return r ? ok(present(Access(), *r, call)) : ok(nullptr, QStringLiteral("id不存在"));
}

// The request carType decides the path: "1" skips bookings; "0" must have a booking; any other
// value, empty included, tries bookings and then the car checks.
ojson BackOfficeSim::accessCanArrive(Call &call)
{
    const QString carNo = Member(call.body, "carNo");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    const QString carType = Member(call.body, "carType");
    if (carType != QLatin1String("1")) {
        // A usable booking is for this plate, not deleted, audited and not yet arrived.
        const auto booking = newest(m_store->all(Booking().name), [&](const ojson &d) {
            return Member(d, "carNo") == carNo && !isSet(d, "deleteFlag") && isSet(d, "auditStatus")
                   && !isSet(d, "arriveFlag");
        });
        if (booking) {
            const ojson &d = booking->doc;
            // The answer carries the booking's driver, partner and business fields so the caller
            // can fill the entry it then sends to enterFactory.
            return ok({{"carNo", S(carNo)},
                       {"carType", "0"},
                       {"carDriver", S(Member(d, "driver"))},
                       {"carDriverId", S(Member(d, "driverId"))},
                       {"carDriverPhone", S(Member(d, "driverMobile"))},
                       {"carCompany", S(Member(d, "partnerName"))},
                       {"carReceiver", S(Member(d, "consignorName"))},
                       {"trafficType", "7"},
                       {"nfcNo", S(Member(d, "nfcNo"))},
                       {"idMeterBookingCar", S(QString::number(booking->id))},
                       {"billNoMeterBookingCar", S(Member(d, "billNo"))},
                       {"businessType", S(Member(d, "businessType"))},
                       {"businessTypeName", S(Member(d, "businessTypeName"))},
                       {"idMeterFactoryArea", S(Member(d, "idMetetFactoryArea"))},
                       {"areaCode", S(Member(d, "areaCode"))},
                       {"materialArea", S(Member(d, "materialArea"))},
                       {"externalFlag", S(Member(d, "externalFlag"))},
                       {"externalType", S(Member(d, "externalType"))},
                       {"externalTable", S(Member(d, "externalTable"))},
                       {"externalCode", S(Member(d, "externalCode"))}},
                      QStringLiteral("预约车辆可以进厂"));
        }
        // A truck without a booking stops here; other car types fall through to the whitelist and
        // visitor checks.
        if (carType == QLatin1String("0"))
            return fail(1, QStringLiteral("车辆%1没有有效的预约单").arg(carNo));
    }
    // Cars: the whitelist of the vehicle archive, then today's visitors.
    if (const auto car = carOf(carNo); car && Member(car->doc, "carType") == QLatin1String("1")
                                       && !isSet(car->doc, "forbidStatus")) {
        const ojson &d = car->doc;
        return ok({{"carNo", S(carNo)},
                   {"carType", "1"},
                   {"carDriver", S(Member(d, "carDriver"))},
                   {"carDriverId", S(Member(d, "carDriverId"))},
                   {"carDriverPhone", S(Member(d, "carPhone"))},
                   {"carCompany", S(Member(d, "carAddress"))},
                   {"trafficType", "1"}},
                  QStringLiteral("白名单车辆可以进厂"));
    }
    // Visitor bookings count only when their billDate text starts with today's date text, are
    // audited and not deleted.
    const QString today = DateText(now());
    const auto visitor = newest(m_store->all(families::visitorBooking().name), [&](const ojson &d) {
        return Member(d, "visitorCar") == carNo && isSet(d, "auditFlag") && !isSet(d, "deleteFlag")
               && Member(d, "billDate").startsWith(today);
    });
    if (visitor) {
        const ojson &d = visitor->doc;
        return ok({{"carNo", S(carNo)},
                   {"carType", "1"},
                   {"carDriver", S(Member(d, "visitorName"))},
                   {"carDriverPhone", S(Member(d, "visitorPhone"))},
                   {"carCompany", S(Member(d, "visitorCompany"))},
                   {"carReceiver", S(Member(d, "employeeName"))},
                   {"trafficType", "3"},
                   {"idMeterVisitorBooking", S(QString::number(visitor->id))},
                   {"billNoMeterVisitorBooking", S(Member(d, "billNo"))}},
                  QStringLiteral("访客车辆可以进厂"));
    }
    // Reached when neither booking, whitelist nor a same-day visitor booking admits the plate.
    return fail(1, QStringLiteral("车辆%1不在白名单内").arg(carNo));
}

ojson BackOfficeSim::enterFactory(Call &call)
{
    const QString carNo = Member(call.body, "carNo");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    // An absent carType is treated as a car ("1").
    const QString carType = Member(call.body, "carType").isEmpty() ? QStringLiteral("1") : Member(call.body, "carType");
    // Only trucks are blocked by an existing open entry; cars may be logged in again.
    if (carType == QLatin1String("0") && openAccessLog(carNo))
        return fail(1, QStringLiteral("车辆%1已有进厂记录，未出厂不能再次进厂").arg(carNo));
    ojson doc = TakeMembers(Access(), call.body);
    doc["carType"] = S(carType);
    doc["carTypeName"] = S(carTypeName(carType));
    doc["accessFlag"] = "1";
    doc["accessFlagName"] = "在厂";
    // A request with accessArriveFlag "1" is named a manual entry; anything else is automatic.
    doc["accessArriveFlagName"] = isSet(doc, "accessArriveFlag") ? "手动进厂" : "自动进厂";
    doc["accessArriveTime"] = S(nowText());
    // A truck let in on its open waybill carries that waybill into the log,
    // so that its exit can be checked against it.
    if (carType == QLatin1String("0") && Member(doc, "idMeterWayCar").isEmpty()) {
        if (const auto waybill = openWaybill(carNo)) {
            doc["idMeterWayCar"] = S(QString::number(waybill->id));
            doc["billNoMeterWayCar"] = S(Member(waybill->doc, "billNo"));
        }
    }
    stamp(doc, call);
    // The log is inserted first; the linked booking and visitor records are then marked arrived.
    const qint64 id = m_store->insert(Access().name, doc);
    // Runs only when the stored doc names a booking that byId finds, which is how a booking-based
    // entry marks its booking arrived.
    if (auto booking = byId(Booking(), doc.value("idMeterBookingCar", ojson()))) {
        booking->doc["arriveFlag"] = "1";
        booking->doc["arriveTime"] = S(nowText());
        m_store->update(Booking().name, booking->id, booking->doc);
    }
    if (auto visitor = byId(families::visitorBooking(), doc.value("idMeterVisitorBooking", ojson()))) {
        visitor->doc["arriveFlag"] = "1";
        visitor->doc["arriveTime"] = S(nowText());
        // The visitor's pass door is the arrival weighbridge name from the log.
        visitor->doc["arrivePassDoor"] = S(Member(doc, "accessArriveLoadometerName"));
        m_store->update(families::visitorBooking().name, visitor->id, visitor->doc);
    }
    // The answer is built from the doc just inserted, paired with its new id.
    return ok(present(Access(), StoredRecord{id, {}, doc}, call), QStringLiteral("进厂成功"));
}

ojson BackOfficeSim::leaveFactory(Call &call)
{
    const QString carNo = Member(call.body, "carNo");
    // An id finds a specific log; without one the plate's open entry is used.
    auto record = byId(Access(), call.body.value("id", ojson()));
    if (!record && !carNo.isEmpty())
        record = openAccessLog(carNo);
    // Neither an id match nor a plate means there is nothing to close and nothing to record.
    if (!record && carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    // A log already marked left with a leave time is refused with code 1000, so an exit is not
    // recorded twice.
    if (record && Member(record->doc, "accessFlag") == QLatin1String("2") && !Member(record->doc, "accessLeaveTime").isEmpty())
        return fail(1000, QStringLiteral("车辆%1出厂记录已存在").arg(Member(record->doc, "carNo")));

    // Without an existing log a fresh one is built from the request alone and flagged as having no
    // entry record.
    ojson doc = record ? record->doc : ojson::object();
    merge(doc, TakeMembers(Access(), call.body, {QStringLiteral("accessArriveTime")}));
    if (!record)
        doc["accessRemark"] = "无进厂记录";
    // carType falls back to "1" when neither the stored log nor the request gives one.
    const QString carType = Member(doc, "carType").isEmpty() ? QStringLiteral("1") : Member(doc, "carType");
    doc["carType"] = S(carType);
    doc["carTypeName"] = S(carTypeName(carType));
    doc["accessFlag"] = "2";
    doc["accessFlagName"] = "离厂";
    // accessLeaveFlag "1" marks a manual exit; anything else is automatic.
    doc["accessLeaveFlagName"] = isSet(doc, "accessLeaveFlag") ? "手动出厂" : "自动出厂";
    doc["accessLeaveTime"] = S(nowText());
    doc["updateTime"] = S(nowText());
    qint64 id = 0;
    // An existing log is updated in place; only a new log gets stamp() and an insert.
    if (record) {
        id = record->id;
        m_store->update(Access().name, id, doc);
    } else {
        stamp(doc, call);
        id = m_store->insert(Access().name, doc);
    }
    // The linked booking is closed with the exit time and the exit weighbridge details from the
    // log.
    if (auto booking = byId(Booking(), doc.value("idMeterBookingCar", ojson()))) {
        booking->doc["leaveFlag"] = "1";
        booking->doc["leaveTime"] = S(nowText());
        booking->doc["leaveImage"] = S(Member(doc, "accessLeaveImage"));
        booking->doc["leaveLoadometerNo"] = S(Member(doc, "accessLeaveLoadometerNo"));
        booking->doc["leaveLoadometerName"] = S(Member(doc, "accessLeaveLoadometerName"));
        booking->doc["updateTime"] = S(nowText());
        m_store->update(Booking().name, booking->id, booking->doc);
    }
    if (auto visitor = byId(families::visitorBooking(), doc.value("idMeterVisitorBooking", ojson()))) {
        visitor->doc["leaveFlag"] = "1";
        visitor->doc["leaveTime"] = S(nowText());
        visitor->doc["leavePassDoor"] = S(Member(doc, "accessLeaveLoadometerName"));
        m_store->update(families::visitorBooking().name, visitor->id, visitor->doc);
    }
    return ok(present(Access(), StoredRecord{id, {}, doc}, call), QStringLiteral("出厂成功"));
}

ojson BackOfficeSim::accessCanLeave(Call &call)
{
    const QString carNo = Member(call.body, "carNo");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    // Only an archived, not forbidden whitelist car can leave; this check does not consult the
    // access log.
    if (const auto car = carOf(carNo); car && Member(car->doc, "carType") == QLatin1String("1")
                                       && !isSet(car->doc, "forbidStatus")) {
        const ojson &d = car->doc;
        return ok({{"carNo", S(carNo)},
                   {"carDriver", S(Member(d, "carDriver"))},
                   {"carDriverId", S(Member(d, "carDriverId"))},
                   {"carDriverPhone", S(Member(d, "carPhone"))},
                   {"carCompany", S(Member(d, "carAddress"))},
                   {"trafficType", "1"}},
                  QStringLiteral("白名单车辆可以出厂"));
    }
    return fail(1, QStringLiteral("车辆%1没有进厂记录，不能出厂").arg(carNo));
}

ojson BackOfficeSim::carTimeLimit(Call &call)
{
    QString carNo = Member(call.body, "carNo");
    // The plate may come as "carNo" or, failing that, as "code".
    if (carNo.isEmpty())
        carNo = Member(call.body, "code");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    const auto open = openAccessLog(carNo);
    // A car with no open entry is answered as success, not limited.
    if (!open)
        return ok(nullptr, QStringLiteral("车辆%1没有在厂记录，不限时").arg(carNo));
    // Trucks ("0") get 1440 minutes; every other type gets 480.
    const int limit = Member(open->doc, "carType") == QLatin1String("0") ? kTruckStayMinutes : kCarStayMinutes;
    const QDateTime arrived = LooseDateTime(Member(open->doc, "accessArriveTime"), false);
    // Minutes truncate: arrival 09:00 and now 17:30 give 510, over a car's 480; an unreadable
    // arrival time counts as 0.
    const qint64 stay = arrived.isValid() ? arrived.secsTo(now()) / 60 : 0;
    // Strictly greater, so a stay of exactly the limit still passes.
    if (stay > limit)
        return fail(1, QStringLiteral("车辆%1在厂%2分钟，超出时限%3分钟").arg(carNo).arg(stay).arg(limit));
    return ok(nullptr, QStringLiteral("车辆%1在厂%2分钟，时限%3分钟").arg(carNo).arg(stay).arg(limit));
}

} // namespace sim
