#pragma once

#include <QString>

namespace st {

// A family of device objects created at start and freed at the end.
// Start and release follow a fixed order by kind; an error in one unit
// never stops the others.
enum class DeviceUnitKind { StationDefaults, Cameras, SerialPorts, IdCardReaders, Boards, Scanners, Plc };

class DeviceUnit {
public:
    virtual ~DeviceUnit() = default;
    virtual DeviceUnitKind kind() const = 0;
    virtual void start() = 0;
    virtual void release() = 0;
};

} // namespace st
