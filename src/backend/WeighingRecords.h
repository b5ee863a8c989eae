/*
 * Declares the record types of the weighing calls: a vehicle's weighing, one goods line of it and
 * the filter of the weighing page query. Each class is a KeyRecord whose body is only
 * ST_KEY_RECORD, handed the class name and an X-macro list of X(member, read rule) entries. A
 * member is added, removed or given another rule by editing its list alone. The rules in use are
 * Raw, Trim, Dec4 and No, and No members stay outside the read, as the comment on the first list
 * says.
 */
#pragma once

#include "backend/KeyRecord.h"

// A weighing: the arrival (first) and leave (second) weighings of a vehicle.
// The read rule of each member is the full read of a weighing object; the
// members marked No are request-only, filled by other calls, or local (the
// lanes' password mark, the ticket request members).
#define ST_TPWBASEWEIGHT_MEMBERS(X) \
    X(id, No) X(carNo, Raw) X(carNoLike, No) X(driver, No) X(driverMobile, No) X(driverId, No) \
    X(arriveNo, Raw) X(arriveSerial, Raw) X(arriveType, Raw) X(arriveTypeName, Raw) X(arriveTypeList, No) \
    X(arriveTime, Raw) X(arriveWeighAmount, Raw) X(arriveWeighTime, Raw) X(arriveWeighId, Raw) \
    X(arriveWeighSerial, Raw) X(arriveWeighImage, Raw) X(arriveLoadometerNo, Raw) X(arriveLoadometerName, Raw) \
    X(deviceIp, No) X(arriveEmployeeNo, Raw) X(arriveEmployeeName, Raw) X(flowWeighStatus, Trim) \
    X(flowWeighId, Trim) X(flowWeighSerial, Trim) X(flowWeighTare, Dec4) X(flowWeighGross, Dec4) \
    X(flowWeighNet, Dec4) X(flowWeighTime, Trim) X(flowWeighImage, Trim) X(flowLoadometerNo, Trim) \
    X(flowLoadometerName, Trim) X(flowEmployeeNo, Trim) X(flowEmployeeName, Trim) X(barcode, Trim) \
    X(nfcId, Raw) X(nfcUuid, Raw) X(leaveWeighAmount, Raw) X(leaveWeighTime, Raw) X(leaveWeighId, Raw) \
    X(leaveWeighSerial, Raw) X(leaveWeighImage, Raw) X(leaveLoadometerNo, Raw) X(leaveLoadometerName, Raw) \
    X(leaveEmployeeNo, Raw) X(leaveEmployeeName, Raw) X(leaveTime, Raw) X(leaveNo, Raw) X(leaveSerial, Raw) \
    X(realQuantity, Raw) X(logicQuantity, Raw) X(tFlag, Raw) X(tMark, Raw) X(delFlag, No) \
    X(emptyCarFlag, Trim) X(emptyCarFlagName, Trim) X(note, Raw) X(loadometerNo1, Raw) X(loadometerName1, Raw) \
    X(loadometerNo2, Raw) X(loadometerName2, Raw) X(arriveImage, Raw) X(leaveImage, Raw) \
    X(arriveWeighFlag, No) X(externalFlag, Raw) X(externalType, Raw) X(externalTable, Raw) \
    X(externalCode, Raw) X(externalTime, Raw) X(externalReplaceCode, Raw) X(externalScrapCode, Raw) \
    X(externalWayBillId, Raw) X(externalPdfUrl, No) X(externalReportUrl, Trim) X(externalBroadcastTip, Trim) \
    X(trackingNumber, Trim) X(allGoodsQty, Raw) X(allGoodsName, Raw) X(allGoodsGG, Raw) X(returnedStatus, Raw) \
    X(arriveMinuteCount, Raw) X(externalOrderCode, Trim) X(externalNoticeCode, Trim) \
    X(externalStockCode, Trim) X(sort, Raw) X(goodsAllName, Raw) X(outWarehouseAllName, Raw) \
    X(inWarehouseAllName, Raw) X(minWeight, Trim) X(maxWeight, Trim) X(updateFlag, Trim) X(updateBy, Trim) \
    X(createBy, Trim) X(downloadFlag, Trim) X(downloadTime, Trim) X(downloadNote, Trim) X(uploadFlag, Trim) \
    X(uploadTime, Trim) X(uploadNote, Trim) X(uploadFlagFirst, Trim) X(uploadTimeFirst, Trim) \
    X(uploadNoteFirst, Trim) X(passwordFlag, No) X(weightTemplateFlag, No) X(answerText, No) X(ticketMode, No) \
    X(ticketPrinter, No) X(ticketCopies, No) X(ticketTime, No) X(ticketMark, No) X(ticketTemplate, No) \
    X(ticketError, No) X(ticketResult, No) X(ticketAfcMode, No)

// One goods line of a weighing; the read rule is the copy of a detail line.
#define ST_TPWBASEWEIGHTDETAIL_MEMBERS(X) \
    X(id, Raw) X(idBaseWeight, No) X(arriveNo, Raw) X(carNo, Raw) X(carNoLike, No) X(arriveType, Raw) \
    X(carType, Raw) X(shipNo, Raw) X(deliverLabel, Raw) X(goodsNo, Raw) X(goodsName, Raw) X(goodsName2, Raw) \
    X(goodsModel, Raw) X(goodsModel2, Raw) X(goodsUnit, Raw) X(goodsClass, Raw) X(goodsClass2, Raw) \
    X(steelGrade, Raw) X(qrCode, Raw) X(batch, Raw) X(weight, Raw) X(richardWeight, Raw) X(quantity, Raw) \
    X(price, Raw) X(taxRate, Raw) X(amount, Raw) X(orderNo, Raw) X(orderTime, Raw) X(customerNo, Raw) \
    X(customerName, Raw) X(supplierNo, Raw) X(supplierName, Raw) X(outOrderNo, Raw) X(outWarehouseNo, Raw) \
    X(outWarehouseName, Raw) X(outDeliverNo, Raw) X(outDeliverName, Raw) X(outDeliverTime, Raw) \
    X(inOrderNo, Raw) X(inWarehouseNo, Raw) X(inWarehouseName, Raw) X(inDeliverNo, Raw) X(inDeliverName, Raw) \
    X(inDeliverTime, Raw) X(createTime, Raw) X(updateTime, Raw) X(ts, Raw) X(deliverGuid, Raw)

// The filter of the weighing page query.
#define ST_WEIGHINGQUERY_MEMBERS(X) \
    X(id, No) X(carNo, No) X(carNoLike, No) X(arriveType, No) X(arriveTypeList, No) X(arriveNo, No) \
    X(arriveTime, No) X(arriveWeighTime, No) X(pageBeginDate, No) X(pageEndDate, No) X(loadometerNo1, No) \
    X(loadometerNo2, No) X(nfcId, No) X(nfcUuid, No) X(tFlag, No) X(delFlag, No) X(emptyCarFlag, No) \
    X(sort, No) X(note, No) X(externalCode, No) X(externalType, No) X(trackingNumber, No) X(allGoodsName, No) \
    X(allGoodsGG, No) X(returnedStatus, No) X(arriveMinuteCount, No)

namespace st {

// The record the calls of WeighingCommitApi.h take by reference: they send its members and leave
// the outcome in it. Only flowWeighTare, flowWeighGross and flowWeighNet are read with Dec4. The
// flow, tracking, upload and download members use Trim. The ticket members, passwordFlag,
// answerText and the driver members are No, so they are not part of the full read.
class TPWBaseWeight : public KeyRecord {
    ST_KEY_RECORD(TPWBaseWeight, ST_TPWBASEWEIGHT_MEMBERS)
};

// All members are Raw except idBaseWeight and carNoLike, the only two that the copy of a detail
// line leaves out.
class TPWBaseWeightDetail : public KeyRecord {
    ST_KEY_RECORD(TPWBaseWeightDetail, ST_TPWBASEWEIGHTDETAIL_MEMBERS)
};

// Every member is No, so this filter is request-only and nothing in an answer is read into it. It
// repeats member names of TPWBaseWeight, such as carNoLike, arriveTypeList and externalCode, but
// it is a separate record.
class WeighingQuery : public KeyRecord {
    ST_KEY_RECORD(WeighingQuery, ST_WEIGHINGQUERY_MEMBERS)
};

} // namespace st
