#include "station/StationDevices.h"

#include "devices/board/KavoBoards.h"
#include "devices/plc/PlcXinJe.h"
#include "devices/serial/KavoSerialPort.h"

namespace st {

PlcUnit::PlcUnit() = default;
PlcUnit::~PlcUnit() = default;

// The client exists from the form's creation; the device check opens it.
void PlcUnit::start() { m_plc = std::make_unique<TPLC_XinJe>(); }

void PlcUnit::release()
{
    if (m_plc)
        m_plc->Close();
    m_plc.reset();
}

BoardsUnit::BoardsUnit()
    : m_boards(std::make_unique<KavoBoards>())
{
}
BoardsUnit::~BoardsUnit() = default;

void BoardsUnit::start() { m_boards->CreateAll(); }
void BoardsUnit::release() { m_boards->ReleaseAll(); }

SerialPortsUnit::SerialPortsUnit() = default;
SerialPortsUnit::~SerialPortsUnit() = default;

void SerialPortsUnit::start() { m_ports = std::make_unique<serial::SerialPortSet>(); }

void SerialPortsUnit::release()
{
    if (!m_ports)
        return;
    for (int i = 1; i <= serial::SerialPortSet::kCount; ++i)
        if (auto *p = m_ports->port(i))
            p->ClosePort();
    m_ports.reset();
}

} // namespace st
