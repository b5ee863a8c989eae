#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>

namespace st {

// The readings of one lane's weighbridge as the station shows them.
struct WeighbridgeReading {
    QString current = QStringLiteral("0");  // Edt_weightValue / Edt_weightValue11
    QString previous = QStringLiteral("0"); // one tick earlier
    QString older = QStringLiteral("0");    // two ticks earlier
    bool stable = false;                    // the light: lime when true, yellow otherwise
    QString manualWeight = QStringLiteral("0.00"); // kilograms; "0.00" means none
};

// Display unit derived from the remote configuration value unitWeight.
struct WeightUnit {
    QString unitText;
    QString unitFactor;         // kilograms per shown unit
    QString stabilityTolerance; // in shown units
    double onScaleThreshold = 0;
};

// "Kg" gives kilograms; every other text the default tonnes ("吨").
WeightUnit WeightUnitFor(const QString &remoteUnit);

// The station's side of the local weight service: polled every tick of the
// weight timer over HTTP, it keeps three readings per lane, decides their
// stability and restarts a local service that stopped answering.
//
// The object knows no widgets and no back-office session: the request goes
// through `post` (the station passes backend().PostLocalService), results
// leave through the callbacks.
class WeightService {
public:
    static constexpr int kLanes = 2;
    static constexpr quint16 kServicePort = 44444;
    static inline const QString kProgramName = QStringLiteral("kavoComm.exe");
    static inline const QString kCommLog = QStringLiteral("kavoCommLog");
    static inline const QString kTimerLog = QStringLiteral("kavoWeightTimer");
    static inline const QString kFailureNotice =
        QStringLiteral("读取地磅数值失败，请稍等5秒 或 重启地磅服务【旧电脑】");

    using Transport = std::function<QString(const QString &url)>;
    // Starts the program detached and hidden, in `workingDir`; true when it started.
    using Starter = std::function<bool(const QString &program, const QString &workingDir)>;

    explicit WeightService(Transport post);

    // Inputs set by the station.
    QString weightIP;
    std::array<bool, kLanes> readingOn{false, false};  // aEnabled / bEnabled
    std::array<QString, kLanes> sourceName;            // aCaption / bCaption
    QString countWeight = QStringLiteral("3");          // "2": two readings decide stability
    // The most a weighbridge can carry, in kilograms (setting weightMaxKg);
    // a reading beyond it or not finite is a failed read, never a weight.
    static constexpr double kDefaultMaxKg = 200000;
    double maxPlausibleKg = kDefaultMaxKg;
    // From the setting's text; the default when it is not a positive number.
    void SetMaxPlausibleKg(const QString &text);
    void SetUnit(const QString &remoteUnit);
    const WeightUnit &unit() const { return m_unit; }

    // State.
    const WeighbridgeReading &reading(int lane) const { return m_lanes.at(lane); }
    QString timeText;            // edt_time, "yy-MM-dd HH:mm"
    int weightFailureCount = 0;  // consecutive failed requests
    bool weightBusy = false;     // a request is under way
    int weightReentryCount = 0;  // ticks that arrived while busy

    // Outputs.
    std::function<void(int lane)> displayChanged;
    std::function<void()> recomputeLights;
    std::function<void(const QString &)> showMessage; // operator message log
    std::function<void(bool)> setTimerEnabled;
    std::function<void(const QString &)> timeChanged;
    std::function<void(bool)> setRestartButtonVisible;

    // Peers other than the service; tests replace them.
    Starter startProgram;            // default: QProcess::startDetached with no arguments
    std::function<void()> pumpEvents; // default: QCoreApplication::processEvents
    std::function<void(int ms)> sleepMs; // the pause after ending the service

    // One tick of the weight timer.
    void Tick();

    // Text in kilograms as the manual weight of a lane; "0.00" clears it.
    void SetManualWeight(int lane, const QString &text);

    enum class RestartOutcome {
        NotAvailable,    // not a local service, no lane read, or the program is missing
        Refused,         // the operator did not confirm (the caller restores the focus)
        StillRunning,    // the service could not be ended
        Started,
        StartFailed,
    };
    // The restart button: `confirm` asks the operation password and answers
    // whether it was given.
    bool ManualRestartAvailable() const;
    RestartOutcome ManualRestart(const std::function<bool()> &confirm);

    // A reading the service may give: no number at all (it reads as 0) or a
    // finite one within the capacity.
    bool IsPlausibleReading(const QString &kilograms) const;

    // The host of a weightIP written with or without "http://", port or path.
    static QString ServiceHost(const QString &weightIP);
    // "http://" + host + ":44444/getdata"; empty when there is no host.
    static QString ServiceUrl(const QString &weightIP);
    // The service runs on this computer (only then is it restarted).
    bool IsLocalService() const;
    // The program in the home folder.
    static QString ProgramPath();

    // A kilogram value as display text in the current unit; not a number reads as 0.
    QString ConvertReading(const QString &kilograms) const;

private:
    bool hasManual(int lane) const;
    QString pair() const;
    void display(int lane);
    void lights();
    bool manualStable(const WeighbridgeReading &r) const;
    bool serviceStable(const WeighbridgeReading &r, const QString &stableFlag) const;
    void readService();
    void onFailure(const QString &message, const QString &commonCode);
    void clearServiceReadings();
    void onSuccess(const nlohmann::json &answer);
    void checkLocalService();
public:
    // The device check's look at the local service program: started when it
    // does not run and a lane's weighbridge is read.
    void DeviceCheckService();
private:

    Transport m_post;
    WeightUnit m_unit;
    std::array<WeighbridgeReading, kLanes> m_lanes;
};

} // namespace st
