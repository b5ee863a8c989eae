#include "devices/weightservice/WeightService.h"

#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/HomePaths.h"
#include "core/Log.h"
#include "core/Processes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace st {

using json = nlohmann::json;

namespace {

// kNoManual is the exact text meaning no manual weight; kZero is the displayed zero that the
// stability checks compare as text.
const QString kNoManual = QStringLiteral("0.00");
const QString kZero = QStringLiteral("0");
const QString kTonnes = QStringLiteral("吨");
const QString kKilograms = QStringLiteral("Kg");

// Readings are decimals shown with at most four places; a difference that
// equals the tolerance must not fail through binary rounding.
constexpr double kEpsilon = 1e-9;

// Text that does not parse counts as 0.0.
double numberOf(const QString &text) { return ParseDecimal(text).value_or(0.0); }

// Strings pass as they are and numbers become plain text; any other JSON type, including the null
// used for a missing key, gives an empty string.
QString textOf(const json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number())
        return PlainNumberText(v.get<double>());
    return {};
}

// A missing code is a failure; the code may be the number 0 or a string whose whole number is 0,
// so "0" succeeds and "1" fails.
bool isSuccess(const json &answer)
{
    const auto it = answer.find("code");
    if (it == answer.end())
        return false;
    if (it->is_number())
        return it->get<double>() == 0;
    return it->is_string() && ParseWholeNumber(textOf(*it)) == 0;
}

} // namespace

// Both units describe the same 20 kg tolerance and 600 kg threshold: kilograms use factor 1, and
// tonnes use 1000 kg per unit with 0.020 and 0.6.
WeightUnit WeightUnitFor(const QString &remoteUnit)
{
    if (remoteUnit == kKilograms)
        return {kKilograms, QStringLiteral("1"), QStringLiteral("20"), 600};
    return {kTonnes, QStringLiteral("1000"), QStringLiteral("0.020"), 0.6};
}

WeightService::WeightService(Transport post)
    : m_post(std::move(post)), m_unit(WeightUnitFor(kTonnes))
{
    startProgram = [](const QString &program, const QString &workingDir) {
        return QProcess::startDetached(program, {}, workingDir);
    };
    // The event pump does nothing when no application object exists.
    pumpEvents = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
    sleepMs = [](int ms) { QThread::msleep(ulong(ms)); };
}

void WeightService::SetMaxPlausibleKg(const QString &text)
{
    const std::optional<double> v = ParseDecimal(text);
    // "0", "-5" or "abc" all fall back to 200000.
    maxPlausibleKg = v && *v > 0 ? *v : kDefaultMaxKg;
}

bool WeightService::IsPlausibleReading(const QString &kilograms) const
{
    // Read as the C library would, so that "1e308", "NaN", "inf" and a value
    // too long for a double are seen for what they are.
    const std::string s = kilograms.trimmed().toStdString();
    const char *begin = s.data();
    const char *end = s.data() + s.size();
    // from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (begin != end && *begin == '+')
        ++begin;
    double v = 0;
    const auto r = std::from_chars(begin, end, v);
    // Empty or non-numeric text is accepted because ConvertReading turns it into 0; text after a
    // number is ignored, so "12abc" is judged as 12.
    if (r.ptr == begin)
        return true; // no number at all
    // A value beyond a double's range, such as "1e400", is rejected.
    if (r.ec == std::errc::result_out_of_range)
        return false;
    // "nan" and "inf" fail isfinite; the limit applies to the magnitude, so with the default
    // -250000 fails just as 250000 does.
    return std::isfinite(v) && std::fabs(v) <= maxPlausibleKg;
}

void WeightService::SetUnit(const QString &remoteUnit) { m_unit = WeightUnitFor(remoteUnit); }

void WeightService::SetManualWeight(int lane, const QString &text) { m_lanes.at(lane).manualWeight = text; }

QString WeightService::ServiceHost(const QString &weightIP)
{
    QString host = weightIP.trimmed();
    if (host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        host = host.mid(7);
    host = host.section(QLatin1Char('/'), 0, 0); // path or trailing slash
    const QString port = QLatin1Char(':') + QString::number(kServicePort);
    if (host.endsWith(port))
        host.chop(port.size());
    return host;
}

QString WeightService::ServiceUrl(const QString &weightIP)
{
    const QString host = ServiceHost(weightIP);
    if (host.isEmpty())
        return {};
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(kServicePort) +
           QStringLiteral("/getdata");
}

bool WeightService::IsLocalService() const
{
    return ServiceHost(weightIP).compare(QLatin1String("127.0.0.1"), Qt::CaseInsensitive) == 0;
}

QString WeightService::ProgramPath() { return home().home() + QLatin1Char('/') + kProgramName; }

// Only tonnes divide: "12345" kg with factor 1000 gives "12.345". A zero factor yields 0 instead
// of a division.
QString WeightService::ConvertReading(const QString &kilograms) const
{
    const double value = numberOf(kilograms);
    if (m_unit.unitText == kTonnes) {
        const double factor = numberOf(m_unit.unitFactor);
        return FormatDecimal(factor != 0 ? value / factor : 0.0, QStringLiteral("0.####"));
    }
    return FormatDecimal(value, QStringLiteral("0.####"));
}

// Any text other than exactly "0.00" is a manual weight, so "0" or "0.0" set a manual weight of
// zero.
bool WeightService::hasManual(int lane) const { return m_lanes[lane].manualWeight != kNoManual; }

QString WeightService::pair() const { return m_lanes[0].current + QLatin1Char('-') + m_lanes[1].current; }

void WeightService::display(int lane)
{
    if (displayChanged)
        displayChanged(lane);
}

void WeightService::lights()
{
    if (recomputeLights)
        recomputeLights();
}

// A manual reading is stable once it is non-zero and its text is unchanged for two ticks with
// countWeight "2", or for three ticks otherwise.
bool WeightService::manualStable(const WeighbridgeReading &r) const
{
    if (r.current == kZero || r.current != r.previous)
        return false;
    return countWeight == QLatin1String("2") || r.current == r.older;
}

// The service's stable value must be the text "true". With three readings in tonnes, 12.34 now,
// 12.36 before and 12.33 before that are stable, since each difference is at most 0.020.
bool WeightService::serviceStable(const WeighbridgeReading &r, const QString &stableFlag) const
{
    if (stableFlag != QLatin1String("true") || r.current == kZero)
        return false;
    if (countWeight == QLatin1String("2"))
        return r.current == r.previous;
    const double tolerance = numberOf(m_unit.stabilityTolerance) + kEpsilon;
    const double current = numberOf(r.current);
    return std::fabs(current - numberOf(r.previous)) <= tolerance &&
           std::fabs(current - numberOf(r.older)) <= tolerance;
}

void WeightService::Tick()
{
    timeText = clock().now().toString(QStringLiteral("yy-MM-dd HH:mm"));
    if (timeChanged)
        timeChanged(timeText);

    // The shift comes before any new value, so previous and older hold the last two ticks'
    // displayed texts, whether manual or read.
    for (WeighbridgeReading &r : m_lanes) {
        r.older = r.previous;
        r.previous = r.current;
    }

    // A manual lane takes its value from the manual text each tick, converted to the current unit,
    // and is never read from the service.
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!hasManual(lane))
            continue;
        WeighbridgeReading &r = m_lanes[lane];
        r.current = ConvertReading(r.manualWeight);
        r.stable = manualStable(r);
        display(lane);
    }

    const QString manualLine = QStringLiteral("手工设置当前重量: ");
    const bool manualA = hasManual(0), manualB = hasManual(1);
    // No request is sent when both lanes are manual, or lane A is manual and lane B is not read;
    // lane B manual with lane A unread still reaches the request.
    if ((manualA && manualB) || (manualA && !manualB && !readingOn[1])) {
        Log::LogCategory(manualLine + pair(), kCommLog);
        lights();
        return;
    }
    // Every lane is set to zero here, including one whose manual value was just applied.
    if (ServiceHost(weightIP).isEmpty() || (!readingOn[0] && !readingOn[1])) {
        for (int lane = 0; lane < kLanes; ++lane) {
            m_lanes[lane].current = kZero;
            m_lanes[lane].stable = false;
            display(lane);
        }
        Log::LogCategory(manualLine + pair(), kCommLog);
        lights();
        return;
    }
    readService();
}

void WeightService::readService()
{
    // Ticks that arrive while a request is under way are counted. Up to 8 are only logged, and
    // from the fourth on the older readings are zeroed so that nothing stays stable. The ninth
    // goes on to send a request despite the busy flag.
    if (weightBusy) {
        ++weightReentryCount;
        if (weightReentryCount <= 8) {
            Log::LogCategory(QStringLiteral("重量定时器-小过程") + QString::number(weightReentryCount) +
                                 QStringLiteral(": ") + pair(),
                             kTimerLog);
            if (weightReentryCount > 3) {
                // A request that hangs must not leave old readings looking steady.
                for (WeighbridgeReading &r : m_lanes) {
                    r.previous = kZero;
                    r.older = kZero;
                    r.stable = false;
                }
            }
            return;
        }
        Log::LogCategory(QStringLiteral("重量定时器-大过程") + QString::number(weightReentryCount) +
                             QStringLiteral(": ") + pair(),
                         kTimerLog);
        Log::LogCategory(QStringLiteral("强制读取当前重量: ") + pair(), kCommLog);
    }

    // Events are processed before the busy flag is set, so a tick delivered here runs in full, not
    // as a reentry.
    if (pumpEvents)
        pumpEvents();
    weightBusy = true;
    // The timer stays stopped for the request and is started again below, after success as well as
    // after a caught exception.
    if (setTimerEnabled)
        setTimerEnabled(false);
    Log::LogCategory(QStringLiteral("重量定时器-开始: ") + pair(), kTimerLog);
    try {
        if (!m_post)
            throw std::runtime_error("no transport to the weight service");
        const QString text = m_post(ServiceUrl(weightIP));
        // Parse errors throw into the catch below, as do throws from the transport.
        const json answer = json::parse(text.toStdString());
        if (!answer.is_object())
            throw std::runtime_error("the answer is not a JSON object");
        // A failure answer passes on its message and _COMMON_CODE_ as text; either may be absent
        // and then arrives empty.
        if (isSuccess(answer))
            onSuccess(answer);
        else
            onFailure(textOf(answer.value("message", json())), textOf(answer.value("_COMMON_CODE_", json())));
    } catch (const std::exception &e) {
        // An answer that could not be read says nothing about the scale: the
        // last reading must not stay steady and be committed.
        clearServiceReadings();
        // This path does not increment weightFailureCount, so unreadable answers do not count
        // toward the notice or the local service check.
        Log::LogCategory(QStringLiteral("读取当前重量: 失败异常") + QString::number(weightFailureCount) +
                             QString::fromUtf8(e.what()),
                         kCommLog);
    }
    if (setTimerEnabled)
        setTimerEnabled(true);
    weightBusy = false;
    // Reentry counting starts again after each finished request.
    weightReentryCount = 0;
    Log::LogCategory(QStringLiteral("重量定时器-结束: ") + pair(), kTimerLog);
}

void WeightService::clearServiceReadings()
{
    // Never leave a stale weight on a lane: "0.001" can not be committed.
    for (int lane = 0; lane < kLanes; ++lane) {
        if (hasManual(lane))
            continue;
        // A lane that is read gets a value apart from the plain zero of an unread lane; manual
        // lanes keep theirs.
        m_lanes[lane].current = readingOn[lane] ? QStringLiteral("0.001") : kZero;
        m_lanes[lane].stable = false;
        display(lane);
    }
    lights();
}

void WeightService::onFailure(const QString &message, const QString &commonCode)
{
    clearServiceReadings();
    ++weightFailureCount;
    Log::LogCategory(QStringLiteral("读取当前重量: 失败") + QString::number(weightFailureCount) + message, kCommLog);
    // The notice appears on every tenth consecutive failure (10, 20, ...) and only when
    // _COMMON_CODE_ is "-1". From the tenth failure on, every further failure checks a local
    // service.
    if (weightFailureCount % 10 == 0 && commonCode == QLatin1String("-1") && showMessage)
        showMessage(kFailureNotice);
    if (weightFailureCount > 9 && IsLocalService())
        checkLocalService();
}

void WeightService::checkLocalService()
{
    const QString program = ProgramPath();
    // Nothing is done when the program is not in the home folder.
    if (!QFile::exists(program))
        return;
    if (IsProcessRunning(kProgramName)) {
        Log::LogCategory(QStringLiteral("kavoComm服务 正常运行中!失败检测"), kCommLog);
        return;
    }
    // Started with the home folder as working directory; the start's result is not checked, and
    // the log line is written either way.
    if (startProgram)
        startProgram(program, home().home());
    Log::LogCategory(QStringLiteral("kavoComm服务 意外关闭，重新启动"), kCommLog);
}

// Unlike checkLocalService, this starts the program only when at least one lane is read, and it
// logs the running case with its own text.
void WeightService::DeviceCheckService()
{
    const QString program = ProgramPath();
    if (!QFile::exists(program))
        return;
    if (IsProcessRunning(kProgramName)) {
        Log::LogCategory(QStringLiteral("kavoComm服务 正常运行中!定时巡检"), kCommLog);
    } else if (readingOn[0] || readingOn[1]) {
        if (startProgram)
            startProgram(program, home().home());
        Log::LogCategory(QStringLiteral("kavoComm服务 未开启，关联启动"), kCommLog);
    } else {
        Log::LogCategory(QStringLiteral("未启用过磅A, 不用关联启动kavoComm服务"), kCommLog);
    }
}

void WeightService::onSuccess(const json &answer)
{
    for (int lane = 0; lane < kLanes; ++lane) {
        if (hasManual(lane))
            continue;
        WeighbridgeReading &r = m_lanes[lane];
        if (!readingOn[lane]) {
            r.current = kZero;
            r.stable = false;
            continue;
        }
        // A lane's entry is looked up under its sourceName and must be an object. A missing entry
        // gives an empty value, which passes as plausible, shows "0" and is never stable.
        const auto it = answer.find(sourceName[lane].toStdString());
        const bool present = it != answer.end() && it->is_object();
        const QString value = present ? textOf(it->value("value", json())) : QString();
        const QString stableFlag = present ? textOf(it->value("stable", json())) : QString();
        if (!IsPlausibleReading(value)) {
            // As a failed request: a value the lane can never commit.
            r.current = QStringLiteral("0.001");
            r.stable = false;
            // The logged value is cut at 40 characters so that a huge answer cannot flood the log.
            const QString shown = value.size() > 40 ? value.left(40) + QStringLiteral("…") : value;
            Log::LogCategory(QStringLiteral("读取当前重量: 失败 ") + sourceName[lane] + QLatin1Char(' ') + shown,
                             kCommLog);
            continue;
        }
        r.current = ConvertReading(value);
        r.stable = serviceStable(r, stableFlag);
    }
    // Displays and lights are updated for every lane once all lanes are set, manual and unread
    // lanes included.
    for (int lane = 0; lane < kLanes; ++lane)
        display(lane);
    lights();

    // A reading line is logged only while some lane has a non-zero current, previous or older
    // value, so an empty scale does not fill the log on every tick.
    bool anyWeight = false;
    for (const WeighbridgeReading &r : m_lanes)
        anyWeight = anyWeight || numberOf(r.current) != 0 || numberOf(r.previous) != 0 || numberOf(r.older) != 0;
    if (anyWeight)
        Log::LogCategory(QStringLiteral("读取当前重量: ") + pair(), kCommLog);

    // The first success after failures resets the count and tells the operator once.
    if (weightFailureCount > 0) {
        weightFailureCount = 0;
        const QString line = QStringLiteral("重新读取地磅数值成功！") + pair();
        if (showMessage)
            showMessage(line);
        Log::LogCategory(line, kCommLog);
    }
}

bool WeightService::ManualRestartAvailable() const
{
    return IsLocalService() && (readingOn[0] || readingOn[1]) && QFile::exists(ProgramPath());
}

WeightService::RestartOutcome WeightService::ManualRestart(const std::function<bool()> &confirm)
{
    // ManualRestartAvailable's three conditions are checked again here, before confirmation is
    // asked.
    if (!ManualRestartAvailable())
        return RestartOutcome::NotAvailable;
    // A missing confirm function counts as a refusal.
    if (!confirm || !confirm())
        return RestartOutcome::Refused;
    if (setRestartButtonVisible)
        setRestartButtonVisible(false);
    // The 100 ms pause gives the ended process time to exit before it is looked for again; if it
    // still runs, no start is tried.
    if (IsProcessRunning(kProgramName)) {
        Log::LogCategory(QStringLiteral("kavoComm服务 手工关闭"), kCommLog);
        KillProcess(kProgramName);
        if (sleepMs)
            sleepMs(100);
    }
    RestartOutcome outcome;
    if (IsProcessRunning(kProgramName)) {
        Log::LogCategory(QStringLiteral("kavoComm服务 正常运行中【手工重启失败】"), kCommLog);
        outcome = RestartOutcome::StillRunning;
    } else {
        // Without a starter the outcome is StartFailed; the log line is written whether or not the
        // start succeeded.
        const bool started = startProgram && startProgram(ProgramPath(), home().home());
        Log::LogCategory(QStringLiteral("kavoComm服务 意外关闭，重新启动"), kCommLog);
        outcome = started ? RestartOutcome::Started : RestartOutcome::StartFailed;
    }
    // The button comes back on every outcome past the confirmation, StillRunning included.
    if (setRestartButtonVisible)
        setRestartButtonVisible(true);
    return outcome;
}

} // namespace st
