#include "station/DeviceRuntime.h"

#include "backend/BackendClient.h"
#include "backend/Registration.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "devices/cameras/KVCameras.h"
#include "devices/idcard/KVIdcard.h"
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
    , m_router(station.settings(), [&cameras](int n) { return cameras.cameras().find(n); })
    , m_supervision(station.settings(), station.messages(), [&cameras](int n) { return cameras.cameras().find(n); },
                    &cameras.sink())
    , m_readers(std::make_unique<LaneReaders>(station.settings(), station.messages(), scanners.scanners()))
{
    connect(&cameras.sink(), &PlateSink::plateArrived, this, &DeviceRuntime::onPlate);
    m_router.tFlag = [this] { return m_station.registration() ? m_station.registration()->tFlag() : QString(); };
    m_router.carNoEng = [this] { return m_station.config().mainValue(QStringLiteral("carNoEng")); };
    m_router.arrive = [this](const PlateArrival &a) {
        if (plateArrived)
            plateArrived(a);
    };

    m_supervision.logoutAll = [this] { m_cameras.cameras().LogoutAllCameras(); };
    m_supervision.backOfficeTime = [this]() -> std::optional<QDateTime> {
        if (!m_station.registration() || m_station.registration()->loadometerNo().trimmed().isEmpty())
            return std::nullopt;
        const QDateTime t = QDateTime::fromString(backend().GetPrintTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    };

    m_readers->serialPorts = [&serialPorts] { return serialPorts.ports(); };
    m_readers->laneAPlate = [this] { return m_station.lane(0).plate; };
    m_readers->scanWaybillA = [this](const QString &code) {
        if (scanWaybillA)
            scanWaybillA(code);
    };
    m_readers->takeVoucherA = [this](const QString &card) {
        if (takeVoucherA)
            takeVoucherA(card);
    };

    station.hooks.checkDevices = [this](bool startMode) { CheckDevices(startMode ? 0 : 1); };
    station.timer(QStringLiteral("cameraTimer")).handler = [this] {
        const bool laneBusy = !m_station.lane(0).plate.isEmpty() || !m_station.lane(1).plate.isEmpty();
        try {
            m_supervision.CameraTimerTick(laneBusy);
        } catch (...) {
            // the next period tries again
        }
    };
}

DeviceRuntime::~DeviceRuntime() = default;

void DeviceRuntime::onPlate(const PlateResult &result)
{
    // The router decides on the lanes' weighing plates as they are now.
    m_router.lane(0).weighingPlate = m_station.lane(0).plate;
    m_router.lane(1).weighingPlate = m_station.lane(1).plate;
    m_router.HandlePlate(result);
    bool changed = false;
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
    for (const auto &camera : m_cameras.cameras().cameras())
        camera->setPasswords(passwords);
    m_supervision.CheckCameras(mode);
    m_readers->SetupLaneA(mode);
    if (m_station.idcardAEnabled && m_idCards.readers()) {
        const QString announcement = m_idCards.readers()->StartLaneA();
        if (!announcement.isEmpty())
            m_station.messages().ShowMessageLine(announcement);
    }
}

} // namespace st
