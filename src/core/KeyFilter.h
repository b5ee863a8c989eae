#pragma once

#include <QChar>
#include <QString>

namespace st {

// The key filter of the station's edit fields. Given the field's text, its
// caret and selection and the typed character, returns the character to
// accept or a null QChar to drop it.
//
// Rules for every type: control characters (editing keys) pass, the
// apostrophe is always dropped.
//   0 (20)  "-", "_", digits and ASCII letters; "-", "_", "." never first
//   1 (21)  anything except "-", "_", "." first
//   2 (22)  an integer: digits and one leading "-"
//   3-7 (23-27)  a decimal number with at most 1-5 decimals
//   8 (28) and other types: only the common rules
// Types 20-28 are the same rules for masked fields.
QChar FilterKey(const QString &text, int cursorPos, int selStart, int selLength, QChar typed, int filterType);

} // namespace st
