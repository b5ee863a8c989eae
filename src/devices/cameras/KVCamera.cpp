/*
 * Drives one plate-recognition camera through a shared CameraBackend, keeps its session and latest
 * plate, and hands recognised plates to a PlateSink. Login maps the type code to a family, logs in
 * with that family's port and password, records the session under m_mutex, then starts preview and
 * plate subscription in the order the family traits give. The backend calls every registered
 * listener; isMyEvent keeps only events matching this session's family and handle, and the
 * handlers decode them, save pictures and post a PlateResult. Logout unsubscribes, stops preview,
 * then logs out; an INI hand-off file passes Ice plates on.
 */
#include "devices/cameras/KVCamera.h"

#include "core/Clock.h"
#include "core/HomePaths.h"
#include "core/Ids.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "core/TextCodec.h"
#include "devices/cameras/CameraFamilyTraits.h"
#include "devices/cameras/CameraTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <exception>

namespace st {

using namespace cameracodes;

namespace {

// Every login records this user name, whatever user argument the caller passes.
const QString kAdmin = QStringLiteral("admin");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// An empty password selects the fallback; Login trims the caller's password first, so a blank-only
// value also selects it.
QString orDefault(const QString &password, const QString &fallback)
{
    return password.isEmpty() ? fallback : password;
}

QString errorText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

bool isNoPlate(const QString &plate)
{
    // Empty text and the two no-plate texts count as no plate; the Dahua handler drops such events
    // without posting a result.
    return plate.isEmpty() || plate == QStringLiteral("无牌车") || plate == QStringLiteral("无牌");
}

// A part of a received buffer, only where the given offset and length lie
// inside the bytes actually received.
QByteArray slice(const QByteArray &buffer, qint64 offset, qint64 length)
{
    // The test is written as length > size - offset so that offset plus length cannot overflow;
    // offset 90 and length 20 in a 100-byte buffer give an empty result, not a 10-byte tail.
    if (offset < 0 || length <= 0 || offset > buffer.size() || length > buffer.size() - offset)
        return {};
    return buffer.mid(offset, length);
}

} // namespace

// Each family's password comes from settings only when that setting is non-empty; otherwise the
// default already held in the CameraPasswords object stays.
CameraPasswords CameraPasswords::FromSettings(const StationSettings &settings)
{
    CameraPasswords p;
    p.ice = orDefault(settings.value(keys::CameraPwdIce), p.ice);
    p.visionZenith = orDefault(settings.value(keys::CameraPwdVisionZenith), p.visionZenith);
    p.dahua = orDefault(settings.value(keys::CameraPwdDahua), p.dahua);
    p.hikVision = orDefault(settings.value(keys::CameraPwdHikVision), p.hikVision);
    return p;
}

// The backend is held by reference and must outlive this object; the sink may be null. m_msgRandom
// is a timestamp text that appears only in subscription log lines.
TKVCamera::TKVCamera(CameraBackend &backend, int number, PlateSink *applicationSink)
    : m_backend(backend)
    , m_number(number)
    , m_msgRandom(UnixMillisText())
    , m_pause([](int ms) { QThread::msleep(ulong(ms)); })
    , m_appSink(applicationSink)
    , m_msgHandle(applicationSink)
{
    QThread::msleep(2); // objects created in a row get different msgRandom values
    // The screen request's line slots with the settings the device expects
    // (line 1 differs in its second value).
    for (int line = 0; line < kDahuaScreenLines; ++line) {
        // One Line per screen slot is built once here; ShowText later changes only a slot's text,
        // so these settings go out with every screen and voice request.
        CameraControlRequest::Line l;
        l.line = line;
        const int settings[4] = {0, line == 1 ? 0 : 1, 1, 3};
        std::copy(std::begin(settings), std::end(settings), l.settings);
        m_dahuaScreen.lines << l;
    }
    // Registration is the last step, so no event reaches the object before its screen lines exist.
    m_backend.addListener(this);
}

TKVCamera::~TKVCamera()
{
    // No event may reach a half-destroyed object: stop listening first.
    m_backend.removeListener(this);
    // For the non-Ice families Logout also unsubscribes and stops any running preview before the
    // logout call.
    Logout();
}

// ---- properties -----------------------------------------------------------

#define ST_LOCKED_GET(type, name, member)                                                                              \
    type TKVCamera::name() const                                                                                       \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        return member;                                                                                                 \
    }

// Each getter returns a copy taken under m_mutex, so readers on other threads never see a field
// while a login or event handler is writing it.
ST_LOCKED_GET(PlateSink *, msgHandle, m_msgHandle)
ST_LOCKED_GET(QString, ip, m_ip)
ST_LOCKED_GET(QString, userName, m_userName)
ST_LOCKED_GET(QString, password, m_password)
ST_LOCKED_GET(quintptr, videoHwnd, m_videoHwnd)
ST_LOCKED_GET(int, mainStream, m_mainStream)
ST_LOCKED_GET(QString, carNumber, m_carNumber)
ST_LOCKED_GET(QString, carColor, m_carColor)
ST_LOCKED_GET(QString, carImage, m_carImage)
ST_LOCKED_GET(QString, plateImage, m_plateImage)
ST_LOCKED_GET(bool, status, m_status)
ST_LOCKED_GET(QString, snapCarNumber, m_snapCarNumber)
ST_LOCKED_GET(QString, snapFileName, m_snapFileName)
ST_LOCKED_GET(QString, mp4FileName, m_mp4FileName)
ST_LOCKED_GET(QString, port, m_port)
ST_LOCKED_GET(bool, loggedIn, m_loggedIn)
ST_LOCKED_GET(bool, previewing, m_previewing)
ST_LOCKED_GET(bool, subscribed, m_eventActive)
ST_LOCKED_GET(PlateResult, lastResult, m_result)

#undef ST_LOCKED_GET

void TKVCamera::setStatus(bool on)
{
    std::lock_guard lock(m_mutex);
    m_status = on;
}

void TKVCamera::setSnapCarNumber(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_snapCarNumber = text;
}

void TKVCamera::setSnapFileName(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_snapFileName = path;
}

void TKVCamera::setMp4FileName(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_mp4FileName = name;
}

void TKVCamera::setApplicationSink(PlateSink *sink)
{
    // The current sink follows the new one only while it still is the old application sink; a
    // per-login notify sink given to Login is kept.
    std::lock_guard lock(m_mutex);
    if (m_msgHandle == m_appSink)
        m_msgHandle = sink;
    m_appSink = sink;
}

QString TKVCamera::ApplicationIdentity()
{
    // Appears only in the subscription log line as the user value, as "name-pid".
    return QStringLiteral("%1-%2").arg(QCoreApplication::applicationName()).arg(QCoreApplication::applicationPid());
}

// ---- helpers ----------------------------------------------------------------

QString TKVCamera::stream() const { return QStringLiteral("kvCamera") + QString::number(m_number); }

void TKVCamera::log(const QString &text) const { Log::LogCategory(text, stream()); }

// An empty m_pause makes every settle pause a no-op.
void TKVCamera::pause(int ms)
{
    if (m_pause)
        m_pause(ms);
}

QString TKVCamera::newPicturePath(const QString &text, bool closeUp, const QString &extension, QString *full) const
{
    // A fresh GUID for each call keeps names apart when several pictures share the same second and
    // text.
    const QString rel = PicturePath(clock().now(), m_number, text, NewGuid32(), closeUp, extension);
    const QString abs = home().home() + QLatin1Char('/') + rel;
    // The dated folder is created before anyone opens the file; the snapshot paths hand this path
    // to the library, which writes the file itself.
    QDir().mkpath(QFileInfo(abs).absolutePath());
    // The absolute path goes out only on request; callers store and report the relative one.
    if (full)
        *full = abs;
    return rel;
}

QString TKVCamera::writePicture(const QString &text, const QByteArray &bytes, bool closeUp, const QString &extension)
{
    if (bytes.isEmpty()) {
        log(QStringLiteral("保存车牌图片失败") + QStringLiteral("图片为空"));
        return {};
    }
    // Oversized pictures are refused whole rather than cut short.
    if (bytes.size() > kMaxPictureBytes) {
        log(QStringLiteral("保存车牌图片失败") + QStringLiteral("图片超过1MB，已舍弃"));
        return {};
    }
    QString full;
    const QString rel = newPicturePath(text, closeUp, extension, &full);
    QFile f(full);
    // A failed open or a short write removes the partial file, so no cut picture is left behind.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        log(QStringLiteral("保存车牌图片失败") + f.errorString());
        f.close();
        f.remove();
        return {};
    }
    f.close();
    log(QStringLiteral("保存图片成功") + rel);
    return rel;
}

QString TKVCamera::SavePicture(const QString &text, const QByteArray &bytes, bool closeUp)
{
    try {
        // Every picture saved through here is written as JPEG.
        return writePicture(text.trimmed(), bytes, closeUp, QStringLiteral(".jpg"));
    } catch (const std::exception &e) {
        log(QStringLiteral("保存车牌图片失败") + errorText(e));
        return {};
    }
}

void TKVCamera::recordLogin(const LoginArgs &a, const QString &address, const QString &port,
                            const QString &password, qint64 handle)
{
    // All session fields change under one lock, so isMyEvent never sees a new handle paired with
    // the old family.
    std::lock_guard lock(m_mutex);
    // A null notify sink falls back to the application sink.
    m_msgHandle = a.notify ? a.notify : m_appSink;
    m_type = a.type;
    m_ip = address;
    m_port = port;
    m_userName = kAdmin;
    m_password = password;
    m_mainStream = a.stream;
    m_videoHwnd = a.window;
    m_handle = handle;
    // Channel starts at 0; loginHikVision may overwrite it with the device's first channel.
    m_channel = 0;
    m_loggedIn = true;
    m_status = true;
}

void TKVCamera::clearSession()
{
    std::lock_guard lock(m_mutex);
    // The no-handle value depends on the family, so m_type is read here and left as it is.
    const qint64 none = TraitsOf(FamilyOfType(m_type)).noHandle;
    m_handle = none;
    m_playHandle = none;
    m_eventHandle = none;
    m_previewing = false;
    m_eventActive = false;
    m_icePlateEvents = false;
    m_loggedIn = false;
    m_status = false;
    m_ip.clear();
    m_password.clear();
    m_videoHwnd = 0;
    m_mainStream = 0;
    m_channel = 0;
    // Any per-login notify sink is dropped, so a later login without one reports to the
    // application sink.
    m_msgHandle = m_appSink;
}

// ---- login and logout ---------------------------------------------------------

bool TKVCamera::Login(PlateSink *notify, int type, bool preview, int stream, quintptr videoWindow,
                      const QString &password, const QString &user, const QString &address)
{
    Q_UNUSED(user) // always "admin"
    const QString addr = address.trimmed();
    // Address and password are trimmed; a blank-only address fails below before any existing
    // session is touched.
    const QString pwd = password.trimmed();
    if (addr.isEmpty())
        return false;
    // Unknown type codes map to CameraFamily::None and fail without logging out the current
    // session.
    const CameraFamily f = FamilyOfType(type);
    if (f == CameraFamily::None)
        return false;
    // A second login on the same object first ends the old session, whatever its family.
    if (loggedIn())
        Logout();
    // If the library is not ready the old session is already gone and the call fails.
    if (!m_backend.libraryReady(f))
        return false;
    try {
        CameraLoginRequest r;
        r.family = f;
        r.address = addr;
        r.user = kAdmin;
        // The object's address is passed as the request's user value.
        r.userValue = quintptr(this);
        const LoginArgs args{notify, type, preview, stream, videoWindow};
        switch (f) {
        case CameraFamily::Ice:
            // The Ice family sends no password; loginIce records m_passwords.ice instead.
            if (!loginIce(r, args))
                return false;
            break;
        case CameraFamily::VisionZenith:
            r.password = orDefault(pwd, m_passwords.visionZenith);
            if (!loginVisionZenith(r, args))
                return false;
            break;
        case CameraFamily::Dahua:
            r.password = orDefault(pwd, m_passwords.dahua);
            if (!loginDahua(r, args))
                return false;
            break;
        case CameraFamily::HikVision:
            r.password = orDefault(pwd, m_passwords.hikVision);
            if (!loginHikVision(r, args))
                return false;
            break;
        case CameraFamily::None:
            return false;
        }
        // Each family's login returned false above on failure, so reaching here means success.
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("登录失败") + errorText(e));
        return false;
    }
}

bool TKVCamera::loginIce(CameraLoginRequest r, const LoginArgs &a)
{
    const quintptr window = a.window;
    r.port = TraitsOf(CameraFamily::Ice).loginPort;
    r.videoWindow = window;
    // A non-zero stream argument selects mode 0 and zero selects mode 1.
    r.streamMode = a.stream != 0 ? 0 : 1;
    r.plateEvents = window != 0; // the plate callback comes only with the preview
    CameraLoginReply reply;
    const qint64 handle = m_backend.login(r, reply);
    // Ice, VisionZenith and Dahua treat handle 0 as failure; HikVision treats negative handles as
    // failure.
    if (handle == 0) {
        log(QStringLiteral("登录失败 华夏智信 ") + r.address);
        return false;
    }
    // The password recorded is the configured Ice one, since the caller's password was never sent.
    recordLogin(a, r.address, QString::number(r.port), m_passwords.ice, handle);
    {
        std::lock_guard lock(m_mutex);
        // Both flags follow the window: without one there is no preview and isMyEvent drops every
        // plate event for this camera.
        m_icePlateEvents = window != 0;
        m_previewing = window != 0;
    }
    log(QStringLiteral("登录成功 华夏智信 ") + r.address);
    return true;
}

// The common tail of the three families that log in with a password: the
// object is recorded before the pauses so the follow-up calls find it. The
// families differ only in the pause and whether plates are subscribed
// before or after the preview starts.
void TKVCamera::settleAfterLogin(const LoginArgs &a)
{
    // The traits give the family, the settle pause, the plate event type, and whether the alarm
    // callback and the subscription come before the preview.
    const CameraFamilyTraits &t = TraitsOf(FamilyOfType(a.type));
    // Only the type code the traits name as the plate camera subscribes; a zero entry means no
    // type of the family does, though other types may still preview.
    const bool plateCamera = t.plateCameraType != 0 && a.type == t.plateCameraType;
    auto subscribePlates = [&] {
        if (t.alarmCallbackFirst)
            m_backend.setAlarmCallback(t.family, quintptr(this));
        Subscribe(m_channel, t.plateEventType);
    };
    // For a plate camera with preview the order is pause, StartPreview, pause, Subscribe; with
    // subscribeBeforePreview it is pause, Subscribe, StartPreview, pause.
    pause(t.settleMs);
    if (plateCamera && t.subscribeBeforePreview)
        subscribePlates();
    // Preview needs both the flag and a non-zero window; a failed StartPreview is ignored and
    // subscription still runs.
    if (a.preview && a.window) {
        StartPreview(m_channel, a.window);
        pause(t.settleMs);
    }
    if (plateCamera && !t.subscribeBeforePreview)
        subscribePlates();
}

bool TKVCamera::loginVisionZenith(CameraLoginRequest r, const LoginArgs &a)
{
    r.port = TraitsOf(CameraFamily::VisionZenith).loginPort;
    CameraLoginReply reply;
    const qint64 handle = m_backend.login(r, reply);
    if (handle == 0) {
        log(QStringLiteral("登录失败 设备ip=") + r.address);
        return false;
    }
    // The password recorded is the one sent, either the caller's or the family default.
    recordLogin(a, r.address, QString::number(r.port), r.password, handle);
    log(QStringLiteral("登录成功 设备id=") + QString::number(handle) + QStringLiteral(" 臻识科技level1 ") + r.address +
        QStringLiteral(" 【密码等级设置成level2，才需要执行二次登录】"));
    settleAfterLogin(a);
    return true;
}

bool TKVCamera::loginDahua(CameraLoginRequest r, const LoginArgs &a)
{
    r.port = TraitsOf(CameraFamily::Dahua).loginPort;
    CameraLoginReply reply;
    const qint64 handle = m_backend.login(r, reply);
    if (handle == 0) {
        log(QStringLiteral("登录失败") + QString::number(reply.errorCode));
        // Error code 1 also logs the remaining login attempts the device reports.
        if (reply.errorCode == 1)
            log(QStringLiteral("登录失败 密码不正确,剩余登录次数") + QString::number(reply.remainingAttempts));
        return false;
    }
    recordLogin(a, r.address, QString::number(r.port), r.password, handle);
    log(QStringLiteral("登录成功 LoginId=") + QString::number(handle) + QStringLiteral(" 大华设备 ") + r.address +
        QStringLiteral(" 通道数量为") + QString::number(reply.channelCount) + QStringLiteral(" 登录时间限制为") +
        QString::number(reply.loginLimit));
    settleAfterLogin(a);
    return true;
}

bool TKVCamera::loginHikVision(CameraLoginRequest r, const LoginArgs &a)
{
    r.port = TraitsOf(CameraFamily::HikVision).loginPort;
    CameraLoginReply reply;
    const qint64 handle = m_backend.login(r, reply);
    if (handle < 0) {
        // HikVision keeps its error code in m_hikError; the other families only log theirs.
        m_hikError = reply.errorCode;
        log(QStringLiteral("登录失败 海康威视 - 错误代码") + QString::number(reply.errorCode));
        if (reply.errorCode == 1)
            log(QStringLiteral("登录失败 密码不正确,剩余登录次数 ") + QString::number(reply.remainingAttempts));
        return false;
    }
    recordLogin(a, r.address, QString::number(r.port), r.password, handle);
    {
        std::lock_guard lock(m_mutex);
        // A zero first channel keeps channel 0; any other reported value becomes the channel used
        // for preview, subscription, snapshots and control.
        m_channel = reply.firstChannel != 0 ? reply.firstChannel : 0;
    }
    log(QStringLiteral("登录成功 UserId=") + QString::number(handle) + QStringLiteral(" 海康威视设备 ") + r.address +
        QStringLiteral(" 通道数量为") + QString::number(reply.channelCount) + QStringLiteral(" 登录时间限制为") +
        QString::number(reply.loginLimit));
    settleAfterLogin(a);
    return true;
}

bool TKVCamera::Logout()
{
    // CameraFamily::None means no family is known, so there is nothing to undo.
    const CameraFamily f = family();
    if (f == CameraFamily::None)
        return true;
    const QString suffix = QString::fromUtf8(TraitsOf(f).logoutTag);
    if (!m_loggedIn) {
        log(QStringLiteral("未登录，无需注销！") + suffix);
        return true;
    }
    try {
        bool ok = true;
        // Subscription and preview are ended before the logout call; the Ice family skips this
        // step.
        if (f != CameraFamily::Ice && m_backend.libraryReady(f)) {
            if (m_eventActive)
                Unsubscribe();
            if (m_previewing)
                StopPreview();
        }
        // When the library is not ready the remote logout is skipped and the local session is
        // still cleared.
        if (m_backend.libraryReady(f)) {
            const CameraResult r = m_backend.logout(f, m_handle);
            ok = f == CameraFamily::Ice || r.ok; // closing a 华夏智信 device has no result
        }
        // A failed logout keeps the session, so the call can be repeated.
        if (!ok) {
            log(QStringLiteral("注销失败 ") + suffix);
            return false;
        }
        log(QStringLiteral("注销成功 ") + suffix);
        // The family stays known so that a later logout can say it had nothing to do.
        clearSession();
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("注销失败") + errorText(e));
        return false;
    }
}

// ---- preview and subscription ---------------------------------------------------

bool TKVCamera::StartPreview(int channel, quintptr window)
{
    const CameraFamily f = family();
    // Only a logged-in session whose library is ready can preview.
    if (!m_loggedIn || !m_backend.libraryReady(f))
        return false;
    // Ice never previews here, and HikVision only for type codes 31 and 33.
    const bool supported = f == CameraFamily::VisionZenith || f == CameraFamily::Dahua ||
                           (f == CameraFamily::HikVision && (m_type == 31 || m_type == 33));
    if (!supported)
        return false;
    try {
        // A running preview is stopped first so that only one play handle is held; if stopping
        // fails, the new preview is still attempted.
        if (m_previewing)
            StopPreview();
        int streamType = 0;
        // Dahua maps main stream 1 to 3 and any other value to 0, HikVision passes m_mainStream
        // through, VisionZenith always sends 0.
        if (f == CameraFamily::Dahua)
            streamType = m_mainStream == 1 ? 3 : 0;
        else if (f == CameraFamily::HikVision)
            streamType = m_mainStream;
        const CameraResult r = m_backend.startPreview(f, m_handle, channel, window, streamType);
        if (!r.ok) {
            if (f == CameraFamily::HikVision)
                log(QStringLiteral("播放失败 错误代码=") + QString::number(r.error));
            else
                log(QStringLiteral("播放失败") + QString::number(channel));
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            // The play handle and window are stored together, so StopPreview and local snapshots
            // use this preview's handle.
            m_playHandle = r.value;
            m_previewing = true;
            m_videoHwnd = window;
        }
        if (f == CameraFamily::VisionZenith)
            log(QStringLiteral("播放成功 【臻识科技】 播放Id=") + QString::number(r.value) +
                QStringLiteral(" (常规一个)通道号=") + QString::number(channel));
        else
            log(QStringLiteral("播放成功 PayId=") + QString::number(r.value) + QStringLiteral(" (常规一个)通道号=") +
                QString::number(channel));
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("播放失败") + errorText(e));
        return false;
    }
}

bool TKVCamera::StopPreview()
{
    const CameraFamily f = family();
    // Nothing to stop counts as success, and so do an Ice session and an unloaded library; in
    // those cases m_previewing stays as it was.
    if (!m_previewing || f == CameraFamily::Ice || !m_backend.libraryReady(f))
        return true;
    try {
        const CameraResult r = m_backend.stopPreview(f, m_playHandle);
        // On failure the flags and play handle stay, so a later call can try again with the same
        // handle.
        if (!r.ok)
            return false;
        std::lock_guard lock(m_mutex);
        m_previewing = false;
        m_playHandle = TraitsOf(f).noHandle;
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("停止播放失败") + errorText(e));
        return false;
    }
}

bool TKVCamera::Subscribe(int channel, int eventType)
{
    const CameraFamily f = family();
    // Ice plate events come with the preview set up at login, so Ice is not subscribed here.
    if (!m_loggedIn || !m_backend.libraryReady(f) || f == CameraFamily::Ice || f == CameraFamily::None)
        return false;
    try {
        const QString me = m_msgRandom;
        if (f == CameraFamily::VisionZenith) {
            // VisionZenith subscribes with event type 0 and keeps the login handle as its event
            // handle; the reply's value is not used.
            const CameraResult r = m_backend.subscribe(f, m_handle, channel, 0, quintptr(this));
            if (!r.ok) {
                log(QStringLiteral("订阅车牌识别报警失败") + QString::number(channel));
                return false;
            }
            {
                std::lock_guard lock(m_mutex);
                m_eventActive = true;
                m_eventHandle = m_handle;
            }
            log(QStringLiteral("订阅车牌识别报警成功 【臻识科技】 登录Id=") + QString::number(m_handle) +
                QStringLiteral(" 当前使用句柄:") + me);
            return true;
        }
        // Event type 0 is sent as 1 for the Dahua and HikVision families.
        const int type = eventType == 0 ? 1 : eventType;
        const CameraResult r = m_backend.subscribe(f, m_handle, channel, type, quintptr(this));
        if (!r.ok) {
            log(QStringLiteral("订阅智能图片报警失败 事件类型") + QString::number(type));
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            m_eventActive = true;
            // The returned handle is kept: Dahua plate events are matched against it in isMyEvent,
            // and Unsubscribe passes it back.
            m_eventHandle = r.value;
        }
        log(QStringLiteral("订阅智能图片报警成功 handle= ") + QString::number(r.value) + QStringLiteral(" 事件类型") +
            QString::number(type) + (f == CameraFamily::Dahua ? QStringLiteral(", dwUser:") : QStringLiteral(", puser:")) +
            ApplicationIdentity() + QStringLiteral(", Reserved:") + me);
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("订阅智能图片报警报错") + errorText(e));
        return false;
    }
}

bool TKVCamera::Unsubscribe()
{
    const CameraFamily f = family();
    if (f == CameraFamily::None)
        return false;
    // Having nothing to stop counts as success.
    if (!m_eventActive) {
        log(QStringLiteral("未订阅智能图片报警无需停止！"));
        return true;
    }
    // With the library not ready the flag stays set and false is returned.
    if (!m_backend.libraryReady(f))
        return false;
    try {
        const CameraResult r = m_backend.unsubscribe(f, m_handle, m_eventHandle);
        if (!r.ok) {
            log(QStringLiteral("停止订阅智能图片报警失败！"));
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            m_eventActive = false;
            m_eventHandle = TraitsOf(f).noHandle;
        }
        log(QStringLiteral("停止订阅智能图片报警成功！") +
            (f == CameraFamily::HikVision ? QStringLiteral("海康威视") : QString()));
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("停止订阅智能图片报警失败！") + errorText(e));
        return false;
    }
}

// ---- snapshots ------------------------------------------------------------------

bool TKVCamera::Snapshot(const QString &text)
{
    const CameraFamily f = family();
    int kind = 0;
    // VisionZenith and type codes 21 and 23 get kind 2, other HikVision types kind 1, the rest
    // kind 0; each family turns the kind into a size, quality, mode or file format.
    if (f == CameraFamily::VisionZenith || m_type == 21 || m_type == 23)
        kind = 2;
    else if (f == CameraFamily::HikVision)
        kind = 1;
    // m_mainStream 1 selects a device-side capture; any other value selects a local one.
    return m_mainStream == 1 ? RemoteSnapshot(m_channel, text, kind) : LocalSnapshot(text, kind);
}

bool TKVCamera::snapshotResult(bool remote, bool ok, const QString &path, int error)
{
    const QString what = remote ? QStringLiteral("远程抓图") : QStringLiteral("本地抓图");
    if (ok) {
        setSnapFileName(path);
        log(what + QStringLiteral("成功") + path);
        return true;
    }
    // Families whose traits set errorCodesInLog add the library's code to the failure line.
    if (TraitsOf(family()).errorCodesInLog)
        log(what + QStringLiteral("失败 错误代码=") + QString::number(error));
    else
        log(what + QStringLiteral("失败"));
    return false;
}

bool TKVCamera::RemoteSnapshot(int channel, const QString &text, int kind)
{
    const CameraFamily f = family();
    if (!m_loggedIn || f == CameraFamily::None || !m_backend.libraryReady(f))
        return false;
    // A failed capture must never leave the previous truck's picture in place.
    setSnapCarNumber(text);
    // snapFileName becomes non-empty again only after a picture is saved, here or in
    // onSnapshotEvent.
    setSnapFileName({});
    try {
        CameraSnapshotRequest r;
        r.remote = true;
        r.handle = m_handle;
        r.channel = channel;
        r.kind = kind;
        switch (f) {
        case CameraFamily::Ice: {
            QByteArray bytes;
            const CameraResult c = m_backend.snapshot(f, r, &bytes);
            // The Ice library returns the bytes, which are saved like a plate picture; an empty
            // buffer counts as failure.
            const QString path = c.ok && !bytes.isEmpty() ? SavePicture(text, bytes, false) : QString();
            return snapshotResult(true, !path.isEmpty(), path, c.error);
        }
        case CameraFamily::Dahua: {
            // The kind is passed on as the capture mode.
            r.mode = kind != 0 ? kind : 0;
            const CameraResult c = m_backend.snapshot(f, r, nullptr);
            if (!c.ok)
                return snapshotResult(true, false, {}, c.error);
            return true; // the snapshot callback brings the picture
        }
        case CameraFamily::VisionZenith:
        case CameraFamily::HikVision: {
            if (f == CameraFamily::HikVision) {
                // For HikVision, kind 3 asks for size 2 and quality 2; other kinds use size 5,
                // with quality 0 for kind 1 and 1 otherwise.
                r.size = kind == 3 ? 2 : 5;
                r.quality = kind == 3 ? 2 : kind == 1 ? 0 : 1;
            }
            // The path is created first and handed to the library to write; success also requires
            // the file to exist afterwards.
            const QString rel = newPicturePath(text.trimmed(), false, QStringLiteral(".jpg"), &r.path);
            const CameraResult c = m_backend.snapshot(f, r, nullptr);
            return snapshotResult(true, c.ok && QFileInfo::exists(r.path), rel, c.error);
        }
        case CameraFamily::None:
            break;
        }
        return false;
    } catch (const std::exception &e) {
        log(QStringLiteral("远程抓图失败") + errorText(e));
        return false;
    }
}

bool TKVCamera::LocalSnapshot(const QString &text, int kind)
{
    const CameraFamily f = family();
    if (!m_loggedIn || f == CameraFamily::None || !m_backend.libraryReady(f))
        return false;
    // This check comes before the snapshot fields are cleared, so a refused call leaves the
    // previous values in place.
    if (TraitsOf(f).localSnapshotNeedsPreview && !m_previewing)
        return false; // needs a running preview
    setSnapCarNumber(text);
    setSnapFileName({});
    try {
        CameraSnapshotRequest r;
        r.remote = false;
        r.handle = m_handle;
        r.playHandle = m_playHandle;
        r.channel = m_channel;
        r.kind = kind;
        if (f == CameraFamily::Ice) {
            QByteArray bytes;
            const CameraResult c = m_backend.snapshot(f, r, &bytes);
            const QString path = c.ok && !bytes.isEmpty() ? SavePicture(text, bytes, false) : QString();
            return snapshotResult(false, !path.isEmpty(), path, c.error);
        }
        QString extension = QStringLiteral(".jpg");
        if (f == CameraFamily::VisionZenith) {
            // Kind 2, which Snapshot picks for VisionZenith, gives quality 70.
            r.quality = kind == 1 ? 90 : kind == 2 ? 70 : kind == 3 ? 50 : 100;
        } else if (f == CameraFamily::Dahua) {
            // Dahua and HikVision save kind 0 as a bitmap and other kinds as JPEG, so the
            // extension matches the format requested.
            if (kind == 0)
                extension = QStringLiteral(".bmp");
        } else if (f == CameraFamily::HikVision) {
            r.mode = kind != 0 ? 1 : 0;
            if (kind == 0)
                extension = QStringLiteral(".bmp");
        }
        const QString rel = newPicturePath(text.trimmed(), false, extension, &r.path);
        const CameraResult c = m_backend.snapshot(f, r, nullptr);
        return snapshotResult(false, c.ok && QFileInfo::exists(r.path), rel, c.error);
    } catch (const std::exception &e) {
        log(QStringLiteral("本地抓图失败") + errorText(e));
        return false;
    }
}

// ---- barrier, control, status -----------------------------------------------------

bool TKVCamera::DeviceControl(int code)
{
    const CameraFamily f = family();
    // Families without deviceControl in their traits fail here; below, Dahua has its own branch
    // and every other family takes the HikVision path.
    if (!m_loggedIn || !m_backend.libraryReady(f) || !TraitsOf(f).deviceControl)
        return false;
    try {
        CameraControlRequest request;
        if (f == CameraFamily::Dahua) {
            // The gate request carries the channel and the current plate; the screen request is
            // the prepared m_dahuaScreen with its line texts or voice parts.
            if (code == kDahuaGateControl) {
                request.channel = m_channel;
                request.plate = carNumber();
            } else if (code == kDahuaScreenControl) {
                request = m_dahuaScreen;
            }
            const CameraResult r = m_backend.controlDevice(f, m_handle, code, request);
            log((r.ok ? QStringLiteral("设备控制成功 大华股份") : QStringLiteral("设备控制失败 大华股份")) +
                QString::number(code));
            return r.ok;
        }
        // Code 0 is the status probe from IsOnline, mapped to the HikVision status control.
        if (code == 0)
            code = kHikStatusControl;
        // Only the gate code gets a filled request; other codes send a default one.
        if (code == kHikGateControl) {
            request.channel = m_channel;
            request.gateCommand = kHikGateOpen;
        }
        const CameraResult r = m_backend.controlDevice(f, m_handle, code, request);
        if (r.ok) {
            log(QStringLiteral("设备控制成功 海康威视") + QString::number(code));
            return true;
        }
        m_hikError = r.error;
        log(QStringLiteral("设备控制失败 海康威视 控制代码=") + QString::number(code) + QStringLiteral(" 错误代码=") +
            QString::number(r.error));
        return false;
    } catch (const std::exception &e) {
        log(QStringLiteral("设备控制报错") + errorText(e));
        return false;
    }
}

bool TKVCamera::OpenGate()
{
    const CameraFamily f = family();
    bool ok = false;
    if (m_loggedIn && f != CameraFamily::None && m_backend.libraryReady(f)) {
        try {
            switch (f) {
            case CameraFamily::Ice:
                m_backend.openGate(f, m_handle);
                ok = true; // the library gives no answer to trust
                break;
            case CameraFamily::VisionZenith:
                // The pulse goes out twice and only the second answer counts:
                // a first pulse the relay misses must not leave the barrier down.
                m_backend.setIoOutput(f, m_handle, kVzGateOutput, kVzGatePulse);
                ok = m_backend.setIoOutput(f, m_handle, kVzGateOutput, kVzGatePulse).ok;
                break;
            case CameraFamily::Dahua:
                // Dahua and HikVision open the gate through DeviceControl, which logs its own
                // result before the line below.
                ok = DeviceControl(kDahuaGateControl);
                break;
            case CameraFamily::HikVision:
                ok = DeviceControl(kHikGateControl);
                break;
            case CameraFamily::None:
                break;
            }
        } catch (const std::exception &e) {
            log(QStringLiteral("设备控制报错") + errorText(e));
            ok = false;
        }
    }
    // The outcome is logged on every path, including a session that is not logged in.
    log(ok ? QStringLiteral("手动开启道闸成功！") : QStringLiteral("手动开启道闸失败！"));
    return ok;
}

bool TKVCamera::TriggerRecognition()
{
    const CameraFamily f = family();
    // Only families whose traits allow a software trigger make a call; others return false without
    // logging.
    if (!m_loggedIn || !m_backend.libraryReady(f) || !TraitsOf(f).softwareTrigger)
        return false;
    try {
        const CameraResult r = m_backend.trigger(f, m_handle, m_channel);
        if (!r.ok && f == CameraFamily::HikVision) {
            m_hikError = r.error;
            // A not-supported reply gets its own message; any other failure logs its code.
            if (r.error == kHikNotSupported)
                log(QStringLiteral("网络触发抓拍 海康威视 失败, 错误代码=23 设备不支持。"));
            else
                log(QStringLiteral("网络触发抓拍 海康威视 失败, 错误代码=") + QString::number(r.error));
        }
        return r.ok;
    } catch (const std::exception &e) {
        log(QStringLiteral("网络触发抓拍报错") + errorText(e));
        return false;
    }
}

bool TKVCamera::IsOnline()
{
    const CameraFamily f = family();
    if (f == CameraFamily::None)
        return false;
    bool online = false;
    try {
        if (m_loggedIn && m_backend.libraryReady(f)) {
            // Ice and VisionZenith query the device, while HikVision runs the status control
            // through DeviceControl.
            switch (f) {
            case CameraFamily::Ice:
            case CameraFamily::VisionZenith:
                online = m_backend.queryStatus(f, m_handle).ok;
                break;
            case CameraFamily::Dahua:
                online = status(); // kept by login and the connection callbacks
                break;
            case CameraFamily::HikVision:
                online = DeviceControl(0);
                break;
            case CameraFamily::None:
                break;
            }
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("设备状态查询报错") + errorText(e));
        online = false;
    }
    // The result is stored even when not logged in, so status() reads false after a failed check.
    setStatus(online);
    return online;
}

// ---- serial, text, voice, clock ------------------------------------------------------

bool TKVCamera::SendSerial(const QByteArray &bytes)
{
    // Only a logged-in Ice session has the serial pass-through.
    if (family() != CameraFamily::Ice || !m_loggedIn || !m_backend.libraryReady(CameraFamily::Ice))
        return false;
    try {
        return m_backend.sendSerial(CameraFamily::Ice, m_handle, bytes).ok;
    } catch (const std::exception &e) {
        log(QStringLiteral("串口透传报错") + errorText(e));
        return false;
    }
}

bool TKVCamera::ShowText(const QString &text, int command, int line)
{
    const CameraFamily f = family();
    if (f == CameraFamily::Ice) {
        const QByteArray frame = IceLedFrame(text, command, line);
        // An empty frame from an unknown command fails without touching the port.
        return !frame.isEmpty() && SendSerial(frame);
    }
    if (f == CameraFamily::Dahua) {
        // The line index must lie within the screen slots; the text is trimmed and cut to
        // kDahuaLineChars characters.
        if (line < 0 || line >= kDahuaScreenLines || !m_loggedIn)
            return false;
        m_dahuaScreen.lines[line].text = text.trimmed().left(kDahuaLineChars);
        m_dahuaScreen.mode = kDahuaScreenMode;
        // Voice parts are cleared so a screen update does not replay the last spoken text; the
        // other lines keep their earlier text.
        m_dahuaScreen.voiceParts.clear();
        return DeviceControl(kDahuaScreenControl);
    }
    return false;
}

bool TKVCamera::SayText(const QString &text)
{
    const CameraFamily f = family();
    // Ice speaks through a voice frame sent over the serial port.
    if (f == CameraFamily::Ice)
        return ShowText(text, kIceVoiceCommand, kIceSayLine);
    if (!m_loggedIn || !m_backend.libraryReady(f))
        return false;
    if (f == CameraFamily::VisionZenith) {
        try {
            return m_backend.playVoice(f, m_handle, text).ok;
        } catch (const std::exception &e) {
            log(QStringLiteral("语音播放报错") + errorText(e));
            return false;
        }
    }
    if (f == CameraFamily::Dahua) {
        m_dahuaScreen.mode = kDahuaVoiceMode;
        // The voice request reuses the screen request, so the stored line texts go out with it.
        m_dahuaScreen.voiceParts = DahuaVoiceParts(text);
        return DeviceControl(kDahuaScreenControl);
    }
    return false;
}

bool TKVCamera::SyncClock(const QDateTime &reference)
{
    const CameraFamily f = family();
    const CameraFamilyTraits &t = TraitsOf(f);
    // Families without a device clock, sessions not logged in and unloaded libraries fail before
    // any call.
    if (!t.deviceClock || !m_loggedIn || !m_backend.libraryReady(f))
        return false;
    const QString name = FamilyName(f);
    try {
        QDateTime device;
        const CameraResult got = m_backend.getClock(f, m_handle, m_channel, device);
        if (!got.ok) {
            log(QStringLiteral("获取设备时间失败") +
                (t.errorCodesInLog ? QStringLiteral(" 错误代码=") + QString::number(got.error) : QString()));
            return false;
        }
        log(QStringLiteral("获取设备时间成功 ") + name + QLatin1Char(' ') + device.toString(kTimeFormat));
        const QDate epoch(1970, 1, 1);
        // Both times must be valid and later than the epoch date before they are compared.
        const bool positive = reference.isValid() && device.isValid() && reference.date() > epoch &&
                              device.date() > epoch;
        // Only the date is compared: a device off by hours on the same day is left alone, while
        // one on another day is set to reference. An unusable time counts as success with no
        // change.
        if (!positive || reference.date() == device.date())
            return true;
        const CameraResult set = m_backend.setClock(f, m_handle, m_channel, reference);
        if (!set.ok) {
            log(QStringLiteral("设置设备时间失败") +
                (t.errorCodesInLog ? QStringLiteral(" 错误代码=") + QString::number(set.error) : QString()));
            return false;
        }
        log(QStringLiteral("设置设备时间成功 ") + name + QLatin1Char(' ') + reference.toString(kTimeFormat));
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("校对设备时间") + errorText(e));
        return false;
    }
}

// ---- hand-off file -----------------------------------------------------------------

bool TKVCamera::handoffSection(int selector, QString &section) const
{
    // Selector 1 or below maps to CAMERA, 2 to CAMERA2, and anything else to no section, which
    // fails.
    section = selector <= 1 ? QStringLiteral("CAMERA") : selector == 2 ? QStringLiteral("CAMERA2") : QString();
    return !section.isEmpty();
}

namespace {

QString handoffFile()
{
    // The folder is created on every call, for reads as well as writes.
    QDir().mkpath(home().bin());
    return home().bin() + QStringLiteral("/kvConfig.ini");
}

// The plate field of the hand-off record holds 16 bytes.
QString HandoffPlateText(const QString &plate)
{
    // The plate loses its control characters, is cut to 16 GBK bytes between characters and is
    // decoded back, so the stored text fits the field.
    return DecodeGbk(GbkCut(IniSafeText(plate), 16));
}

} // namespace

bool TKVCamera::WriteHandoff(int selector)
{
    QString section;
    // Only Ice cameras write; ReadHandoff has no such check.
    if (family() != CameraFamily::Ice || !handoffSection(selector, section))
        return false;
    const PlateResult r = lastResult();
    IniFile f;
    const QString path = handoffFile();
    f.load(path);
    // MsgHint holds this camera's number, and CarStatus 0 marks the record as pending.
    f.setValue(section, QStringLiteral("MsgHint"), QString::number(m_number));
    f.setValue(section, QStringLiteral("CarNumber"), HandoffPlateText(r.plate));
    f.setValue(section, QStringLiteral("CarColor"), IniSafeText(r.colour).left(16));
    f.setValue(section, QStringLiteral("CarStatus"), QStringLiteral("0"));
    f.setValue(section, QStringLiteral("UpdateTime"), clock().now().toString(kTimeFormat));
    return f.save(path);
}

bool TKVCamera::AckHandoff(int selector)
{
    QString section;
    if (family() != CameraFamily::Ice || !handoffSection(selector, section))
        return false;
    IniFile f;
    const QString path = handoffFile();
    f.load(path);
    // Status 1 marks the record as consumed; ReadHandoff then ignores it.
    f.setValue(section, QStringLiteral("CarStatus"), QStringLiteral("1"));
    f.setValue(section, QStringLiteral("UpdateTime"), clock().now().toString(kTimeFormat));
    return f.save(path);
}

bool TKVCamera::ReadHandoff(int selector)
{
    QString section;
    if (!handoffSection(selector, section))
        return false;
    IniFile f;
    if (!f.load(handoffFile()))
        return false; // nothing pending can be read from a missing file
    bool isNumber = false;
    // A missing hint defaults to 0 and a missing or empty status to 1; either means nothing is
    // pending.
    const int hint = f.value(section, QStringLiteral("MsgHint"), QStringLiteral("0")).toInt(&isNumber);
    QString status = f.value(section, QStringLiteral("CarStatus"), QStringLiteral("1"));
    if (status.isEmpty())
        status = QStringLiteral("1");
    // MsgHint=3 with CarStatus=0 is read; MsgHint=3 with CarStatus=1, or MsgHint=abc, is not.
    if (!isNumber || hint == 0 || status == QLatin1String("1"))
        return false;
    // The result goes to m_handoff only, with no lock and no post to the sink.
    m_handoff.cameraNumber = hint;
    m_handoff.plate = HandoffPlateText(f.value(section, QStringLiteral("CarNumber")));
    m_handoff.colour = IniSafeText(f.value(section, QStringLiteral("CarColor")));
    return true;
}

// ---- library events -------------------------------------------------------------------

bool TKVCamera::isMyEvent(const CameraPlateEvent &e) const
{
    // The whole check runs under the lock, so family, handles and flags all come from the same
    // session.
    std::lock_guard lock(m_mutex);
    if (!m_loggedIn || e.family != FamilyOfType(m_type))
        return false;
    // Ice matches the login handle only while plate events were requested at login; Dahua matches
    // the subscription handle; VisionZenith and HikVision match the login handle.
    switch (e.family) {
    case CameraFamily::Ice:
        return m_icePlateEvents && e.handle == m_handle;
    case CameraFamily::VisionZenith:
        return m_eventActive && e.handle == m_handle;
    case CameraFamily::Dahua:
        return m_eventActive && e.handle == m_eventHandle;
    case CameraFamily::HikVision:
        // The alarm names the device that sent it; the registration's user
        // value is replaced by every later plate-camera login.
        return m_eventActive && e.handle == m_handle;
    case CameraFamily::None:
        break;
    }
    return false;
}

void TKVCamera::post(const PlateResult &result)
{
    // The result is stored and the sink read under one lock; PlateSink::Post runs after the lock
    // is released.
    PlateSink *sink = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_result = result;
        sink = m_msgHandle;
    }
    PlateSink::Post(sink, result);
}

namespace {

// Pictures above the buffer size are dropped whole: a cut JPEG is no picture.
QByteArray bounded(const QByteArray &bytes) { return bytes.size() > kMaxPictureBytes ? QByteArray() : bytes; }

} // namespace

void TKVCamera::onPlateEvent(const CameraPlateEvent &e)
{
    // The handlers below rely on this filter to ensure the event belongs to this session.
    if (!isMyEvent(e))
        return;
    switch (e.family) {
    case CameraFamily::Ice:
        handleIce(e);
        break;
    case CameraFamily::VisionZenith:
        handleVisionZenith(e);
        break;
    case CameraFamily::Dahua:
        handleDahua(e);
        break;
    case CameraFamily::HikVision:
        handleHikVision(e);
        break;
    case CameraFamily::None:
        break;
    }
}

PlateResult TKVCamera::baseResult(const CameraPlateEvent &e) const
{
    PlateResult r;
    // Session fields are copied under the lock; the caller fills plate, colour and pictures.
    std::lock_guard lock(m_mutex);
    r.cameraNumber = m_number;
    r.typeCode = m_type;
    r.family = e.family;
    r.address = m_ip;
    r.eventKind = e.kind;
    return r;
}

void TKVCamera::handleIce(const CameraPlateEvent &e)
{
    try {
        PlateResult r = baseResult(e);
        // A field with no zero byte ends at its limit: 17 bytes for the Ice plate and 33 for the
        // colour.
        r.plate = FieldText(e.plate, 17);
        r.colour = FieldText(e.colour, 33);
        // Both pictures are bounded; only the close-up is written to disk, and the scene travels
        // in memory with the result.
        const QByteArray closeUp = bounded(e.closeUp);
        r.fullPicture = bounded(e.scene);
        r.closeUpSize = closeUp.size();
        if (!closeUp.isEmpty())
            r.closeUpPath = SavePicture(r.plate, closeUp, true);
        {
            std::lock_guard lock(m_mutex);
            m_carNumber = r.plate;
            m_carColor = r.colour;
            m_carImage = r.closeUpPath; // never the previous truck's close-up
        }
        post(r);
    } catch (const std::exception &ex) {
        Log::LogCategory(QStringLiteral("车牌识别回调错误") + errorText(ex), QLatin1String(kCallbackStream));
    }
}

void TKVCamera::handleVisionZenith(const CameraPlateEvent &e)
{
    if (e.kind == 0)
        return; // real-time result, not yet stable
    try {
        PlateResult r = baseResult(e);
        r.plate = FieldText(e.plate, 16);
        r.colour = FieldText(e.colour, 8);
        {
            std::lock_guard lock(m_mutex);
            m_carNumber = r.plate;
            m_carColor = r.colour;
            // The old picture paths are cleared together with the new plate, so a reader between
            // the two locks never pairs the new plate with the previous pictures.
            m_carImage.clear();
            m_plateImage.clear();
        }
        const QByteArray closeUp = bounded(e.closeUp);
        const QByteArray scene = bounded(e.scene);
        r.closeUpSize = closeUp.size();
        if (!closeUp.isEmpty())
            r.closeUpPath = SavePicture(r.plate, closeUp, true);
        // The scene is saved only when the plate is not "_无_", but it is attached to the result
        // either way.
        if (!scene.isEmpty() && r.plate != QStringLiteral("_无_"))
            r.fullPicturePath = SavePicture(r.plate, scene, false);
        r.fullPicture = scene;
        {
            std::lock_guard lock(m_mutex);
            m_carImage = r.closeUpPath;
            m_plateImage = r.fullPicturePath;
        }
        post(r);
    } catch (const std::exception &ex) {
        Log::LogCategory(QStringLiteral("车牌识别回调错误") + errorText(ex), QLatin1String(kCallbackStream));
    }
}

void TKVCamera::handleDahua(const CameraPlateEvent &e)
{
    const QString cb = QLatin1String(kCallbackStream);
    try {
        Log::LogCategory(QStringLiteral("智能图片报警回调成功") + QString::number(e.kind), cb);
        PlateResult r = baseResult(e);
        // Junction events take plate and colour from the recognised object when its type text is
        // Plate, with colour from RGBA; otherwise from the plain fields, with colour from the
        // English word.
        if (e.kind == kDahuaJunctionEvent) {
            if (FieldText(e.objectType, 32) == QLatin1String("Plate")) {
                r.plate = FieldText(e.objectText, 32);
                r.colour = e.hasRgba ? DahuaColourFromRgba(e.rgba) : QString();
            } else {
                r.plate = FieldText(e.plate, 32);
                r.colour = DahuaColourFromWord(FieldText(e.colour, 32));
            }
            Log::LogCategory(QStringLiteral("交通路口回调成功"), cb);
            if (isNoPlate(r.plate.trimmed()))
                return;
            // The pictures lie in the event's shared buffer at given offsets; slice rejects ranges
            // outside it and bounded drops oversized pictures.
            const QByteArray scene = bounded(slice(e.buffer, e.sceneOffset, e.sceneLength));
            Log::LogCategory(scene.isEmpty() ? QStringLiteral("交通路口全景图失败") : QStringLiteral("交通路口全景图成功"),
                             cb);
            r.fullPicture = scene;
        } else if (e.kind == kDahuaManualSnapEvent) {
            r.plate = FieldText(e.plate, 32);
            r.colour = FieldText(e.colour, 32);
            Log::LogCategory(QStringLiteral("交通手工抓拍回调成功"), cb);
            Log::LogCategory(QStringLiteral("交通手工抓拍赋值成功"), cb);
            if (isNoPlate(r.plate.trimmed()))
                return;
        } else {
            if (e.kind == kDahuaGateEvent)
                Log::LogCategory(QStringLiteral("交通卡口赋值成功"), cb);
            return; // gate events and others never reach a lane
        }
        // Junction and manual-snap events both take the close-up from the same buffer.
        const QByteArray closeUp = bounded(slice(e.buffer, e.closeUpOffset, e.closeUpLength));
        r.closeUpSize = closeUp.size();
        if (!closeUp.isEmpty())
            r.closeUpPath = SavePicture(r.plate, closeUp, true);
        {
            std::lock_guard lock(m_mutex);
            m_carNumber = r.plate;
            m_carColor = r.colour;
            m_carImage = r.closeUpPath;
        }
        post(r);
    } catch (const std::exception &ex) {
        Log::LogCategory(QStringLiteral("智能图片报警回调错误") + errorText(ex), cb);
    }
}

void TKVCamera::handleHikVision(const CameraPlateEvent &e)
{
    const QString cb = QLatin1String(kCallbackStream);
    try {
        Log::LogCategory(QStringLiteral("【海康威视】布放报警回调成功") + QString::number(e.kind), cb);
        // Only the two plate alarm kinds go further; every other kind is logged and dropped.
        if (e.kind != kHikPlateAlarm && e.kind != kHikItsPlateAlarm)
            return;
        PlateResult r = baseResult(e);
        r.plate = FieldText(e.plate, 16);
        r.colour = HikColourFromCode(e.colourCode);
        {
            std::lock_guard lock(m_mutex);
            m_carNumber = r.plate;
            m_carColor = r.colour;
            m_carImage.clear();
        }
        QByteArray closeUp;
        // The plain plate alarm carries its two pictures directly; the other kind carries a list
        // where type 0 is the close-up and types 1 and 2 the scene, the last matching entry
        // winning.
        if (e.kind == kHikPlateAlarm) {
            closeUp = bounded(e.closeUp);
            r.fullPicture = bounded(e.scene);
        } else {
            for (const auto &p : e.pictures) {
                if (p.type == 0)
                    closeUp = bounded(p.bytes);
                else if (p.type == 1 || p.type == 2)
                    r.fullPicture = bounded(p.bytes);
            }
        }
        r.closeUpSize = closeUp.size();
        if (!closeUp.isEmpty())
            r.closeUpPath = SavePicture(r.plate, closeUp, true);
        {
            std::lock_guard lock(m_mutex);
            m_carImage = r.closeUpPath;
        }
        post(r);
    } catch (const std::exception &ex) {
        Log::LogCategory(QStringLiteral("【海康威视】布放报警回调错误") + errorText(ex), cb);
    }
}

void TKVCamera::onConnectionEvent(const CameraConnectionEvent &e)
{
    {
        std::lock_guard lock(m_mutex);
        // Only Dahua connection events for this login handle change the status; all others return
        // here.
        if (!m_loggedIn || e.family != CameraFamily::Dahua || FamilyOfType(m_type) != CameraFamily::Dahua ||
            e.handle != m_handle)
            return;
        // Reconnected and SubConnection both leave the status true; only Disconnected clears it.
        m_status = e.kind != CameraConnectionEvent::Disconnected;
    }
    switch (e.kind) {
    case CameraConnectionEvent::Disconnected:
        log(QStringLiteral("连接断开"));
        break;
    case CameraConnectionEvent::Reconnected:
        log(QStringLiteral("自动重连成功"));
        break;
    case CameraConnectionEvent::SubConnection:
        log(QStringLiteral("子链接断开"));
        break;
    }
}

void TKVCamera::onSnapshotEvent(const CameraSnapshotEvent &e)
{
    QString text;
    {
        std::lock_guard lock(m_mutex);
        if (!m_loggedIn || e.family != CameraFamily::Dahua || FamilyOfType(m_type) != CameraFamily::Dahua ||
            e.handle != m_handle)
            return;
        // The text stored by RemoteSnapshot names the file; it is read under the lock because the
        // callback arrives separately from the request.
        text = m_snapCarNumber;
    }
    log(QStringLiteral("远程抓图jpg保存成功"));
    const QByteArray bytes = bounded(e.bytes);
    // Empty or oversized pictures save nothing, and snapFileName stays empty as RemoteSnapshot
    // left it.
    const QString path = bytes.isEmpty() ? QString() : SavePicture(text, bytes, false);
    if (!path.isEmpty())
        setSnapFileName(path);
}

} // namespace st
