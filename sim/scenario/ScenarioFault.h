#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sim {

// The faults a truck scenario can play, by name. A fault is switched on when
// its truck reads its plate at the lane and off again when that truck has
// left; a test or an operator rehearsing a failure names the one it wants.
//
// | name              | what the Station meets while the truck is on the lane           |
// |-------------------|------------------------------------------------------------------|
// | none              | nothing                                                          |
// | cameraOffline     | the entry camera reports its connection lost and reads no plate  |
// | weightSilent      | the weight service closes every request without an answer        |
// | backOfficeStatus  | the back office answers `path` with HTTP `status` (default 503)  |
// | backOfficeTimeout | the back office holds its answers on `path` back `delayMs` ms    |
// | plcAway           | the curtain PLC swallows every request                           |
//
// `path` is a back-office route path ("api/sys/meter/weight/saveFirstWeight",
// "*" for all); it defaults to the arrival check. The weight service and the
// PLC are shared by both lanes: their faults hit both while any truck plays one.
enum class ScenarioFault { None, CameraOffline, WeightSilent, BackOfficeStatus, BackOfficeTimeout, PlcAway };

struct ScenarioFaultInfo {
    ScenarioFault fault;
    const char *name;
    const char *description;
};

// Every fault with its name and description, in the order above.
const QList<ScenarioFaultInfo> &ScenarioFaults();
QString ScenarioFaultName(ScenarioFault fault);
std::optional<ScenarioFault> ScenarioFaultByName(const QString &name);

struct ScenarioFaultChoice {
    static constexpr const char *kDefaultPath = "api/sys/meter/weight/getMeterWeightByCarNo";

    ScenarioFault fault = ScenarioFault::None;
    QString path = QString::fromLatin1(kDefaultPath); // back-office faults
    int httpStatus = 503;                             // backOfficeStatus
    int delayMs = 30000;                              // backOfficeTimeout

    // {"name":"backOfficeStatus","path":P,"status":S,"delayMs":D}, or just the name as text.
    static std::optional<ScenarioFaultChoice> fromJson(const QJsonValue &value, QString *error);
    QJsonObject toJson() const;
};

} // namespace sim
