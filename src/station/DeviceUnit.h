#pragma once

#include <QString>

namespace st {

// A family of device objects created at start and freed at the end.
// Start and release follow a fixed order by kind; an error in one unit
// never stops the others.
enum class DeviceUnitKind { StationDefaults, Cameras, SerialPorts, IdCardReaders, Boards, Scanners, Plc };

// The family's name in the log.
inline QString DeviceUnitName(DeviceUnitKind kind)
{
    switch (kind) {
    case DeviceUnitKind::StationDefaults:
        return QStringLiteral("设备默认值");
    case DeviceUnitKind::Cameras:
        return QStringLiteral("车牌摄像机");
    case DeviceUnitKind::SerialPorts:
        return QStringLiteral("串口");
    case DeviceUnitKind::IdCardReaders:
        return QStringLiteral("身份证读卡器");
    case DeviceUnitKind::Boards:
        return QStringLiteral("控制板");
    case DeviceUnitKind::Scanners:
        return QStringLiteral("扫码枪");
    case DeviceUnitKind::Plc:
        return QStringLiteral("PLC");
    }
    return QString();
}

class DeviceUnit {
public:
    virtual ~DeviceUnit() = default;
    virtual DeviceUnitKind kind() const = 0;
    virtual void start() = 0;
    virtual void release() = 0;
};

} // namespace st
