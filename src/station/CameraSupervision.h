#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace st {

class MessageLog;
class PlateSink;
class StationSettings;
class TKVCamera;

// One configured camera position of the main form.
struct CameraPosition {
    int number = 0;     // camera object (21, 31, 22, 32, 41, ...)
    QString prefix;     // "aLeft", "aMid", ...
    QString suffix;     // "" or "2".."9" at the key's end
    int lane = 0;       // 0 Lane A, 1 Lane B
    bool plate = false; // plate camera (stream 1) or monitoring camera
    bool left = false;
    int monitorIndex = 0; // 1-based among the lane's monitoring cameras

    QString key(const char *attribute) const { return prefix + QLatin1String(attribute) + suffix; }
};

// The four plate positions, then the nine Lane A and three Lane B monitoring
// positions, in the order the device check walks them.
const QList<CameraPosition> &CameraPositions();

// The main form's camera duties: logging cameras in and out by their
// settings, correcting their clocks, and the periodic re-check.
class CameraSupervision {
public:
    using CameraLookup = std::function<TKVCamera *(int number)>;
    CameraSupervision(const StationSettings &settings, MessageLog &messages, CameraLookup cameras,
                      PlateSink *sink);

    // The camera part of the device check: mode 0 start or reload, 1 manual
    // refresh, 2 periodic.
    void CheckCameras(int mode);
    // cameraTimer: a periodic check while nothing else is under way and
    // neither lane is weighing. True when the check ran.
    bool CameraTimerTick(bool laneBusy);
    bool checking() const { return m_checking; }

    // Seams.
    std::function<void()> logoutAll;
    // The back office's time when the station is registered and the answer
    // reads; nothing otherwise.
    std::function<std::optional<QDateTime>()> backOfficeTime;
    // Video panel for a Screen setting (plate panels 1-4, monitor panels 1-6); 0 none.
    std::function<quintptr(bool plateCamera, int screen)> videoPanel;
    // "在线" / "离线" on the panel.
    std::function<void(quintptr panel, bool online)> panelHint;

    QDateTime lastCorrection() const { return m_lastCorrection; }

    static constexpr int kTimerIntervalMs = 300000;

private:
    void check(int mode);
    QDateTime referenceTime();
    void handlePosition(const CameraPosition &p, int mode, bool correct, const QDateTime &reference);

    const StationSettings &m_settings;
    MessageLog &m_messages;
    CameraLookup m_cameras;
    PlateSink *m_sink;
    QDateTime m_lastCorrection;
    QDateTime m_lastFetch;
    bool m_checking = false;
    int m_pendingMode = -1; // a start or refresh that came during a check
};

} // namespace st
