/*
 * Converts between a 32-bit word and a double by hand, using the normalised formula for every
 * exponent, and formats the trace line for a conversion.
 */
#include "devices/common/Ieee754.h"

#include <cmath>

namespace st {

double DecodeIeee754(quint32 bits)
{
    if (bits == 0)
        return 0;
    // For example, 0x3FC00000 has sign 0, exponent 127 and mantissa 0x400000, which gives 1.5 *
    // 2^0 = 1.5.
    const int sign = (bits >> 31) & 1;
    const int exponent = (bits >> 23) & 0xFF;
    const quint32 mantissa = bits & 0x7FFFFF;
    const double value = (1.0 + double(mantissa) / double(1 << 23)) * std::ldexp(1.0, exponent - 127);
    return sign ? -value : value;
}

quint32 EncodeIeee754(double value)
{
    if (value == 0 || std::isnan(value))
        return 0;
    const quint32 sign = value < 0 ? 1u : 0u;
    double m = std::fabs(value);
    int exponent = 127;
    // Bounded so that huge values and infinities end at the largest exponent
    // instead of halving for ever.
    while (m >= 2 && exponent < 255) {
        m /= 2;
        ++exponent;
    }
    while (m < 1 && exponent > 0) {
        m *= 2;
        --exponent;
    }
    // The fraction is truncated rather than rounded. The check below catches a negative or NaN
    // fraction, which happens when m stays under 1 at exponent 0. The fmin keeps the mantissa
    // within 23 bits.
    double fraction = std::trunc(double(1 << 23) * (m - 1));
    if (!(fraction >= 0))
        fraction = 0;
    const quint32 mantissa = static_cast<quint32>(std::fmin(fraction, double(0x7FFFFF)));
    return (sign << 31) | (quint32(exponent) << 23) | mantissa;
}

QString Ieee754Trace(double value, quint32 bits)
{
    return QStringLiteral("%1=Power(-1,%2)*1.%3*IntPower(2, %4-127)")
        .arg(value)
        .arg((bits >> 31) & 1)
        .arg(bits & 0x7FFFFF)
        .arg((bits >> 23) & 0xFF);
}

} // namespace st
