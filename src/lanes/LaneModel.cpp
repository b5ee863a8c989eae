/*
 * Converts lane status to and from its display text, and derives it from the back office's tFlag.
 */
#include "lanes/LaneModel.h"

#include "core/DecimalFormat.h"

namespace st {

QString StatusText(LaneStatus status)
{
    switch (status) {
    case LaneStatus::FirstWeighing:
        return QStringLiteral("进厂过磅");
    case LaneStatus::SecondWeighing:
        return QStringLiteral("出厂过磅");
    case LaneStatus::Done:
        return QStringLiteral("已完成");
    case LaneStatus::None:
        break;
    }
    return QString();
}

// Only exact text matches; empty or unknown text gives None.
LaneStatus StatusFromText(const QString &text)
{
    for (LaneStatus s : {LaneStatus::FirstWeighing, LaneStatus::SecondWeighing, LaneStatus::Done})
        if (text == StatusText(s))
            return s;
    return LaneStatus::None;
}

// "1" or "abc" gives first weighing, "3" gives second, "7" gives None.
LaneStatus StatusFromTFlag(const QString &tFlag)
{
    const std::optional<qint64> flag = ParseWholeNumber(tFlag.trimmed());
    if (!flag || *flag < 2)
        return LaneStatus::FirstWeighing;
    if (*flag <= 4)
        return LaneStatus::SecondWeighing;
    return LaneStatus::None;
}

} // namespace st
