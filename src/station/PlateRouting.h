#pragma once

#include "devices/cameras/PlateSink.h"

#include <QString>

#include <functional>

namespace st {

class StationSettings;
class TKVCamera;

// The lanes' plate rule: trim and upper-case, keep the character classes the
// remote "carNoEng" asks for, "D" as "0" on "闽PT" plates, and drop the stray
// trailing "1" some cameras add to yellow plates.
QString NormalizePlate(const QString &plate, const QString &colour, const QString &carNoEng);

// The plate fields of one lane that the router fills.
struct LanePlateFields {
    QString plateLast;     // Edt_inputPlateLast / edt_outputPlateLast
    QString plate;         // edt_inputPlate / edt_outputPlate
    QString plateImage;    // Edt_inputPlateImage / Edt_outputPlateImage
    QString visitUuid;     // Edt_carNo_inputUUID / Edt_carNo_outputUUID
    QString weighingPlate; // edt_carNo_input / edt_carNo_output (read only here)
    int currentCamera = 0; // the camera that reported the lane's plate
};

// What a lane's plate arrival routine receives.
struct PlateArrival {
    int lane = 0; // 0 Lane A, 1 Lane B
    QString plate;
    QString colour;
    bool openGate = true;
    bool autoArrive = true;
    int source = 0;
    TKVCamera *camera = nullptr;
    QString picturePath;
};

// Decides to which lane a recognised plate belongs and hands it over. Runs on
// the main thread; the result it works on is the copy the camera posted.
class PlateRouter {
public:
    using CameraLookup = std::function<TKVCamera *(int number)>;
    PlateRouter(const StationSettings &settings, CameraLookup cameras);

    void HandlePlate(const PlateResult &result);

    LanePlateFields &lane(int index) { return *m_fields[index == 0 ? 0 : 1]; }
    // The lanes keep these fields in their own state: the router writes there.
    void bindLane(int index, LanePlateFields &fields) { m_fields[index == 0 ? 0 : 1] = &fields; }

    // The lanes' plate arrival routine.
    std::function<void(const PlateArrival &)> arrive;
    // Stops the lane's plate-similarity timer and resets its state.
    std::function<void(int lane)> resetSimilarity;
    // Inputs the router reads at the time of each plate.
    std::function<QString()> tFlag;    // device archive
    std::function<QString()> carNoEng; // remote configuration
    bool gateMode = false;

    static bool IsPlateCamera(int number);
    static bool IsNoPlate(const QString &plate);

private:
    void handle(const PlateResult &result);
    void route(int laneIndex, const PlateResult &result, TKVCamera &camera, const QString &plate,
               const QString &colour);
    QString fullPicture(const PlateResult &result, TKVCamera &camera, const QString &plate) const;
    void log(int laneIndex, const QString &text) const;

    const StationSettings &m_settings;
    CameraLookup m_cameras;
    LanePlateFields m_lanes[2];
    LanePlateFields *m_fields[2] = {&m_lanes[0], &m_lanes[1]};
};

} // namespace st
