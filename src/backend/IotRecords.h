/*
 * Declares the back-office record types used by the IoT and reference-list calls, each from an
 * X-macro list. Every entry gives a member name, which is also its JSON key, and the read rule
 * KeyRecord's reader applies. ST_KEY_RECORD turns a list into an enum M in list order and one
 * accessor per member. Reordering a list therefore shifts every M value and storage slot, but not
 * the JSON keys. Members marked No are request-only: readRecord neither fills them nor does
 * clearRead empty them.
 */
#pragma once

#include "backend/KeyRecord.h"

// A visitor booking.
#define ST_TMETERVISITORBOOKING_MEMBERS(X) \
    X(id, Raw) X(tissueId, Raw) X(tissueName, Raw) X(billNo, Raw) X(billDate, Raw) X(billCode, Raw) \
    X(billTime, Raw) X(expireTime, Raw) X(visitorCompany, Raw) X(visitorName, Raw) X(visitorPhone, Raw) \
    X(visitorFaceImage, Raw) X(visitorCar, Raw) X(visitorTypeId, Raw) X(visitorTypeName, Raw) \
    X(visitorNote, Raw) X(visitorPersonCount, Raw) X(visitorPersonName, Raw) X(deptId, Raw) X(deptName, Raw) \
    X(employeeId, Raw) X(employeeName, Raw) X(employeePhone, Raw) X(auditFlag, Raw) X(auditBy, Raw) \
    X(auditTime, Raw) X(auditNote, Raw) X(arriveFlag, Raw) X(arriveTime, Raw) X(arrivePassDoor, Raw) \
    X(arriveNote, Raw) X(leaveFlag, Raw) X(leaveTime, Raw) X(leavePassDoor, Raw) X(leaveNote, Raw) \
    X(note, Raw) X(printFlag, Raw) X(printCount, Raw) X(printTime, Raw) X(createBy, Raw) X(createTime, Raw) \
    X(updateTime, Raw) X(updateBy, Raw) X(deleteBy, Raw) X(deleteTime, Raw) X(deleteNote, Raw) \
    X(deleteFlag, Raw) X(tFlag, Raw) X(tMark, Raw) X(openId, Raw) X(publicOpenId, Raw) X(ts, Raw) \
    X(pageBeginDate, Raw) X(pageEndDate, Raw) X(pageSort, Raw) X(pageName, Raw)

// One passage recorded by a device: sent, answered with its id.
#define ST_TIOTDEVICETRAFFIC_MEMBERS(X) \
    X(id, Raw) X(deviceIp, No) X(trafficType, No) X(externalCode, No) X(trafficImage, No) X(trafficFile, No) \
    X(trafficDirection, No) X(employeeName, No) X(carNo, No) X(trafficNote, No) X(trafficManFlag, No) \
    X(auditFlag, No)

// An alarm of the IoT register, announced by voice at the weighbridge.
#define ST_TIOTDEVICEALARMLOG_MEMBERS(X) \
    X(id, Raw) X(tissueId, Raw) X(tissueName, Raw) X(billNo, Raw) X(billDate, Raw) X(idIotDevice, Raw) \
    X(codeIotDevice, Raw) X(nameIotDevice, Raw) X(deviceIp, Raw) X(loadometerNo, Raw) X(loadometerName, Raw) \
    X(externalFlag, Raw) X(externalCode, Raw) X(alarmTypeId, Raw) X(alarmTypeCode, Raw) X(alarmTypeName, Raw) \
    X(alarmTime, Raw) X(alarmFaceImage, Raw) X(alarmFaceSimilar, Raw) X(alarmImage, Raw) \
    X(alarmImageLabeled, Raw) X(alarmFile, Raw) X(alarmDirection, Raw) X(employeeId, Raw) X(employeeName, Raw) \
    X(carNo, Raw) X(alarmNote, Raw) X(auditFlag, Raw) X(auditBy, Raw) X(auditTime, Raw) X(auditNote, Raw) \
    X(playSoundFlag, Raw) X(playSoundContent, Raw) X(playSoundContentMonitor, Raw) X(playSoundSuccess, Raw) \
    X(playSoundTime, Raw) X(playSoundNote, Raw) X(playSoundSuccessMonitor, Raw) X(playSoundTimeMonitor, Raw) \
    X(playSoundNoteMonitor, Raw) X(downloadFlag, Raw) X(downloadTime, Raw) X(downloadNote, Raw) \
    X(downloadFaceImage, Raw) X(downloadImage, Raw) X(downloadImageLabeled, Raw) X(downloadFile, Raw) \
    X(createBy, Raw) X(createTime, Raw) X(updateTime, Raw) X(updateBy, Raw) X(deleteBy, Raw) \
    X(deleteTime, Raw) X(deleteNote, Raw) X(deleteFlag, Raw) X(tFlag, Raw) X(tMark, Raw) X(ts, Raw) \
    X(pageBeginDate, Raw) X(pageEndDate, Raw) X(pageSort, Raw) X(pageName, Raw) X(pageCode, Raw) \
    X(pageMsg, Raw)

// A device the back office is asked to take a snapshot from.
#define ST_TIOTDEVICE_MEMBERS(X) \
    X(loadometerNo, No) X(loadometerName, No) X(deviceIp, No) X(devicePassword, No) X(deviceCheckType, No) \
    X(deviceNote, No) X(msgSnapshotFile, Raw)

// Reference list filters: factory areas.
#define ST_TMETERFACTORYAREA_MEMBERS(X) \
    X(deleteFlag, Raw) X(tFlag, Raw) X(tMark, Raw) X(forbidStatus, Raw) X(idMedFactory, Raw) X(id, Raw) \
    X(areaCode, Raw) X(areaName, Raw) X(areaNote, Raw) X(pageBeginDate, No) X(pageEndDate, No) X(pageSort, No)

// Enumerations.
#define ST_TSYSENUM_MEMBERS(X) \
    X(enumId, Raw) X(enumName, Raw) X(enumValue, Raw) X(enumCategory, Raw) X(enumCategoryCode, Raw) \
    X(enumCategoryName, Raw) X(enumRemark, Raw) X(pageBeginDate, No) X(pageEndDate, No) X(pageSort, No)

// Employees.
#define ST_TBASEEMPLOYEE_MEMBERS(X) \
    X(ttype, Raw) X(tMake, Raw) X(tFlag, Raw) X(id, Raw) X(employeeNo, Raw) X(employeeName, Raw) \
    X(deptid, Raw) X(deptname, Raw) X(postid, Raw) X(postname, Raw) X(remark, Raw) X(pageBeginDate, No) \
    X(pageEndDate, No) X(pageSort, No)

namespace st {

// Every booking member is Raw, so readRecord replaces all of them from an answer, filter and page
// members included.
class TMeterVisitorBooking : public KeyRecord {
    ST_KEY_RECORD(TMeterVisitorBooking, ST_TMETERVISITORBOOKING_MEMBERS)
};

// Only id has a read rule, so readRecord and clearRead touch nothing but the id. SaveDeviceTraffic
// fills the id by hand with a trimmed read of the answer.
class TIotDeviceTraffic : public KeyRecord {
    ST_KEY_RECORD(TIotDeviceTraffic, ST_TIOTDEVICETRAFFIC_MEMBERS)
};

// All members are Raw. PlayPendingAlarm reads a whole alarm from the first list element into one
// of these, then uses its id, loadometerName and play texts.
class TIotDeviceAlarmLog : public KeyRecord {
    ST_KEY_RECORD(TIotDeviceAlarmLog, ST_TIOTDEVICEALARMLOG_MEMBERS)
};

// Only msgSnapshotFile has a read rule, so the request members keep their values through
// readRecord and clearRead.
class TIotDevice : public KeyRecord {
    ST_KEY_RECORD(TIotDevice, ST_TIOTDEVICE_MEMBERS)
};

// The page range and sort members are No, so reading an answer row replaces every other member but
// leaves a filter's paging untouched.
class TMeterFactoryArea : public KeyRecord {
    ST_KEY_RECORD(TMeterFactoryArea, ST_TMETERFACTORYAREA_MEMBERS)
};

// Same paging rule as factory areas.
class TSysEnum : public KeyRecord {
    ST_KEY_RECORD(TSysEnum, ST_TSYSENUM_MEMBERS)
};

// Same paging rule as factory areas.
class TBaseEmployee : public KeyRecord {
    ST_KEY_RECORD(TBaseEmployee, ST_TBASEEMPLOYEE_MEMBERS)
};

} // namespace st
