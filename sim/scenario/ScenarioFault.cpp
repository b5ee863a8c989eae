/*
 * Maps each scenario fault to a fixed Latin-1 name and description held in one static table, and
 * converts between the enum and its name by scanning that table in order. ScenarioFaultChoice
 * reads a fault from JSON, either an object or a bare name, keeps the header defaults for any
 * field not given, and refuses bad values through the error text. toJson writes back only the
 * fields that the chosen fault uses.
 */
#include "ScenarioFault.h"

#include <QJsonValue>

namespace sim {

const QList<ScenarioFaultInfo> &ScenarioFaults()
{
    // The function-local static is built once, on the first call, and the returned reference stays
    // valid afterwards. Lookups in both directions scan this table, so an enum value with no row
    // here gets an empty name.
    static const QList<ScenarioFaultInfo> table = {
        {ScenarioFault::None, "none", "nothing goes wrong"},
        {ScenarioFault::CameraOffline, "cameraOffline", "the entry camera reports its connection lost and reads no plate"},
        {ScenarioFault::WeightSilent, "weightSilent", "the weight service closes every request without an answer"},
        {ScenarioFault::BackOfficeStatus, "backOfficeStatus", "the back office answers a path with an HTTP error status"},
        {ScenarioFault::BackOfficeTimeout, "backOfficeTimeout", "the back office holds its answers on a path back"},
        {ScenarioFault::PlcAway, "plcAway", "the curtain PLC swallows every request"},
    };
    return table;
}

QString ScenarioFaultName(ScenarioFault fault)
{
    for (const ScenarioFaultInfo &f : ScenarioFaults())
        if (f.fault == fault)
            return QString::fromLatin1(f.name);
    // Reached only for an enum value that has no row in the table.
    return {};
}

std::optional<ScenarioFault> ScenarioFaultByName(const QString &name)
{
    for (const ScenarioFaultInfo &f : ScenarioFaults())
        if (name == QLatin1String(f.name))
            return f.fault;
    // Names compare case-sensitively, so "CameraOffline" yields nullopt, not the camera fault.
    return std::nullopt;
}

std::optional<ScenarioFaultChoice> ScenarioFaultChoice::fromJson(const QJsonValue &value, QString *error)
{
    // A bare value such as "plcAway" is wrapped as {"name":"plcAway"} so both forms take one path.
    // A number or null gives an empty name and is refused below. Every failure writes through
    // error, so the caller must pass a non-null pointer.
    const QJsonObject o = value.isObject() ? value.toObject() : QJsonObject{{QStringLiteral("name"), value}};
    const QString name = o.value(QStringLiteral("name")).toString();
    const auto fault = ScenarioFaultByName(name);
    if (!fault) {
        *error = QStringLiteral("unknown fault: ") + name;
        return std::nullopt;
    }
    ScenarioFaultChoice choice;
    choice.fault = *fault;
    // Without "path" the choice keeps kDefaultPath. " /api/x " becomes "api/x", while " // " trims
    // and strips down to empty and is refused.
    if (o.contains(QStringLiteral("path"))) {
        choice.path = o.value(QStringLiteral("path")).toString().trimmed();
        while (choice.path.startsWith(QLatin1Char('/')))
            choice.path.remove(0, 1);
        if (choice.path.isEmpty()) {
            *error = QStringLiteral("\"path\" must name a back-office path or \"*\"");
            return std::nullopt;
        }
    }
    if (o.contains(QStringLiteral("status"))) {
        // A non-integer or string value reads as 0 and fails the 100..599 range.
        choice.httpStatus = o.value(QStringLiteral("status")).toInt();
        if (choice.httpStatus < 100 || choice.httpStatus > 599) {
            *error = QStringLiteral("\"status\" must be an HTTP status");
            return std::nullopt;
        }
    }
    if (o.contains(QStringLiteral("delayMs"))) {
        // The -1 default makes a string or fractional value fail as negative, so "delayMs":"500"
        // is refused rather than read as 0.
        choice.delayMs = o.value(QStringLiteral("delayMs")).toInt(-1);
        if (choice.delayMs < 0) {
            *error = QStringLiteral("\"delayMs\" must not be negative");
            return std::nullopt;
        }
    }
    return choice;
}

QJsonObject ScenarioFaultChoice::toJson() const
{
    QJsonObject o{{QStringLiteral("name"), ScenarioFaultName(fault)}};
    // fromJson accepts every field for any fault, but only the fields this fault uses are written.
    // A cameraOffline choice given a path therefore loses the path on a round trip.
    if (fault == ScenarioFault::BackOfficeStatus || fault == ScenarioFault::BackOfficeTimeout)
        o.insert(QStringLiteral("path"), path);
    if (fault == ScenarioFault::BackOfficeStatus)
        o.insert(QStringLiteral("status"), httpStatus);
    if (fault == ScenarioFault::BackOfficeTimeout)
        o.insert(QStringLiteral("delayMs"), delayMs);
    return o;
}

} // namespace sim
