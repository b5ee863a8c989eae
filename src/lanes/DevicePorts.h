/*
 * Declares the adapters that connect the lane port interfaces to the station's device objects and
 * back office. Each adapter is built from a reference to one station-side owner and overrides its
 * port's methods, with the real work done in the matching source. The references are not owned, so
 * the owners must outlive the adapters. SessionBackOffice also keeps a non-owning archive pointer
 * that it passes on in every context it builds.
 */
#pragma once

#include "lanes/LanePorts.h"

namespace st {

class DeviceRuntime;
class IdCardReadersUnit;
class KavoBoards;
class KVCameras;
class PlcUnit;
class Registration;
class Station;
class StationSpeech;
class TKavoController;
class TPLC_XinJe;

// The lanes' device ports over the station's real device objects.
class CameraPortAdapter : public LaneCameraPort {
public:
    // Holds the camera collection by reference; the collection must outlive the adapter.
    explicit CameraPortAdapter(KVCameras &cameras)
        : m_cameras(cameras)
    {
    }
    QString address(int camera) override;
    bool openGate(int camera) override;
    bool showText(int camera, const QString &text, int command, int line) override;
    bool sayText(int camera, const QString &text) override;
    bool writeHandoff(int camera, int laneNo) override;
    bool ackHandoff(int camera, int laneNo) override;
    QString readHandoff(int camera, int laneNo) override;
    QString snapshot(int camera, const QString &text) override;

private:
    // Camera numbers passed to the methods are looked up in this collection on each call.
    KVCameras &m_cameras;
};

// Board adapter that maps a side to lane A's left or right controller.
class BoardPortAdapter : public LaneBoardPort {
public:
    explicit BoardPortAdapter(KavoBoards &boards)
        : m_boards(boards)
    {
    }
    QString address(Side side) override;
    bool connected(Side side) override;
    bool speak(Side side, const QString &text) override;
    bool showLine(Side side, int line, const QString &text) override;
    std::optional<std::array<bool, 2>> readInputs(Side side) override;
    bool setOutput(Side side, int output, int level) override;

private:
    // Returns null for Side::None, so callers treat that side as absent.
    TKavoController *board(Side side) const;
    KavoBoards &m_boards;
};

// PLC adapter whose calls first check that the unit currently holds a PLC object.
class PlcPortAdapter : public LanePlcPort {
public:
    // The PLC object exists while the unit is started.
    explicit PlcPortAdapter(PlcUnit &unit)
        : m_unit(unit)
    {
    }
    bool connected() override;
    bool readInputs() override;
    QString input(const QString &name) override;
    bool setSignalLights(int y01, int y23, int y45, int y67) override;

private:
    // Fetched from the unit on every call instead of cached, because the object exists only while
    // the unit is started.
    TPLC_XinJe *plc() const;
    PlcUnit &m_unit;
};

class VoicePortAdapter : public LaneVoicePort {
public:
    explicit VoicePortAdapter(StationSpeech &speech)
        : m_speech(speech)
    {
    }
    bool speak(const QString &text) override;

private:
    StationSpeech &m_speech;
};

// Scanner adapter that forwards to the runtime's lane readers; disconnect also resets their
// polling.
class ReaderPortAdapter : public LaneReaderPort {
public:
    explicit ReaderPortAdapter(DeviceRuntime &runtime)
        : m_runtime(runtime)
    {
    }
    void pollTick() override;
    void arm() override;
    void disconnect() override;
    void clearSerialBuffer(int lane) override;

private:
    DeviceRuntime &m_runtime;
};

// ID card adapter over the readers unit, which may hold no readers at all.
class IdCardPortAdapter : public LaneIdCardPort {
public:
    explicit IdCardPortAdapter(IdCardReadersUnit &unit)
        : m_unit(unit)
    {
    }
    bool exists(int lane) override;
    bool read(int lane, QString &number, QString &name, QString &message) override;

private:
    IdCardReadersUnit &m_unit;
};

// The lanes' back office: the station's one session, its registration and
// remote configuration.
class SessionBackOffice : public LaneBackOffice {
public:
    // The archive pointer is stored as given and copied into every context; it is not owned.
    SessionBackOffice(Station &station, const TPWBaseLoadometer *archive)
        : m_station(station)
        , m_archive(archive)
    {
    }
    ApiContext context() override;
    bool registered() override;
    QString uploadImage64(const QString &base64, const QString &name) override;

private:
    // Supplies registration state and configuration for each context.
    Station &m_station;
    // May be null; it is passed on unchanged in the context.
    const TPWBaseLoadometer *m_archive;
};

} // namespace st
