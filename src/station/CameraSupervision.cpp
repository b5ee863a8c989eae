/*
 * Drives the station's cameras through a device check, walking a fixed table of plate and
 * monitoring positions in order. CheckCameras guards against a second check starting while one is
 * running and replays a start or refresh that arrives during it. check decides once per run
 * whether clocks are corrected and fetches the reference time. handlePosition then logs each
 * camera in or out by its settings and sets its clock. CameraTimerTick is the periodic entry and
 * stands aside while a check or a weighing is under way.
 */
#include "station/CameraSupervision.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "devices/cameras/KVCamera.h"

#include <QList>

#include <algorithm>

#include <exception>
#include <memory>

namespace st {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Four hours: a periodic check corrects clocks only when at least this long has passed since the
// last correction.
constexpr qint64 kCorrectionEverySecs = 4 * 3600;
// The monitoring positions fetch a fresh reference only when the plate positions' fetch is more
// than this old.
constexpr qint64 kRefetchAfterSecs = 60;

// The four plate positions come first, then the monitoring positions, which get suffix "" for the
// first and "2" upward for the rest. For example lane A's third monitor is number 51 with suffix
// "2" and monitorIndex 3, so its address key is "aMidIP2".
QList<CameraPosition> BuildPositions()
{
    QList<CameraPosition> l;
    l.append({21, QStringLiteral("aLeft"), {}, 0, true, true, 0});
    l.append({31, QStringLiteral("aRight"), {}, 0, true, false, 0});
    l.append({22, QStringLiteral("bLeft"), {}, 1, true, true, 0});
    l.append({32, QStringLiteral("bRight"), {}, 1, true, false, 0});
    const int laneA[9] = {41, 42, 51, 52, 53, 54, 55, 56, 57};
    for (int i = 0; i < 9; ++i)
        l.append({laneA[i], QStringLiteral("aMid"), i == 0 ? QString() : QString::number(i + 1), 0, false, false,
                  i + 1});
    const int laneB[3] = {43, 44, 45};
    for (int i = 0; i < 3; ++i)
        l.append({laneB[i], QStringLiteral("bMid"), i == 0 ? QString() : QString::number(i + 1), 1, false, false,
                  i + 1});
    return l;
}

} // namespace

const QList<CameraPosition> &CameraPositions()
{
    // Built on first use and shared afterwards, so every check walks the same order.
    static const QList<CameraPosition> positions = BuildPositions();
    return positions;
}

CameraSupervision::CameraSupervision(const StationSettings &settings, MessageLog &messages, CameraLookup cameras,
                                     PlateSink *sink)
    : m_settings(settings)
    , m_messages(messages)
    , m_cameras(std::move(cameras))
    , m_sink(sink)
{
}

QDateTime CameraSupervision::referenceTime()
{
    // Stamped before asking, so a slow or failed answer still counts as a fetch for the 60-second
    // refetch rule.
    m_lastFetch = clock().now();
    try {
        if (backOfficeTime)
            if (const auto t = backOfficeTime(); t && t->isValid())
                return *t;
    } catch (const std::exception &e) {
        // No answer from the back office: the cameras get the local time.
        Log::LogCategory(QStringLiteral("获取服务器时间失败") + QString::fromLocal8Bit(e.what()),
                         QStringLiteral("akavoCamera"));
    }
    // Reached when the seam is unset, returns nothing or an invalid time, or throws.
    return clock().now();
}

void CameraSupervision::CheckCameras(int mode)
{
    if (m_checking) {
        // A start or refresh asked for while a check waits on the back office
        // runs once that check is done; the lower mode does the more.
        if (mode != 2)
            m_pendingMode = m_pendingMode < 0 ? mode : std::min(m_pendingMode, mode);
        return;
    }
    m_checking = true;
    // Cleared however the check ends, or the timer would never check again.
    const std::unique_ptr<bool, void (*)(bool *)> done(&m_checking, [](bool *flag) { *flag = false; });
    // Runs the requested mode, then any mode queued while it ran, until a pass finishes with
    // nothing queued.
    for (int next = mode; next >= 0;) {
        m_pendingMode = -1;
        try {
            check(next);
        } catch (const std::exception &e) {
            Log::LogCategory(QStringLiteral("摄像头检测报错") + QString::fromLocal8Bit(e.what()),
                             QStringLiteral("akavoCamera"));
        }
        next = m_pendingMode;
    }
    m_pendingMode = -1;
}

void CameraSupervision::check(int mode)
{
    if (mode == 0 && logoutAll)
        logoutAll();

    const QDateTime now = clock().now();
    // Modes 0 and 1 always correct. Mode 2 corrects on the first run or after four hours: last
    // corrected at 08:00, a check at 12:00 gives 14400 seconds and corrects, while one at 11:55
    // does not.
    const bool correct = mode == 0 || mode == 1 || !m_lastCorrection.isValid() ||
                         m_lastCorrection.secsTo(now) >= kCorrectionEverySecs;
    QDateTime reference;
    if (correct) {
        reference = referenceTime();
        m_lastCorrection = now;
        m_messages.ShowMessageLine(QStringLiteral("设备校对时间") + reference.toString(kTimeFormat), 1);
    }

    bool monitorsBegun = false;
    for (const CameraPosition &p : CameraPositions()) {
        // Runs once, as the walk passes from the plate positions to the first monitoring position.
        // If the plate logins took over a minute, the reference is refreshed so monitors get a
        // current time.
        if (!p.plate && !monitorsBegun) {
            monitorsBegun = true;
            if (correct && m_settings.flag(QStringLiteral("LocalDeviceTime")) &&
                m_lastFetch.secsTo(clock().now()) > kRefetchAfterSecs) {
                reference = referenceTime();
                m_messages.ShowMessageLine(QStringLiteral("设备校对时间2:") + reference.toString(kTimeFormat), 1);
            }
        }
        // One position's fault leaves the others to be checked.
        try {
            handlePosition(p, mode, correct, reference);
        } catch (const std::exception &e) {
            Log::LogCategory(QStringLiteral("摄像头检测报错") + QString::number(p.number) + u' ' +
                                 QString::fromLocal8Bit(e.what()),
                             p.lane == 0 ? QStringLiteral("akavoCamera") : QStringLiteral("bkavoCamera"));
        }
    }
}

void CameraSupervision::handlePosition(const CameraPosition &p, int mode, bool correct, const QDateTime &reference)
{
    TKVCamera *camera = m_cameras ? m_cameras(p.number) : nullptr;
    if (!camera)
        return;
    // An address with no dot is taken as unset, and the camera is logged out rather than logged
    // in.
    const QString address = m_settings.value(p.key("IP")).trimmed();
    if (!address.contains(u'.')) {
        camera->Logout();
        return;
    }
    const int refresh = m_settings.number(p.key("Refresh"), 0);
    // With Refresh 1, a manual refresh logs the camera in again but the periodic check never does.
    // With Refresh 2 or more, the periodic check logs in again only a camera that is offline.
    const bool relogin = mode == 0 || (mode == 1 && refresh > 0) || (mode == 2 && refresh > 1 && !camera->IsOnline());
    if (relogin) {
        const int screen = m_settings.number(p.key("Screen"), 0);
        // No panel is asked for when the seam is unset or Screen is 0 or below.
        const quintptr panel = videoPanel && screen > 0 ? videoPanel(p.plate, screen) : 0;
        // Plate cameras always take the device's stream, so their snapshots come from the device.
        const int stream = p.plate ? 1 : m_settings.number(p.prefix + QStringLiteral("tMainStream") + p.suffix, 1);
        // Logged out first, so the login starts from a fresh session even when the camera was
        // still connected.
        camera->Logout();
        const bool ok = camera->Login(m_sink, m_settings.number(p.key("Type"), 0), true, stream, panel,
                                      m_settings.value(p.key("Pwd")), QStringLiteral("admin"), address);
        if (panel && panelHint)
            panelHint(panel, ok);
        const QString lane = p.lane == 0 ? QStringLiteral("地磅A") : QStringLiteral("地磅B");
        QString which;
        if (p.plate)
            which = p.left ? QStringLiteral("左边摄像头") : QStringLiteral("右边摄像头");
        else
            which = QStringLiteral("监控摄像头%1").arg(p.monitorIndex);
        Log::LogCategory(ok ? QStringLiteral("连接") + which + QStringLiteral("成功(离场重连) ") + lane
                            : QStringLiteral("连接") + which + QStringLiteral("失败！") + lane,
                         p.lane == 0 ? QStringLiteral("akavoCamera") : QStringLiteral("bkavoCamera"));
    }
    // The reference is read only here, where `correct` guarantees it was set in check. Cameras
    // whose status is false are skipped.
    if (correct && camera->status()) {
        if (p.plate)
            camera->ShowText(clock().now().toString(QStringLiteral("yyyy-MM-dd")), 98, 3);
        if (m_settings.flag(QStringLiteral("LocalDeviceTime")))
            camera->SyncClock(reference);
    }
}

bool CameraSupervision::CameraTimerTick(bool laneBusy)
{
    // Also refuses while a check is still running, so a pending mode set during a check never
    // comes from the timer.
    if (m_checking || laneBusy)
        return false;
    try {
        CheckCameras(2);
    } catch (...) {
        // A timer handler never lets a fault reach the event loop.
    }
    // True means a check was attempted, even if it threw.
    return true;
}

} // namespace st
