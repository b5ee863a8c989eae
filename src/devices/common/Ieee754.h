#pragma once

#include <QString>

namespace st {

// Single-precision values as the belt-scale controller and the scanner carry
// them. The decoder applies the plain formula with no special case for
// exponents 0 and 255, as the devices' own firmware does.
double DecodeIeee754(quint32 bits);
quint32 EncodeIeee754(double value);

// "value=Power(-1,s)*1.m*IntPower(2, e-127)": the trace line written to the
// checksum log whenever a value is converted.
QString Ieee754Trace(double value, quint32 bits);

} // namespace st
