#pragma once

#include "backend/IotRecords.h"
#include "backend/RecordCall.h"

#include <functional>

namespace st {

// Visitor bookings, the IoT register (passages, alarms, snapshots) and the
// reference lists. Each call returns true only for an accepted answer;
// resultCode is 1 when the back office had no such record.

QString QueryVisitorBookingPage(const ApiContext &ctx, const TMeterVisitorBooking &filter, int pageNum, int pageSize);
bool GetVisitorBookingById(const ApiContext &ctx, TMeterVisitorBooking &record);
// Records a passage; its id comes back.
bool SaveDeviceTraffic(const ApiContext &ctx, TIotDeviceTraffic &record);

QString QueryAlarmLogPage(const ApiContext &ctx, const TIotDeviceAlarmLog &filter, int pageNum, int pageSize);
// Marks an alarm as announced at the weighbridge, or at the monitoring place.
bool MarkAlarmPlayed(const ApiContext &ctx, const QString &id, bool monitor);
// Reports a refused or suspicious vehicle; `alarm` receives the new id and
// the outcome.
bool RaiseAlarm(const ApiContext &ctx, TIotDeviceAlarmLog &alarm, const QString &deviceIp, const QString &source,
                const QString &alarmTypeCode, const QString &note, const QString &direction, const QString &carNo);

// The speech output an alarm is announced with.
struct AlarmVoice {
    std::function<void(const QString &text)> speak; // reports its own failures
    std::function<void(int ms)> pause; // empty: the thread sleeps
};

// Announces the newest alarm not yet announced: repeat + 1 times, a second
// apart, then marks it played. `outcome` (optional) gets the query's result:
// resultCode 0 when an alarm was found, 1 when none. True when one was spoken.
bool PlayPendingAlarm(const ApiContext &ctx, const QString &loadometerNo, const QString &day, bool monitor, int repeat,
                      const AlarmVoice &voice, TIotDeviceAlarmLog *outcome = nullptr);

// Asks the back office to take a snapshot from a camera; its file name comes back.
bool RequestDeviceSnapshot(const ApiContext &ctx, TIotDevice &device);

QString QueryFactoryAreaPage(const ApiContext &ctx, const TMeterFactoryArea &filter, int pageNum, int pageSize);
QString QuerySysEnumPage(const ApiContext &ctx, const TSysEnum &filter, int pageNum, int pageSize);
QString QueryEmployeePage(const ApiContext &ctx, const TBaseEmployee &filter, int pageNum, int pageSize);
// The weighbridge operators in service, whatever the filter says of them.
QString QueryDutyEmployees(const ApiContext &ctx, const TBaseEmployee &filter, int pageNum, int pageSize);

} // namespace st
