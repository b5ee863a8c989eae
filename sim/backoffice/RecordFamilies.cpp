/*
 * Describes each kind of stored record, a "family": its store name, its id key, the ordered
 * members the back office answers with, which members hold numbers, and which rule each request
 * key filters by. Each family is built once as a function-local static and can be found by name
 * with byName. TakeMembers turns a request body into a stored document. Filter keeps the records a
 * query body matches, and Page orders, slices and presents them with totals. Present lays a record
 * out in member order, with null for absent members, so answers keep a stable shape.
 */
#include "RecordFamilies.h"

#include <QRegularExpression>

#include <algorithm>

namespace sim {

namespace {

// Member lists in the order the back office answers them.
const char *const kWeight =
    "id tissueId tissueName carNo driver driverMobile driverId arriveNo arriveSerial arriveType "
    "arriveTypeName arriveTime arriveWeighAmount arriveWeighTime arriveWeighId arriveWeighSerial "
    "arriveWeighImage arriveLoadometerNo arriveLoadometerName deviceIp arriveEmployeeNo arriveEmployeeName "
    "flowWeighStatus flowWeighId flowWeighSerial flowWeighTare flowWeighGross flowWeighNet flowWeighTime "
    "flowWeighImage flowLoadometerNo flowLoadometerName flowEmployeeNo flowEmployeeName barcode nfcId "
    "nfcUuid leaveWeighAmount leaveWeighTime leaveWeighId leaveWeighSerial leaveWeighImage leaveLoadometerNo "
    "leaveLoadometerName leaveEmployeeNo leaveEmployeeName leaveTime leaveNo leaveSerial realQuantity "
    "logicQuantity tFlag tMark delFlag emptyCarFlag emptyCarFlagName note loadometerNo1 loadometerName1 "
    "loadometerNo2 loadometerName2 arriveImage leaveImage arriveWeighFlag externalFlag externalType "
    "externalTable externalCode externalTime externalReplaceCode externalScrapCode externalWayBillId "
    "externalPdfUrl externalReportUrl externalBroadcastTip trackingNumber allGoodsQty allGoodsName "
    "allGoodsGG returnedStatus arriveMinuteCount externalOrderCode externalNoticeCode externalStockCode sort "
    "goodsAllName outWarehouseAllName inWarehouseAllName minWeight maxWeight updateFlag updateBy createBy "
    "downloadFlag downloadTime downloadNote uploadFlag uploadTime uploadNote uploadFlagFirst uploadTimeFirst "
    "uploadNoteFirst passwordFlag createTime updateTime";

const char *const kWeightDetail =
    "id idBaseWeight arriveNo carNo arriveType carType shipNo deliverLabel goodsNo goodsName goodsName2 "
    "goodsModel goodsModel2 goodsUnit goodsClass goodsClass2 steelGrade qrCode batch weight richardWeight "
    "quantity price taxRate amount orderNo orderTime customerNo customerName supplierNo supplierName "
    "outOrderNo outWarehouseNo outWarehouseName outDeliverNo outDeliverName outDeliverTime inOrderNo "
    "inWarehouseNo inWarehouseName inDeliverNo inDeliverName inDeliverTime createTime updateTime ts "
    "deliverGuid";

const char *const kWayCar =
    "id tissueId tissueName billNo billDate shipFlag shipNo idMeterWayShip billNoMeterWayShip carNo driver "
    "driverMobile driverId carDriverImage carImage carNoColour meterType meterTypeName arriveNo arriveType "
    "arriveTypeName arriveTime arriveWeighAmount arriveWeighTime arriveWeighImage arriveLoadometerNo "
    "arriveLoadometerName leaveWeighAmount leaveWeighTime leaveWeighImage leaveLoadometerNo "
    "leaveLoadometerName realQuantity logicQuantity grossQuantity tareQuantity netQuantity packingQuantity "
    "packingContent deductDregQuantity deductDregContent deductWaterQuantity deductWaterContent nfcId "
    "nfcUuid billNote tFlag tMark delFlag printCount printTime createTime createBy updateBy updateTime "
    "updateFlag carType carTypeName outStockId outStockNo outStockName inStockId inStockNo inStockName "
    "partnerId partnerCode partnerName materialId materialNo materialName materialSpec materialBag unitName "
    "baseQuantity basePrice baseMoney downloadFlag downloadTime downloadNote externalFlag externalType "
    "externalTable externalId externalCode externalTime externalPdfUrl externalPartnerId externalPartnerCode "
    "externalPartnerName externalMaterialId externalMaterialNo externalMaterialName externalMaterialSpec "
    "uploadFlag uploadTime uploadNote uploadCode uploadFlagFirst uploadTimeFirst uploadNoteFirst allGoodsQty "
    "allGoodsName allGoodsGG minWeight maxWeight driverFirst driverIdFirst driverMobileFirst departurePlate "
    "departureTime carrierNo carrier bookingFlag bookingDate idMeterBookingCar billNoMeterBookingCar "
    "sampleMode sampleModeName sampleFlag sampleFlagName sampleBy sampleTime sampleNote testingMode "
    "testingModeName testingFlag testingFlagName testingBy testingTime testingNote testingAuditStatus "
    "testingAuditBy testingAuditTime testingAuditNote emptyCarMode emptyCarModeName emptyCarFlag "
    "emptyCarFlagName overLevelMode overLevelFlag overLevelQuantity overLevelNote otherGrossWeight "
    "otherTareWeight otherNetWeight otherImage otherNote otherAuditStatus otherAuditBy otherAuditTime "
    "otherAuditNote cabinetMode cabinetFlag cabinetNo cabinetTakeId cabinetTakeHeadQuantity "
    "cabinetTakeQuantity leadSealNumber limitType employeeBillingId employeeBillingName employeeOperateId "
    "employeeOperateName employeeId employeeName";

const char *const kBookingCar =
    "id tissueId tissueName billNo billDate shipFlag shipNo carNo carImage carNoColour carQuantity driver "
    "driverMobile driverId driverImage driverIdImage driverNameImage image image2 image3 image4 image5 "
    "image6 image7 image8 image9 bookingCount bookingParentId businessType businessTypeName meterType "
    "meterTypeName outStockId outStockNo outStockName inStockId inStockNo inStockName partnerId partnerCode "
    "partnerName consignorId consignorName materialId materialNo materialName materialSpec materialDreg "
    "unitName baseQuantity sampleMode sampleModeName sampleFlag sampleFlagName deliveryMode deliveryModeName "
    "carrierId carrierCode carrierName submitStatus idMeterWayShip oaSubmitFlag oaSubmitBy oaSubmitTime "
    "oaSubmitNote oaSubmitCode oaAuditFlag oaAuditBy oaAuditTime oaAuditNote auditStatus auditBy auditTime "
    "auditNote overTimeFlag note printFlag printCount printTime createTime createBy updateBy updateTime "
    "deleteBy deleteTime deleteNote deleteFlag tFlag tMark ts idMeterBookingCarCompare externalFlag "
    "externalType externalTable externalId externalCode externalOrderNo externalPlanNo externalPlanCode "
    "externalPlanId externalDate externalNote externalTime externalTs externalQuantity externalQuantityMin "
    "externalQuantityMax externalQuantityFinish externalDeductWater externalDeductDreg externalOrderQuantity "
    "externalOrderQuantityMin externalOrderQuantityMax externalOrderQuantityFinish externalPlanQuantity "
    "externalPlanQuantityMin externalPlanQuantityMax externalPlanQuantityFinish otherGrossWeight "
    "otherTareWeight otherNetWeight otherImage otherNote otherAuditStatus otherAuditBy otherAuditTime "
    "otherAuditNote cabinetMode cabinetFlag cabinetNo cabinetTakeFinish cabinetTakeId arriveFlag arriveTime "
    "arriveImage arriveLoadometerNo arriveLoadometerName leaveFlag leaveTime leaveImage leaveLoadometerNo "
    "leaveLoadometerName verifyCode openId nfcNo nfcNote customType idSourceAddress nameSourceAddress "
    "nameEngSourceAddress parentIdSourceAddress parentNameSourceAddress parentNameEngSourceAddress "
    "departureId departureName departureCheckFlag deliveryUnit idMetetFactoryArea areaCode materialArea";

const char *const kAccessLog =
    "id tissueId tissueName carType carTypeName carNo carColour carImage carDriver carDriverId "
    "carDriverPhone carDriverImage carCompany carReceiver accessFlag accessFlagName accessArriveFlag "
    "accessArriveFlagName accessArriveTime accessArriveImage accessArriveLoadometerNo "
    "accessArriveLoadometerName accessArriveDeviceIp accessArriveNote accessGoodsName accessLeaveFlag "
    "accessLeaveFlagName accessLeaveTime accessLeaveImage accessLeaveLoadometerNo accessLeaveLoadometerName "
    "accessLeaveDeviceIp accessLeaveNote idMeterWayCar billNoMeterWayCar idMeterVisitorBooking "
    "billNoMeterVisitorBooking idMeterPlan billNoMeterPlan idMeterSchedulingPlan billNoMeterSchedulingPlan "
    "accessRemark createTime createName updateName updateTime trafficType nfcNo externalFlag externalType "
    "externalTable externalCode trackingNumber externalReportUrl businessType businessTypeName "
    "idMeterFactoryArea areaCode materialArea idMeterBookingCar billNoMeterBookingCar";

const char *const kWeightRecord =
    "id tissueId tissueName weightSerial weightCarNo weightCarColour weightAmount weightTime "
    "weightEmployeeNo weightEmployeeName weightLoadometerNo weightLoadometerName weightLoadometerAllName "
    "weightLoadometerPrefix weightImage weightImage1 weightImage2 weightImage3 weightImage4 weightImage5 "
    "weightImage6 weightImage7 weightImage8 weightImage9 weightUseCount weightTareStatus weightClassFlag "
    "weightClassNo weightClassName weightClassRemark weightClassStartTime weightClassEndTime weightFlag "
    "weightMark weightNote idBaseWeight idBaseWeightDetail";

const char *const kVisitorBooking =
    "id tissueId tissueName billNo billDate billCode billTime expireTime visitorCompany visitorName "
    "visitorPhone visitorFaceImage visitorCar visitorTypeId visitorTypeName visitorNote visitorPersonCount "
    "visitorPersonName deptId deptName employeeId employeeName employeePhone auditFlag auditBy auditTime "
    "auditNote arriveFlag arriveTime arrivePassDoor arriveNote leaveFlag leaveTime leavePassDoor leaveNote "
    "note printFlag printCount printTime createBy createTime updateTime updateBy deleteBy deleteTime "
    "deleteNote deleteFlag tFlag tMark openId publicOpenId ts";

const char *const kAlarmLog =
    "id tissueId tissueName billNo billDate idIotDevice codeIotDevice nameIotDevice deviceIp loadometerNo "
    "loadometerName externalFlag externalCode alarmTypeId alarmTypeCode alarmTypeName alarmTime "
    "alarmFaceImage alarmFaceSimilar alarmImage alarmImageLabeled alarmFile alarmDirection employeeId "
    "employeeName carNo alarmNote auditFlag auditBy auditTime auditNote playSoundFlag playSoundContent "
    "playSoundContentMonitor playSoundSuccess playSoundTime playSoundNote playSoundSuccessMonitor "
    "playSoundTimeMonitor playSoundNoteMonitor downloadFlag downloadTime downloadNote downloadFaceImage "
    "downloadImage downloadImageLabeled downloadFile createBy createTime updateTime updateBy deleteBy "
    "deleteTime deleteNote deleteFlag tFlag tMark ts";

const char *const kMeterClass =
    "id tissueId tissueName classNo className classStartTime classEndTime startDateClass endDateClass "
    "startDateTime endDateTime";
// This list starts with carId because baseCar() uses carId as its id key.
const char *const kBaseCar =
    "carId tissueId tissueName carNo carNoColour carImage carDriver carDriverId carDriverImage carPhone "
    "carAddress carType carRemark tareFixed tareWeight historicalTare createName createTime updateName "
    "updateTime forbidStatus forbidEdit freeItem0 freeItem1 freeItem2 freeItem3 freeItem4 externalFlag "
    "externalType externalTable externalCode externalName externalTime";
const char *const kDeviceTraffic =
    "id tissueId tissueName deviceIp trafficType externalCode trafficImage trafficFile trafficDirection "
    "employeeName carNo trafficNote trafficManFlag auditFlag trafficTime createTime";
const char *const kFactoryArea =
    "id tissueId tissueName idMedFactory areaCode areaName areaNote forbidStatus deleteFlag tFlag tMark "
    "createTime";
// This list starts with enumId because sysEnum() uses enumId as its id key.
const char *const kSysEnum =
    "enumId enumName enumValue enumCategory enumCategoryCode enumCategoryName enumRemark createTime";
const char *const kEmployee =
    "id tissueId tissueName employeeNo employeeName deptid deptname postid postname ttype tMake tFlag "
    "remark createTime";
const char *const kConfig =
    "id configNo configName configValueMin configValueMax configValue2 configValue3 configValue4 note tFlag "
    "tMark createTime preset showStatus";
const char *const kLoadometer =
    "id deviceId deviceType loadometerNo loadometerName loadometerPhone loadometerAllName loadometerPrefix "
    "loginUser loginPassword reprintPassword tFlag tMark showStatus commPort commParity commStopBits commRate "
    "commByteSize commFlag commReadByte enabledRepeatMetering enabledCarLog enabledCarLogDoor enabledCarWay "
    "enabledCarWayDoor enabledTareMetering enabledInsideMetering enabledShipMetering "
    "enabledExternalShipMetering doorFlag doorInside idMedFactoryArea createTime updateTime";

QStringList words(const char *text)
{
    // Empty pieces are skipped, so doubled spaces are harmless and an empty list text gives no
    // members.
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// By default a family lists newest first and uses "id" as its id key. A family with no rules can
// still be filtered by exact member match and by id.
Family make(const char *name, const char *members, const char *numbers, std::vector<FilterRule> rules,
            bool newestFirst = true, const char *idKey = "id")
{
    Family f;
    f.name = QString::fromLatin1(name);
    f.idKey = QString::fromLatin1(idKey);
    f.members = words(members);
    f.numbers = words(numbers);
    f.rules = std::move(rules);
    f.newestFirst = newestFirst;
    return f;
}

// The shared date-range keys are appended after the family's own rules. Filter takes the first
// rule with a matching key, so a family rule with the same key would win.
std::vector<FilterRule> dated(const char *field, std::vector<FilterRule> more)
{
    more.push_back({"pageBeginDate", Match::From, field});
    more.push_back({"pageEndDate", Match::To, field});
    return more;
}

bool matches(Match match, const QString &have, const ojson &want)
{
    // have is the record's member text and want is the request value. Both go through Text, so the
    // number 5 in a request matches "5" in a record.
    const QString w = Text(want).trimmed();
    switch (match) {
    case Match::Exact:
        return have.trimmed() == w;
    case Match::Contains:
        // Contains ignores case. An empty want never reaches this point, because Filter skips
        // empty filters.
        return have.contains(w, Qt::CaseInsensitive);
    case Match::Prefix:
        // Prefix lets a date-only value match a full timestamp: "yyyy-MM-dd" matches every record
        // whose "yyyy-MM-dd HH:mm:ss" time falls on that day.
        return have.trimmed().startsWith(w);
    case Match::InList: {
        QStringList list;
        if (want.is_array()) {
            for (const ojson &v : want)
                list << Text(v).trimmed();
        } else {
            // Text is split on commas and whitespace, so "1, 2" and "1 2" both give ["1","2"]. An
            // array is used element by element.
            list = w.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        }
        // A list that ends up empty puts no limit on the record.
        return list.isEmpty() || list.contains(have.trimmed());
    }
    case Match::From: {
        const QDateTime t = LooseDateTime(have, false), from = LooseDateTime(w, false);
        // An unparsable bound is ignored. With a valid bound, a record whose member is not a date
        // is dropped. A date-only bound starts at midnight.
        return !from.isValid() || (t.isValid() && t >= from);
    }
    case Match::To: {
        // A date-only upper bound runs to 23:59:59 of that day, so the whole day is included.
        const QDateTime t = LooseDateTime(have, false), to = LooseDateTime(w, true);
        return !to.isValid() || (t.isValid() && t <= to);
    }
    case Match::Ignore:
        // Ignore accepts the key without effect. Without it, a key that is also a member would
        // fall through to an exact match.
        return true;
    }
    return true;
}

bool isEmptyFilter(const ojson &value)
{
    // An empty array, null or blank text counts as no filter. The number 0 is not empty, because
    // Text renders it as "0".
    if (value.is_array())
        return value.empty();
    return Text(value).trimmed().isEmpty();
}

int intOf(const ojson &body, const char *key, int def)
{
    if (!body.is_object() || !body.contains(key))
        return def;
    bool ok = false;
    // Numeric text counts: "pageSize":"20" gives 20. Text such as "2.5" or "x" falls back to the
    // default.
    const int v = Text(body.at(key)).trimmed().toInt(&ok);
    return ok ? v : def;
}

} // namespace

namespace families {

const Family &weight()
{
    // Rules with a null field filter the member named by the key itself, as Filter shows.
    // allGoodsGg is the request spelling that maps to the member allGoodsGG.
    static const Family f = make(
        "weight", kWeight,
        "arriveWeighAmount leaveWeighAmount realQuantity logicQuantity flowWeighTare flowWeighGross "
        "flowWeighNet allGoodsQty minWeight maxWeight",
        dated("arriveTime", {{"carNoLike", Match::Contains, "carNo"},
                             {"arriveTypeList", Match::InList, "arriveType"},
                             {"arriveTime", Match::Prefix, nullptr},
                             {"arriveWeighTime", Match::Prefix, nullptr},
                             {"allGoodsGg", Match::Exact, "allGoodsGG"},
                             {"allGoodsName", Match::Contains, nullptr},
                             {"note", Match::Contains, nullptr},
                             {"arriveMinuteCount", Match::Ignore, nullptr},
                             {"status", Match::Ignore, nullptr}}));
    return f;
}

const Family &weightDetail()
{
    // Detail rows keep their stored order (newestFirst false) and have no date range.
    static const Family f = make("weightDetail", kWeightDetail, "weight richardWeight quantity price taxRate amount",
                                 {{"carNoLike", Match::Contains, "carNo"}}, false);
    return f;
}

const Family &wayCar()
{
    // Way bills range on billDate. carTypeArray is an InList over carType.
    static const Family f = make(
        "wayCar", kWayCar,
        "arriveWeighAmount leaveWeighAmount realQuantity logicQuantity grossQuantity tareQuantity netQuantity "
        "packingQuantity deductDregQuantity deductWaterQuantity baseQuantity basePrice baseMoney "
        "overLevelQuantity otherGrossWeight otherTareWeight otherNetWeight cabinetTakeHeadQuantity "
        "cabinetTakeQuantity allGoodsQty minWeight maxWeight",
        dated("billDate", {{"carNoLike", Match::Contains, "carNo"},
                           {"carTypeArray", Match::InList, "carType"},
                           {"carrier", Match::Contains, nullptr}}));
    return f;
}

const Family &bookingCar()
{
    static const Family f = make(
        "bookingCar", kBookingCar,
        "carQuantity baseQuantity externalQuantity externalQuantityMin externalQuantityMax "
        "externalQuantityFinish externalDeductWater externalDeductDreg externalOrderQuantity "
        "externalOrderQuantityMin externalOrderQuantityMax externalOrderQuantityFinish externalPlanQuantity "
        "externalPlanQuantityMin externalPlanQuantityMax externalPlanQuantityFinish otherGrossWeight "
        "otherTareWeight otherNetWeight",
        dated("billDate", {{"carNoLike", Match::Contains, "carNo"},
                           {"carrierName", Match::Contains, nullptr},
                           {"materialName", Match::Contains, nullptr}}));
    return f;
}

const Family &accessLog()
{
    // An empty numbers list means TakeMembers never coerces any member of this family into a
    // number.
    static const Family f = make("accessLog", kAccessLog, "",
                                 dated("accessArriveTime", {{"carNoLike", Match::Contains, "carNo"}}));
    return f;
}

const Family &weightRecord()
{
    static const Family f = make("weightRecord", kWeightRecord, "weightAmount",
                                 dated("weightTime", {{"weightCarNoLike", Match::Contains, "weightCarNo"}}));
    return f;
}

const Family &meterClass()
{
    // With no rules, only exact member matches and the id key filter these records.
    static const Family f = make("meterClass", kMeterClass, "", {}, false);
    return f;
}

const Family &baseCar()
{
    // The id key is carId, so Present writes the record id under carId and Filter matches carId
    // numerically.
    static const Family f = make("baseCar", kBaseCar, "tareWeight historicalTare",
                                 dated("createTime", {{"carNoLike", Match::Contains, "carNo"}}), false, "carId");
    return f;
}

const Family &visitorBooking()
{
    // The date range runs over billTime, while a billDate key is matched by prefix.
    static const Family f = make("visitorBooking", kVisitorBooking, "",
                                 dated("billTime", {{"billDate", Match::Prefix, nullptr},
                                                    {"visitorName", Match::Contains, nullptr},
                                                    {"visitorCompany", Match::Contains, nullptr},
                                                    {"visitorNote", Match::Contains, nullptr}}));
    return f;
}

const Family &deviceTraffic()
{
    static const Family f = make("deviceTraffic", kDeviceTraffic, "", dated("trafficTime", {}));
    return f;
}

const Family &alarmLog()
{
    // Both alarmTime and pageBeginDate are lower bounds on alarmTime. A record must pass both, and
    // the later bound decides.
    static const Family f = make("alarmLog", kAlarmLog, "",
                                 dated("alarmTime", {{"alarmTime", Match::From, nullptr},
                                                     {"billDate", Match::Prefix, nullptr}}));
    return f;
}

const Family &factoryArea()
{
    static const Family f = make("factoryArea", kFactoryArea, "",
                                 dated("createTime", {{"areaName", Match::Contains, nullptr},
                                                      {"areaNote", Match::Contains, nullptr}}),
                                 false);
    return f;
}

const Family &sysEnum()
{
    // sysEnum uses enumId as its id key.
    static const Family f = make("sysEnum", kSysEnum, "",
                                 dated("createTime", {{"enumName", Match::Contains, nullptr},
                                                      {"enumRemark", Match::Contains, nullptr}}),
                                 false, "enumId");
    return f;
}

const Family &employee()
{
    static const Family f = make("employee", kEmployee, "",
                                 dated("createTime", {{"employeeName", Match::Contains, nullptr},
                                                      {"remark", Match::Contains, nullptr}}),
                                 false);
    return f;
}

const Family &config()
{
    // config has no filter rules: only exact member matches and the id key apply.
    static const Family f = make("config", kConfig, "", {}, false);
    return f;
}

const Family &loadometer()
{
    // loadometer has no filter rules: only exact member matches and the id key apply.
    static const Family f = make("loadometer", kLoadometer, "", {}, false);
    return f;
}

const Family *byName(const QString &name)
{
    // Every family accessor runs while the list is built, so the first lookup constructs all
    // sixteen statics. An unknown name returns nullptr.
    for (const Family *f : {&weight(), &weightDetail(), &wayCar(), &bookingCar(), &accessLog(), &weightRecord(),
                            &meterClass(), &baseCar(), &visitorBooking(), &deviceTraffic(), &alarmLog(),
                            &factoryArea(), &sysEnum(), &employee(), &config(), &loadometer()})
        if (f->name == name)
            return f;
    return nullptr;
}

} // namespace families

ojson Present(const Family &family, const StoredRecord &record)
{
    ojson out = ojson::object();
    // The id comes from record.id, not from the document. It is written first, under the family's
    // id key.
    out[S(family.idKey)] = record.id;
    for (const QString &m : family.members) {
        // The id key is skipped here so a copy of it inside the document cannot overwrite
        // record.id.
        if (m == family.idKey)
            continue;
        const std::string key = S(m);
        const auto it = record.doc.find(key);
        // Absent members are written as null, so every answer carries the full member list in
        // order.
        out[key] = it == record.doc.end() ? ojson(nullptr) : *it;
    }
    // Document keys outside the member list are appended afterwards in document order, so stored
    // extras are not lost.
    for (auto it = record.doc.begin(); it != record.doc.end(); ++it)
        if (!out.contains(it.key()))
            out[it.key()] = it.value();
    return out;
}

ojson TakeMembers(const Family &family, const ojson &body, const QStringList &except)
{
    ojson out = ojson::object();
    if (!body.is_object())
        return out;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        // Dropped keys are the id key (the store assigns ids), keys the caller excludes, and keys
        // that are not members of the family.
        if (key == family.idKey || except.contains(key) || !family.hasMember(key))
            continue;
        // Numeric members are stored as numbers rounded to six places: "12.30" gives 12.3 and "5"
        // gives the integer 5. Non-numeric text is kept as trimmed text. Blank or null values are
        // left out entirely.
        if (family.numbers.contains(key)) {
            const auto d = Decimal(it.value());
            if (d)
                out[it.key()] = Number(*d, 6);
            else if (!Text(it.value()).trimmed().isEmpty())
                out[it.key()] = S(Text(it.value()).trimmed());
            continue;
        }
        // Other members keep their value as sent, except strings, which are trimmed.
        out[it.key()] = it.value().is_string() ? ojson(S(Text(it.value()).trimmed())) : it.value();
    }
    return out;
}

bool IsPagingKey(const std::string &key)
{
    // These keys control paging and ordering and never filter.
    return key == "pageNum" || key == "pageSize" || key == "pageSort" || key == "sort";
}

QList<StoredRecord> Filter(const Family &family, const QList<StoredRecord> &records, const ojson &body,
                           const CustomFilter &custom)
{
    // A body that is not an object filters nothing; every record is returned.
    if (!body.is_object())
        return records;
    QList<StoredRecord> out;
    for (const StoredRecord &r : records) {
        bool keep = true;
        // Each remaining body key is one condition, and all must hold. The loop stops at the first
        // one a record fails.
        for (auto it = body.begin(); keep && it != body.end(); ++it) {
            const std::string &key = it.key();
            if (IsPagingKey(key) || isEmptyFilter(it.value()))
                continue;
            // The custom hook is asked first. A value decides this key alone; nullopt falls
            // through to the standard rules.
            if (custom) {
                if (const auto decided = custom(key, it.value(), r)) {
                    keep = *decided;
                    continue;
                }
            }
            if (QString::fromStdString(key) == family.idKey) {
                // The id key is compared numerically: "42" and 42 both match id 42. Text that is
                // not an integer becomes 0.
                keep = IdOf(it.value()) == r.id;
                continue;
            }
            const auto rule = std::find_if(family.rules.begin(), family.rules.end(),
                                           [&](const FilterRule &fr) { return key == fr.key; });
            if (rule != family.rules.end()) {
                // A rule without a field filters the member that has the key's own name.
                const char *field = rule->field ? rule->field : rule->key;
                keep = matches(rule->match, Member(r.doc, field), it.value());
            } else if (family.hasMember(QString::fromStdString(key))) {
                keep = matches(Match::Exact, Member(r.doc, key.c_str()), it.value());
            }
        }
        if (keep)
            out << r;
    }
    return out;
}

ojson Page(const Family &family, QList<StoredRecord> records, const ojson &body,
           const std::function<ojson(const StoredRecord &)> &present)
{
    // The list is a copy, so reversing it for newest-first order leaves the caller's list
    // unchanged.
    if (family.newestFirst)
        std::reverse(records.begin(), records.end());
    const int total = int(records.size());
    // pageNum is at least 1. A missing, zero or negative pageSize returns everything as one page.
    int pageNum = std::max(1, intOf(body, "pageNum", 1));
    int pageSize = intOf(body, "pageSize", 0);
    qsizetype first = 0, last = total;
    if (pageSize > 0) {
        // Example: with total 25, pageSize 10 and pageNum 3, first is 20 and last is 25, so five
        // items are listed. With pageNum 4, first is 30, the list is empty, and total stays 25.
        first = qsizetype(pageNum - 1) * pageSize;
        last = std::min<qsizetype>(total, first + pageSize);
    } else {
        // Without paging, pageSize reports the total. When there are no records, that makes pages
        // 0.
        pageSize = total;
        pageNum = 1;
    }
    ojson list = ojson::array();
    for (qsizetype i = first; i < last; ++i)
        list.push_back(present ? present(records[i]) : Present(family, records[i]));
    // pages rounds up: 25 records at pageSize 10 gives 3.
    return {{"list", list},
            {"total", total},
            {"pageNum", pageNum},
            {"pageSize", pageSize},
            {"pages", pageSize > 0 ? (total + pageSize - 1) / pageSize : 0}};
}

} // namespace sim
