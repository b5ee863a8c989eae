#pragma once

#include "JsonText.h"
#include "RecordStore.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace sim {

// How a filter member of a page query selects records.
enum class Match {
    Exact,    // the member's text equals the value
    Contains, // the member's text contains the value, case ignored
    Prefix,   // the member's text begins with the value
    InList,   // the member's text is one of the values (array or comma list)
    From,     // the member's date-time is at or after the value
    To,       // the member's date-time is at or before the value (a date means its end)
    Ignore,   // accepted and not used (sort orders and the like)
};

struct FilterRule {
    const char *key;
    Match match;
    const char *field; // the record member compared; the key itself when null
};

// One kind of back-office record: its members in answer order, those kept
// as JSON numbers, and the page-query rules beyond plain equality.
struct Family {
    QString name;
    QString idKey = QStringLiteral("id");
    QStringList members;
    QStringList numbers;
    std::vector<FilterRule> rules;
    bool newestFirst = true;

    bool hasMember(const QString &key) const { return members.contains(key); }
};

namespace families {
const Family &weight();
const Family &weightDetail();
const Family &wayCar();
const Family &bookingCar();
const Family &accessLog();
const Family &weightRecord();
const Family &meterClass();
const Family &baseCar();
const Family &visitorBooking();
const Family &deviceTraffic();
const Family &alarmLog();
const Family &factoryArea();
const Family &sysEnum();
const Family &employee();
const Family &config();
const Family &loadometer();
// Every family above, for listings by name.
const Family *byName(const QString &name);
} // namespace families

// The record as the back office answers it: the id first, every member in
// order (null when never set), then any further members it carries.
ojson Present(const Family &family, const StoredRecord &record);

// Members from a request: texts trimmed, numeric members turned into
// numbers, only members of the family kept; `except` members are skipped.
ojson TakeMembers(const Family &family, const ojson &body, const QStringList &except = {});

// Page-query members that never filter.
bool IsPagingKey(const std::string &key);

// A decision for one filter member that the family's rules do not cover;
// nullopt leaves it to the rules.
using CustomFilter = std::function<std::optional<bool>(const std::string &key, const ojson &value,
                                                       const StoredRecord &record)>;

QList<StoredRecord> Filter(const Family &family, const QList<StoredRecord> &records, const ojson &body,
                           const CustomFilter &custom = {});

// {"list", "total", "pageNum", "pageSize", "pages"}; a page size of 0 or
// less, or none, gives every record.
ojson Page(const Family &family, QList<StoredRecord> records, const ojson &body,
           const std::function<ojson(const StoredRecord &)> &present);

} // namespace sim
