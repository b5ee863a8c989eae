/*
 * Runs the weighing station's life cycle without its window. The constructor builds the named
 * timers and wires the weight service's and the speech unit's callbacks into them. Create starts
 * the device units and reads the settings file. Show and Refresh lead to ReloadStation and
 * LoadAuthorisationAndConfig, which ask the back office for the registration and configuration and
 * then arm the timers. Destroy stops everything and releases the devices in a fixed order. Display
 * state lives in m_view and m_lanes and is published through viewChanged and lanesChanged; every
 * hook is optional and falls back to the station's own state or to doing nothing.
 */
#include "station/Station.h"

#include "backend/BackendClient.h"
#include "backend/RecordCall.h"
#include "backend/Registration.h"
#include "backend/SecondaryClient.h"
#include "core/Address.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/Download.h"
#include "core/HomePaths.h"
#include "core/Housekeeping.h"
#include "core/Ids.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "devices/weightservice/WeightService.h"
#include "station/Prompter.h"
#include "station/StationConstants.h"
#include "station/StationSpeech.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace st {

namespace {

// Each name gets a NamedTimer in the constructor, and intervals and handlers are found later by
// these exact strings; only weightTimer, playTimer and registrationTimer ever get a handler here,
// so the others tick to no effect unless a later layer sets one.
const char *const kTimerNames[] = {"cameraTimer", "weightTimer", "rasterTimer", "inputTimer", "inputLikeTimer",
                                   "outputTimer", "outputLikeTimer", "playTimer", "scanTimer", "registrationTimer"};

// Start order of the device units, and the reverse-dependency order in
// which they are released.
const DeviceUnitKind kStartOrder[] = {DeviceUnitKind::StationDefaults, DeviceUnitKind::Cameras,
                                      DeviceUnitKind::SerialPorts, DeviceUnitKind::IdCardReaders,
                                      DeviceUnitKind::Boards, DeviceUnitKind::Scanners};
// PLC units are in neither list: Create starts them on their own and releaseUnits releases them
// first. StationDefaults units are started but have no entry here, so releaseUnits never calls
// release on them.
const DeviceUnitKind kReleaseOrder[] = {DeviceUnitKind::IdCardReaders, DeviceUnitKind::SerialPorts,
                                        DeviceUnitKind::Boards, DeviceUnitKind::Scanners, DeviceUnitKind::Cameras};

// Serves both as the local file name under the Excel home folder and as the suffix appended to the
// download base URL.
const QString kLogoName = QStringLiteral("printLogo.png");
// Log category that receives layout and authorisation errors from LoadAuthorisationAndConfig.
const QString kRefreshStream = QStringLiteral("kavoPublicWeight_refreshUserInfo");

// Runs one step; an error it raises goes to `onError` instead of up into the
// event loop.
template <class Step, class OnError> void Guarded(Step step, OnError onError)
{
    try {
        step();
    } catch (const std::exception &e) {
        onError(QString::fromUtf8(e.what()));
    } catch (...) {
        // An exception not derived from std::exception still reaches onError, with a fixed text in
        // place of what().
        onError(QStringLiteral("未知错误"));
    }
}

} // namespace

Station::Station(Prompter &prompter, QObject *parent)
    : QObject(parent)
    , m_prompter(prompter)
    , m_messages(ProgramTag)
{
    for (const char *name : kTimerNames) {
        // The timers are owned through raw pointers in m_timerList and freed by qDeleteAll in the
        // destructor, after Destroy has stopped them.
        auto *t = new NamedTimer;
        t->name = QLatin1String(name);
        // The timeout looks the handler up by name on each tick, so a handler set or cleared later
        // takes effect without reconnecting.
        connect(&t->timer, &QTimer::timeout, this, [this, t] { tick(t->name); });
        m_timerList.append(t);
    }
    // The weight service does its HTTP posts through the backend's local-service call rather than
    // holding a client of its own.
    m_weights = std::make_unique<WeightService>([](const QString &url) { return backend().PostLocalService(url); });
    m_weights->displayChanged = [this](int lane) { showReading(lane); };
    m_weights->recomputeLights = [this] {
        if (hooks.refreshSignalLights)
            hooks.refreshSignalLights();
    };
    m_weights->showMessage = [this](const QString &t) { m_messages.ShowMessageLine(t); };
    // Once Destroy has run, a request to enable the weight timer stops it instead, so a late
    // callback cannot revive polling during teardown.
    m_weights->setTimerEnabled = [this](bool on) {
        QTimer &t = timer(QStringLiteral("weightTimer")).timer;
        if (on && !m_destroyed)
            t.start();
        else
            t.stop();
    };
    // Both the clock text and the restart button's visibility travel through setView, so each
    // change emits viewChanged.
    m_weights->timeChanged = [this](const QString &t) { setView([&](StationView &v) { v.timeText = t; }); };
    m_weights->setRestartButtonVisible = [this](bool on) {
        setView([on](StationView &v) { v.weightServiceButtonVisible = on; });
    };
    timer(QStringLiteral("weightTimer")).handler = [this] { m_weights->Tick(); };
    // Rates until the settings give theirs.
    timer(QStringLiteral("weightTimer")).timer.setInterval(700);
    timer(QStringLiteral("cameraTimer")).timer.setInterval(300000);
    timer(QStringLiteral("playTimer")).timer.setInterval(StationSpeech::kAlarmIntervalMs);
    m_speech = std::make_unique<StationSpeech>(m_messages);
    m_speech->setAlarmTimerEnabled = [this](bool on) {
        QTimer &t = timer(QStringLiteral("playTimer")).timer;
        if (!on || m_destroyed)
            t.stop();
        else if (!t.isActive())
            t.start(); // off and on again: the next tick is a whole interval away
    };
    // The alarm tick gets a fresh context pointing at this station's configuration, and an empty
    // weighbridge number when no registration is attached.
    timer(QStringLiteral("playTimer")).handler = [this] {
        ApiContext ctx;
        ctx.config = &m_config;
        m_speech->AlarmTick(ctx, m_registration ? m_registration->loadometerNo() : QString());
    };
    timer(QStringLiteral("scanTimer")).timer.setInterval(1000);
    timer(QStringLiteral("registrationTimer")).handler = [this] { RetryRegistration(); };
    // Read here from the in-memory settings; Create reads it again once the settings file has been
    // loaded.
    operatePasswordDigest = m_settings.value(keys::OperatePwdDigest);
}

Station::~Station()
{
    // Destroy must come first: it stops the timers and clears their handlers before qDeleteAll
    // frees them.
    Destroy();
    qDeleteAll(m_timerList);
}

Station::NamedTimer &Station::timer(const QString &name)
{
    for (NamedTimer *t : m_timerList)
        if (t->name == name)
            return *t;
    // An unknown name trips the assertion in debug builds; otherwise the first timer in the list
    // is returned.
    Q_ASSERT_X(false, "Station::timer", "unknown timer");
    return *m_timerList.first();
}

void Station::tick(const QString &name)
{
    NamedTimer &t = timer(name);
    // A timer without a handler ticks silently; in the constructor's wiring that covers, for
    // example, cameraTimer and scanTimer.
    if (t.handler)
        t.handler();
}

bool Station::EnsureMachineCode(StationSettings &settings)
{
    const QString code = settings.value(keys::MachineCode);
    // Any non-space content keeps the code and returns false without writing. An empty code gets a
    // new 36-character GUID; a code of only spaces is left as it is. In both cases the settings
    // are written and true is returned.
    if (!code.trimmed().isEmpty())
        return false;
    if (code.isEmpty())
        settings.setValue(keys::MachineCode, NewGuid36());
    settings.TransferSettings(IniWrite);
    return true;
}

void Station::Create()
{
    // 1. run-time values
    m_closeAllowed = false;
    startTime = st::clock().now();
    // 2. the PLC client
    for (DeviceUnit *u : m_units) {
        if (u->kind() != DeviceUnitKind::Plc)
            continue;
        try {
            u->start();
        } catch (...) {
            // a PLC client that cannot be created leaves the curtains unread, not the station down
        }
    }
    // 3. weight unit defaults
    unitText = QStringLiteral("吨");
    // The factor is kept as text, like the unit, and is not parsed here.
    unitFactor = QStringLiteral("1000");
    // 4. device units, each guarded
    startUnits();
    // 5. setting defaults and clean lane displays
    m_settings.resetToDefaults();
    m_settings.setValue(keys::PrintUnit, unitText);
    m_settings.setValue(keys::DisplayUnit, unitText);
    setView([](StationView &v) {
        v.lightButtonsVisible = true;
        v.lightShapesVisible = false;
    });
    for (LaneView &l : m_lanes) {
        for (QString &w : l.weights)
            w = QStringLiteral("0");
        l.plate.clear();
        l.idCard.clear();
    }
    // 6. settings; the first start writes the file with every default
    m_settings.TransferSettings(IniRead);
    if (!m_settings.readError().isEmpty())
        m_messages.ShowMessageLine(m_settings.readError());
    Log::setDebugEnabled(m_settings.flag(keys::LogDebug));
    // The result is ignored: a machine code that has just been created is already written by
    // EnsureMachineCode itself.
    EnsureMachineCode(m_settings);
    // Read again after the file read, since the file may hold a different digest from the one seen
    // in the constructor.
    operatePasswordDigest = m_settings.value(keys::OperatePwdDigest);
    ApplySessionSettings();
    // Only an exact "1" after trimming selects gate mode; any other value, an empty one included,
    // leaves it off.
    gateMode = m_settings.value(keys::GateMode).trimmed() == QLatin1String("1");
    idcardAEnabled = m_settings.flag(keys::IdcardAEnabled);
    idcardBEnabled = m_settings.flag(keys::IdcardBEnabled);
    // 7. captions
    setView([](StationView &v) { v.machineCaption = QStringLiteral("设备:"); });
    m_lanes[0].caption = StatusFirstWeighing;
    m_lanes[1].caption = StatusSecondWeighing;
    // 9. weight limits of the default unit
    m_weights->SetUnit(QStringLiteral("吨"));
    // 10. start-up lines
    Log::LogDebug(ProgramTag + QStringLiteral(" 开始启动"));
    m_messages.ShowMessageLine(ProgramTag + QStringLiteral(" 开始启动") + BuildVersion);
    // 11. speech: off for the whole run when the first prompt cannot be spoken
    speechOn = m_speech->Start(gateMode);
    // 13. special-flow buttons stay hidden
    setView([](StationView &v) { v.specialFlowButtonsVisible = false; });
    emit lanesChanged();
}

void Station::applyWeightSettings()
{
    // The settings are copied under literal key names on each reload; countWeight alone comes from
    // the back-office configuration rather than the local settings.
    m_weights->weightIP = m_settings.value(QStringLiteral("weightIP"));
    m_weights->readingOn = {m_settings.flag(QStringLiteral("aEnabled")), m_settings.flag(QStringLiteral("bEnabled"))};
    m_weights->sourceName = {m_settings.value(QStringLiteral("aCaption")), m_settings.value(QStringLiteral("bCaption"))};
    m_weights->countWeight = m_config.mainValue(QStringLiteral("countWeight"));
    m_weights->SetMaxPlausibleKg(m_settings.value(QStringLiteral("weightMaxKg")));
}

void Station::showReading(int lane)
{
    const WeighbridgeReading &r = m_weights->reading(lane);
    // Any lane number other than 0 maps to lane B; lane 5, for example, updates m_lanes[1].
    LaneView &l = m_lanes[lane == 0 ? 0 : 1];
    l.weights[0] = r.current;
    l.weights[1] = r.previous;
    l.weights[2] = r.older;
    l.stable = r.stable;
    emit lanesChanged();
}

void Station::EnterManualWeight(int lane)
{
    QString text;
    // The text starts empty; when the operator cancels, the manual weight is left as it was.
    if (m_prompter.askText(QStringLiteral("设置皮重"), QStringLiteral("重量"), text))
        m_weights->SetManualWeight(lane, text);
}

void Station::RestartWeightService()
{
    // Asked always, whatever the remote switch says.
    const auto confirm = [this] { return m_prompter.askPassword(QStringLiteral("输入操作密码"), operatePasswordDigest); };
    // ManualRestart receives the password question as a callable and decides when to call it.
    m_weights->ManualRestart(confirm);
}

void Station::ApplySessionSettings()
{
    // A new session: the first authenticated call of the run logs in.
    BackendClient &b = backend();
    // The session is rebuilt from the stored platform URL and login fields each time; callers
    // reach this from Create and from wherever the settings are edited.
    b.SetSession(m_settings.value(keys::PlatformUrl), m_settings.value(keys::LoginUser),
                 m_settings.value(keys::LoginTissueId), false, m_settings.value(keys::LoginPwd));
    b.tls.caFile = m_settings.value(keys::TlsCaFile);
    // Only an exact "1" turns certificate checks off.
    b.tls.allowInsecure = m_settings.value(keys::TlsInsecure) == QLatin1String("1");
    // Templates, the logo and remote pictures come from the same sites.
    SetDownloadTls(b.tls);
    // The secondary back offices start over too, until the configuration names them.
    ResetSecondarySessions(m_settings);
    // Called last so that the freshly applied values are the ones registered for masking.
    noteSecrets();
}

void Station::noteSecrets()
{
    // Password digests and camera passwords, whatever a peer echoes back.
    for (const SettingDef &d : StationSettingDefs())
        if (d.key.contains(QLatin1String("Pwd")))
            Log::setSecret(QStringLiteral("settings.") + d.key, m_settings.value(d.key));
    Log::setSecret(QStringLiteral("station.operatePasswordDigest"), operatePasswordDigest);
}

void Station::Show()
{
    // Any error that escapes ReloadStation is dropped without a message.
    Guarded([this] { ReloadStation(); }, [](const QString &) {});
}

void Station::ReloadStation()
{
    // 1. ID-card readers off in memory for the whole run
    idcardAEnabled = false;
    idcardBEnabled = false;
    // 2.
    resetLane(0);
    resetLane(1);
    // 3.
    m_messages.ShowMessageLine(QStringLiteral("重新加载配置"));
    Log::LogDebug(QStringLiteral("重新加载配置 --- 动态数据"));
    // 4. device check
    if (hooks.checkDevices)
        Guarded([this] { hooks.checkDevices(true); },
                [this](const QString &error) {
                    Log::LogError(QStringLiteral("刷新设备错误") + error);
                    m_messages.ShowMessageLine(QStringLiteral("刷新设备错误!") + error);
                });
    // 5.
    if (hooks.refreshSignalLights)
        hooks.refreshSignalLights();
    // 6.
    Guarded([this] { LoadAuthorisationAndConfig(); },
            [this](const QString &error) { m_messages.ShowMessageLine(QStringLiteral("加载配置失败!") + error); });
    // 7.
    for (LaneView &l : m_lanes) {
        // After a reload the lane weights are empty, whereas Create fills them with "0".
        l.lastWeight = QStringLiteral("0.00");
        for (QString &w : l.weights)
            w.clear();
    }
    emit lanesChanged();
    // 8. timers
    applyWeightSettings();
    const bool autoWeight = m_settings.flag(keys::AutoWeight);
    // The fallbacks are 700 ms for the weight timer and 800 ms for the light-curtain timer; the
    // camera timer is fixed at five minutes.
    restartTimer(timer(QStringLiteral("weightTimer")).timer, m_settings.number(keys::WeightIPRate, 700), true);
    restartTimer(laneTimer(m_laneTimers.raster, "rasterTimer"), m_settings.number(keys::RasterIPRate, 800), true);
    restartTimer(timer(QStringLiteral("cameraTimer")).timer, 300000, true);
    const int a = m_settings.number(keys::AInterval, 10000);
    const int b = m_settings.number(keys::BInterval, 10000);
    // Lane A's timer runs only when automatic weighing is on, since idcardAEnabled was cleared at
    // the start of this method; lane B's timer follows the same rule.
    restartTimer(laneTimer(m_laneTimers.input[0], "inputTimer"), a, idcardAEnabled || autoWeight);
    // The like timers get their interval only; their lanes start and stop them.
    setIdleInterval(laneTimer(m_laneTimers.like[0], "inputLikeTimer"), a);
    restartTimer(laneTimer(m_laneTimers.input[1], "outputTimer"), b, idcardBEnabled || autoWeight);
    setIdleInterval(laneTimer(m_laneTimers.like[1], "outputLikeTimer"), b);
    // 9.
    if (registered())
        m_messages.ShowMessageLine(QStringLiteral("加载配置完成 设备编号:") + deviceName()
                                   + m_settings.value(keys::MachineCode));
    else
        m_messages.ShowMessageLine(QStringLiteral("未配置注册或加载失败(服务断开)") + lastBackOfficeError());
}

QTimer &Station::laneTimer(QTimer *attached, const char *standIn)
{
    // A timer attached by the lanes wins; otherwise the station's own timer of the same name is
    // used, and it has no handler.
    return attached ? *attached : timer(QLatin1String(standIn)).timer;
}

void Station::setIdleInterval(QTimer &t, int interval)
{
    // Changing a running timer's interval would restart it.
    if (!t.isActive())
        t.setInterval(interval);
}

void Station::restartTimer(QTimer &t, int interval, bool enable)
{
    // A running timer keeps running: changing its interval would restart it.
    if (!t.isActive())
        t.setInterval(interval);
    // A timer that is already running is neither restarted nor given its new interval; a disabled
    // one is stopped whatever its state.
    if (enable && !t.isActive())
        t.start();
    else if (!enable)
        t.stop();
}

// The weighbridge number makes the registration; a station may have no name.
bool Station::registered() const
{
    // A number made only of spaces counts as unregistered, just as an empty one does.
    return m_registration && !m_registration->loadometerNo().trimmed().isEmpty();
}

LaneView Station::laneState(int index) const
{
    // With the hook set, the index is passed through unchanged; without it, any index other than 0
    // reads lane B.
    return hooks.laneState ? hooks.laneState(index) : m_lanes[index == 0 ? 0 : 1];
}

bool Station::laneBusy(int lane) const
{
    if (hooks.laneBusy)
        return hooks.laneBusy(lane);
    const LaneView l = laneState(lane);
    // The fallback counts a lane as busy as soon as it shows a plate or any status, including the
    // finished one.
    return !l.plate.isEmpty() || !l.status.isEmpty();
}

QString Station::deviceName() const { return m_registration ? m_registration->loadometerName() : QString(); }

QString Station::lastBackOfficeError() const
{
    // With no registration attached there is no back-office message, so a fixed text stands in for
    // it.
    if (!m_registration)
        return QStringLiteral("地磅后台未接入");
    return m_registration->lastMessage();
}

QString Station::logoFile() const { return home().excel() + QLatin1Char('/') + kLogoName; }

void Station::LoadAuthorisationAndConfig()
{
    // Without a stored login password the back office is never asked: only the layout is applied,
    // and the retry timer is stopped because it requires a password.
    if (m_settings.value(keys::LoginPwd).isEmpty()) {
        Guarded([this] { applyLayout(); },
                [](const QString &error) { Log::LogCategory(error, kRefreshStream); });
        updateRegistrationRetry();
        return;
    }
    // Also guards against re-entry from the registration timer while a slow request is running.
    if (m_loadingRegistration)
        return; // a timer that ran in the request's pump finds the load under way
    m_loadingRegistration = true;
    const auto logError = [](const QString &error) { Log::LogCategory(error, kRefreshStream); };
    // Each step is guarded on its own, so a failed authorisation still applies the layout and
    // tries the logo.
    Guarded([this] { loadAuthorisationSteps(); }, logError);
    Guarded([this] { applyLayout(); }, logError);
    Guarded([this] { downloadLogo(); },
            [](const QString &error) { Log::LogCategory(error, QStringLiteral("publicWeight_version")); });
    setView([](StationView &v) { v.waitPanelVisible = false; });
    m_loadingRegistration = false;
    // Registered again because loadAuthorisationSteps may have replaced the digest with the back
    // office's reprint password.
    Log::setSecret(QStringLiteral("station.operatePasswordDigest"), operatePasswordDigest);
    // Runs after the load so that a registration that has just succeeded stops the retry timer,
    // and a failure starts it.
    updateRegistrationRetry();
}

void Station::loadAuthorisationSteps()
{
    setView([](StationView &v) {
        v.waitPanelVisible = true;
        v.waitPanelText = QStringLiteral("获取用户授权,请稍等...");
    });
    if (m_registration) {
        // The archive is cleared first, so a failed load leaves no stale device name or
        // weighbridge number behind.
        m_registration->ResetDeviceArchive();
        // The reprint password replaces the operation digest only when the load succeeds and
        // returns one; it is stored exactly as received.
        if (m_registration->LoadDeviceArchive(m_settings.value(keys::MachineCode))
            && !m_registration->reprintPassword().isEmpty())
            operatePasswordDigest = m_registration->reprintPassword();
    }
    const QString alias = m_settings.value(keys::LoadometerNameAlias);
    setView([&](StationView &v) {
        v.machineCaption = QStringLiteral("设备: ") + deviceName()
                           + (alias.isEmpty() ? QString() : QStringLiteral("(") + alias + QStringLiteral(")"));
    });
    // The tolerance comes from the registration's comm parity field; when it is missing or
    // unparsable, 0.02 is used and formatted with at most four decimals.
    const auto tolerance = m_registration ? ParseDecimal(m_registration->commParity()) : std::nullopt;
    weightTolerance = FormatDecimal(tolerance.value_or(0.02), QStringLiteral("0.####"));

    if (registered()) {
        setView([](StationView &v) { v.waitPanelText = QStringLiteral("用户授权成功,加载通用配置,请稍等..."); });
        const bool loaded = m_registration->LoadMeterConfig(m_config);
        setView([loaded](StationView &v) {
            v.waitPanelText = loaded ? QStringLiteral("加载通用配置完成")
                                     : QStringLiteral("加载通用配置失败，请重新刷新...");
        });
        // The unit and the real-weight switch change only while neither lane holds a plate, so a
        // truck being weighed keeps the unit it started with.
        if (laneState(0).plate.isEmpty() && laneState(1).plate.isEmpty()) {
            weightUnit = m_config.mainValue(QStringLiteral("unitWeight"));
            m_weights->SetUnit(weightUnit);
            realWeight = m_config.mainValue(QStringLiteral("realWeight"));
            const bool duty = m_config.mainValue(QStringLiteral("dutyEmployee")) == QLatin1String("1");
            const QString name = m_settings.value(keys::WeightEmployeeName);
            setView([&](StationView &v) {
                v.dutyEmployeeVisible = duty;
                v.dutyEmployeeText = duty ? QStringLiteral("值:") + name : QString();
            });
        }
        m_registration->ConfigureSecondarySessions(m_config);
    } else {
        const QString reason = lastBackOfficeError();
        setView([&](StationView &v) {
            v.waitPanelText = QStringLiteral("未配置 或 服务中断（网络是否正常）") + reason;
        });
    }
    // When unregistered, m_config still holds whatever the last successful load left there, so the
    // test buttons follow that earlier configuration.
    const bool tests = m_config.mainValue(QStringLiteral("updateWeight")) == QLatin1String("1");
    setView([tests](StationView &v) {
        v.testButtonsVisible = tests;
        v.lightTestVisible = false;
    });
}

void Station::updateRegistrationRetry()
{
    QTimer &t = timer(QStringLiteral("registrationTimer")).timer;
    // At most a day between attempts; a larger value would overflow the milliseconds.
    const int seconds = std::min(m_settings.number(keys::RegistrationRetrySeconds, 60), 24 * 3600);
    const bool wanted = !m_destroyed && seconds > 0 && !registered() && m_registration
                        && !m_settings.value(keys::LoginPwd).isEmpty();
    if (!wanted) {
        t.stop();
        return;
    }
    // A running timer keeps its interval: a changed retry period takes effect only after the timer
    // has stopped.
    if (!t.isActive())
        t.start(seconds * 1000);
}

void Station::RetryRegistration()
{
    if (registered()) {
        // Already registered: this call finds retrying unwanted and stops the timer.
        updateRegistrationRetry();
        return;
    }
    // A truck on the scale is never held up by the back office's time-outs;
    // the next tick tries again.
    if (m_loadingRegistration || anyLaneBusy())
        return;
    Log::LogDebug(QStringLiteral("未注册,自动重新获取用户授权"));
    // On success, LoadAuthorisationAndConfig ends by stopping the retry timer through
    // updateRegistrationRetry.
    LoadAuthorisationAndConfig();
    if (registered())
        m_messages.ShowMessageLine(QStringLiteral("加载配置完成 设备编号:") + deviceName()
                                   + m_settings.value(keys::MachineCode));
}

void Station::applyLayout()
{
    // The speech layout is applied even when the layout hook is missing.
    m_speech->ApplyLayout(m_settings.flag(keys::WeightMessage));
    if (hooks.applyLayout)
        hooks.applyLayout();
}

void Station::downloadLogo()
{
    const TPWBaseConfig &download = m_config.item(QStringLiteral("Download"));
    QString base = download.configName.trimmed();
    // A public platform address switches to the alternate base in configValue2 when one is
    // present; a private address always uses configName.
    if (!IsPrivateAddress(m_settings.value(keys::PlatformUrl)) && !download.configValue2.trimmed().isEmpty())
        base = download.configValue2.trimmed();
    const QString file = logoFile();
    // An existing logo file is never downloaded again, so replacing the logo means deleting the
    // local file first.
    if (base.isEmpty() || QFileInfo::exists(file))
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The base is joined to the file name with no separator, so the configured base must end with
    // one.
    const QString url = base + kLogoName;
    const bool ok = hooks.download ? hooks.download(url, file) : DownloadToFile(url, file, true);
    if (!ok)
        Log::LogCategory(QStringLiteral("下载Logo失败 ") + url, QStringLiteral("publicWeight_version"));
}

bool Station::CloseRequested()
{
    // The password comes first; when the operator fails it, nothing else is asked and the window
    // stays open.
    if (!AskOperationPassword(operatePasswordDigest))
        return false;
    // A truck on either lane that is not weighed yet is asked about.
    auto unweighed = [this](int lane) {
        const QString status = laneState(lane).status;
        // A lane counts as unweighed when its status is non-empty and not the finished status.
        return !status.isEmpty() && status != StatusDone;
    };
    // The confirmation question appears only when at least one lane is unweighed.
    if ((!unweighed(0) && !unweighed(1)) || AskConfirm(QStringLiteral("未过磅,确定关闭吗？"))) {
        m_closeAllowed = true;
        return true;
    }
    // Declining the close clears both lanes, so the unfinished trucks are dropped from the
    // display.
    resetLane(0);
    resetLane(1);
    return false;
}

void Station::SystemCloseRequested(const QString &reason)
{
    Log::LogDebug(QStringLiteral("系统要求退出程序 ") + reason);
    // Neither the password nor the unweighed-lane question is asked on this path.
    m_closeAllowed = true;
}

void Station::Destroy()
{
    // Later calls, such as the one from the destructor, return at once.
    if (m_destroyed)
        return;
    m_destroyed = true;
    Log::LogDebug(ProgramTag + QStringLiteral(" 开始退出,停止定时器"));
    for (NamedTimer *t : m_timerList) {
        t->timer.stop();
        // Disconnecting removes the tick connection made in the constructor, so a queued timeout
        // can no longer reach a cleared handler.
        t->timer.disconnect();
        t->handler = nullptr;
    }
    // The lanes' timers are stopped but not deleted; their owners keep them.
    for (QTimer *t : {m_laneTimers.raster, m_laneTimers.input[0], m_laneTimers.input[1], m_laneTimers.like[0],
                      m_laneTimers.like[1]})
        if (t)
            t->stop();
    // Speech is released before the device units.
    m_speech->Release();
    releaseUnits();
    Log::LogDebug(ProgramTag + QStringLiteral(" 退出完成,设备已释放"));
}

void Station::startUnits()
{
    // Units go family by family in kStartOrder; a unit whose kind is not listed, such as the PLC,
    // is skipped here.
    for (DeviceUnitKind kind : kStartOrder) {
        for (DeviceUnit *u : m_units) {
            if (u->kind() != kind)
                continue;
            try {
                u->start();
            } catch (...) {
                // one device family failing must not keep the others from starting
            }
        }
    }
}

void Station::releaseUnits()
{
    auto release = [](DeviceUnit *u) {
        // The unit's name is logged before the release, so a release that hangs can be traced; a
        // release that throws is ignored.
        Log::LogDebug(QStringLiteral("释放设备 ") + DeviceUnitName(u->kind()));
        try {
            u->release();
        } catch (...) {
        }
    };
    // The PLC client goes first, then the device families in their order.
    for (DeviceUnit *u : m_units)
        if (u->kind() == DeviceUnitKind::Plc)
            release(u);
    for (DeviceUnitKind kind : kReleaseOrder)
        for (DeviceUnit *u : m_units)
            if (u->kind() == kind)
                release(u);
}

void Station::Refresh()
{
    const bool done = laneState(0).status == StatusDone || laneState(1).status == StatusDone;
    // Unregistered with no finished lane: the operator sees a box and the whole station reloads,
    // skipping the device check and the disk cleanup.
    if (!registered() && !done) {
        ShowMessageBox(QStringLiteral("地磅后台未能连接！点击确定后重新连接"));
        ReloadStation();
        return;
    }
    if (hooks.checkDevices)
        hooks.checkDevices(false);
    // A plate on either lane stops the refresh here, so the configuration is never reloaded under
    // a truck.
    if (!laneState(0).plate.isEmpty() || !laneState(1).plate.isEmpty())
        return;
    Guarded([this] { LoadAuthorisationAndConfig(); }, [](const QString &) {});
    const int diskMin = m_settings.number(keys::DiskMin, 3000);
    // Old logs are deleted only when the back office enables it with "1" and the threshold is
    // positive; the default is 3000 MB.
    if (m_config.mainValue(QStringLiteral("deleteTempFile")) != QLatin1String("1") || diskMin <= 0)
        return;
    const qint64 free = FreeDiskMegabytes();
    // For example, with a 3000 MB threshold, 2500 MB free triggers the deletion and 3200 MB free
    // does not.
    if (free < 0 || free >= diskMin) // unknown free space never triggers a deletion
        return;
    m_messages.ShowMessageLine(QStringLiteral("触发删除本地日志-磁盘容量低于") + QString::number(diskMin)
                               + QStringLiteral("MB -- 当前为") + QString::number(free));
    if (RemoveOldMonths(m_settings.number(keys::DiskCount, 6)))
        m_messages.ShowMessageLine(QStringLiteral("删除本地日志-执行成功 -- 当前为")
                                   + QString::number(FreeDiskMegabytes()) + QStringLiteral("MB"));
    else
        m_messages.ShowMessageLine(
            QStringLiteral("删除本地日志-执行失败！无新增日志 或 缺少预留空间给软件使用【或可更改日志-保留月份】"));
}

void Station::CheckDevicesNow(bool startMode)
{
    // Errors from this check are only logged, unlike the reload's check, which also shows them.
    if (hooks.checkDevices)
        Guarded([&] { hooks.checkDevices(startMode); },
                [](const QString &error) { Log::LogError(QStringLiteral("设备检查失败 ") + error); });
}

void Station::ShowManualWeightButtonA()
{
    setView([](StationView &v) { v.testButtonAForced = true; });
}

void Station::ShowDutyEmployee(const QString &text)
{
    setView([&](StationView &v) {
        v.dutyEmployeeVisible = true;
        v.dutyEmployeeText = text;
    });
}

bool Station::AskOperationPassword(const QString &expectedDigest)
{
    // Only an exact "0" switches the prompt off; an empty or missing value still asks.
    if (m_config.mainValue(QStringLiteral("operatePWD")) == QLatin1String("0"))
        return true;
    return m_prompter.askPassword(QStringLiteral("输入操作密码"), expectedDigest);
}

bool Station::AskBusinessPassword(const QString &expectedDigest)
{
    if (m_config.mainValue(QStringLiteral("operatePWD")) == QLatin1String("0"))
        return true;
    QString digest = expectedDigest;
    const TPWBaseConfig &business = m_config.item(QStringLiteral("businessPWD"));
    // When the business switch is "1", configValue2 replaces the caller's digest, and tMark "3" or
    // "2" overrides it again with configValue4 or configValue3. For example, tMark "2" with a
    // non-empty configValue3 checks against DoubleMd5 of configValue3.
    if (business.configName.trimmed() == QLatin1String("1")) {
        const QString tMark = m_registration ? m_registration->tMark().trimmed() : QString();
        if (!business.configValue2.isEmpty())
            digest = DoubleMd5(business.configValue2);
        if (tMark == QLatin1String("3") && !business.configValue4.isEmpty())
            digest = DoubleMd5(business.configValue4);
        else if (tMark == QLatin1String("2") && !business.configValue3.isEmpty())
            digest = DoubleMd5(business.configValue3);
    }
    return m_prompter.askPassword(QStringLiteral("输入操作密码"), digest);
}

bool Station::AskConfirm(const QString &question) { return m_prompter.askConfirm(question, false); }

bool Station::AskConfirmPlain(const QString &question) { return m_prompter.askConfirm(question, true); }

void Station::ShowMessageBox(const QString &text) { m_prompter.showMessage(text); }

void Station::setView(const std::function<void(StationView &)> &change)
{
    // viewChanged is emitted after every change, even one that leaves the view the same.
    change(m_view);
    emit viewChanged();
}

void Station::resetLane(int index)
{
    // The hook replaces the plain reset entirely, including the manual weight reset, but
    // lanesChanged is still emitted afterwards.
    if (hooks.resetLane) {
        hooks.resetLane(index);
    } else {
        // Indexes m_lanes directly, so the index must be 0 or 1.
        LaneView &l = m_lanes[index];
        m_weights->SetManualWeight(index, QStringLiteral("0.00"));
        l.plate.clear();
        l.status.clear();
        l.idCard.clear();
    }
    emit lanesChanged();
}

} // namespace st
