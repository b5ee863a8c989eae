#pragma once

#include "backend/RecordCall.h"
#include "backend/WeighingRecords.h"

namespace st {

// Queries and bookkeeping on weighings. Each call returns true only for an
// accepted answer and leaves resultCode and resultMessage in its record;
// page queries return the answer text unread.

QString QueryWeighingPage(const ApiContext &ctx, const WeighingQuery &query, int pageNum, int pageSize);
// The weighing of `id`; resultCode 1 when the back office has none.
bool GetWeighingById(const ApiContext &ctx, TPWBaseWeight &record);
// The open weighing of `carNo`. True with an empty id and resultCode 1 when
// the plate has none.
bool GetInFactoryWeighing(const ApiContext &ctx, TPWBaseWeight &record);
// The weighing of the NFC card `nfcUuid`; as GetInFactoryWeighing.
bool GetWeighingByNfcUuid(const ApiContext &ctx, TPWBaseWeight &record);
// Whether a weighing carries `externalCode`: true with resultCode 0 (it is
// read into the record) or 1 (none does).
bool FindWeighingByWaybill(const ApiContext &ctx, TPWBaseWeight &record);
bool UpdateExternalCode(const ApiContext &ctx, TPWBaseWeight &record);
// Has the back office render the ticket of `id`; its address lands in externalPdfUrl.
bool ExportWeighingTicket(const ApiContext &ctx, TPWBaseWeight &record);
QString QueryWeighingDetailPage(const ApiContext &ctx, TPWBaseWeightDetail &detail, int pageNum, int pageSize);
// The first goods line of `arriveNo` and `carNo`; true with resultCode 0 also
// when there is none (the line stays empty). `answerText` gets the answer.
bool GetWeighingDetail(const ApiContext &ctx, TPWBaseWeightDetail &detail, QString *answerText = nullptr);
// Not offered by the back office: always false, nothing is sent.
bool SaveBaseWeight(TPWBaseWeight &record);

} // namespace st
