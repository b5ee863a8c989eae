/*
 * Writes named fixture records into the simulator's store when asked. One seed writes a sale
 * waybill already used by a finished weighing, plus a second, open waybill for the same truck. The
 * other writes two approved bookings whose voucher is a card number. ApplyScenarioSeed picks the
 * seeding function by name. Each function first looks for its marker record and returns at once
 * when it finds it, so a second application adds nothing. Dates and times come from the
 * simulator's clock, and each seed's inserts sit between one beginTransaction and commit.
 */
#include "ScenarioSeeds.h"

#include "BackOfficeSim.h"
#include "RecordFamilies.h"

namespace sim {

namespace {

const QString kUsedWaybillSeed = QStringLiteral("used-waybill");
const QString kVoucherCardsSeed = QStringLiteral("voucher-cards");

// A linear scan of every waybill record, comparing billNo as text.
bool hasWaybill(RecordStore &db, const char *billNo)
{
    for (const StoredRecord &r : db.all(families::wayCar().name))
        if (Member(r.doc, "billNo") == QString::fromUtf8(billNo))
            return true;
    return false;
}

// Both seeded waybills share truck, goods and weight range; only the bill number and the
// arrive/leave flags ("1" when used, "0" when open) differ.
ojson saleWaybill(const char *billNo, const std::string &today, const std::string &stamp, bool used)
{
    return {{"billNo", billNo},
            {"billDate", today},
            {"carNo", kUsedWaybillTruck},
            {"carType", "0"},
            {"carTypeName", "货车"},
            {"driver", "冯复单"},
            {"driverMobile", "13800000052"},
            {"arriveType", "11销售发货"},
            {"arriveTypeName", "销售发货"},
            {"meterType", "1"},
            {"meterTypeName", "销售"},
            {"partnerName", "示范客户甲"},
            {"materialName", "碎石"},
            {"allGoodsName", "碎石"},
            {"allGoodsGG", "10-20mm"},
            {"allGoodsQty", 25},
            {"minWeight", 23},
            {"maxWeight", 27},
            {"unitName", "吨"},
            {"externalFlag", "1"},
            {"externalType", "common"},
            {"externalTable", "meter_way_car"},
            {"externalCode", billNo},
            {"tFlag", "1"},
            {"delFlag", "0"},
            {"arriveFlag", used ? "1" : "0"},
            {"leaveFlag", used ? "1" : "0"},
            {"tissueId", "101"},
            {"tissueName", "示范建材有限公司"},
            {"createTime", stamp}};
}

void seedUsedWaybill(BackOfficeSim &office)
{
    RecordStore &db = office.store();
    // Only the used waybill is looked up; when it exists, the weighing and the open waybill are
    // not checked.
    if (hasWaybill(db, kUsedWaybill))
        return;
    const QDateTime t = office.now();
    const std::string today = S(DateText(t));
    const std::string stamp = S(TimeText(t));
    // Arrival weighing is three hours before now and departure two hours before. realQuantity 24.9
    // is 39.8 minus 14.9, inside the waybill's range of 23 to 27.
    const std::string in = S(TimeText(t.addSecs(-3 * 3600)));
    const std::string out = S(TimeText(t.addSecs(-2 * 3600)));
    db.beginTransaction();
    db.insert(families::wayCar().name, saleWaybill(kUsedWaybill, today, stamp, true));
    // The weighing that used it: both weighings done this morning.
    db.insert(families::weight().name,
              {{"carNo", kUsedWaybillTruck}, {"driver", "冯复单"}, {"arriveNo", "JC-USED-52052"},
               {"arriveSerial", "0052"}, {"arriveType", "11销售发货"}, {"arriveTypeName", "销售发货"},
               {"arriveTime", in}, {"arriveWeighTime", in}, {"arriveWeighAmount", 14.9},
               {"arriveLoadometerNo", "01"}, {"loadometerNo1", "01"}, {"leaveTime", out}, {"leaveWeighTime", out},
               {"leaveWeighAmount", 39.8}, {"leaveLoadometerNo", "01"}, {"loadometerNo2", "01"},
               {"realQuantity", 24.9}, {"tFlag", "5"}, {"tMark", "0"}, {"delFlag", "0"}, {"emptyCarFlag", "0"},
               {"externalFlag", "1"}, {"externalType", "common"}, {"externalTable", "meter_way_car"},
               {"externalCode", kUsedWaybill}, {"trackingNumber", kUsedWaybill}, {"allGoodsName", "碎石"},
               {"allGoodsQty", 25}, {"tissueId", "101"}, {"tissueName", "示范建材有限公司"}, {"createTime", in}});
    // Inserted last, so it is the truck's open waybill.
    db.insert(families::wayCar().name, saleWaybill(kOpenWaybill, today, stamp, false));
    db.commit();
}

void seedVoucherCards(BackOfficeSim &office)
{
    RecordStore &db = office.store();
    // The presence of kVoucherCard alone marks this seed as applied; the second booking is not
    // checked.
    for (const StoredRecord &r : db.all(families::bookingCar().name))
        if (Member(r.doc, "nfcNo") == QString::fromUtf8(kVoucherCard))
            return;
    const std::string today = S(DateText(office.now()));
    // Builds an approved (auditStatus "1") purchase booking for today, not yet arrived or left,
    // whose nfcNo carries the card number.
    const auto booking = [&](const char *billNo, const char *carNo, const char *driver, const char *nfcNo) {
        return ojson{{"billNo", billNo},
                     {"billDate", today},
                     {"carNo", carNo},
                     {"driver", driver},
                     {"nfcNo", nfcNo},
                     {"auditStatus", "1"},
                     {"businessType", "13"},
                     {"businessTypeName", "采购收货"},
                     {"materialName", "河砂"},
                     {"deleteFlag", "0"},
                     {"arriveFlag", "0"},
                     {"leaveFlag", "0"},
                     {"tFlag", "0"},
                     {"tMark", "0"},
                     {"tissueId", "101"},
                     {"tissueName", "示范建材有限公司"}};
    };
    db.beginTransaction();
    db.insert(families::bookingCar().name, booking("YY-CARD-0001", "粤A12345", "刘刷卡", kVoucherCard));
    db.insert(families::bookingCar().name, booking("YY-CARD-0002", "粤E55555", "陈刷卡", kOtherVoucherCard));
    db.commit();
}

} // namespace

QStringList ScenarioSeedNames()
{
    return {kUsedWaybillSeed, kVoucherCardsSeed};
}

bool ApplyScenarioSeed(BackOfficeSim &office, const QString &name, QString *error)
{
    // Seed names are compared exactly, including case.
    if (name == kUsedWaybillSeed) {
        seedUsedWaybill(office);
        return true;
    }
    if (name == kVoucherCardsSeed) {
        seedVoucherCards(office);
        return true;
    }
    // The message lists every known name, e.g. "unknown seed foo (known: used-waybill,
    // voucher-cards)".
    if (error)
        *error = QStringLiteral("unknown seed ") + name + QStringLiteral(" (known: ") +
                 ScenarioSeedNames().join(QStringLiteral(", ")) + QLatin1Char(')');
    return false;
}

} // namespace sim
