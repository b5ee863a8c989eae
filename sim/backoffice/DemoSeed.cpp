// The demo site written into an empty back office.

#include "BackOfficeSim.h"

#include "RecordFamilies.h"

namespace sim {

namespace {

// Meta key marking a completed seed; isSeeded treats any non-empty value as seeded, and seed
// writes it only after all demo records, so a half-built store is not reported as seeded.
const QString kSeeded = QStringLiteral("seeded");
// Meta key holding the device id passed to the last seed, so resetToDemo can register the same
// device again after a wipe.
const QString kDemoDevice = QStringLiteral("demoDeviceId");
// Meta key holding the device name used at seed time, read back by resetToDemo before the store is
// wiped.
const QString kDemoDeviceName = QStringLiteral("demoDeviceName");

// The remote configuration of the demo site: configNo, configName,
// configValue2, configValue3, configValue4, configValueMin, configValueMax.
// "{base}" becomes the simulator's own address in every answer.
struct ConfigSeed {
    // One row of the configuration table, as seven C strings in the column order listed above; an
    // empty string stands for an empty column and is never null.
    const char *no, *name, *v2, *v3, *v4, *min, *max;
};
// Each row becomes one configuration item through seedConfiguration, keyed by its first column;
// the other six columns fill the item's value fields in the same order.
const ConfigSeed kConfig[] = {
    {"Download", "{base}download/", "{base}download/", "", "", "", ""},
    {"DownloadDoor", "{base}download/", "{base}download/", "", "", "", ""},
    {"DownloadBelt", "{base}download/", "{base}download/", "", "", "", ""},
    {"Image", "{base}images/", "", "", "", "", "{base}images/"},
    {"weightUrl", "{base}", "", "", "", "", ""},
    {"weightUrlNet", "{base}", "", "", "", "", ""},
    {"operatePWD", "1", "1", "", "", "", ""},
    {"businessPWD", "0", "", "", "", "", ""},
    {"updateWeight", "0", "", "", "", "", ""},
    {"unitWeight", "吨", "", "", "", "", ""},
    {"realWeight", "1", "", "", "", "", ""},
    {"doubleWeight", "1", "", "", "", "", ""},
    {"carKeyboard", "中国", "0", "", "", "", ""},
    {"countWeight", "3", "", "", "", "", ""},
    {"queryDays", "30", "0", "", "", "", ""},
    {"deleteWeight", "0", "1", "0", "", "", ""},
    {"deleteTempFile", "0", "0", "0", "", "", ""},
    {"exceedWeight", "0", "0", "0", "", "", ""},
    {"emptyCarWeight", "1", "-0.5", "0.3", "", "", ""},
    {"queryWeightList", "1", "1", "", "", "", ""},
    {"meterArrivePrint", "0", "0", "", "", "", ""},
    {"meterClass", "0", "1", "1", "", "", ""},
    {"qrcodeArrivePrint", "0", "0", "0", "", "", ""},
    {"speechWeightMessage", "10", "过磅车辆请熄火，过磅车辆请熄火", "", "", "", ""},
    {"chooseMenu", "0", "", "", "", "", ""},
    {"meterAccessLog", "1", "", "", "", "", ""},
    {"meterAccessLogName", "0", "A", "B", "", "", ""},
    {"meterWayShipCar", "0", "1", "0", "", "", ""},
    {"meterBookingCarPrint", "0", "", "", "", "", ""},
    {"meterBookingCarCabinet", "0", "", "", "", "", ""},
    {"meterBookingCarNfcNo", "0", "", "", "", "0", "0"},
    {"meterBookingCarNfcNoArrive", "0", "", "", "", "0", "0"},
    {"meterBookingCarNfcNoLeave", "0", "", "", "", "0", "0"},
    {"meterAccessLogVisitor", "0", "", "", "", "", ""},
    {"meterAccessLogPlan", "0", "", "", "", "", ""},
    {"meterAccessLogLeave", "0", "", "", "", "", ""},
    {"meterWayCarBookingArrive", "0", "", "", "", "", ""},
    {"meterWeightPrintDownload", "0", "销售过磅单", "采购过磅单", "调拨过磅单", "", "0"},
    {"meterWeightPrintArrive", "0", "", "", "", "", ""},
    {"meterWeightPrintLeave", "0", "", "", "", "", ""},
    {"meterWeightPasswordButton", "0", "", "", "", "", ""},
    {"meterWeightExternalType", "0", "", "", "", "", ""},
    {"dutyEmployee", "0", "", "", "", "", ""},
    {"carNoEng", "0", "", "", "", "", ""},
    {"printCompany", "示范建材有限公司", "", "", "", "", ""},
    {"printSubTitle", "0", "", "", "", "", ""},
    {"printTimeLen", "", "", "", "", "", ""},
    {"enableIdcard", "0", "", "", "", "", ""},
    {"enableSpeech", "1", "", "", "", "", ""},
    {"printMode", "PrintOut", "", "", "", "", ""},
    {"internalTransfer", "", "", "", "", "", ""},
    {"internalTransferExternal", "", "", "", "", "", ""},
    {"Portel2", "", "", "", "", "", ""},
    {"Portel2External", "", "", "", "", "", ""},
    {"AfcPlatform", "{base}afc/", "{base}afc/", "0", "", "", ""},
    {"AfcWayBill", "{base}afc/waybill/", "{base}afc/waybill/", "0", "", "", ""},
    {"afcPaper", "二等分", "三等分", "三等分", "", "", ""},
    {"arriveType", "0", "", "", "", "", ""},
    {"enablePopup", "0", "", "", "", "", ""},
    {"enableNFCMaterialCar", "0", "", "", "", "", ""},
    {"enableBaseInLoad", "0", "", "", "", "", ""},
    {"enableBaseInLoad2", "0", "", "", "", "", ""},
    {"enableCarRepeat", "0", "", "", "", "", ""},
    {"netWeightRate", "0", "", "", "", "", ""},
    {"netWeightRateMin", "0", "", "", "", "", ""},
    {"enableSteel_vqt", "0", "", "", "", "", ""},
    {"enableSteel_wfd", "0", "", "", "", "", ""},
    {"qrcodeInternalTransfer", "0", "", "", "", "", ""},
    {"portel2_nfcFlag", "0", "", "", "", "", ""},
};

// Wraps a C string as a JSON string value, so each of the seven table columns is stored as a
// string, empty ones included.
ojson u8(const char *text)
{
    return std::string(text);
}

} // namespace

// True once a seed has finished, because seed writes the seeded timestamp as its last meta step.
bool BackOfficeSim::isSeeded() const
{
    return !m_store->meta(kSeeded).isEmpty();
}

// Empty when the store was seeded without a device or has never been seeded.
QString BackOfficeSim::demoDeviceId() const
{
    return m_store->meta(kDemoDevice);
}

// Seeds the demo site once; called again on a seeded store, it only registers the given device,
// returning false for a blank or already known id.
bool BackOfficeSim::seedDemo(const QString &deviceId, const QString &deviceName)
{
    // On a seeded store the result comes from registerDevice; the device name is passed as given
    // and only the id is trimmed.
    if (isSeeded())
        return !deviceId.trimmed().isEmpty() && registerDevice(deviceId.trimmed(), deviceName);
    // The whole seed runs in one transaction and always reports success, even when the trimmed id
    // is empty and no device gets registered.
    m_store->beginTransaction();
    seed(deviceId.trimmed(), deviceName);
    m_store->commit();
    return true;
}

// Rebuilds the demo site from scratch, keeping the device that was registered by the last seed.
void BackOfficeSim::resetToDemo()
{
    // The id and name must be read before wipe, which also clears the meta values that hold them.
    const QString id = demoDeviceId();
    const QString name = m_store->meta(kDemoDeviceName);
    m_store->wipe();
    // Scripted answers, logged requests and the clock offset belong to the simulator rather than
    // the store, so they are cleared here by hand to leave no state from before the reset.
    m_script.clear();
    m_requests.clear();
    m_clockOffset.store(0);
    // An empty stored id reseeds without a device; an empty stored name falls back to
    // kDefaultDeviceName.
    seedDemo(id, name.isEmpty() ? QString::fromUtf8(kDefaultDeviceName) : name);
}

// Adds one weighbridge archive keyed by deviceId; false for an empty id or an id already on file,
// true once the record is inserted.
bool BackOfficeSim::registerDevice(const QString &deviceId, const QString &deviceName, const QString &loadometerNo)
{
    const Family &family = families::loadometer();
    // Duplicate ids are refused here, so calling seedDemo again with a known device changes
    // nothing.
    if (deviceId.isEmpty() || m_store->findByKey(family.name, deviceId))
        return false;
    // When no number is given, the next one follows the highest number on file, left-padded to two
    // digits: numbers "01" and "07" give "08", and an empty family gives "01".
    QString no = loadometerNo;
    if (no.isEmpty()) {
        // A number that does not parse as an integer counts as 0, so it never raises the next
        // number.
        int highest = 0;
        for (const StoredRecord &r : m_store->all(family.name))
            highest = std::max(highest, Member(r.doc, "loadometerNo").toInt());
        // The width of 2 is only a minimum, so 99 becomes "100".
        no = QStringLiteral("%1").arg(highest + 1, 2, 10, QLatin1Char('0'));
    }
    // The device is tied to the first factory area on file, or to "1" when there is none; seed
    // inserts its areas before registering the device so that the area link points at a real
    // record.
    const QList<StoredRecord> areas = m_store->all(families::factoryArea().name);
    // Every field is a string except those built by S from Qt strings; the reprint digest is the
    // MD5 hex of the demo password, and the default name is the number followed by a fixed suffix.
    const ojson doc{{"deviceId", S(deviceId)},
                    {"deviceType", "0"},
                    {"loadometerNo", S(no)},
                    {"loadometerName", S(deviceName.isEmpty() ? no + QStringLiteral("号地磅") : deviceName)},
                    {"loadometerPhone", "0755-26350000"},
                    {"loadometerPrefix", S(no)},
                    {"tFlag", "0"},
                    {"tMark", "4"}, // a standard weighbridge: plates without a waybill may weigh
                    {"showStatus", "1"},
                    {"commPort", "0"},
                    {"commParity", "0.02"},
                    {"commStopBits", "1"},
                    {"commRate", "9600"},
                    {"commByteSize", "8"},
                    {"commFlag", "0"},
                    {"commReadByte", ""},
                    {"enabledRepeatMetering", "0"},
                    {"enabledCarLog", "0"},
                    {"enabledCarLogDoor", "0"},
                    {"enabledCarWay", "0"},
                    {"enabledCarWayDoor", "0"},
                    {"enabledTareMetering", "1"},
                    {"enabledInsideMetering", "0"},
                    {"enabledShipMetering", "0"},
                    {"enabledExternalShipMetering", "0"},
                    {"doorFlag", "0"},
                    {"doorInside", "1"},
                    {"idMedFactoryArea", areas.isEmpty() ? ojson("1") : ojson(S(QString::number(areas.first().id)))},
                    {"reprintDigest", S(Md5Hex(QString::fromUtf8(kDemoPassword)))},
                    {"createTime", S(nowText())}};
    // The device id doubles as the record key, which is what findByKey looks up.
    m_store->insert(family.name, doc, deviceId);
    return true;
}

// Writes every row of kConfig through setConfigItem, each with an empty note.
void BackOfficeSim::seedConfiguration()
{
    // Rows are written in table order; for a repeated configNo, the outcome is whatever
    // setConfigItem does with a second write.
    for (const ConfigSeed &c : kConfig)
        setConfigItem(QString::fromUtf8(c.no), {{"configName", u8(c.name)},
                                                {"configValue2", u8(c.v2)},
                                                {"configValue3", u8(c.v3)},
                                                {"configValue4", u8(c.v4)},
                                                {"configValueMin", u8(c.min)},
                                                {"configValueMax", u8(c.max)},
                                                {"note", ""}});
}

// Fills an empty store with a complete demo site; seedDemo wraps it in a transaction and trims the
// device id first.
void BackOfficeSim::seed(const QString &deviceId, const QString &deviceName)
{
    RecordStore &db = *m_store;
    // One clock reading drives every date and time below, so all records share one day, one
    // creation stamp and fixed offsets from it.
    const QDateTime t = now();
    const std::string today = S(DateText(t));
    const std::string stamp = S(TimeText(t));

    // Organisations and the operator account.
    // Organisations keep the short numbers people type, unlike record ids.
    db.insert(QStringLiteral("tissue"), {{"tissueName", "示范建材有限公司"}}, QStringLiteral("101"));
    // The user record lists both organisations and defaults to "101", which every owned record
    // also carries.
    db.insert(QStringLiteral("tissue"), {{"tissueName", "示范建材二分厂"}}, QStringLiteral("102"));
    const std::string tissueId = "101";
    // The demo user is keyed by kDemoUser, and its password is stored as the MD5 hex of
    // kDemoPassword, the same digest used for the reprint password.
    db.insert(QStringLiteral("user"),
              {{"password", S(Md5Hex(QString::fromUtf8(kDemoPassword)))},
               {"nickName", "演示管理员"},
               {"personalName", "王示范"},
               {"defaultTissueId", tissueId},
               {"tissueIds", ojson::array({"101", "102"})}},
              QString::fromUtf8(kDemoUser));
    // Stamps a record with the default organisation and the shared creation time; it overwrites
    // those three fields whatever the caller passed.
    const auto owned = [&](ojson doc) {
        doc["tissueId"] = tissueId;
        doc["tissueName"] = "示范建材有限公司";
        doc["createTime"] = stamp;
        return doc;
    };

    const Family &area = families::factoryArea();
    // Areas come before the device so that registerDevice can link the device to area A01, the
    // first area on file.
    db.insert(area.name, owned({{"areaCode", "A01"}, {"areaName", "一号厂区"}, {"areaNote", "主厂区"},
                                {"forbidStatus", "0"}, {"deleteFlag", "0"}, {"tFlag", "0"}, {"tMark", "0"}}));
    db.insert(area.name, owned({{"areaCode", "A02"}, {"areaName", "二号厂区"}, {"areaNote", "原料库"},
                                {"forbidStatus", "0"}, {"deleteFlag", "0"}, {"tFlag", "0"}, {"tMark", "0"}}));

    // With an empty id the site is seeded without a weighbridge; a given id always gets number
    // "01", which the weighing records below refer to.
    if (!deviceId.isEmpty())
        registerDevice(deviceId, deviceName, QStringLiteral("01"));
    // Configuration follows the device, and every item is written on each seed.
    seedConfiguration();

    // The night shift ends at 08:00, before it starts, so it spans midnight.
    db.insert(families::meterClass().name,
              owned({{"classNo", "01"}, {"className", "白班"}, {"classStartTime", "08:00:00"}, {"classEndTime", "20:00:00"}}));
    db.insert(families::meterClass().name,
              owned({{"classNo", "02"}, {"className", "夜班"}, {"classStartTime", "20:00:00"}, {"classEndTime", "08:00:00"}}));

    // Vehicles: an ordinary truck, one with a fixed tare, a whitelisted car, a barred truck.
    const Family &car = families::baseCar();
    db.insert(car.name, owned({{"carNo", "粤A12345"}, {"carNoColour", "黄色"}, {"carType", "0"}, {"carDriver", "李运达"},
                               {"carDriverId", "440300198001010011"}, {"carPhone", "13800000001"},
                               {"tareFixed", "0"}, {"forbidStatus", "0"}, {"freeItem1", "碎石"}, {"freeItem2", "5-10mm"}}));
    db.insert(car.name, owned({{"carNo", "粤B66666"}, {"carNoColour", "黄色"}, {"carType", "0"}, {"carDriver", "赵满载"},
                               {"carPhone", "13800000002"}, {"tareFixed", "1"}, {"tareWeight", 15.2},
                               {"forbidStatus", "0"}, {"freeItem1", "水泥"}, {"freeItem2", "P.O42.5"}}));
    db.insert(car.name, owned({{"carNo", "粤C88888"}, {"carNoColour", "蓝色"}, {"carType", "1"}, {"carDriver", "陈经理"},
                               {"carPhone", "13800000003"}, {"carAddress", "示范建材有限公司"}, {"forbidStatus", "0"}}));
    db.insert(car.name, owned({{"carNo", "粤D00001"}, {"carNoColour", "黄色"}, {"carType", "0"}, {"carDriver", "钱停运"},
                               {"forbidStatus", "1"}, {"carRemark", "超载记录，暂停过磅"}}));

    // Waybills: a sale with a net-weight band, a purchase whose tare is known
    // in advance, and a voided waybill replaced for a truck already inside.
    const Family &way = families::wayCar();
    // Builds a waybill on top of owned: numbered with prefix "YD", dated today and marked as an
    // external common waybill.
    const auto waybill = [&](ojson doc) {
        doc = owned(std::move(doc));
        // Each call takes a new number, so the order of the calls below sets the order of the bill
        // numbers.
        doc["billNo"] = S(nextNumber(QStringLiteral("YD")));
        doc["billDate"] = today;
        doc["carType"] = "0";
        doc["carTypeName"] = "货车";
        doc["externalFlag"] = "1";
        doc["externalType"] = "common";
        doc["externalTable"] = "meter_way_car";
        doc["unitName"] = "吨";
        // Flags the caller set are kept, which is how the voided waybill keeps delFlag "1" and
        // arriveFlag "1"; missing ones default to tFlag "1" and the rest "0".
        for (const char *k : {"tFlag", "delFlag", "arriveFlag", "leaveFlag"})
            if (!doc.contains(k))
                doc[k] = std::string(std::string_view(k) == "tFlag" ? "1" : "0");
        // The external code always equals the waybill's own bill number.
        doc["externalCode"] = doc["billNo"];
        return doc;
    };
    // The sale's money is quantity times price, 30 × 85 = 2550, and its accepted net band of 28 to
    // 32 sits around the 30 ordered.
    db.insert(way.name, waybill({{"carNo", "粤A12345"}, {"driver", "李运达"}, {"driverMobile", "13800000001"},
                                 {"driverId", "440300198001010011"}, {"arriveType", "11销售发货"},
                                 {"arriveTypeName", "销售发货"}, {"meterType", "1"}, {"meterTypeName", "销售"},
                                 {"partnerCode", "K001"}, {"partnerName", "示范客户甲"}, {"materialNo", "M001"},
                                 {"materialName", "碎石"}, {"materialSpec", "5-10mm"}, {"baseQuantity", 30},
                                 {"basePrice", 85}, {"baseMoney", 2550}, {"allGoodsQty", 30}, {"allGoodsName", "碎石"},
                                 {"allGoodsGG", "5-10mm"}, {"minWeight", 28}, {"maxWeight", 32},
                                 {"outStockNo", "C01"}, {"outStockName", "成品库"}, {"billNote", "演示销售运单"}}));
    // The purchase carries its tare of 16.8 as leaveWeighAmount ahead of any weighing, beside a
    // calculated quantity of 33.5.
    db.insert(way.name, waybill({{"carNo", "粤E55555"}, {"driver", "周拉煤"}, {"driverMobile", "13800000005"},
                                 {"arriveType", "13采购收货"}, {"arriveTypeName", "采购收货"}, {"meterType", "2"},
                                 {"meterTypeName", "采购"}, {"partnerCode", "G001"}, {"partnerName", "示范供应商乙"},
                                 {"materialNo", "M101"}, {"materialName", "煤炭"}, {"materialSpec", "5500大卡"},
                                 {"leaveWeighAmount", 16.8}, {"logicQuantity", 33.5}, {"allGoodsQty", 33.5},
                                 {"allGoodsName", "煤炭"}, {"allGoodsGG", "5500大卡"}, {"inStockNo", "Y01"},
                                 {"inStockName", "原料库"}, {"billNote", "理计皮重16.8吨"}}));
    // The voided waybill is only built here; it is inserted after the replacement exists, so that
    // it can point at the replacement.
    const ojson voided = waybill({{"carNo", "鲁B33333"}, {"driver", "孙换单"}, {"arriveType", "11销售发货"},
                                  {"arriveTypeName", "销售发货"}, {"materialName", "石灰石"}, {"allGoodsName", "石灰石"},
                                  {"allGoodsGG", "20-40mm"}, {"allGoodsQty", 22}, {"minWeight", 18}, {"maxWeight", 24},
                                  {"delFlag", "1"}, {"arriveFlag", "1"}, {"billNote", "已作废"}});
    // The replacement changes the grade and moves the band from 18–24 to 20–26 around a quantity
    // of 24; it stays marked as arrived because the truck is already inside.
    const ojson replacement = waybill({{"carNo", "鲁B33333"}, {"driver", "孙换单"}, {"arriveType", "11销售发货"},
                                       {"arriveTypeName", "销售发货"}, {"materialName", "石灰石"},
                                       {"allGoodsName", "石灰石"}, {"allGoodsGG", "40-80mm"}, {"allGoodsQty", 24},
                                       {"minWeight", 20}, {"maxWeight", 26}, {"arriveFlag", "1"},
                                       {"billNote", "替换运单"}});
    ojson voidedDoc = voided;
    // Links the voided waybill to its replacement by bill number; voided itself is left without
    // the link, and the weighing record below refers to its bill number.
    voidedDoc["externalReplaceCode"] = replacement["billNo"];
    // The voided waybill is inserted before the replacement, while its bill number is the lower of
    // the two.
    db.insert(way.name, voidedDoc);
    db.insert(way.name, replacement);

    // The truck on the voided waybill is inside after its first weighing.
    const std::string arrived = S(TimeText(t.addSecs(-3600)));
    // Arrival numbers use prefix "JC"; the serial below is the last four characters, so nextNumber
    // must give at least four, or substr throws std::out_of_range.
    const std::string arriveNo = S(nextNumber(QStringLiteral("JC")));
    // The open weighing for the truck inside is tied to the voided bill through externalCode and
    // trackingNumber, with a first weight of 14.6 taken an hour ago on device "01".
    db.insert(families::weight().name,
              owned({{"carNo", "鲁B33333"}, {"driver", "孙换单"}, {"arriveNo", arriveNo},
                     {"arriveSerial", arriveNo.substr(arriveNo.size() - 4)}, {"arriveType", "11销售发货"},
                     {"arriveTypeName", "销售发货"}, {"arriveTime", arrived}, {"arriveWeighTime", arrived},
                     {"arriveWeighAmount", 14.6}, {"arriveLoadometerNo", "01"}, {"arriveLoadometerName", S(deviceName)},
                     {"loadometerNo1", "01"}, {"loadometerName1", S(deviceName)}, {"tFlag", "2"}, {"tMark", "0"},
                     {"delFlag", "0"}, {"emptyCarFlag", "0"}, {"externalFlag", "1"}, {"externalType", "common"},
                     {"externalTable", "meter_way_car"}, {"externalCode", voided["billNo"]},
                     {"trackingNumber", voided["billNo"]}, {"allGoodsName", "石灰石"}, {"allGoodsGG", "20-40mm"},
                     {"allGoodsQty", 22}, {"minWeight", 18}, {"maxWeight", 24}}));
    // The matching entry record shows the same truck as inside the plant since the first weighing,
    // on device "01".
    db.insert(families::accessLog().name,
              owned({{"carNo", "鲁B33333"}, {"carType", "0"}, {"carTypeName", "货车"}, {"carDriver", "孙换单"},
                     {"accessFlag", "1"}, {"accessFlagName", "在厂"}, {"accessArriveFlag", "0"},
                     {"accessArriveFlagName", "自动进厂"}, {"accessArriveTime", arrived},
                     {"accessArriveLoadometerNo", "01"}, {"accessArriveLoadometerName", S(deviceName)},
                     {"trafficType", "7"}}));

    // A warehouse transfer loaded and weighed out on another weighbridge two
    // hours ago: the truck may come for a loaded re-weigh.
    const std::string transferIn = S(TimeText(t.addSecs(-4 * 3600)));
    // Both weighings of the transfer happened on device "07", not on the demo device, two hours
    // apart.
    const std::string transferOut = S(TimeText(t.addSecs(-2 * 3600)));
    // Each weighing takes its own "JC" number, so the transfer's serial differs from the one
    // above.
    const std::string transferNo = S(nextNumber(QStringLiteral("JC")));
    // The goods quantity is the loaded weight minus the empty weight: 35.2 − 12.5 = 22.7.
    db.insert(families::weight().name,
              owned({{"carNo", "粤G32032"}, {"driver", "郑调拨"}, {"arriveNo", transferNo},
                     {"arriveSerial", transferNo.substr(transferNo.size() - 4)}, {"arriveType", "32仓库调拨"},
                     {"arriveTypeName", "仓库调拨"}, {"arriveTime", transferIn}, {"arriveWeighTime", transferIn},
                     {"arriveWeighAmount", 12.5}, {"arriveLoadometerNo", "07"}, {"arriveLoadometerName", "北磅"},
                     {"loadometerNo1", "07"}, {"loadometerName1", "北磅"}, {"leaveTime", transferOut},
                     {"leaveWeighTime", transferOut}, {"leaveWeighAmount", 35.2}, {"leaveLoadometerNo", "07"},
                     {"leaveLoadometerName", "北磅"}, {"loadometerNo2", "07"}, {"loadometerName2", "北磅"},
                     {"tFlag", "5"}, {"tMark", "0"}, {"delFlag", "0"}, {"emptyCarFlag", "0"},
                     {"allGoodsName", "钢卷"}, {"allGoodsQty", 22.7}}));

    // Bookings: one approved with its voucher, one still waiting for approval.
    const Family &booking = families::bookingCar();
    // Builds a booking numbered with prefix "YY"; unlike waybill it sets every flag
    // unconditionally, so callers cannot preset them.
    const auto book = [&](ojson doc) {
        doc = owned(std::move(doc));
        doc["billNo"] = S(nextNumber(QStringLiteral("YY")));
        doc["billDate"] = today;
        doc["deleteFlag"] = "0";
        doc["arriveFlag"] = "0";
        doc["leaveFlag"] = "0";
        doc["printFlag"] = "1";
        doc["tFlag"] = "0";
        doc["tMark"] = "0";
        return doc;
    };
    // The approved booking carries an NFC number and a gross weight of 43.25 for the same truck
    // from elsewhere.
    db.insert(booking.name, book({{"carNo", "粤F77777"}, {"driver", "吴预约"}, {"driverMobile", "13800000007"},
                                  {"driverId", "440300199002020022"}, {"nfcNo", "NFC0001"}, {"auditStatus", "1"},
                                  {"businessType", "13"}, {"businessTypeName", "采购收货"}, {"partnerName", "示范供应商乙"},
                                  {"consignorName", "原料部"}, {"materialName", "河砂"}, {"materialSpec", "中砂"},
                                  {"baseQuantity", 28}, {"otherGrossWeight", 43.25}}));
    // The pending booking has auditStatus "0", so it is on file but not yet approved.
    db.insert(booking.name, book({{"carNo", "粤F77778"}, {"driver", "郑待审"}, {"driverMobile", "13800000008"},
                                  {"nfcNo", "NFC0002"}, {"auditStatus", "0"}, {"businessType", "13"},
                                  {"businessTypeName", "采购收货"}, {"materialName", "河砂"}}));

    // A visitor booking for today, approved and neither arrived nor left.
    db.insert(families::visitorBooking().name,
              owned({{"billNo", S(nextNumber(QStringLiteral("FK")))}, {"billDate", today}, {"billTime", stamp},
                     {"visitorCompany", "示范设备公司"}, {"visitorName", "冯来访"}, {"visitorPhone", "13800000009"},
                     {"visitorCar", "粤G12121"}, {"visitorPersonCount", "2"}, {"employeeName", "王示范"},
                     {"auditFlag", "1"}, {"arriveFlag", "0"}, {"leaveFlag", "0"}, {"deleteFlag", "0"},
                     {"tFlag", "0"}, {"tMark", "0"}}));

    // System enum entries are not passed through owned, so they carry no organisation, only the
    // shared creation time.
    const Family &enums = families::sysEnum();
    // Each text is stored as both the enum's name and its value, all under the same category.
    for (const char *text : {"请司机下车，到窗口办理手续", "请车辆熄火，等待称重", "请按指示灯通行"})
        db.insert(enums.name, {{"enumName", text}, {"enumValue", text}, {"enumCategory", "ManualPlayTtsMessage"},
                               {"enumCategoryCode", "ManualPlayTtsMessage"}, {"enumCategoryName", "手工播放文本消息"},
                               {"createTime", stamp}});

    // Two weighbridge staff and one gate guard, all in the default organisation.
    const Family &staff = families::employee();
    db.insert(staff.name, owned({{"employeeNo", "E001"}, {"employeeName", "刘司磅"}, {"deptname", "计量室"},
                                 {"postname", "地磅员"}, {"tFlag", "0"}}));
    db.insert(staff.name, owned({{"employeeNo", "E002"}, {"employeeName", "黄司磅"}, {"deptname", "计量室"},
                                 {"postname", "地磅员"}, {"tFlag", "0"}}));
    db.insert(staff.name, owned({{"employeeNo", "E003"}, {"employeeName", "杨门卫"}, {"deptname", "保卫科"},
                                 {"postname", "门卫"}, {"tFlag", "0"}}));

    // A tare on record for the ordinary truck.
    db.insert(families::weightRecord().name,
              owned({{"weightSerial", S(nextNumber(QStringLiteral("GB")))}, {"weightCarNo", "粤A12345"},
                     {"weightAmount", 15.1}, {"weightTime", arrived}, {"weightLoadometerNo", "01"},
                     {"weightLoadometerName", S(deviceName)}, {"weightUseCount", "0"}, {"weightTareStatus", "1"},
                     {"weightClassFlag", "0"}, {"weightFlag", "0"}}));

    // The seeded marker is written last, so isSeeded turns true only together with the rest of the
    // seed.
    db.setMeta(kSeeded, TimeText(t));
    // Device id and name are stored as given, empty ones included, for resetToDemo to reuse.
    db.setMeta(kDemoDevice, deviceId);
    db.setMeta(kDemoDeviceName, deviceName);
}

// Turns a registered weighbridge into an inner gate post by switching on the waybill checks at the
// gate and the entry log, with the door side of the log left off.
bool BackOfficeSim::makeGatePost(const QString &deviceId)
{
    const Family &family = families::loadometer();
    // The id is trimmed to match how seedDemo registers devices; an unknown id returns false and
    // writes nothing.
    auto archive = m_store->findByKey(family.name, deviceId.trimmed());
    if (!archive)
        return false;
    // Edits the fetched copy in place; the change is stored only through the update call below.
    ojson &d = archive->doc;
    d["enabledCarWay"] = "1";
    d["enabledCarWayDoor"] = "1";
    d["enabledCarLog"] = "1";
    d["enabledCarLogDoor"] = "0";
    // An inner gate: a vehicle with an entry record may leave without the
    // waybill and time-limit checks of an outer gate.
    d["doorInside"] = "1";
    // The result is that of the store update on the archive's record id.
    return m_store->update(family.name, archive->id, d);
}

// Tops up the four vehicles used to demonstrate a gate, adding each only when no usable record is
// on file, and returns whether anything was written, so repeated calls add nothing while the
// records stay usable.
bool BackOfficeSim::seedGateDemo()
{
    RecordStore &db = *m_store;
    const QDateTime t = now();
    const QString today = DateText(t);
    // Same stamping as in seed, with organisation "101", reading the clock once for the whole
    // call.
    const auto owned = [&](ojson doc) {
        doc["tissueId"] = "101";
        doc["tissueName"] = "示范建材有限公司";
        doc["createTime"] = S(TimeText(t));
        return doc;
    };
    // Turns the UTF-8 plate constants into Qt strings for comparison with stored fields.
    const auto plate = [](const char *p) { return QString::fromUtf8(p); };
    bool wrote = false;
    // All checks and inserts share one transaction, committed whether or not anything was added.
    db.beginTransaction();

    // A waybill is added only when openWaybill finds none for the truck.
    if (!openWaybill(plate(kGateWaybillTruck))) {
        ojson doc = owned({{"carNo", kGateWaybillTruck}, {"carNoColour", "黄色"}, {"driver", "何进门"},
                           {"driverMobile", "13800000021"}, {"driverId", "440300198505050051"},
                           {"arriveType", "11销售发货"}, {"arriveTypeName", "销售发货"}, {"meterType", "1"},
                           {"meterTypeName", "销售"}, {"partnerCode", "K001"}, {"partnerName", "示范客户甲"},
                           {"materialNo", "M001"}, {"materialName", "碎石"}, {"materialSpec", "10-20mm"},
                           {"baseQuantity", 25}, {"allGoodsQty", 25}, {"allGoodsName", "碎石"},
                           {"allGoodsGG", "10-20mm"}, {"minWeight", 23}, {"maxWeight", 27},
                           {"billNote", "门岗演示运单"}});
        // Built like the waybill helper in seed, but every flag is set outright, so the new
        // waybill is always live and not arrived.
        doc["billNo"] = S(nextNumber(QStringLiteral("YD")));
        doc["billDate"] = S(today);
        doc["carType"] = "0";
        doc["carTypeName"] = "货车";
        doc["externalFlag"] = "1";
        doc["externalType"] = "common";
        doc["externalTable"] = "meter_way_car";
        doc["externalCode"] = doc["billNo"];
        doc["unitName"] = "吨";
        doc["tFlag"] = "1";
        // Deletion, arrival and leaving all start at "0", so the truck has not yet passed the
        // gate.
        for (const char *k : {"delFlag", "arriveFlag", "leaveFlag"})
            doc[k] = "0";
        db.insert(families::wayCar().name, doc);
        wrote = true;
    }

    // A booking is used up by its entry: each visit needs a fresh one.
    const bool booked = [&] {
        // A booking counts only if it is for this plate, not deleted, approved and not yet used
        // for an entry; once its arrival flag is set, the next call adds a new one.
        for (const StoredRecord &r : db.all(families::bookingCar().name))
            if (Member(r.doc, "carNo") == plate(kGateBookedTruck) && Member(r.doc, "deleteFlag") != QLatin1String("1") &&
                Member(r.doc, "auditStatus") == QLatin1String("1") && Member(r.doc, "arriveFlag") != QLatin1String("1"))
                return true;
        return false;
    }();
    if (!booked) {
        ojson doc = owned({{"carNo", kGateBookedTruck}, {"carNoColour", "黄色"}, {"driver", "罗预约"},
                           {"driverMobile", "13800000022"}, {"driverId", "440300199106060062"},
                           {"auditStatus", "1"}, {"businessType", "13"}, {"businessTypeName", "采购收货"},
                           {"partnerName", "示范供应商乙"}, {"consignorName", "原料部"}, {"materialName", "河砂"},
                           {"materialSpec", "中砂"}, {"baseQuantity", 30}});
        // The new booking is approved on creation and numbered with prefix "YY" like those in
        // seed.
        doc["billNo"] = S(nextNumber(QStringLiteral("YY")));
        doc["billDate"] = S(today);
        for (const char *k : {"deleteFlag", "arriveFlag", "leaveFlag", "tFlag", "tMark"})
            doc[k] = "0";
        doc["printFlag"] = "1";
        db.insert(families::bookingCar().name, doc);
        wrote = true;
    }

    // The whitelisted car is added only when carOf finds no vehicle record for its plate.
    if (!carOf(plate(kGateWhitelistCar))) {
        db.insert(families::baseCar().name,
                  owned({{"carNo", kGateWhitelistCar}, {"carNoColour", "蓝色"}, {"carType", "1"},
                         {"carDriver", "林主任"}, {"carPhone", "13800000023"}, {"carAddress", "示范建材有限公司"},
                         {"forbidStatus", "0"}}));
        wrote = true;
    }

    // A visitor booking counts only if it is for today's date, approved and not deleted, so a new
    // one is added each day.
    const bool visitorToday = [&] {
        for (const StoredRecord &r : db.all(families::visitorBooking().name))
            if (Member(r.doc, "visitorCar") == plate(kGateVisitorCar) && Member(r.doc, "billDate").startsWith(today) &&
                Member(r.doc, "auditFlag") == QLatin1String("1") && Member(r.doc, "deleteFlag") != QLatin1String("1"))
                return true;
        return false;
    }();
    // The new booking is dated today and timed at the same clock reading used for its creation
    // stamp.
    if (!visitorToday) {
        db.insert(families::visitorBooking().name,
                  owned({{"billNo", S(nextNumber(QStringLiteral("FK")))}, {"billDate", S(today)},
                         {"billTime", S(TimeText(t))}, {"visitorCompany", "示范物流公司"}, {"visitorName", "邓来访"},
                         {"visitorPhone", "13800000024"}, {"visitorCar", kGateVisitorCar},
                         {"visitorPersonCount", "1"}, {"visitorNote", "洽谈运输合同"}, {"employeeName", "王示范"},
                         {"auditFlag", "1"}, {"arriveFlag", "0"}, {"leaveFlag", "0"}, {"deleteFlag", "0"},
                         {"tFlag", "0"}, {"tMark", "0"}}));
        wrote = true;
    }
    db.commit();
    // False means all four demo vehicles were already usable and nothing was inserted.
    return wrote;
}

} // namespace sim
