#pragma once

#include "station/DeviceUnit.h"

#include <memory>

namespace st {

class TPLC_XinJe;
class KavoBoards;
namespace serial {
class SerialPortSet;
}

// The device families the station owns for its whole run, as units that
// start with the main form and are released in the fixed order.
class PlcUnit : public DeviceUnit {
public:
    PlcUnit();
    ~PlcUnit() override;
    DeviceUnitKind kind() const override { return DeviceUnitKind::Plc; }
    void start() override;
    void release() override;
    TPLC_XinJe *plc() const { return m_plc.get(); }

private:
    std::unique_ptr<TPLC_XinJe> m_plc;
};

class BoardsUnit : public DeviceUnit {
public:
    BoardsUnit();
    ~BoardsUnit() override;
    DeviceUnitKind kind() const override { return DeviceUnitKind::Boards; }
    void start() override;
    void release() override;
    KavoBoards &boards() { return *m_boards; }

private:
    std::unique_ptr<KavoBoards> m_boards;
};

class SerialPortsUnit : public DeviceUnit {
public:
    SerialPortsUnit();
    ~SerialPortsUnit() override;
    DeviceUnitKind kind() const override { return DeviceUnitKind::SerialPorts; }
    void start() override;
    void release() override;
    serial::SerialPortSet *ports() const { return m_ports.get(); }

private:
    std::unique_ptr<serial::SerialPortSet> m_ports;
};

} // namespace st
