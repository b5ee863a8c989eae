// Visitors, device passages and alarms, snapshots, and the reference lists.

#include "BackOfficeSim.h"

#include "RecordFamilies.h"

namespace sim {

namespace {

// Alarm() is shorthand for the alarm-log family, which every alarm handler below reads and writes.
const Family &Alarm() { return families::alarmLog(); }

// Alarm type codes the admission checks raise, with their names.
QString alarmTypeName(const QString &code)
{
    // Maps the alarm type codes raised by admission checks to their display names.
    static const QList<std::pair<const char *, const char *>> names = {
        {"carWeight", "过磅异常"}, {"carArrive", "进厂异常"}, {"carLeave", "出厂异常"}, {"carNo", "车牌异常"},
    };
    for (const auto &[c, n] : names)
        if (code == QLatin1String(c))
            return QString::fromUtf8(n);
    // Any code not in the table, including an empty one, gets the generic device-alarm name.
    return QStringLiteral("设备报警");
}

} // namespace

ojson BackOfficeSim::visitorPage(Call &call)
{
    // The whole request body serves both as the filter and as the paging keys.
    return ok(pageOf(families::visitorBooking(), call, call.body));
}

ojson BackOfficeSim::visitorById(Call &call)
{
    // A missing or unknown id still answers ok, with null data and a message, rather than a
    // failure.
    const auto r = byId(families::visitorBooking(), call.body.value("id", ojson()));
    return r ? ok(present(families::visitorBooking(), *r, call)) : ok(nullptr, QStringLiteral("id不存在"));
}

ojson BackOfficeSim::saveTraffic(Call &call)
{
    // TakeMembers keeps only members of the family and drops the id key, so the stored id always
    // comes from the store.
    ojson doc = TakeMembers(families::deviceTraffic(), call.body);
    if (Member(doc, "deviceIp").isEmpty())
        return fail(1, QStringLiteral("设备地址不能为空"));
    // The passage time is always the server's clock; a time supplied by the client is overwritten.
    doc["trafficTime"] = S(nowText());
    stamp(doc, call);
    const qint64 id = m_store->insert(families::deviceTraffic().name, doc);
    return ok({{"id", id}}, QStringLiteral("保存成功"));
}

ojson BackOfficeSim::alarmPage(Call &call)
{
    return ok(pageOf(Alarm(), call, call.body));
}

ojson BackOfficeSim::markAlarmPlayed(Call &call)
{
    auto r = byId(Alarm(), call.body.value("id", ojson()));
    if (!r)
        return fail(1, QStringLiteral("报警记录不存在"));
    // A missing or blank status counts as "1".
    const QString status = Member(call.body, "status").isEmpty() ? QStringLiteral("1") : Member(call.body, "status");
    // A path ending in "Monitor" updates the monitor's playback columns; every other path updates
    // the plain ones.
    const bool monitor = call.path.endsWith(QLatin1String("Monitor"));
    r->doc[monitor ? "playSoundSuccessMonitor" : "playSoundSuccess"] = S(status);
    r->doc[monitor ? "playSoundTimeMonitor" : "playSoundTime"] = S(nowText());
    r->doc["updateTime"] = S(nowText());
    m_store->update(Alarm().name, r->id, r->doc);
    return ok(nullptr, QStringLiteral("更新成功"));
}

ojson BackOfficeSim::saveAlarm(Call &call)
{
    ojson doc = TakeMembers(Alarm(), call.body);
    const QString code = Member(doc, "alarmTypeCode");
    if (code.isEmpty())
        return fail(1, QStringLiteral("报警类型不能为空"));
    const QString carNo = Member(doc, "carNo");
    const QString note = Member(doc, "alarmNote");
    // The bill number comes from nextNumber with the "BJ" prefix and is echoed back to the caller
    // at the end.
    doc["billNo"] = S(nextNumber(QStringLiteral("BJ")));
    doc["billDate"] = S(DateText(now()));
    doc["alarmTime"] = S(nowText());
    doc["alarmTypeName"] = S(alarmTypeName(code));
    doc["playSoundFlag"] = "1";
    // The note, if given, is spoken as is. Otherwise the car number is joined directly to the type
    // name. The monitor text always puts a space after the car number: carNo "A1" with no note
    // gives "A1" plus the name here, and "A1 " plus the name for the monitor.
    doc["playSoundContent"] = S(note.isEmpty() ? carNo + alarmTypeName(code) : note);
    doc["playSoundContentMonitor"] = S(carNo + u' ' + (note.isEmpty() ? alarmTypeName(code) : note));
    // Playback, audit and delete flags start as the string "0", not the number 0.
    doc["playSoundSuccess"] = "0";
    doc["playSoundSuccessMonitor"] = "0";
    doc["auditFlag"] = "0";
    doc["deleteFlag"] = "0";
    doc["tFlag"] = "0";
    doc["tMark"] = "0";
    stamp(doc, call);
    const qint64 id = m_store->insert(Alarm().name, doc);
    return ok({{"id", id}, {"billNo", doc["billNo"]}}, QStringLiteral("保存成功"));
}

ojson BackOfficeSim::deviceSnapshot(Call &call)
{
    const QString ip = Member(call.body, "deviceIp");
    if (ip.isEmpty())
        return fail(1, QStringLiteral("设备地址不能为空"));
    const QString file = QStringLiteral("snapshot/%1/%2.jpg")
                             .arg(QString(ip).replace(u':', u'_'), now().toString(QStringLiteral("yyyyMMddHHmmss")));
    return ok({{"msgSnapshotFile", S(file)}}, QStringLiteral("抓拍指令已下发"));
}

ojson BackOfficeSim::areaPage(Call &call)
{
    return ok(pageOf(families::factoryArea(), call, call.body));
}

ojson BackOfficeSim::enumPage(Call &call)
{
    return ok(pageOf(families::sysEnum(), call, call.body));
}

ojson BackOfficeSim::employeePage(Call &call)
{
    return ok(pageOf(families::employee(), call, call.body));
}

} // namespace sim
