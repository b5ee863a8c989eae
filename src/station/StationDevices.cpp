/*
 * Starts and releases the station's device families, each wrapped in a unit that owns it through a
 * unique_ptr. Boards, scanners and cameras build their container in the constructor, and start()
 * and release() only create or free the devices inside it, so the container outlives release().
 * The PLC, serial-port and ID card units build their object in start() and destroy it in
 * release(), so their accessors return null before start() and after release(). The camera unit
 * chooses its backend when it is built, either one that was passed in or one picked from the
 * environment.
 */
#include "station/StationDevices.h"

#include "devices/board/KavoBoards.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/PluginCameraBackend.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "devices/idcard/KVIdcard.h"
#include "devices/scanner/KavoScanners.h"
#include "core/Log.h"
#include "devices/plc/PlcXinJe.h"
#include "devices/serial/KavoSerialPort.h"

namespace st {

PlcUnit::PlcUnit() = default;
PlcUnit::~PlcUnit() = default;

// The client exists from the form's creation; the device check opens it.
void PlcUnit::start() { m_plc = std::make_unique<TPLC_XinJe>(); }

// Close runs before the object is destroyed; a second release finds m_plc null and only resets it
// again.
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
    // Ports are numbered from 1 to kCount inclusive, and a slot may hold no port; each port that
    // exists is closed before the whole set is destroyed.
    for (int i = 1; i <= serial::SerialPortSet::kCount; ++i)
        if (auto *p = m_ports->port(i))
            p->ClosePort();
    m_ports.reset();
}

ScannersUnit::ScannersUnit()
    : m_scanners(std::make_unique<KavoScanners>())
{
}
ScannersUnit::~ScannersUnit() = default;
void ScannersUnit::start() { m_scanners->CreateAll(); }
void ScannersUnit::release() { m_scanners->ReleaseAll(); }

IdCardReadersUnit::IdCardReadersUnit(std::function<std::unique_ptr<IdCardLibrary>()> makeLibrary)
    : m_makeLibrary(std::move(makeLibrary))
{
}
IdCardReadersUnit::~IdCardReadersUnit() = default;
void IdCardReadersUnit::start()
{
    // Without a maker, IdCardReaders receives a null library.
    m_readers = std::make_unique<IdCardReaders>(m_makeLibrary ? m_makeLibrary() : nullptr);
}
void IdCardReadersUnit::release() { m_readers.reset(); }

std::unique_ptr<CameraBackend> CamerasUnit::BackendFromEnvironment()
{
    // The variable is trimmed, so a value of only spaces counts as unset and the plug-in backend
    // is used.
    const QString peer = qEnvironmentVariable("STATION_CAMERA_SIM").trimmed();
    if (!peer.isEmpty()) {
        // A non-loopback peer is logged and ignored, and control falls through to the plug-in
        // backend rather than failing.
        if (SimulatedCameraBackend::IsLoopbackPeer(peer))
            return std::make_unique<SimulatedCameraBackend>();
        // A camera peer elsewhere would see every login and could feed plates.
        Log::LogCategory(QStringLiteral("STATION_CAMERA_SIM 只接受本机地址，已忽略: ") + peer, QStringLiteral("kvCamera"));
    }
    return std::make_unique<PluginCameraBackend>();
}

// Members are built in declaration order: backend, then sink, then cameras. KVCameras takes a
// reference to *m_backend, so the backend must exist first. Destruction runs in reverse, so the
// cameras go before the sink and the sink before the backend.
CamerasUnit::CamerasUnit(std::unique_ptr<CameraBackend> backend)
    : m_backend(backend ? std::move(backend) : BackendFromEnvironment())
    , m_sink(std::make_unique<PlateSink>())
    , m_cameras(std::make_unique<KVCameras>(*m_backend))
{
}

// ReleaseCameras also runs here when release() has already run, so it may be called twice in one
// lifetime.
CamerasUnit::~CamerasUnit()
{
    m_cameras->ReleaseCameras();
}

// The cameras get a raw pointer to the sink; the unit keeps ownership, and the sink lives until
// the unit is destroyed.
void CamerasUnit::start() { m_cameras->InitCameras(m_sink.get()); }
void CamerasUnit::release() { m_cameras->ReleaseCameras(); }

} // namespace st
