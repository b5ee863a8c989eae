#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace sim {

using ojson = nlohmann::ordered_json;

// A JSON value as text: strings as they are, integers exact, decimals
// without exponent or trailing zeros, null and absent as "".
QString Text(const ojson &value);
// A member of an object as trimmed text ("" when absent or not an object).
QString Member(const ojson &obj, const char *key);
QString Member(const ojson &obj, const QString &key);
std::string S(const QString &text);

// A decimal read from text or number; nullopt when it is none.
std::optional<double> Decimal(const ojson &value);
// Rounded to `places` decimals, as a JSON number (an integer when whole).
ojson Number(double value, int places = 4);
// An id in a request (number or numeric text); 0 when it is none.
qint64 IdOf(const ojson &value);

// "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd"; null when not a date.
QDateTime LooseDateTime(const QString &text, bool endOfDay);
QString TimeText(const QDateTime &t);
QString DateText(const QDateTime &t);

QString Md5Hex(const QString &text);

} // namespace sim
