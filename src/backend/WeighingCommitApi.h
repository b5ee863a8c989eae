#pragma once

#include "backend/RecordCall.h"
#include "backend/WeighingRecords.h"

namespace st {

// The calls the lanes make while a vehicle is on the scale. Each returns true
// only when the back office answered with code 0; a refusal leaves the back
// office's code in resultCode and its reason in resultMessage.

// May `carNo` weigh now, and what is known of its weighing. The lanes pass
// doorFlag 1, the gate flow 0. Goes to CheckArrivalIdic when the external
// weighing type is configured.
bool CheckArrival(const ApiContext &ctx, TPWBaseWeight &record, int type, int doorFlag);
bool CheckArrivalIdic(const ApiContext &ctx, TPWBaseWeight &record, int type, int doorFlag);
// The open weighing of a vehicle that is leaving; the back office is always
// asked with type 0.
bool CheckLeave(const ApiContext &ctx, TPWBaseWeight &record, int type);
// The weighing of a scanned waybill (`externalCode`, `externalTable`, `externalType`).
bool CheckWaybillWeighing(const ApiContext &ctx, TPWBaseWeight &record, int type);

// Commits the first weighing; goes to SaveFirstWeightIdic when the external
// weighing type is configured.
bool SaveFirstWeight(const ApiContext &ctx, TPWBaseWeight &record);
bool SaveFirstWeightIdic(const ApiContext &ctx, TPWBaseWeight &record);
bool SaveSecondWeight(const ApiContext &ctx, TPWBaseWeight &record);
bool SaveThirdWeight(const ApiContext &ctx, TPWBaseWeight &record);
// A leave weighing whose difference from the expected weight the operator accepted.
bool SubmitWeightDifference(const ApiContext &ctx, TPWBaseWeight &record);
bool DeleteFirstWeight(const ApiContext &ctx, TPWBaseWeight &record);

} // namespace st
