#include "ScenarioSeeds.h"

#include "BackOfficeSim.h"
#include "RecordFamilies.h"

namespace sim {

namespace {

const QString kUsedWaybillSeed = QStringLiteral("used-waybill");

bool hasWaybill(RecordStore &db, const char *billNo)
{
    for (const StoredRecord &r : db.all(families::wayCar().name))
        if (Member(r.doc, "billNo") == QString::fromUtf8(billNo))
            return true;
    return false;
}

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
    if (hasWaybill(db, kUsedWaybill))
        return;
    const QDateTime t = office.now();
    const std::string today = S(DateText(t));
    const std::string stamp = S(TimeText(t));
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

} // namespace

QStringList ScenarioSeedNames()
{
    return {kUsedWaybillSeed};
}

bool ApplyScenarioSeed(BackOfficeSim &office, const QString &name, QString *error)
{
    if (name == kUsedWaybillSeed) {
        seedUsedWaybill(office);
        return true;
    }
    if (error)
        *error = QStringLiteral("unknown seed ") + name + QStringLiteral(" (known: ") +
                 ScenarioSeedNames().join(QStringLiteral(", ")) + QLatin1Char(')');
    return false;
}

} // namespace sim
