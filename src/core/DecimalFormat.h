#pragma once

#include <QString>
#include <optional>

namespace st {

// Number formatting for the station's patterns ("0.####", "0.###", "0.00##",
// "0.#########", "0"...): '0' is a required digit, '#' an optional one.
// Rounds half away from zero on the decimal value as written (1.00005 ->
// "1.0001" with "0.####"), never prints an exponent, uses "." as separator.
QString FormatDecimal(double value, const QString &pattern);

// The same for a number given as text; text that is not a number reads as 0.
QString FormatDecimal(const QString &text, const QString &pattern);

// A decimal number written as text: optional sign, digits, optional
// fraction, optional exponent; surrounding blanks allowed. nullopt otherwise.
std::optional<double> ParseDecimal(const QString &text);

// Whole number in decimal (optional sign, digits only).
std::optional<qint64> ParseWholeNumber(const QString &text);

// Shortest decimal text that reads back as the same double, without exponent.
QString PlainNumberText(double value);

} // namespace st
