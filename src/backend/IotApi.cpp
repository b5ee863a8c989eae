/*
 * Wraps the back office's visitor-booking, IoT-device and reference-list endpoints. Each call
 * builds a JSON body from a record, logs it to a named stream, sends it through ctx.send and
 * judges the parsed Answer. Page queries share PageQuery and return the raw answer text for the
 * caller to parse. Saves share JudgeSave, which settles the record's outcome through ErrorCall,
 * FailCall or SucceedCall. PlayPendingAlarm chains three steps: it queries the alarm page, speaks
 * the first alarm and only then calls MarkAlarmPlayed.
 */
#include "backend/IotApi.h"

#include "backend/DeviceArchive.h"
#include "core/Clock.h"

#include <QThread>

namespace st {

using json = nlohmann::json;
using VB = TMeterVisitorBooking::M;
using TR = TIotDeviceTraffic::M;
using AA = TIotDeviceAlarmLog::M;
using DV = TIotDevice::M;
using FA = TMeterFactoryArea::M;
using SE = TSysEnum::M;
using EM = TBaseEmployee::M;

namespace {

// Shared by the alarm query, the played mark, the alarm save's errors and the announcement logs.
const QString kAlarmStream = QStringLiteral("IotDeviceAlarmLog");
const QString kDataNotObject = QStringLiteral("应答的data不是对象");

// The page number and size go first, then only the members listed in `filters`, through
// putAllIfSet. A member left out of a list is never sent, however the filter is set. The answer
// comes back as unparsed text and nothing is written to `f`.
template <class R>
QString PageQuery(const ApiContext &ctx, const R &f, int pageNum, int pageSize, const QString &path,
                  const QString &stream, const QString &title, std::initializer_list<typename R::M> filters)
{
    RequestBody b;
    b.number("pageNum", PageNumber(pageNum)).number("pageSize", PageSize(pageSize));
    b.putAllIfSet(f, filters);
    const QString body = b.dump();
    LogStream(stream, title + path + QLatin1Char(' ') + body);
    return ctx.send(path, body);
}

// A save whose accepted answer may carry data: `onData` reads it. Errors go
// to `errorStream` as "error_" + reason.
template <class R, class OnData> bool JudgeSave(R &r, const Answer &a, const QString &errorStream, OnData onData)
{
    // Only the unreadable case is logged here; a refused answer goes straight to FailCall.
    if (!a.readable()) {
        LogStream(errorStream, QStringLiteral("error_") + a.error);
        return ErrorCall(r, a.error);
    }
    if (!a.ok())
        return FailCall(r, a);
    // onData runs only when the accepted answer carries a data object. Without one the call still
    // succeeds and the record keeps its earlier values, such as an empty id.
    if (const nlohmann::json *d = a.dataObject())
        onData(*d);
    return SucceedCall(r);
}

} // namespace

QString QueryVisitorBookingPage(const ApiContext &ctx, const TMeterVisitorBooking &f, int pageNum, int pageSize)
{
    return PageQuery(ctx, f, pageNum, pageSize, QStringLiteral("api/sys/meter/getMeterVisitorBookingPage"),
                     QStringLiteral("MeterVisitorBooking_list"), QStringLiteral("访客预约查询参数"),
                     {VB::deleteFlag, VB::tFlag, VB::auditFlag, VB::billDate, VB::billCode, VB::id, VB::visitorCompany,
                      VB::visitorName, VB::visitorPhone, VB::visitorCar, VB::visitorNote, VB::arriveFlag,
                      VB::arrivePassDoor, VB::leaveFlag, VB::leavePassDoor, VB::pageBeginDate, VB::pageEndDate,
                      VB::pageSort});
}

// Only the id already in `r` is sent. The outcomes are tried in order: unreadable, refused, no
// data (not found), data that is not an object. Last comes a readable object, which readRecord
// copies into every booking member, id included.
bool GetVisitorBookingById(const ApiContext &ctx, TMeterVisitorBooking &r)
{
    const QString path = QStringLiteral("api/sys/meter/getMeterVisitorBooking");
    const QString stream = QStringLiteral("MeterVisitorBooking_list");
    const QString title = QStringLiteral("访客预约查询id=");
    BeginCall(r);
    const QString body = RequestBody().put(r, VB::id).dump();
    LogStream(stream, title + path + QLatin1Char(' ') + body);
    const Answer a = ReadAnswer(ctx.send(path, body));
    bool result = false;
    if (!a.readable()) {
        ErrorCall(r, QStringLiteral("查询id接口报错") + a.error);
    } else if (!a.ok()) {
        FailCall(r, a);
    } else if (!a.hasData()) {
        NotFoundCall(r, QStringLiteral("id不存在"));
    } else if (!a.data().is_object()) {
        ErrorCall(r, QStringLiteral("查询id接口报错") + kDataNotObject);
    } else {
        r.readRecord(a.data());
        result = SucceedCall(r);
    }
    // The answer text is logged after the outcome is settled, in every branch.
    LogStream(stream, title + a.text);
    return result;
}

// externalCode and auditFlag go through putIfSet while the other passage members use putAll. The
// body is logged without the path, and the new id is read trimmed from the answer's data object.
bool SaveDeviceTraffic(const ApiContext &ctx, TIotDeviceTraffic &r)
{
    const QString stream = QStringLiteral("IotDeviceTraffic_save");
    BeginCall(r);
    RequestBody b;
    b.putAll(r, {TR::deviceIp, TR::trafficType});
    b.putIfSet(r, TR::externalCode);
    b.putAll(r,
             {TR::trafficImage, TR::trafficFile, TR::trafficDirection, TR::employeeName, TR::carNo, TR::trafficNote,
              TR::trafficManFlag});
    b.putIfSet(r, TR::auditFlag);
    const QString body = b.dump();
    LogStream(stream, body);
    const Answer a = ReadAnswer(ctx.send(QStringLiteral("api/sys/iot/device/traffic/saveIotDeviceTraffic"), body));
    return JudgeSave(r, a, stream, [&](const json &d) { r.id() = ReadMember(d, QStringLiteral("id"), Read::Trim); });
}

// PlayPendingAlarm filters on deleteFlag, tMark, the play-sound flags, billDate, alarmTime,
// loadometerNo and pageSort. All of them must stay in this list to reach the request.
QString QueryAlarmLogPage(const ApiContext &ctx, const TIotDeviceAlarmLog &f, int pageNum, int pageSize)
{
    return PageQuery(ctx, f, pageNum, pageSize, QStringLiteral("api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage"),
                     kAlarmStream, QStringLiteral("设备报警记录-列表查询参数"),
                     {AA::deleteFlag,
                      AA::tMark,
                      AA::playSoundFlag,
                      AA::playSoundSuccess,
                      AA::playSoundSuccessMonitor,
                      AA::id,
                      AA::billDate,
                      AA::alarmTime,
                      AA::carNo,
                      AA::idIotDevice,
                      AA::deviceIp,
                      AA::loadometerNo,
                      AA::externalFlag,
                      AA::externalCode,
                      AA::alarmTypeId,
                      AA::alarmTypeCode,
                      AA::auditFlag,
                      AA::downloadFlag,
                      AA::pageBeginDate,
                      AA::pageEndDate,
                      AA::pageSort});
}

bool MarkAlarmPlayed(const ApiContext &ctx, const QString &id, bool monitor)
{
    // A blank or whitespace-only id returns false before anything is sent or logged.
    if (id.trimmed().isEmpty())
        return false;
    // The monitor flag only picks the endpoint; both get the same body, the id with status text 1.
    const QString path = monitor ? QStringLiteral("api/sys/iot/device/alarm/log/playIotDeviceAlarmLogMonitor")
                                 : QStringLiteral("api/sys/iot/device/alarm/log/playIotDeviceAlarmLog");
    const QString title = QStringLiteral("设备报警记录-更新播放状态");
    const QString body = RequestBody().text("id", id).text("status", QStringLiteral("1")).dump();
    LogStream(kAlarmStream, title + path + QLatin1Char(' ') + body);
    const Answer a = ReadAnswer(ctx.send(path, body));
    // Only a.ok() decides the result. The log line carries a fixed success text or the answer's
    // message, then the raw answer.
    const bool ok = a.ok();
    const QString outcome = ok ? QStringLiteral("更新成功") : a.message();
    LogStream(kAlarmStream, title + outcome + QLatin1Char(' ') + a.text);
    return ok;
}

bool RaiseAlarm(const ApiContext &ctx, TIotDeviceAlarmLog &alarm, const QString &deviceIp, const QString &source,
                const QString &alarmTypeCode, const QString &note, const QString &direction, const QString &carNo)
{
    const QString path = QStringLiteral("api/sys/iot/device/alarm/log/saveIotDeviceAlarmLog");
    // These members are set before BeginCall, so they stay on `alarm` whatever the answer.
    // externalCode joins the trimmed source, type code and car number with hyphens: " gate ",
    // "A1", "X1" give "gate-A1-X1". alarmTypeCode and carNo themselves are stored untrimmed.
    alarm.loadometerNo() = ctx.station().loadometerNo();
    alarm.loadometerName() = ctx.station().loadometerName();
    alarm.deviceIp() = deviceIp;
    alarm.externalCode()
        = source.trimmed() + QLatin1Char('-') + alarmTypeCode.trimmed() + QLatin1Char('-') + carNo.trimmed();
    alarm.alarmTypeCode() = alarmTypeCode;
    alarm.carNo() = carNo;
    alarm.alarmDirection() = direction;
    alarm.alarmNote() = note;
    BeginCall(alarm);
    // Only these eight members form the request; the rest of `alarm` is not sent.
    const QString body = RequestBody()
                             .putAll(alarm,
                                     {AA::loadometerNo, AA::loadometerName, AA::deviceIp, AA::externalCode,
                                      AA::alarmTypeCode, AA::carNo, AA::alarmDirection, AA::alarmNote})
                             .dump();
    LogStream(QStringLiteral("MeterAccessLog_log"), path + QLatin1Char('-') + body);
    const Answer a = ReadAnswer(ctx.send(path, body));
    return JudgeSave(alarm, a, kAlarmStream,
                     [&](const json &d) { alarm.id() = ReadMember(d, QStringLiteral("id"), Read::Trim); });
}

bool PlayPendingAlarm(const ApiContext &ctx, const QString &loadometerNo, const QString &day, bool monitor, int repeat,
                      const AlarmVoice &voice, TIotDeviceAlarmLog *outcome)
{
    // Every member set on this filter appears in QueryAlarmLogPage's list, so each one is sent.
    TIotDeviceAlarmLog filter;
    filter.pageSort() = QStringLiteral("6");
    filter.deleteFlag() = QStringLiteral("0");
    filter.tMark() = QStringLiteral("0");
    filter.playSoundFlag() = QStringLiteral("1");
    int pageSize = 3;
    // Monitor mode takes one billing day with no loadometerNo filter, a page of 10 and the monitor
    // play flag. Otherwise the query takes this weighbridge only, a page of 3 and the plain play
    // flag.
    if (monitor) {
        filter.playSoundSuccessMonitor() = QStringLiteral("0");
        filter.billDate() = day.trimmed();
        pageSize = 10;
    } else {
        filter.loadometerNo() = loadometerNo.trimmed();
        filter.playSoundSuccess() = QStringLiteral("0");
        // Alarms from the start of the previous clock hour on.
        filter.alarmTime() = clock().now().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:00:00"));
    }

    TIotDeviceAlarmLog alarm;
    BeginCall(alarm);
    QString text;
    // Always page 1, and only its first element is used whatever the page size.
    const Answer a = ReadAnswer(QueryAlarmLogPage(ctx, filter, 1, pageSize));
    if (!a.readable()) {
        alarm.resultMessage = QStringLiteral("查询异常报错") + a.error;
    } else if (!a.ok()) {
        alarm.resultCode = a.code();
        alarm.resultMessage = QStringLiteral("查询失败") + a.message();
    } else if (!a.firstListElement().is_object()) {
        alarm.resultCode = 1;
        alarm.resultMessage = QStringLiteral("无，没有查询到报警日志");
    } else {
        alarm.readRecord(a.firstListElement());
        // Monitor text is the alarm's loadometerName, a space, then the monitor content.
        text = monitor ? alarm.loadometerName() + QLatin1Char(' ') + alarm.playSoundContentMonitor()
                       : alarm.playSoundContent();
        alarm.resultCode = 0;
        alarm.resultMessage = QStringLiteral("内容为") + text;
    }
    const QString head = QStringLiteral("设备报警记录-语音播放记录【") + loadometerNo + QStringLiteral("】 ");
    LogStream(kAlarmStream, head + alarm.resultMessage);
    // The copy is taken before speaking, so it reports the query and nothing of the playback.
    if (outcome)
        *outcome = alarm;
    // Any code but 0 stops here: nothing is spoken and nothing is marked.
    if (alarm.resultCode != 0)
        return false;

    QString status = QStringLiteral("已播放完成");
    bool played = true;
    // Exceptions from speak or pause are caught, so a playback failure is logged and returned as
    // false.
    try {
        // The text is spoken repeat + 1 times, each followed by a one-second pause. With repeat 2
        // it is said three times. voice.pause is used when given; otherwise the thread sleeps.
        for (int i = 0; i <= repeat; ++i) {
            if (voice.speak)
                voice.speak(text);
            if (voice.pause)
                voice.pause(1000);
            else
                QThread::msleep(1000);
        }
    } catch (const std::exception &e) {
        status = QStringLiteral("播放异常错误") + ExceptionText(e);
        played = false;
    } catch (...) {
        status = QStringLiteral("播放异常错误");
        played = false;
    }
    LogStream(kAlarmStream, head + status + QStringLiteral(" 内容为") + text);
    // An alarm that could not be announced is offered again next time.
    if (!played)
        return false;
    // The return value reflects the playback; the mark's own result reaches only its log lines.
    MarkAlarmPlayed(ctx, alarm.id(), monitor);
    return true;
}

// The answer's msgSnapshotFile is taken raw, untrimmed. Errors go to the device stream.
bool RequestDeviceSnapshot(const ApiContext &ctx, TIotDevice &device)
{
    const QString path = QStringLiteral("api/sys/iot/device/serverSnapshotIotDevice");
    const QString stream = QStringLiteral("IotDeviceLog");
    BeginCall(device);
    const QString body = RequestBody()
                             .putAll(device,
                                     {DV::loadometerNo, DV::loadometerName, DV::deviceIp, DV::devicePassword,
                                      DV::deviceCheckType, DV::deviceNote})
                             .dump();
    LogStream(stream, path + QLatin1Char('-') + body);
    const Answer a = ReadAnswer(ctx.send(path, body));
    return JudgeSave(device, a, stream, [&](const json &d) {
        device.msgSnapshotFile() = ReadMember(d, QStringLiteral("msgSnapshotFile"), Read::Raw);
    });
}

QString QueryFactoryAreaPage(const ApiContext &ctx, const TMeterFactoryArea &f, int pageNum, int pageSize)
{
    return PageQuery(ctx, f, pageNum, pageSize, QStringLiteral("api/sys/meter/factory/area/getMeterFactoryAreaPage"),
                     QStringLiteral("MeterVisitorBooking_list"), QStringLiteral("工厂区域查询参数"),
                     {FA::deleteFlag, FA::tFlag, FA::tMark, FA::forbidStatus, FA::idMedFactory, FA::id, FA::areaCode,
                      FA::areaName, FA::areaNote, FA::pageBeginDate, FA::pageEndDate, FA::pageSort});
}

QString QuerySysEnumPage(const ApiContext &ctx, const TSysEnum &f, int pageNum, int pageSize)
{
    return PageQuery(ctx, f, pageNum, pageSize, QStringLiteral("api/sys/enum/getSysEnumPage"),
                     QStringLiteral("SysEnumLog"), QStringLiteral("枚举维护-列表查询参数"),
                     {SE::enumId, SE::enumName, SE::enumValue, SE::enumCategory, SE::enumCategoryCode,
                      SE::enumCategoryName, SE::enumRemark, SE::pageBeginDate, SE::pageEndDate, SE::pageSort});
}

QString QueryEmployeePage(const ApiContext &ctx, const TBaseEmployee &f, int pageNum, int pageSize)
{
    return PageQuery(ctx, f, pageNum, pageSize, QStringLiteral("api/sys/base/employee/getBaseEmployeePage"),
                     QStringLiteral("BaseEmployee_list"), QStringLiteral("查询参数"),
                     {EM::ttype, EM::tMake, EM::tFlag, EM::id, EM::employeeNo, EM::employeeName, EM::deptid,
                      EM::deptname, EM::postid, EM::postname, EM::remark, EM::pageBeginDate, EM::pageEndDate,
                      EM::pageSort});
}

QString QueryDutyEmployees(const ApiContext &ctx, const TBaseEmployee &filter, int pageNum, int pageSize)
{
    // Works on a copy, so the caller's filter is unchanged. tFlag and postname are overwritten
    // whatever it held.
    TBaseEmployee duty = filter;
    duty.tFlag() = QStringLiteral("0");
    duty.postname() = QStringLiteral("地磅员");
    return QueryEmployeePage(ctx, duty, pageNum, pageSize);
}

} // namespace st
