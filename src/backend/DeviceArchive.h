#pragma once

#include "backend/KeyRecord.h"
#include "backend/MeterConfig.h"
#include "backend/Registration.h"

#include <QStringList>

namespace st {

#define ST_LOADOMETER_MEMBERS(X)                                                                        \
    X(deviceId, No) X(deviceType, Raw) X(id, Raw) X(loadometerNo, Trim) X(loadometerName, Trim)        \
    X(loadometerPhone, Trim) X(loadometerAllName, Trim) X(loadometerPrefix, Trim) X(loginUser, Trim)    \
    X(loginPassword, Trim) X(reprintPassword, Trim) X(tFlag, Raw) X(tMark, Raw) X(tMarkName, No)        \
    X(showStatus, Raw) X(commPort, Raw) X(commParity, Raw) X(commStopBits, Raw) X(commRate, Raw)        \
    X(commByteSize, Raw) X(commFlag, Raw) X(commReadByte, Raw) X(enabledRepeatMetering, Trim)           \
    X(enabledCarLog, Trim) X(enabledCarLogDoor, Trim) X(enabledCarWay, Trim) X(enabledCarWayDoor, Trim) \
    X(enabledTareMetering, Trim) X(enabledInsideMetering, Trim) X(enabledShipMetering, Trim)            \
    X(enabledExternalShipMetering, Trim) X(doorFlag, No) X(doorInside, Trim) X(idMedFactoryArea, Trim)  \
    X(loadometerNoCopy, No) X(lastMessage, No)

// The station's device archive in the back office.
class TPWBaseLoadometer : public KeyRecord {
    ST_KEY_RECORD(TPWBaseLoadometer, ST_LOADOMETER_MEMBERS)
public:
    // Further weighbridge numbers that count as this station's own.
    QStringList readBytes;

    // The unloaded state.
    void ResetDeviceArchive();
    static QStringList enabledSwitches();
};

// Metering kind text of a tMark code, with the small-car gate prefix.
QString MeteringKindText(const QString &tMark, const QString &doorFlag);

// Registration calls of the station. Each answers true on success and leaves
// the reason of a failure in the archive's lastMessage.
bool LoadDeviceArchive(TPWBaseLoadometer &archive);
bool SaveDeviceArchive(TPWBaseLoadometer &archive);
bool SaveReprintPassword(const TPWBaseLoadometer &archive, const QString &newDigest);
bool LoadMeterConfig(MeterConfig &config);
// Ticket template by bare file name into the Excel folder; true when the
// file is there afterwards. Names with a folder part are refused.
bool FetchTemplate(const QString &fileName, const MeterConfig &config, const QString &platformUrl);
// A file name from outside that may be used below a folder of ours.
bool IsBareFileName(const QString &name);

// The registration through the back-office session.
class BackOfficeRegistration : public Registration {
public:
    TPWBaseLoadometer archive;

    void ResetDeviceArchive() override { archive.ResetDeviceArchive(); }
    bool LoadDeviceArchive(const QString &deviceId) override;
    bool LoadMeterConfig(MeterConfig &config) override;
    // Both secondary sessions from the items and this archive's login.
    void ConfigureSecondarySessions(const MeterConfig &config) override;
    QString loadometerNo() const override { return archive.loadometerNo(); }
    QString loadometerName() const override { return archive.loadometerName(); }
    QString tMark() const override { return archive.tMark(); }
    QString tFlag() const override { return archive.tFlag(); }
    QString commParity() const override { return archive.commParity(); }
    QString reprintPassword() const override { return archive.reprintPassword(); }
    QString lastMessage() const override { return archive.lastMessage(); }
};

} // namespace st
