#include "DemoTrucks.h"

namespace sim {

const QList<DemoVisit> &DemoRound()
{
    // Weights follow the demo site: the sale's tare on record (15.1 t) and net
    // band 28..32 t, the purchase's known tare 16.8 t, the fixed tare 15.2 t,
    // the booking's gross 43.25 t, the inside truck's first weight 14.6 t.
    static const QList<DemoVisit> round = {
        {QStringLiteral("粤A12345"), QStringLiteral("黄色"), 15100, "sale waybill: empty on the way in"},
        {QStringLiteral("鲁B33333"), QStringLiteral("黄色"), 36600, "inside since its first weighing: second weighing, net 22 t"},
        {QStringLiteral("粤E55555"), QStringLiteral("黄色"), 50300, "purchase waybill: loaded on the way in"},
        {QStringLiteral("粤B66666"), QStringLiteral("黄色"), 15200, "car with a fixed tare: empty on the way in"},
        {QStringLiteral("粤A12345"), QStringLiteral("黄色"), 45100, "sale waybill: loaded on the way out, net 30 t"},
        {QStringLiteral("粤E55555"), QStringLiteral("黄色"), 16800, "purchase waybill: empty on the way out"},
        {QStringLiteral("粤B66666"), QStringLiteral("黄色"), 49200, "fixed tare: loaded on the way out"},
        {QStringLiteral("粤F77777"), QStringLiteral("黄色"), 43250, "approved booking: loaded on the way in"},
        {QStringLiteral("粤C88888"), QStringLiteral("蓝色"), 2100, "company car: on the way in"},
        {QStringLiteral("粤F77777"), QStringLiteral("黄色"), 15250, "approved booking: empty on the way out"},
        {QStringLiteral("粤C88888"), QStringLiteral("蓝色"), 2150, "company car: on the way out"},
        {QStringLiteral("粤D00001"), QStringLiteral("黄色"), 31000, "barred truck: refused, leaves unweighed"},
        {QStringLiteral("鲁B33333"), QStringLiteral("黄色"), 14600, "first weighing again, for the next round"},
    };
    return round;
}

} // namespace sim
