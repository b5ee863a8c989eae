#pragma once

#include "station/DeviceUnit.h"

#include <functional>
#include <memory>

namespace st {

class CameraBackend;
class IdCardLibrary;
class IdCardReaders;
class KavoScanners;
class KVCameras;
class PlateSink;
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

class ScannersUnit : public DeviceUnit {
public:
    ScannersUnit();
    ~ScannersUnit() override;
    DeviceUnitKind kind() const override { return DeviceUnitKind::Scanners; }
    void start() override;
    // The container stays: the lane readers hold on to it.
    void release() override;
    KavoScanners &scanners() { return *m_scanners; }

private:
    std::unique_ptr<KavoScanners> m_scanners;
};

class IdCardReadersUnit : public DeviceUnit {
public:
    // Without a maker the reader maker's plug-in is loaded.
    explicit IdCardReadersUnit(std::function<std::unique_ptr<IdCardLibrary>()> makeLibrary = {});
    ~IdCardReadersUnit() override;
    DeviceUnitKind kind() const override { return DeviceUnitKind::IdCardReaders; }
    void start() override;
    void release() override;
    IdCardReaders *readers() const { return m_readers.get(); }

private:
    std::function<std::unique_ptr<IdCardLibrary>()> m_makeLibrary;
    std::unique_ptr<IdCardReaders> m_readers;
};

// The plate cameras: the backend (the makers' plug-ins, or the simulated one
// when STATION_CAMERA_SIM names a station-sim camera peer on this machine), the plate
// receiver on the station's thread and the 31 camera objects. The receiver
// outlives the cameras, the backend outlives both.
class CamerasUnit : public DeviceUnit {
public:
    // Without a backend one is chosen from the environment.
    explicit CamerasUnit(std::unique_ptr<CameraBackend> backend = {});
    ~CamerasUnit() override;
    DeviceUnitKind kind() const override { return DeviceUnitKind::Cameras; }
    void start() override;
    void release() override;
    KVCameras &cameras() { return *m_cameras; }
    PlateSink &sink() { return *m_sink; }
    CameraBackend &backend() { return *m_backend; }

    static std::unique_ptr<CameraBackend> BackendFromEnvironment();

private:
    std::unique_ptr<CameraBackend> m_backend;
    std::unique_ptr<PlateSink> m_sink;
    std::unique_ptr<KVCameras> m_cameras;
};

} // namespace st
