/*
 * Wires the station's cameras, scanners, serial ports and ID-card readers to the station and its
 * lanes. The constructor fills the callbacks of the plate router, the camera supervision and the
 * Lane A readers. Those helpers read station state through lambdas and report back through this
 * object's lane seams, which are skipped while unset. Plates from the camera sink pass through
 * onPlate into the router, and the routed plates are copied back into the station. CheckDevices
 * runs the device steps in a fixed order.
 */
#include "station/DeviceRuntime.h"

#include "backend/BackendClient.h"
#include "backend/Registration.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "devices/cameras/KVCameras.h"
#include "devices/idcard/KVIdcard.h"
#include "devices/serial/KavoSerialPort.h"
#include "station/LaneReaders.h"
#include "station/Station.h"
#include "station/StationDevices.h"

namespace st {

DeviceRuntime::DeviceRuntime(Station &station, CamerasUnit &cameras, ScannersUnit &scanners,
                             SerialPortsUnit &serialPorts, IdCardReadersUnit &idCards, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_cameras(cameras)
    , m_idCards(idCards)
    , m_serialPorts(serialPorts)
    , m_serialB(serial::LaneSerialRoleB())
    , m_router(station.settings(), [&cameras](int n) { return cameras.cameras().find(n); })
    , m_supervision(station.settings(), station.messages(), [&cameras](int n) { return cameras.cameras().find(n); },
                    &cameras.sink())
    , m_readers(std::make_unique<LaneReaders>(station.settings(), station.messages(), scanners.scanners()))
{
    connect(&cameras.sink(), &PlateSink::plateArrived, this, &DeviceRuntime::onPlate);
    // Without a registration the router gets an empty flag, so it never holds a plate for a second
    // recognition.
    m_router.tFlag = [this] { return m_station.registration() ? m_station.registration()->tFlag() : QString(); };
    m_router.carNoEng = [this] { return m_station.config().mainValue(QStringLiteral("carNoEng")); };
    m_router.arrive = [this](const PlateArrival &a) {
        if (plateArrived)
            plateArrived(a);
    };

    m_supervision.logoutAll = [this] { m_cameras.cameras().LogoutAllCameras(); };
    // Yields a time only when a registration with a non-blank loadometer number exists and the
    // backend's print time parses exactly as "yyyy-MM-dd HH:mm:ss"; anything else gives nullopt.
    m_supervision.backOfficeTime = [this]() -> std::optional<QDateTime> {
        if (!m_station.registration() || m_station.registration()->loadometerNo().trimmed().isEmpty())
            return std::nullopt;
        const QDateTime t = QDateTime::fromString(backend().GetPrintTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    };

    // Asked at each use, so the readers see null ports before start and after release.
    m_readers->serialPorts = [&serialPorts] { return serialPorts.ports(); };
    m_readers->laneAPlate = [this] { return m_station.laneState(0).plate; };
    m_readers->scanWaybillA = [this](const QString &code) {
        if (scanWaybillA)
            scanWaybillA(code);
    };
    m_readers->takeVoucherA = [this](const QString &card) {
        if (takeVoucherA)
            takeVoucherA(card);
    };

    m_serialB.onCodeScanned = [this](const QString &code) {
        if (scanWaybillB)
            scanWaybillB(code);
    };
    m_serialB.onCardRead = [this](const QString &card) {
        if (takeVoucherB)
            takeVoucherB(card);
    };

    // A true startMode maps to mode 0 (start or reload) and false to mode 1 (manual refresh); mode
    // 2 is never produced here.
    station.hooks.checkDevices = [this](bool startMode) { CheckDevices(startMode ? 0 : 1); };
    station.timer(QStringLiteral("cameraTimer")).handler = [this] {
        // A lane counts as busy when either lane's plate entry field holds any text, even
        // whitespace.
        const bool laneBusy = !m_station.laneState(0).plate.isEmpty() || !m_station.laneState(1).plate.isEmpty();
        try {
            m_supervision.CameraTimerTick(laneBusy);
        } catch (...) {
            // the next period tries again
        }
    };
}

// The port is closed only when setupSerialB reached the open step and the port set still exists.
DeviceRuntime::~DeviceRuntime()
{
    // The port's receive handler points into this object.
    if (m_serialBOpened)
        if (serial::SerialPortSet *ports = m_serialPorts.ports())
            if (serial::KavoSerialPort *port = ports->port(serial::LaneSerialRoleB().scannerPort))
                port->ClosePort();
}

void DeviceRuntime::setupSerialB(int mode)
{
    const StationSettings &s = m_station.settings();
    // Lane B's serial reader is set up only when both the lane and its external-code option are
    // on; otherwise nothing is shown.
    if (!s.flag(QStringLiteral("bEnabled")) || !s.flag(QStringLiteral("ExternalCode_bEnabled")))
        return;
    const serial::LaneSerialRole &role = serial::LaneSerialRoleB();
    // Either the reader's or the scanner's port setting above 0 counts as configured; a missing
    // setting reads as 0.
    const bool configured = s.number(QStringLiteral("mscomm%1_port").arg(role.readerPort), 0) > 0 ||
                            s.number(QStringLiteral("mscomm%1_port").arg(role.scannerPort), 0) > 0;
    if (!configured) {
        if (mode != 2) // the periodic check would repeat it every time
            m_station.messages().ShowMessageLine(role.notConfigured);
        return;
    }
    serial::SerialPortSet *ports = m_serialPorts.ports();
    serial::KavoSerialPort *port = ports ? ports->port(role.scannerPort) : nullptr;
    // In periodic mode an already open port is left alone; start and refresh open it again.
    if (!port || (mode == 2 && port->IsPortOpen()))
        return;
    try {
        // Set before opening, so the destructor also closes the port when OpenLaneReader throws.
        m_serialBOpened = true;
        const serial::LaneReaderOpen opened = serial::OpenLaneReader(*port, s, m_serialB);
        if (!opened.message.isEmpty())
            m_station.messages().ShowMessageLine(opened.message);
    } catch (const std::exception &e) {
        m_station.messages().ShowMessageLine(QStringLiteral("扫码平台B 串口COM未合并注册表项！") +
                                             QString::fromLocal8Bit(e.what()));
    }
}

void DeviceRuntime::onPlate(const PlateResult &result)
{
    // The router decides on the lanes' weighing plates as they are now.
    m_router.lane(0).weighingPlate = m_station.laneState(0).plate;
    m_router.lane(1).weighingPlate = m_station.laneState(1).plate;
    m_router.HandlePlate(result);
    bool changed = false;
    // lanesChanged fires once, and only when at least one lane's recognised plate actually
    // changed.
    for (int i = 0; i < 2; ++i) {
        if (m_station.lane(i).recognisedPlate != m_router.lane(i).plate) {
            m_station.lane(i).recognisedPlate = m_router.lane(i).plate;
            changed = true;
        }
    }
    if (changed)
        emit m_station.lanesChanged();
}

void DeviceRuntime::CheckDevices(int mode)
{
    // The family passwords are settings; a change applies at the next log-in.
    const CameraPasswords passwords = CameraPasswords::FromSettings(m_station.settings());
    // Passwords reach every camera before CheckCameras, so any log-in it performs uses the current
    // settings.
    for (const auto &camera : m_cameras.cameras().cameras())
        camera->setPasswords(passwords);
    m_supervision.CheckCameras(mode);
    m_readers->SetupLaneA(mode);
    setupSerialB(mode);
    // A non-empty start text from the ID-card readers goes to announce for all lanes (lane 0), or
    // to the message log when announce is unset.
    if (m_station.idcardAEnabled && m_idCards.readers()) {
        const QString announcement = m_idCards.readers()->StartLaneA();
        if (!announcement.isEmpty()) {
            if (announce)
                announce(announcement, 0);
            else
                m_station.messages().ShowMessageLine(announcement);
        }
    }
}

} // namespace st
