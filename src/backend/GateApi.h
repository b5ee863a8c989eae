#pragma once

#include "backend/GateRecords.h"
#include "backend/RecordCall.h"

namespace st {

// Car waybills, truck bookings and the gate log. Each call returns true only
// for an accepted answer; resultCode is 1 when the back office answered but
// had no such record, and resultMessage carries the reason to show.

// The record readers of list rows and single answers.
void ReadWayCar(TMeterWayCar &record, const nlohmann::json &obj);

QString QueryWayCarPage(const ApiContext &ctx, const TMeterWayCar &filter, int pageNum, int pageSize);
bool GetWayCarById(const ApiContext &ctx, TMeterWayCar &record);
// A waybill that lets `carNo` leave at this weighbridge (leaveLoadometerNo/Name).
bool GetWayCarCanLeave(const ApiContext &ctx, TMeterWayCar &record);

QString QueryBookingPage(const ApiContext &ctx, const TMeterBookingCar &filter, int pageNum, int pageSize);
bool GetBookingById(const ApiContext &ctx, TMeterBookingCar &record);
// The booking bound to the NFC card `nfcNo`.
bool GetBookingByNfcNo(const ApiContext &ctx, TMeterBookingCar &record);
// Records the entry of a booked truck.
bool EnterFactoryByBooking(const ApiContext &ctx, TMeterBookingCar &record);

QString QueryAccessLogPage(const ApiContext &ctx, const TMeterAccessLog &filter, int pageNum, int pageSize);
bool GetAccessLogById(const ApiContext &ctx, TMeterAccessLog &record);
// The open gate-log entry of `carNo` (and `nfcNo`, `accessArriveLoadometerNo` when set).
bool GetInFactoryAccessLog(const ApiContext &ctx, TMeterAccessLog &record);
// May `carNo` enter; the back office's knowledge of it is copied in.
bool CheckAccessArrival(const ApiContext &ctx, TMeterAccessLog &record);
// Records an entry (through the booking when the booking NFC switch is on
// and the entry names a booking); the new entry's id lands in `id`.
bool EnterFactory(const ApiContext &ctx, TMeterAccessLog &record);
bool LeaveFactory(const ApiContext &ctx, TMeterAccessLog &record);
// May `carNo` leave; on success with data, accessFlag becomes "2".
bool CheckAccessLeave(const ApiContext &ctx, TMeterAccessLog &record);
// The back office's text on how long the vehicle may stay, in resultMessage.
bool GetCarTimeLimit(const ApiContext &ctx, TMeterAccessLog &record);

} // namespace st
