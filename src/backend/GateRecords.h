/*
 * Declares the three record types that the gate calls exchange with the back office: car waybills,
 * truck bookings and gate-log entries. Each is a KeyRecord whose members come from an X-macro
 * list. Every X(name, mode) entry names a member and how a record reader takes it from an answer:
 * Trim for trimmed text, Dec4 or Dec3 for decimal quantities, and No for members the reader leaves
 * alone. The No members carry query filters and request-only values such as carNoLike, deviceIp
 * and the page bounds, which the page queries and gate calls set themselves. Each list is the one
 * place its record's members are named.
 */
#pragma once

#include "backend/KeyRecord.h"

// A car waybill: a delivery note that a truck carries. Every answer member is
// trimmed; quantities are read "0.####".
#define ST_TMETERWAYCAR_MEMBERS(X) \
    X(id, Trim) X(tissueId, Trim) X(tissueName, Trim) X(billNo, Trim) X(billDate, Trim) X(shipFlag, Trim) \
    X(shipNo, Trim) X(idMeterWayShip, Trim) X(billNoMeterWayShip, Trim) X(carNo, Trim) X(driver, Trim) \
    X(driverMobile, Trim) X(driverId, Trim) X(carDriverImage, Trim) X(carImage, Trim) X(carNoColour, Trim) \
    X(meterType, Trim) X(meterTypeName, Trim) X(arriveNo, Trim) X(arriveType, Trim) X(arriveTypeName, Trim) \
    X(arriveTime, Trim) X(arriveWeighAmount, Dec4) X(arriveWeighTime, Trim) X(arriveWeighImage, Trim) \
    X(arriveLoadometerNo, Trim) X(arriveLoadometerName, Trim) X(leaveWeighAmount, Trim) \
    X(leaveWeighTime, Trim) X(leaveWeighImage, Trim) X(leaveLoadometerNo, Trim) X(leaveLoadometerName, Trim) \
    X(realQuantity, Dec4) X(logicQuantity, Dec4) X(grossQuantity, Dec4) X(tareQuantity, Dec4) \
    X(netQuantity, Dec4) X(packingQuantity, Dec4) X(packingContent, Trim) X(deductDregQuantity, Dec4) \
    X(deductDregContent, Trim) X(deductWaterQuantity, Dec4) X(deductWaterContent, Trim) X(nfcId, Trim) \
    X(nfcUuid, Trim) X(billNote, Trim) X(tFlag, Trim) X(tMark, Trim) X(delFlag, Trim) X(printCount, Trim) \
    X(printTime, Trim) X(createTime, Trim) X(createBy, Trim) X(updateBy, Trim) X(updateTime, Trim) \
    X(updateFlag, Trim) X(carType, Trim) X(carTypeName, Trim) X(outStockId, Trim) X(outStockNo, Trim) \
    X(outStockName, Trim) X(inStockId, Trim) X(inStockNo, Trim) X(inStockName, Trim) X(partnerId, Trim) \
    X(partnerCode, Trim) X(partnerName, Trim) X(materialId, Trim) X(materialNo, Trim) X(materialName, Trim) \
    X(materialSpec, Trim) X(materialBag, Trim) X(unitName, Trim) X(baseQuantity, Dec4) X(basePrice, Dec4) \
    X(baseMoney, Dec4) X(downloadFlag, Trim) X(downloadTime, Trim) X(downloadNote, Trim) X(externalFlag, Trim) \
    X(externalType, Trim) X(externalTable, Trim) X(externalId, Trim) X(externalCode, Trim) \
    X(externalTime, Trim) X(externalPdfUrl, Trim) X(externalPartnerId, Trim) X(externalPartnerCode, Trim) \
    X(externalPartnerName, Trim) X(externalMaterialId, Trim) X(externalMaterialNo, Trim) \
    X(externalMaterialName, Trim) X(externalMaterialSpec, Trim) X(uploadFlag, Trim) X(uploadTime, Trim) \
    X(uploadNote, Trim) X(uploadCode, Trim) X(uploadFlagFirst, Trim) X(uploadTimeFirst, Trim) \
    X(uploadNoteFirst, Trim) X(allGoodsQty, Trim) X(allGoodsName, Trim) X(allGoodsGG, Trim) X(minWeight, Trim) \
    X(maxWeight, Trim) X(driverFirst, Trim) X(driverIdFirst, Trim) X(driverMobileFirst, Trim) \
    X(departurePlate, Trim) X(departureTime, Trim) X(carrierNo, Trim) X(carrier, Trim) X(bookingFlag, Trim) \
    X(bookingDate, Trim) X(idMeterBookingCar, Trim) X(billNoMeterBookingCar, Trim) X(sampleMode, Trim) \
    X(sampleModeName, Trim) X(sampleFlag, Trim) X(sampleFlagName, Trim) X(sampleBy, Trim) X(sampleTime, Trim) \
    X(sampleNote, Trim) X(testingMode, Trim) X(testingModeName, Trim) X(testingFlag, Trim) \
    X(testingFlagName, Trim) X(testingBy, Trim) X(testingTime, Trim) X(testingNote, Trim) \
    X(testingAuditStatus, Trim) X(testingAuditBy, Trim) X(testingAuditTime, Trim) X(testingAuditNote, Trim) \
    X(emptyCarMode, Trim) X(emptyCarModeName, Trim) X(emptyCarFlag, Trim) X(emptyCarFlagName, Trim) \
    X(overLevelMode, Trim) X(overLevelFlag, Trim) X(overLevelQuantity, Dec4) X(overLevelNote, Trim) \
    X(otherGrossWeight, Dec4) X(otherTareWeight, Dec4) X(otherNetWeight, Dec4) X(otherImage, Trim) \
    X(otherNote, Trim) X(otherAuditStatus, Trim) X(otherAuditBy, Trim) X(otherAuditTime, Trim) \
    X(otherAuditNote, Trim) X(cabinetMode, Trim) X(cabinetFlag, Trim) X(cabinetNo, Trim) \
    X(cabinetTakeId, Trim) X(cabinetTakeHeadQuantity, Dec4) X(cabinetTakeQuantity, Dec4) \
    X(leadSealNumber, Trim) X(limitType, Trim) X(employeeBillingId, Trim) X(employeeBillingName, Trim) \
    X(employeeOperateId, Trim) X(employeeOperateName, Trim) X(employeeId, Trim) X(employeeName, Trim) \
    X(carNoLike, No) X(carTypeList, No) X(arriveFlag, No) X(leaveFlag, No) X(deviceIp, No) \
    X(pageBeginDate, No) X(pageEndDate, No) X(pageSort, No)

// A truck booking, often bound to an NFC card.
#define ST_TMETERBOOKINGCAR_MEMBERS(X) \
    X(id, Trim) X(tissueId, Trim) X(tissueName, Trim) X(billNo, Trim) X(billDate, Trim) X(shipFlag, Trim) \
    X(shipNo, Trim) X(carNo, Trim) X(carImage, Trim) X(carNoColour, Trim) X(carQuantity, Trim) X(driver, Trim) \
    X(driverMobile, Trim) X(driverId, Trim) X(driverImage, Trim) X(driverIdImage, Trim) \
    X(driverNameImage, Trim) X(image, Trim) X(image2, Trim) X(image3, Trim) X(image4, Trim) X(image5, Trim) \
    X(image6, Trim) X(image7, Trim) X(image8, Trim) X(image9, Trim) X(bookingCount, Trim) \
    X(bookingParentId, Trim) X(businessType, Trim) X(businessTypeName, Trim) X(meterType, Trim) \
    X(meterTypeName, Trim) X(outStockId, Trim) X(outStockNo, Trim) X(outStockName, Trim) X(inStockId, Trim) \
    X(inStockNo, Trim) X(inStockName, Trim) X(partnerId, Trim) X(partnerCode, Trim) X(partnerName, Trim) \
    X(consignorId, Trim) X(consignorName, Trim) X(materialId, Trim) X(materialNo, Trim) X(materialName, Trim) \
    X(materialSpec, Trim) X(materialDreg, Trim) X(unitName, Trim) X(baseQuantity, Trim) X(sampleMode, Trim) \
    X(sampleModeName, Trim) X(sampleFlag, Trim) X(sampleFlagName, Trim) X(deliveryMode, Trim) \
    X(deliveryModeName, Trim) X(carrierId, Trim) X(carrierCode, Trim) X(carrierName, Trim) \
    X(submitStatus, Trim) X(idMeterWayShip, Trim) X(oaSubmitFlag, Trim) X(oaSubmitBy, Trim) \
    X(oaSubmitTime, Trim) X(oaSubmitNote, Trim) X(oaSubmitCode, Trim) X(oaAuditFlag, Trim) X(oaAuditBy, Trim) \
    X(oaAuditTime, Trim) X(oaAuditNote, Trim) X(auditStatus, Trim) X(auditBy, Trim) X(auditTime, Trim) \
    X(auditNote, Trim) X(overTimeFlag, Trim) X(note, Trim) X(printFlag, Trim) X(printCount, Trim) \
    X(printTime, Trim) X(createTime, Trim) X(createBy, Trim) X(updateBy, Trim) X(updateTime, Trim) \
    X(deleteBy, Trim) X(deleteTime, Trim) X(deleteNote, Trim) X(deleteFlag, Trim) X(tFlag, Trim) \
    X(tMark, Trim) X(ts, Trim) X(idMeterBookingCarCompare, Trim) X(externalFlag, Trim) X(externalType, Trim) \
    X(externalTable, Trim) X(externalId, Trim) X(externalCode, Trim) X(externalOrderNo, Trim) \
    X(externalPlanNo, Trim) X(externalPlanCode, Trim) X(externalPlanId, Trim) X(externalDate, Trim) \
    X(externalNote, Trim) X(externalTime, Trim) X(externalTs, Trim) X(externalQuantity, Dec4) \
    X(externalQuantityMin, Dec4) X(externalQuantityMax, Dec4) X(externalQuantityFinish, Dec4) \
    X(externalDeductWater, Dec4) X(externalDeductDreg, Dec4) X(externalOrderQuantity, Dec4) \
    X(externalOrderQuantityMin, Dec4) X(externalOrderQuantityMax, Dec4) X(externalOrderQuantityFinish, Dec4) \
    X(externalPlanQuantity, Dec4) X(externalPlanQuantityMin, Dec4) X(externalPlanQuantityMax, Dec4) \
    X(externalPlanQuantityFinish, Dec4) X(otherGrossWeight, Dec3) X(otherTareWeight, Dec3) \
    X(otherNetWeight, Dec3) X(otherImage, Trim) X(otherNote, Trim) X(otherAuditStatus, Trim) \
    X(otherAuditBy, Trim) X(otherAuditTime, Trim) X(otherAuditNote, Trim) X(cabinetMode, Trim) \
    X(cabinetFlag, Trim) X(cabinetNo, Trim) X(cabinetTakeFinish, Trim) X(cabinetTakeId, Trim) \
    X(arriveFlag, Trim) X(arriveTime, Trim) X(arriveImage, Trim) X(arriveLoadometerNo, Trim) \
    X(arriveLoadometerName, Trim) X(leaveFlag, Trim) X(leaveTime, Trim) X(leaveImage, Trim) \
    X(leaveLoadometerNo, Trim) X(leaveLoadometerName, Trim) X(verifyCode, Trim) X(openId, Trim) X(nfcNo, Trim) \
    X(nfcNote, Trim) X(customType, Trim) X(idSourceAddress, Trim) X(nameSourceAddress, Trim) \
    X(nameEngSourceAddress, Trim) X(parentIdSourceAddress, Trim) X(parentNameSourceAddress, Trim) \
    X(parentNameEngSourceAddress, Trim) X(departureId, Trim) X(departureName, Trim) \
    X(departureCheckFlag, Trim) X(deliveryUnit, Trim) X(idMetetFactoryArea, Trim) X(areaCode, Trim) \
    X(materialArea, Trim) X(carNoLike, No) X(deviceIp, No) X(pageBeginDate, No) X(pageEndDate, No) \
    X(pageSort, No)

// One gate-log entry: a vehicle's entry into and exit from the factory. The
// reader leaves trafficType to the gate checks.
#define ST_TMETERACCESSLOG_MEMBERS(X) \
    X(id, Trim) X(tissueId, Trim) X(tissueName, Trim) X(carType, Trim) X(carTypeName, Trim) X(carNo, Trim) \
    X(carColour, Trim) X(carImage, Trim) X(carDriver, Trim) X(carDriverId, Trim) X(carDriverPhone, Trim) \
    X(carDriverImage, Trim) X(carCompany, Trim) X(carReceiver, Trim) X(accessFlag, Trim) \
    X(accessFlagName, Trim) X(accessArriveFlag, Trim) X(accessArriveFlagName, Trim) X(accessArriveTime, Trim) \
    X(accessArriveImage, Trim) X(accessArriveLoadometerNo, Trim) X(accessArriveLoadometerName, Trim) \
    X(accessArriveDeviceIp, Trim) X(accessArriveNote, Trim) X(accessGoodsName, Trim) X(accessLeaveFlag, Trim) \
    X(accessLeaveFlagName, Trim) X(accessLeaveTime, Trim) X(accessLeaveImage, Trim) \
    X(accessLeaveLoadometerNo, Trim) X(accessLeaveLoadometerName, Trim) X(accessLeaveDeviceIp, Trim) \
    X(accessLeaveNote, Trim) X(idMeterWayCar, Trim) X(billNoMeterWayCar, Trim) X(idMeterVisitorBooking, Trim) \
    X(billNoMeterVisitorBooking, Trim) X(idMeterPlan, Trim) X(billNoMeterPlan, Trim) \
    X(idMeterSchedulingPlan, Trim) X(billNoMeterSchedulingPlan, Trim) X(accessRemark, Trim) \
    X(createTime, Trim) X(createName, Trim) X(updateName, Trim) X(updateTime, Trim) X(trafficType, No) \
    X(nfcNo, Trim) X(externalFlag, Trim) X(externalType, Trim) X(externalTable, Trim) X(externalCode, Trim) \
    X(trackingNumber, Trim) X(externalReportUrl, Trim) X(businessType, Trim) X(businessTypeName, Trim) \
    X(idMeterFactoryArea, Trim) X(areaCode, Trim) X(materialArea, Trim) X(idMeterBookingCar, Trim) \
    X(billNoMeterBookingCar, Trim) X(carNoLike, No) X(timeLimitType, No) X(passwordFlag, No) \
    X(pageBeginDate, No) X(pageEndDate, No) X(pageSort, No)

namespace st {

// The car waybill record. ReadWayCar fills it from answers and then takes allGoodsGg for
// allGoodsGG. QueryWayCarPage uses it as the filter, where carTypeList is a comma-separated list
// that becomes carTypeArray when carType is blank. arriveFlag and leaveFlag are No here, so they
// only ever filter. GetWayCarCanLeave names the weighbridge through leaveLoadometerNo and
// leaveLoadometerName.
class TMeterWayCar : public KeyRecord {
    // ST_KEY_RECORD expands the member list into the record. The gate calls reach each member
    // through an assignable accessor, as in f.carNo() = ..., and through M names such as
    // TMeterWayCar::M::id, which RequestBody and CopyMembers take.
    ST_KEY_RECORD(TMeterWayCar, ST_TMETERWAYCAR_MEMBERS)
};

// The truck booking record, read whole by ReadWhole in the by-id and NFC lookups. Unlike the
// waybill, its arriveFlag and leaveFlag are read from answers and also serve as page filters.
// EnterFactory fills id, carNo, nfcNo, arriveImage and the arrival weighbridge before calling
// EnterFactoryByBooking. GetBookingByNfcNo sends nfcNo, carNo, the arrival weighbridge and
// deviceIp. The other weights use Dec3, while the external quantities use Dec4.
class TMeterBookingCar : public KeyRecord {
    ST_KEY_RECORD(TMeterBookingCar, ST_TMETERBOOKINGCAR_MEMBERS)
};

// The gate-log record. accessFlag is set to 1 as the in-factory filter of GetInFactoryAccessLog
// and to 2 by CheckAccessLeave. trafficType, timeLimitType and passwordFlag are No: trafficType is
// filled only through the gate checks' copy list, timeLimitType goes out as type in
// GetCarTimeLimit, and passwordFlag is sent only when it is 1. In QueryAccessLogPage, carNoLike is
// sent both as carNoLike and as carNo.
class TMeterAccessLog : public KeyRecord {
    ST_KEY_RECORD(TMeterAccessLog, ST_TMETERACCESSLOG_MEMBERS)
};

} // namespace st
