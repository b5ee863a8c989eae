/*
 * Formats and parses decimal numbers by working on their digit strings rather than on binary
 * arithmetic. parseDigits splits text into a sign, integer digits and fraction digits, with any
 * exponent already shifted into the point position. digitsOf gets the same parts from a double
 * through its shortest round-trip text. parsePattern reads a pattern's required and optional digit
 * counts, and render rounds, pads and joins the digits. ParseDecimal uses parseDigits only to
 * accept or reject the text before converting it.
 */
#include "core/DecimalFormat.h"

#include <charconv>
#include <cmath>
#include <string>

namespace st {

namespace {

// A non-negative decimal as its integer digits and fraction digits.
struct Digits {
    // Kept even when the value is zero; render leaves the sign out when every printed digit is 0.
    bool negative = false;
    std::string intPart;  // without leading zeros, may be empty
    std::string fracPart; // as written
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts [sign] digits [. digits] [e [sign] digits] with at least one digit.
std::optional<Digits> parseDigits(const std::string &raw)
{
    // Only spaces and tabs are trimmed here; other whitespace makes the text invalid.
    size_t b = 0, e = raw.size();
    while (b < e && (raw[b] == ' ' || raw[b] == '\t'))
        ++b;
    while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t'))
        --e;
    if (b == e)
        return std::nullopt;
    Digits d;
    size_t i = b;
    if (raw[i] == '+' || raw[i] == '-') {
        d.negative = raw[i] == '-';
        ++i;
    }
    std::string mant;
    int pointPos = -1;
    // Collects the digits into mant and records where the point fell in it; "12.5" gives mant
    // "125" and pointPos 2, and a second "." rejects the text.
    for (; i < e && (isDigit(raw[i]) || raw[i] == '.'); ++i) {
        if (raw[i] == '.') {
            if (pointPos >= 0)
                return std::nullopt;
            pointPos = int(mant.size());
        } else {
            mant.push_back(raw[i]);
        }
    }
    // A lone sign, a lone "." or an empty mantissa is not a number.
    if (mant.empty())
        return std::nullopt;
    // Without a point, the point sits after the last digit.
    if (pointPos < 0)
        pointPos = int(mant.size());
    long exponent = 0;
    if (i < e && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < e && (raw[i] == '+' || raw[i] == '-')) {
            negExp = raw[i] == '-';
            ++i;
        }
        if (i >= e)
            return std::nullopt;
        for (; i < e; ++i) {
            if (!isDigit(raw[i]))
                return std::nullopt;
            // Caps the accumulated value so that a very long exponent cannot overflow; anything
            // this large is handled by the range check below.
            if (exponent < 100000)
                exponent = exponent * 10 + (raw[i] - '0');
        }
        if (negExp)
            exponent = -exponent;
    }
    if (i != e)
        return std::nullopt;
    // A huge negative exponent becomes zero with empty digit parts; a huge positive one is
    // rejected.
    if (exponent > 400 || exponent < -400) {
        // Far outside any weight or amount; keep it finite and bounded.
        if (exponent < 0) {
            d.intPart.clear();
            d.fracPart.clear();
            return d;
        }
        return std::nullopt;
    }
    // New point position. "1.5e2": mant "15", pointPos 1, point 3, so intPart is "150". "1.5e-3":
    // point -2, so fracPart is "00" + "15" = "0015", which is 0.0015.
    long point = pointPos + exponent;
    if (point <= 0) {
        d.fracPart = std::string(size_t(-point), '0') + mant;
    } else if (point >= long(mant.size())) {
        d.intPart = mant + std::string(size_t(point - long(mant.size())), '0');
    } else {
        d.intPart = mant.substr(0, size_t(point));
        d.fracPart = mant.substr(size_t(point));
    }
    // Leading zeros are dropped, and an all-zero integer part becomes empty.
    size_t nz = d.intPart.find_first_not_of('0');
    d.intPart = nz == std::string::npos ? std::string() : d.intPart.substr(nz);
    return d;
}

Digits digitsOf(double v)
{
    // NaN and infinity give empty digits, which render as "0".
    if (!std::isfinite(v))
        return {};
    char buf[64];
    // The result may be in exponent form, such as "1e+20", which parseDigits shifts into plain
    // digits.
    auto res = std::to_chars(buf, buf + sizeof buf, v); // shortest round-trip form
    return parseDigits(std::string(buf, res.ptr)).value_or(Digits{});
}

struct Pattern {
    int minInt = 1;
    int minDec = 0;
    int maxDec = 0;
};

Pattern parsePattern(const QString &pattern)
{
    Pattern p;
    const int dot = pattern.indexOf(QLatin1Char('.'));
    const QString intPat = dot < 0 ? pattern : pattern.left(dot);
    const QString decPat = dot < 0 ? QString() : pattern.mid(dot + 1);
    // minInt is the number of '0' characters before the point, so "#.##" needs no integer digit at
    // all.
    p.minInt = int(intPat.count(QLatin1Char('0')));
    // minDec ends at the position of the last '0' after the point. "0.00##" gives minDec 2 and
    // maxDec 4; "0.#0" gives 2 and 2.
    for (QChar c : decPat) {
        if (c == QLatin1Char('0')) {
            ++p.maxDec;
            p.minDec = p.maxDec;
        } else if (c == QLatin1Char('#')) {
            ++p.maxDec;
        }
    }
    return p;
}

QString render(Digits d, const Pattern &p)
{
    std::string frac = d.fracPart;
    std::string ip = d.intPart;
    if (int(frac.size()) > p.maxDec) {
        // Only the first dropped digit decides the rounding. Because the digits are a magnitude,
        // this rounds half away from zero: fraction "00005" with maxDec 4 rounds up to "0001".
        const bool up = frac[size_t(p.maxDec)] >= '5';
        frac.resize(size_t(p.maxDec));
        if (up) {
            // Carry through the kept fraction, then through the integer part.
            int i = int(frac.size()) - 1;
            for (; i >= 0; --i) {
                if (frac[size_t(i)] == '9') {
                    frac[size_t(i)] = '0';
                } else {
                    ++frac[size_t(i)];
                    break;
                }
            }
            // The carry ran through every kept fraction digit. "9.96" with "0.#" has fraction "9"
            // turn into "0", then integer "9" into "0", and a '1' is prepended, giving "10".
            if (i < 0) {
                int j = int(ip.size()) - 1;
                for (; j >= 0; --j) {
                    if (ip[size_t(j)] == '9') {
                        ip[size_t(j)] = '0';
                    } else {
                        ++ip[size_t(j)];
                        break;
                    }
                }
                // Also covers an empty integer part: "0.96" with "0.#" carries into "" and becomes
                // "1".
                if (j < 0)
                    ip.insert(ip.begin(), '1');
            }
        }
    }
    // Optional trailing zeros are dropped, but never below the required minDec.
    while (int(frac.size()) > p.minDec && !frac.empty() && frac.back() == '0')
        frac.pop_back();
    while (int(frac.size()) < p.minDec)
        frac.push_back('0');
    while (int(ip.size()) < p.minInt)
        ip.insert(ip.begin(), '0');
    // Checked after rounding, so -0.00001 with "0.##" prints "0" and not "-0".
    const bool zero = ip.find_first_not_of('0') == std::string::npos
                      && frac.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (d.negative && !zero)
        out.push_back('-');
    out += ip;
    if (!frac.empty()) {
        out.push_back('.');
        out += frac;
    }
    // A pattern with no required digits can round the value away entirely, for example 0.3 with
    // "#".
    if (out.empty() || out == "-")
        out = "0";
    return QString::fromLatin1(out);
}

} // namespace

QString FormatDecimal(double value, const QString &pattern)
{
    return render(digitsOf(value), parsePattern(pattern));
}

QString FormatDecimal(const QString &text, const QString &pattern)
{
    // Text that is not a number formats as zero.
    return render(parseDigits(text.toStdString()).value_or(Digits{}), parsePattern(pattern));
}

std::optional<double> ParseDecimal(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
    if (!parseDigits(s))
        return std::nullopt;
    double v = 0;
    const char *b = s.data();
    // The leading '+' is skipped for from_chars, which does not take one; parseDigits has already
    // checked the whole text.
    if (*b == '+')
        ++b;
    auto res = std::from_chars(b, s.data() + s.size(), v);
    // The text is not accepted here when from_chars fails or stops short of the end of the text.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        // Out-of-range values are refused rather than clamped.
        if (res.ec == std::errc::result_out_of_range)
            return std::nullopt;
        // from_chars rejects forms like "5." or ".5" on some libraries; strtod does not.
        v = std::strtod(s.c_str(), nullptr);
    }
    // Rejects infinities that the strtod fallback can return.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint64> ParseWholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))
        i = 1;
    if (i >= t.size())
        return std::nullopt;
    // QChar::isDigit also accepts digits from other scripts; the code-point check keeps the text
    // to ASCII 0–9.
    for (int k = i; k < t.size(); ++k)
        if (!t[k].isDigit() || t[k].unicode() > 127)
            return std::nullopt;
    bool ok = false;
    // toLongLong reports failure when the value overflows qint64, so that case also gives nullopt.
    const qint64 v = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

QString PlainNumberText(double value)
{
    // At least one integer digit and up to 32 optional fraction digits, with trailing zeros
    // dropped.
    return FormatDecimal(value, QStringLiteral("0.################################"));
}

} // namespace st
