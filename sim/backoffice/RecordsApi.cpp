// Weight log, shifts and the vehicle archive.

#include "BackOfficeSim.h"

#include "RecordFamilies.h"

namespace sim {

namespace {

// The weight-log family used by the handlers below.
const Family &Log() { return families::weightRecord(); }

// The shift that covers `now`, with its full start and end.
struct ShiftWindow {
    QDateTime start, end;
};

// Returns a window only when now falls inside the shift. When start is before end the shift is
// same-day; otherwise it crosses midnight. For 22:00–06:00 at 03:00, the window runs from
// yesterday 22:00 to today 06:00.
std::optional<ShiftWindow> windowOf(const ojson &shift, const QDateTime &now)
{
    const QTime from = QTime::fromString(Member(shift, "classStartTime"), QStringLiteral("HH:mm:ss"));
    const QTime to = QTime::fromString(Member(shift, "classEndTime"), QStringLiteral("HH:mm:ss"));
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    const QDate today = now.date();
    const QTime t = now.time();
    if (from < to) {
        if (t >= from && t < to)
            return ShiftWindow{QDateTime(today, from), QDateTime(today, to)};
        return std::nullopt;
    }
    // Equal start and end times also take this path and always give a 24-hour window.
    if (t >= from) // a shift over midnight
        return ShiftWindow{QDateTime(today, from), QDateTime(today.addDays(1), to)};
    if (t < to)
        return ShiftWindow{QDateTime(today.addDays(-1), from), QDateTime(today, to)};
    return std::nullopt;
}

} // namespace

ojson BackOfficeSim::currentShift(Call &call)
{
    const QDateTime t = now();
    // Shifts are read oldest first, so when shifts overlap the earliest stored one that covers now
    // is answered.
    for (const StoredRecord &r : m_store->all(families::meterClass().name)) {
        const auto w = windowOf(r.doc, t);
        if (!w)
            continue;
        ojson out = Present(families::meterClass(), r);
        out["startDateClass"] = S(DateText(w->start));
        out["endDateClass"] = S(DateText(w->end));
        out["startDateTime"] = S(TimeText(w->start));
        out["endDateTime"] = S(TimeText(w->end));
        return ok(out);
    }
    Q_UNUSED(call);
    return fail(1, QStringLiteral("当前时间没有排班"));
}

ojson BackOfficeSim::saveWeightRecord(Call &call)
{
    const QString carNo = Member(call.body, "weightCarNo");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    // A missing or non-numeric weightAmount gives no value and is refused, as is zero or a
    // negative amount.
    const auto amount = Decimal(call.body.value("weightAmount", ojson()));
    if (!amount || *amount <= 0)
        return fail(1, QStringLiteral("重量必须大于0"));
    // The serial and the time are never taken from the client. The serial comes from the store's
    // "GB" counter.
    ojson doc = TakeMembers(Log(), call.body, {QStringLiteral("weightSerial"), QStringLiteral("weightTime")});
    doc["weightSerial"] = S(nextNumber(QStringLiteral("GB")));
    doc["weightTime"] = S(nowText());
    QString image;
    // The first non-empty of weightImage1 to weightImage9 becomes the record's single weightImage.
    for (int i = 1; i <= 9 && image.isEmpty(); ++i)
        image = Member(call.body, QStringLiteral("weightImage%1").arg(i));
    doc["weightImage"] = S(image);
    // Flags that are missing or empty default to "0", so later string comparisons such as
    // tareByCar's "1" checks see a definite value.
    for (const char *k : {"weightUseCount", "weightTareStatus", "weightClassFlag", "weightFlag"})
        if (Member(doc, k).isEmpty())
            doc[k] = "0";
    stamp(doc, call);
    const qint64 id = m_store->insert(Log().name, doc);
    return ok(present(Log(), StoredRecord{id, {}, doc}, call), QStringLiteral("保存成功"));
}

ojson BackOfficeSim::tareByCar(Call &call)
{
    QString carNo = Member(call.body, "code");
    if (carNo.isEmpty())
        carNo = Member(call.body, "weightCarNo");
    if (carNo.isEmpty())
        return fail(1, QStringLiteral("车牌号不能为空"));
    const QList<StoredRecord> all = m_store->all(Log().name);
    // Records are scanned newest first, since all returns them oldest first, so the most recent
    // valid tare wins.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const ojson &d = it->doc;
        if (Member(d, "weightCarNo") != carNo || Member(d, "weightTareStatus") != QLatin1String("1"))
            continue;
        // A shift tare is good until its shift ends.
        if (Member(d, "weightClassFlag") == QLatin1String("1")) {
            // An end time that does not parse keeps the shift tare valid.
            const QDateTime end = LooseDateTime(Member(d, "weightClassEndTime"), true);
            if (end.isValid() && now() > end)
                continue;
        }
        return ok(present(Log(), *it, call));
    }
    return fail(1, QStringLiteral("车辆%1没有有效的皮重记录").arg(carNo));
}

ojson BackOfficeSim::weightRecordPage(Call &call)
{
    return ok(pageOf(Log(), call, call.body));
}

ojson BackOfficeSim::carPage(Call &call)
{
    return ok(pageOf(families::baseCar(), call, call.body));
}

} // namespace sim
