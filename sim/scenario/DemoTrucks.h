#pragma once

#include <QList>
#include <QString>

namespace sim {

// One pass of a demo truck over a weighbridge.
struct DemoVisit {
    QString plate;
    QString colour;
    qint64 grossKg = 0;
    const char *why; // what the demo back office makes of it
};

// The demo round, played again and again: the cars of the demo back office,
// each weighed first and later a second time with another gross, so that the
// back office commits both weighings. A plate's second visit comes at least
// two visits after its first, so that two lanes never carry the same truck.
// The round ends with the first weighing of the truck the demo site seeds as
// already inside, whose second weighing opens the next round.
const QList<DemoVisit> &DemoRound();

} // namespace sim
