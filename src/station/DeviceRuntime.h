#pragma once

#include "devices/serial/LaneSerialReceiver.h"
#include "station/CameraSupervision.h"
#include "station/PlateRouting.h"

#include <QObject>

#include <functional>
#include <memory>

namespace st {

class CamerasUnit;
class IdCardReadersUnit;
class LaneReaders;
class ScannersUnit;
class SerialPortsUnit;
class Station;

// Ties the station's device families to the station: plates from the
// cameras reach the router, the device check logs cameras in and sets up the
// readers, cameraTimer re-checks them. Build it before Station::Create; the
// lanes fill the seams below.
class DeviceRuntime : public QObject {
    Q_OBJECT
public:
    DeviceRuntime(Station &station, CamerasUnit &cameras, ScannersUnit &scanners, SerialPortsUnit &serialPorts,
                  IdCardReadersUnit &idCards, QObject *parent = nullptr);
    ~DeviceRuntime() override;

    // The device-check steps of the devices built so far: 0 start or
    // reload, 1 manual refresh, 2 periodic.
    void CheckDevices(int mode);

    PlateRouter &router() { return m_router; }
    CameraSupervision &cameraSupervision() { return m_supervision; }
    LaneReaders &laneReaders() { return *m_readers; }
    serial::LaneSerialReceiver &serialReceiverB() { return m_serialB; }

    // Lane seams.
    std::function<void(const PlateArrival &)> plateArrived;
    std::function<void(const QString &code)> scanWaybillA;
    std::function<void(const QString &card)> takeVoucherA;
    std::function<void(const QString &code)> scanWaybillB;
    std::function<void(const QString &card)> takeVoucherB;
    // The lanes' Announce (message log, voices and lane displays; lane 0 is
    // all lanes). Unset, the device check's announcements reach only the
    // operator message log.
    std::function<void(const QString &text, int lane)> announce;

private:
    void onPlate(const PlateResult &result);
    void setupSerialB(int mode);

    Station &m_station;
    CamerasUnit &m_cameras;
    IdCardReadersUnit &m_idCards;
    SerialPortsUnit &m_serialPorts;
    serial::LaneSerialReceiver m_serialB;
    bool m_serialBOpened = false;
    PlateRouter m_router;
    CameraSupervision m_supervision;
    std::unique_ptr<LaneReaders> m_readers;
};

} // namespace st
