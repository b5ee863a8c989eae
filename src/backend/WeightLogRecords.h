/*
 * Declares the weight-log entry, shift and vehicle-archive record types that WeightLogApi.cpp
 * fills and sends. Each is built by ST_KEY_RECORD from an X-macro list of X(member, read rule)
 * entries, and the calls name members through the class's M, as in
 * TMeterWeightRecord::M::weightImage1.
 */
#pragma once

#include "backend/KeyRecord.h"

// One weight-log entry: a hand-recorded reading or a tare weighing. The operator
// members and photos 6 to 9 are sent but never read back.
#define ST_TMETERWEIGHTRECORD_MEMBERS(X) \
    X(id, Raw) X(tissueId, Raw) X(tissueName, Raw) X(weightSerial, Raw) X(weightCarNo, Raw) \
    X(weightCarNoLike, No) X(weightCarColour, Raw) X(weightAmount, Dec3) X(weightTime, Raw) \
    X(weightEmployeeNo, No) X(weightEmployeeName, No) X(weightLoadometerNo, Raw) X(weightLoadometerName, Raw) \
    X(weightLoadometerAllName, Raw) X(weightLoadometerPrefix, Raw) X(weightImage, Raw) X(weightImage1, Raw) \
    X(weightImage2, Raw) X(weightImage3, Raw) X(weightImage4, Raw) X(weightImage5, Raw) X(weightImage6, No) \
    X(weightImage7, No) X(weightImage8, No) X(weightImage9, No) X(weightUseCount, Raw) \
    X(weightTareStatus, Raw) X(weightClassFlag, Raw) X(weightClassNo, Raw) X(weightClassName, Raw) \
    X(weightClassRemark, Raw) X(weightClassStartTime, Raw) X(weightClassEndTime, Raw) X(weightFlag, Raw) \
    X(weightMark, Raw) X(weightNote, Raw) X(idBaseWeight, Raw) X(idBaseWeightDetail, Raw) X(pageBeginDate, No) \
    X(pageEndDate, No) X(pageSort, No) X(ticketMode, No) X(ticketPrinter, No) X(ticketTime, No) \
    X(ticketMark, No) X(ticketError, No) X(ticketResult, No)

// A shift.
#define ST_TMETERCLASS_MEMBERS(X) \
    X(id, Raw) X(tissueId, Raw) X(tissueName, Raw) X(classNo, Raw) X(className, Raw) X(classStartTime, Raw) \
    X(classEndTime, Raw) X(startDateClass, Raw) X(endDateClass, Raw) X(startDateTime, Raw) X(endDateTime, Raw)

// A vehicle of the back office's vehicle archive.
#define ST_TBASECAR_MEMBERS(X) \
    X(carId, Raw) X(tissueId, Raw) X(tissueName, Raw) X(carNo, Raw) X(carNoColour, Raw) X(carImage, Raw) \
    X(carDriver, Raw) X(carDriverId, Raw) X(carDriverImage, Raw) X(carPhone, Raw) X(carAddress, Raw) \
    X(carType, Raw) X(carRemark, Raw) X(tareFixed, Raw) X(tareWeight, Raw) X(historicalTare, Raw) \
    X(createName, Raw) X(createTime, Raw) X(updateName, Raw) X(updateTime, Raw) X(forbidStatus, Raw) \
    X(forbidEdit, Raw) X(freeItem0, Raw) X(freeItem1, Raw) X(freeItem2, Raw) X(freeItem3, Raw) \
    X(freeItem4, Raw) X(externalFlag, Raw) X(externalType, Raw) X(externalTable, Raw) X(externalCode, Raw) \
    X(externalName, Raw) X(externalTime, Raw) X(carNoLike, No) X(pageBeginDate, No) X(pageEndDate, No) \
    X(pageSort, No)

namespace st {

// weightAmount is its only Dec3 member. weightCarNoLike and the page members are No, and
// QueryWeightLogPage sends them as filters.
class TMeterWeightRecord : public KeyRecord {
    ST_KEY_RECORD(TMeterWeightRecord, ST_TMETERWEIGHTRECORD_MEMBERS)
};

// GetCurrentShift fills it. SaveTareRecord sends classNo, className, startDateTime and
// endDateTime, and sends them only when resultCode is 0.
class TMeterClass : public KeyRecord {
    ST_KEY_RECORD(TMeterClass, ST_TMETERCLASS_MEMBERS)
};

// Every member is Raw except carNoLike and the three page members, which QueryCarPage sends as
// filters.
class TBaseCar : public KeyRecord {
    ST_KEY_RECORD(TBaseCar, ST_TBASECAR_MEMBERS)
};

} // namespace st
