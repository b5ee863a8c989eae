#pragma once

#include "backend/RecordCall.h"
#include "backend/WeightLogRecords.h"

namespace st {

// The weight log (hand-recorded readings and tare weighings), the current
// shift and the vehicle archive. Each call returns true only for an accepted
// answer; resultCode is 1 when the back office had no such record.

// The shift running now; startDateTime and endDateTime are its full bounds.
bool GetCurrentShift(const ApiContext &ctx, TMeterClass &shift);
// An ordinary weight-log entry; the saved id, serial, time and photo come back.
bool SaveWeightLog(const ApiContext &ctx, TMeterWeightRecord &entry);
// A tare weighing, tied to `shift` when one is given and was loaded.
bool SaveTareRecord(const ApiContext &ctx, TMeterWeightRecord &entry, const TMeterClass *shift);
// The tare on record for `weightCarNo`.
bool GetTareByCar(const ApiContext &ctx, TMeterWeightRecord &entry);
QString QueryWeightLogPage(const ApiContext &ctx, const TMeterWeightRecord &filter, int pageNum, int pageSize);
bool GetWeightLogById(const ApiContext &ctx, TMeterWeightRecord &entry);
QString QueryCarPage(const ApiContext &ctx, const TBaseCar &filter, int pageNum, int pageSize);
bool GetCarByPlate(const ApiContext &ctx, TBaseCar &car);

} // namespace st
