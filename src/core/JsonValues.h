#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace st {

// A member of a back-office answer as text. Strings are taken as they are,
// numbers as plain decimals (64-bit ids exact, never an exponent), booleans
// as "true"/"false", objects and arrays as their JSON text.
//
// A member that is null, absent or equal to `def` counts as missing; the key
// is then tried in upper case and in lower case, because the back office is
// not consistent in its spelling. The text "null" and a missing member give
// `def`. When `obj` is not an object the error is logged and `def` returned.
QString GetJsonText(const nlohmann::json &obj, const QString &key, const QString &def);

// A member as a number text: empty (trimmed) gives the trimmed default;
// otherwise 0 gives "0" and any other number is formatted "0.#########",
// with `shortForm` then "0.######". Text that is no number reads as 0.
QString GetJsonNumber(const nlohmann::json &obj, const QString &key, const QString &def, bool shortForm = false);

// GetJsonNumber without the short form, then formatted "0.###" (quantities).
QString GetJsonNumber3(const nlohmann::json &obj, const QString &key, const QString &def);

// The text form of a single JSON value used above; empty for null.
QString JsonValueText(const nlohmann::json &value);

} // namespace st
