/*
 * Fixed identity strings, the two variant switches and the status labels of a weighing record.
 * They are kept as inline namespace constants, so every file that includes this header shares one
 * definition of each.
 */
#pragma once

#include <QString>

namespace st {

inline const QString ApplicationName = QStringLiteral("zivozo");
inline const QString ApplicationTitle = QStringLiteral("【zivozoV3.2.5】");
inline const QString DesignCaption = QStringLiteral("自助称重系统");
inline const QString BuildVersion = QStringLiteral("24.06.27.347");
inline const QString ProgramTag = QStringLiteral("kavoAutoWeight");
inline const QString MainFormName = QStringLiteral("FrmMain_publicWeight");
inline constexpr int GateMode = 0;      // gate-post variant, never switched on
inline constexpr int BeltScaleMode = 0; // belt-scale variant, never switched on

// The three status labels a record moves through, from the first weighing on entry to the second
// weighing on exit to done; they are plain text, so comparisons against them are exact string
// matches.
inline const QString StatusFirstWeighing = QStringLiteral("进厂过磅");
inline const QString StatusSecondWeighing = QStringLiteral("出厂过磅");
inline const QString StatusDone = QStringLiteral("已完成");

// Business types of the special weighing flows.
inline const QStringList SpecialBusinessTypes = {
    QStringLiteral("01内转称重"), QStringLiteral("02重车复磅"), QStringLiteral("03内转发料"),
    QStringLiteral("15船评铁"),   QStringLiteral("40外船过磅"), QStringLiteral("42船销售"),
    QStringLiteral("44内转发料"), QStringLiteral("30销售提货"), QStringLiteral("32仓库调拨")};

} // namespace st
