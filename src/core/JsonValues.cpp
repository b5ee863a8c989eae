/*
 * Turns members of nlohmann::json objects into text. GetJsonText looks a key up through
 * presentText in up to three spellings, converting each value with JsonValueText. GetJsonNumber
 * builds on GetJsonText and reformats its text with FormatDecimal. GetJsonNumber3 reformats that
 * result once more with three decimal places.
 */
#include "core/JsonValues.h"

#include "core/DecimalFormat.h"
#include "core/Log.h"

#include <optional>

namespace st {

QString JsonValueText(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return {};
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string &>());
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return PlainNumberText(value.get<double>());
    default:
        // Objects, arrays, binary: their JSON text; never throws on bad UTF-8.
        return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

namespace {

// The member's text, or nothing when it is absent, null or equals the default.
std::optional<QString> presentText(const nlohmann::json &obj, const QString &key, const QString &def)
{
    const auto it = obj.find(key.toStdString());
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    QString text = JsonValueText(*it);
    // The comparison happens after conversion, so a number 5 and a default "5" count as equal, and
    // the next spelling is tried.
    if (text == def)
        return std::nullopt;
    return text;
}

} // namespace

QString GetJsonText(const nlohmann::json &obj, const QString &key, const QString &def)
{
    if (!obj.is_object()) {
        // An array or scalar passed as obj is logged to the kavoSuperObject stream.
        Log::LogCategory(QStringLiteral("getJsonValue获取数据错误,字段-") + key, QStringLiteral("kavoSuperObject"));
        return def;
    }
    std::optional<QString> found = presentText(obj, key, def);
    // For example, key "Name" is tried as "Name", then "NAME", then "name"; the first present
    // value that differs from the default wins.
    if (!found)
        found = presentText(obj, key.toUpper(), def);
    if (!found)
        found = presentText(obj, key.toLower(), def);
    // A JSON string "null" is treated like a null member.
    if (!found || *found == QLatin1String("null"))
        return def;
    return *found;
}

QString GetJsonNumber(const nlohmann::json &obj, const QString &key, const QString &def, bool shortForm)
{
    const QString text = GetJsonText(obj, key, def);
    // A blank or whitespace-only member also gives the trimmed default.
    if (text.trimmed().isEmpty())
        return def.trimmed();
    // Formatting the text (not a double) keeps long ids exact.
    const double value = ParseDecimal(text).value_or(0.0);
    // Text that fails to parse arrives here as 0.0 and comes out as "0".
    if (value == 0.0)
        return QStringLiteral("0");
    QString formatted = FormatDecimal(text, QStringLiteral("0.#########"));
    if (shortForm)
        formatted = FormatDecimal(formatted, QStringLiteral("0.######"));
    return formatted;
}

QString GetJsonNumber3(const nlohmann::json &obj, const QString &key, const QString &def)
{
    return FormatDecimal(GetJsonNumber(obj, key, def, false), QStringLiteral("0.###"));
}

} // namespace st
