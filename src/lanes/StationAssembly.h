#pragma once

#include "backend/DeviceArchive.h"
#include "lanes/DevicePorts.h"
#include "lanes/Lanes.h"
#include "lanes/OperatorActions.h"
#include "station/DeviceRuntime.h"
#include "station/Station.h"
#include "station/StationDevices.h"

#include <functional>
#include <memory>

namespace st {

class CameraBackend;
class Gates;
class IdCardLibrary;
class Prompter;
class WeighingJournal;

// The whole station without its window: the back-office registration, the
// device units, the station, the device runtime and both lanes, wired
// together. main(), the tests and the benchmarks build it the same way.
class StationAssembly {
public:
    struct Options {
        // Without one the backend is chosen from the environment.
        std::unique_ptr<CameraBackend> cameraBackend;
        // Without one the reader maker's plug-in is loaded.
        std::function<std::unique_ptr<IdCardLibrary>()> idCardLibrary;
        // Without one tickets go nowhere and count as not printed.
        TicketPrinter *printer = nullptr;
        // Without one the lanes use the station's session.
        LaneBackOffice *backOffice = nullptr;
    };

    StationAssembly(Prompter &prompter, Options options);
    explicit StationAssembly(Prompter &prompter);
    ~StationAssembly();
    StationAssembly(const StationAssembly &) = delete;
    StationAssembly &operator=(const StationAssembly &) = delete;

    // Declared in the order they are built; the units outlive the station's
    // release of them.
    BackOfficeRegistration registration;
    PlcUnit plc;
    BoardsUnit boards;
    SerialPortsUnit serialPorts;
    CamerasUnit cameras;
    ScannersUnit scanners;
    IdCardReadersUnit idCards;
    Station station;
    DeviceRuntime devices;

    Lanes &lanes() { return *m_lanes; }
    LaneEnvironment &environment() { return *m_env; }
    WeighingJournal &journal() { return *m_journal; }
    OperatorActions &operatorActions() { return *m_actions; }

    // The lanes' part of the device check (PLC, boards, Lane B panel); the
    // device runtime does the cameras and readers first.
    void CheckDevices(int mode);
    // cameraTimer: a periodic check while neither lane holds a truck.
    void CameraTimerTick();
    bool laneBPanelVisible() const { return m_lanes->layout().laneBVisible; }

    // After the station's start: in the gate-post variant both lanes become
    // gates (plates, vouchers and the weigh buttons go to them).
    void StartGatePost();
    // Null in the weighing variant.
    Gates *gates() { return m_gates.get(); }

private:
    void wire();
    void publish(int lane);
    void arrive(const PlateArrival &arrival);
    void connectBoards(int mode, bool clockTick);

    std::unique_ptr<CameraPortAdapter> m_cameraPort;
    std::unique_ptr<BoardPortAdapter> m_boardPort;
    std::unique_ptr<LanePlcPort> m_plcPort;
    std::unique_ptr<VoicePortAdapter> m_voicePort;
    std::unique_ptr<ReaderPortAdapter> m_readerPort;
    std::unique_ptr<IdCardPortAdapter> m_idCardPort;
    std::unique_ptr<SessionBackOffice> m_backOffice;
    std::unique_ptr<TicketPrinter> m_ownPrinter;
    std::unique_ptr<WeighingJournal> m_journal;
    std::unique_ptr<LaneEnvironment> m_env;
    std::unique_ptr<Lanes> m_lanes;
    std::unique_ptr<OperatorActions> m_actions;
    std::unique_ptr<Gates> m_gates;
    bool m_checking = false;
};

} // namespace st
