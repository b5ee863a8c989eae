#pragma once

#include "backend/RecordCall.h"
#include "lanes/LanePorts.h"

#include <QString>

namespace st {

// Texts compared as the documents compare them: trimmed, case ignored.
bool SameText(const QString &a, const QString &b);
// Only 0-9, A-Z and a-z, in their order: plates compared loosely.
QString ReducedPlate(const QString &plate);
// The text after the first ":", trimmed; the whole text, trimmed, without one.
QString AfterFirstColon(const QString &text);
// Every CR LF pair removed.
QString WithoutCrLf(const QString &text);
// "meterWeightExternalType" is "1": scanned texts are taken as they are.
bool ExternalSystemMode(const ApiContext &ctx);

// The check of the waybill dialog on one entry.
struct WaybillCheck {
    bool accepted = false;
    QString result;  // edt_nfcId: the waybill's tracking number (or the entry itself)
    QString refusal; // edt_msgNfc
};
WaybillCheck CheckWaybillInput(const ApiContext &ctx, const DocumentDialogInput &dialog, const QString &input);

} // namespace st

namespace st {

// The re-weigh band around a transfer's gross weight G (tonnes): offsets in
// kilograms, -20 and 20 when they are no numbers.
struct RepeatBand {
    double low = 0;
    double high = 0;
    enum Verdict { Inside, Above, Below };
    Verdict judge(double reading) const;
    // The announcement of a reading outside the band, empty inside.
    QString refusal(double reading, double gross) const;
};
RepeatBand RepeatBandAround(double gross, const QString &lowOffsetKg, const QString &highOffsetKg);

} // namespace st
