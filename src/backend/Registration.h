#pragma once

#include "backend/MeterConfig.h"

#include <QString>

namespace st {

// The station's registration with the back office: its device archive and
// the remote configuration. The back-office client implements it; a station
// without one stays unregistered and works with the default configuration.
class Registration {
public:
    virtual ~Registration() = default;

    virtual void ResetDeviceArchive() = 0;
    // True when the back office returned the archive for `deviceId`.
    virtual bool LoadDeviceArchive(const QString &deviceId) = 0;
    // True when the back office returned a non-empty list; fills `config`.
    virtual bool LoadMeterConfig(MeterConfig &config) = 0;
    // Sessions of the secondary back offices from the remote configuration.
    virtual void ConfigureSecondarySessions(const MeterConfig &config) = 0;

    // Archive members the station shows or decides on.
    virtual QString loadometerNo() const = 0;
    virtual QString loadometerName() const = 0;
    virtual QString tMark() const = 0;
    virtual QString tFlag() const = 0; // "1": plates are confirmed by a second recognition
    virtual QString commParity() const = 0; // weight tolerance of the scale
    virtual QString reprintPassword() const = 0;
    // Reason of the last failed load.
    virtual QString lastMessage() const = 0;
};

} // namespace st
