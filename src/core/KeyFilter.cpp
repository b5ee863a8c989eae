/*
 * Decides whether one typed character may enter an edit field. FilterKey lets control characters
 * through, drops the apostrophe and folds the masked types 20-28 onto 0-8. It then builds an Edit
 * of the trimmed text split at the caret or selection and passes it to accept. accept applies the
 * text rules itself and routes the integer and decimal types to acceptNumberKey with their decimal
 * count.
 */
#include "core/KeyFilter.h"

#include <algorithm>

namespace st {

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

qsizetype digitCount(QStringView s) { return std::count_if(s.begin(), s.end(), isDigit); }

// The field's text around the place the typed character goes: what stays in
// front of it and what stays after it (a selection is replaced).
struct Edit {
    QString before;
    QString after;
    bool atStart() const { return before.isEmpty(); }
    bool has(QChar c) const { return before.contains(c) || after.contains(c); }
};

Edit editOf(const QString &raw, int cursorPos, int selStart, int selLength)
{
    // The rules look at the trimmed text; positions move with it.
    const QString text = raw.trimmed();
    // lead is the number of leading blanks. In an all-blank field every position clamps to 0. For
    // example, raw "  12" with the caret at 3 gives lead 2, before "1" and after "2".
    const qsizetype lead = text.isEmpty() ? raw.size() : raw.indexOf(text.front());
    auto clampPos = [&](qsizetype p) { return std::clamp<qsizetype>(p - lead, 0, text.size()); };
    qsizetype from = 0, to = 0;
    // A selection is replaced, so the characters it covers belong to neither part.
    if (selLength > 0 && selStart >= 0) {
        from = clampPos(selStart);
        to = clampPos(qsizetype(selStart) + selLength);
    } else {
        from = to = clampPos(cursorPos);
    }
    return {text.left(from), text.mid(to)};
}

bool acceptNumberKey(const Edit &e, QChar typed, int decimals)
{
    const QChar minus = QLatin1Char('-');
    const QChar point = QLatin1Char('.');
    if (typed == minus)
        return e.atStart() && !e.has(minus);
    if (typed == point) {
        if (decimals <= 0 || e.has(point))
            return false;
        // A point placed in front of a leading minus would give ".-".
        if (e.atStart() && e.after.startsWith(minus))
            return false;
        // Digits after the caret would become decimals. With 2 decimals and "1|234", a point is
        // refused because 3 > 2.
        return digitCount(e.after) <= decimals;
    }
    if (isDigit(typed)) {
        const qsizetype dot = e.before.indexOf(point);
        if (decimals <= 0 || dot < 0)
            return true;
        // For example, with 2 decimals and "1.5|", 1 existing + 1 typed + 0 after = 2, which is
        // allowed; a third digit is not.
        return digitCount(QStringView(e.before).mid(dot + 1)) + 1 + digitCount(e.after) <= decimals;
    }
    return false;
}

bool accept(const Edit &e, QChar typed, int type)
{
    const bool leadingMark =
        typed == QLatin1Char('-') || typed == QLatin1Char('_') || typed == QLatin1Char('.');
    switch (type) {
    case 0:
        if (e.atStart() && leadingMark)
            return false;
        return typed == QLatin1Char('-') || typed == QLatin1Char('_') || isDigit(typed) || isAsciiLetter(typed);
    case 1:
        return !(e.atStart() && leadingMark);
    case 2:
        return acceptNumberKey(e, typed, 0);
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        // Types 3 to 7 allow 1 to 5 decimals.
        return acceptNumberKey(e, typed, type - 2);
    default:
        return true;
    }
}

} // namespace

QChar FilterKey(const QString &text, int cursorPos, int selStart, int selLength, QChar typed, int filterType)
{
    // Backspace, Enter and other codes below 0x20 pass unchecked.
    if (typed.unicode() < 0x20)
        return typed;
    if (typed == QLatin1Char('\''))
        return QChar();
    const int type = filterType >= 20 && filterType <= 28 ? filterType - 20 : filterType;
    return accept(editOf(text, cursorPos, selStart, selLength), typed, type) ? typed : QChar();
}

} // namespace st
