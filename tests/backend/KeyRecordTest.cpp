/*
 * Tests how answer JSON becomes record text and how records are read and written by member name.
 * One table runs st::ReadMember over each Read rule with decimal, whole, absent, null, blank,
 * unparsable and very large inputs. Another checks that every listed schema names each member once
 * and that indexOf maps each name back to its position. Further tests pin the exact set of members
 * a weighing reads, how readRecord trims or formats chosen members, that ticket members are never
 * overwritten by a read, and how each record type's reader treats sample members. Every test
 * builds its own records, so no state passes between them.
 */
#include "FakeBackOffice.h"

#include "backend/GateApi.h"
#include "backend/IotRecords.h"
#include "backend/WeighingRecords.h"
#include "backend/WeightLogRecords.h"

#include <QSet>
#include <functional>

namespace {

using st::Read;

// One row of the ReadMember table. The label becomes the generated test name, so it must be unique
// and made only of letters, digits and underscores.
struct MemberCase {
    const char *label;
    // Parsed by Json before the read; it is the only input besides the rule.
    const char *object; // the answer object
    Read rule;
    const char *expected;
};

class ReadMemberRule : public ::testing::TestWithParam<MemberCase> { };

TEST_P(ReadMemberRule, TurnsNumbersAndTextsIntoTheRecordsText)
{
    const MemberCase &c = GetParam();
    // Every row reads the member "v", so rows about a missing member simply leave "v" out of the
    // object.
    EXPECT_EQ(Std(st::ReadMember(Json(c.object), QStringLiteral("v"), c.rule)), c.expected);
}

// The rows fix the rules. Dec3 to Dec6 round to that many decimals, so "1.00005" with Dec4 gives
// "1.0001" and 1.23456 with Dec3 gives "1.235". Trailing zeros and a bare point are dropped, so "
// 1200.00000 " gives "1200". Missing, null, empty and non-numeric values all give "0", and 1e21 is
// written out as 22 digits with no exponent. Raw and Trim keep 19- and 20-digit integers exact,
// turn null, an absent member and the text "null" into empty text, and differ only in blanks. No
// always yields empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadMemberRule,
    ::testing::Values(MemberCase{"DecimalTextTrailingZeros", R"({"v":"12.50000"})", Read::Dec4, "12.5"},
                      MemberCase{"DecimalNumber", R"({"v":12.5})", Read::Dec4, "12.5"},
                      MemberCase{"PaddedWhole", R"({"v":" 1200.00000 "})", Read::Dec4, "1200"},
                      MemberCase{"RoundsOnTheDecimal", R"({"v":"1.00005"})", Read::Dec4, "1.0001"},
                      MemberCase{"ThreeDigits", R"({"v":1.23456})", Read::Dec3, "1.235"},
                      MemberCase{"FiveDigits", R"({"v":"12.345678"})", Read::Dec5, "12.34568"},
                      MemberCase{"SixDigits", R"({"v":"0.0000005"})", Read::Dec6, "0.000001"},
                      MemberCase{"NegativeDecimal", R"({"v":"-0.50"})", Read::Dec3, "-0.5"},
                      MemberCase{"EmptyTextIsZero", R"({"v":""})", Read::Dec4, "0"},
                      MemberCase{"AbsentIsZero", R"({"w":"1"})", Read::Dec3, "0"},
                      MemberCase{"NullIsZero", R"({"v":null})", Read::Dec3, "0"},
                      MemberCase{"NoNumberIsZero", R"({"v":"abc"})", Read::Dec4, "0"},
                      MemberCase{"HugeNumberWithoutExponent", R"({"v":1e21})", Read::Dec3, "1000000000000000000000"},
                      MemberCase{"LongIdAsNumber", R"({"v":1234567890123456789})", Read::Raw, "1234567890123456789"},
                      MemberCase{"LongIdAsText", R"({"v":"1234567890123456789"})", Read::Raw, "1234567890123456789"},
                      MemberCase{"LargestUnsignedId", R"({"v":18446744073709551615})", Read::Trim,
                                 "18446744073709551615"},
                      MemberCase{"IntegerAsText", R"({"v":15})", Read::Raw, "15"},
                      MemberCase{"RawKeepsBlanks", R"({"v":"  a b  "})", Read::Raw, "  a b  "},
                      MemberCase{"TrimDropsBlanks", R"({"v":"  a b  "})", Read::Trim, "a b"},
                      MemberCase{"NullIsEmpty", R"({"v":null})", Read::Raw, ""},
                      MemberCase{"AbsentIsEmpty", R"({})", Read::Trim, ""},
                      MemberCase{"NullTextIsEmpty", R"({"v":"null"})", Read::Raw, ""},
                      MemberCase{"Boolean", R"({"v":true})", Read::Raw, "true"},
                      MemberCase{"NotReadIsEmpty", R"({"v":"x"})", Read::No, ""}),
    [](const ::testing::TestParamInfo<MemberCase> &info) { return std::string(info.param.label); });

// setValue reports whether the name matched a member, and names must match exactly, letter case
// included. An unknown name is refused on write and reads back as a null QString. The two access
// paths, by name and by accessor, reach the same storage.
TEST(KeyRecord, GetsAndSetsMembersByNameAndByAccessor)
{
    st::TPWBaseWeight w;
    EXPECT_TRUE(w.setValue(QStringLiteral("carNo"), QStringLiteral("苏A12345")));
    EXPECT_EQ(Std(w.carNo()), "苏A12345");
    // Indexing with the tFlag enumerator writes the slot that the by-name read of "tFlag" returns
    // on the next line.
    w[st::TPWBaseWeight::M::tFlag] = QStringLiteral("4");
    EXPECT_EQ(Std(w.value(QStringLiteral("tFlag"))), "4");
    EXPECT_FALSE(w.setValue(QStringLiteral("carno"), QStringLiteral("x"))) << "names are exact";
    EXPECT_FALSE(w.setValue(QStringLiteral("noSuchMember"), QStringLiteral("x")));
    EXPECT_TRUE(w.value(QStringLiteral("noSuchMember")).isNull());
    // A resultCode of -1 is the starting value that later tests and the operation table rely on to
    // tell "never judged" from a real answer code.
    EXPECT_EQ(w.resultCode, -1) << "a fresh record has no outcome";

    // The copy gets its own members, so writing its plate must leave the original's plate
    // unchanged.
    st::TPWBaseWeight copy = w;
    copy.carNo() = QStringLiteral("other");
    EXPECT_EQ(Std(w.carNo()), "苏A12345") << "records are values";
}

// Only the schemas listed here are checked by EverySchema, so a new record type is covered only
// once it is added to this array.
const st::RecordSchema *const kSchemas[] = {
    &st::TPWBaseWeight::Schema(),        &st::TPWBaseWeightDetail::Schema(), &st::WeighingQuery::Schema(),
    &st::TMeterWayCar::Schema(),         &st::TMeterBookingCar::Schema(),    &st::TMeterAccessLog::Schema(),
    &st::TMeterWeightRecord::Schema(),   &st::TMeterClass::Schema(),         &st::TBaseCar::Schema(),
    &st::TMeterVisitorBooking::Schema(), &st::TIotDeviceTraffic::Schema(),   &st::TIotDeviceAlarmLog::Schema(),
    &st::TIotDevice::Schema(),           &st::TMeterFactoryArea::Schema(),   &st::TSysEnum::Schema(),
    &st::TBaseEmployee::Schema(),
};

class EverySchema : public ::testing::TestWithParam<const st::RecordSchema *> { };

// A repeated name fails the set check. indexOf must also return i for name(i), so lookups by name
// land on the same position that iteration uses.
TEST_P(EverySchema, NamesEachMemberOnceAndFindsItByName)
{
    const st::RecordSchema &s = *GetParam();
    QSet<QString> seen;
    for (int i = 0; i < s.size(); ++i) {
        EXPECT_FALSE(seen.contains(s.name(i))) << Std(s.recordName()) << "." << Std(s.name(i));
        seen.insert(s.name(i));
        EXPECT_EQ(s.indexOf(s.name(i)), i);
    }
}

// The test names come from recordName(), so every listed schema needs a distinct record name that
// gtest accepts as a name.
INSTANTIATE_TEST_SUITE_P(Table, EverySchema, ::testing::ValuesIn(kSchemas),
                         [](const ::testing::TestParamInfo<const st::RecordSchema *> &info) {
                             return Std(info.param->recordName());
                         });

// Collects, in schema order, the names of the members whose rule is anything but No, which are the
// ones readRecord fills from an answer.
QStringList ReadMembers(const st::RecordSchema &s)
{
    QStringList read;
    for (int i = 0; i < s.size(); ++i)
        if (s.rule(i) != Read::No)
            read << s.name(i);
    return read;
}

// Both lists are sorted before they are compared, so schema order does not matter, but any extra,
// missing or repeated member fails. The expected names come from one string split on single
// spaces, so a doubled space would add an empty name.
TEST(WeighingFullRead, FillsExactlyTheWeighingKeys)
{
    const QStringList expected
        = QStringLiteral(
              "carNo arriveType arriveTypeName arriveNo arriveSerial arriveTime arriveWeighTime arriveWeighAmount "
              "arriveImage leaveImage leaveNo leaveSerial leaveTime leaveWeighTime leaveWeighAmount realQuantity "
              "logicQuantity loadometerNo1 loadometerName1 loadometerNo2 loadometerName2 arriveWeighId "
              "arriveWeighSerial "
              "arriveWeighImage leaveWeighId leaveWeighSerial leaveWeighImage arriveLoadometerNo arriveLoadometerName "
              "arriveEmployeeNo arriveEmployeeName leaveLoadometerNo leaveLoadometerName leaveEmployeeNo "
              "leaveEmployeeName "
              "barcode nfcId nfcUuid flowWeighStatus flowWeighId flowWeighSerial flowWeighTare flowWeighGross "
              "flowWeighNet "
              "flowWeighTime flowWeighImage flowLoadometerNo flowLoadometerName flowEmployeeNo flowEmployeeName note "
              "tFlag "
              "tMark emptyCarFlag emptyCarFlagName externalFlag externalType externalTable externalCode externalTime "
              "externalReplaceCode externalScrapCode externalWayBillId allGoodsQty allGoodsName allGoodsGG "
              "returnedStatus "
              "arriveMinuteCount externalReportUrl externalBroadcastTip trackingNumber externalOrderCode "
              "externalNoticeCode "
              "externalStockCode sort goodsAllName outWarehouseAllName inWarehouseAllName minWeight maxWeight "
              "updateFlag "
              "updateBy createBy downloadFlag downloadTime downloadNote uploadFlag uploadTime uploadNote "
              "uploadFlagFirst "
              "uploadTimeFirst uploadNoteFirst")
              .split(QLatin1Char(' '));
    QStringList actual = ReadMembers(st::TPWBaseWeight::Schema());
    QStringList sortedExpected = expected;
    actual.sort();
    sortedExpected.sort();
    EXPECT_EQ(actual, sortedExpected);
}

// readRecord applies each member's own rule. note keeps its blanks, text members such as barcode
// are trimmed, and weight members are formatted: "1200.00000" becomes "1200" and " 35.78000 "
// becomes "35.78".
TEST(WeighingFullRead, TrimsAndFormatsWhereTheWeighingSaysSo)
{
    st::TPWBaseWeight w;
    w.readRecord(Json(R"({"note":" as is ","barcode":" B1 ","flowWeighTare":"1200.00000","flowWeighGross":" 35.78000 ",
                          "flowWeighId":" F1 ","emptyCarFlag":" 1 ","uploadNoteFirst":" u ","maxWeight":" 40 ",
                          "arriveWeighAmount":"12.50000","arriveWeighId":1900000000000000001})"));
    EXPECT_EQ(Std(w.note()), " as is ");
    EXPECT_EQ(Std(w.barcode()), "B1");
    EXPECT_EQ(Std(w.flowWeighTare()), "1200");
    EXPECT_EQ(Std(w.flowWeighGross()), "35.78");
    // flowWeighNet is not in the answer but still reads "0", so readRecord also applies the
    // decimal rule to members the answer leaves out and overwrites what the record held.
    EXPECT_EQ(Std(w.flowWeighNet()), "0");
    EXPECT_EQ(Std(w.flowWeighId()), "F1");
    EXPECT_EQ(Std(w.emptyCarFlag()), "1");
    EXPECT_EQ(Std(w.uploadNoteFirst()), "u");
    EXPECT_EQ(Std(w.maxWeight()), "40");
    EXPECT_EQ(Std(w.arriveWeighAmount()), "12.50000") << "the first weight is copied as it is";
    // An id sent as a 19-digit JSON number is kept digit for digit rather than passing through a
    // double.
    EXPECT_EQ(Std(w.arriveWeighId()), "1900000000000000001");
}

// These members exist in the schemas only to travel with the records, so each must be found and
// carry the rule No. The weight log has six of them and has no ticketCopies.
TEST(LocalMembers, TicketRequestsTravelWithTheRecordsButAreNeverRead)
{
    const QStringList weighing
        = {"ticketMode",  "ticketPrinter", "ticketCopies",  "ticketTime",   "ticketMark",         "ticketTemplate",
           "ticketError", "ticketResult",  "ticketAfcMode", "passwordFlag", "weightTemplateFlag", "answerText"};
    for (const QString &m : weighing) {
        const int i = st::TPWBaseWeight::Schema().indexOf(m);
        ASSERT_GE(i, 0) << Std(m);
        EXPECT_EQ(st::TPWBaseWeight::Schema().rule(i), Read::No) << Std(m);
    }
    const QStringList log = {"ticketMode", "ticketPrinter", "ticketTime", "ticketMark", "ticketError", "ticketResult"};
    for (const QString &m : log) {
        const int i = st::TMeterWeightRecord::Schema().indexOf(m);
        ASSERT_GE(i, 0) << Std(m);
        EXPECT_EQ(st::TMeterWeightRecord::Schema().rule(i), Read::No) << Std(m);
    }
    // indexOf returns a negative value for a name the schema does not have.
    EXPECT_LT(st::TMeterWeightRecord::Schema().indexOf(QStringLiteral("ticketCopies")), 0);

    // Presetting ticketPrinter and then reading an answer that also carries it shows that a No
    // member keeps the local value.
    st::TPWBaseWeight w;
    w.ticketPrinter() = QStringLiteral("P1");
    w.readRecord(Json(R"({"ticketPrinter":"from outside","carNo":"苏A1"})"));
    EXPECT_EQ(Std(w.ticketPrinter()), "P1");
}

// One record reader applied to one answer object, by member name.
struct ReaderCase {
    const char *label;
    // Takes the parsed answer object and a member name, runs one record type's reader on a fresh
    // record, and returns that member's text.
    std::function<QString(const nlohmann::json &, const QString &)> read;
    const char *object;
    const char *member;
    const char *expected;
};

// A generic reader for any record that reads itself through readRecord. It starts from a default
// record, so members the answer lacks show the reader's own default.
template <class R> QString ReadWith(const nlohmann::json &obj, const QString &member)
{
    R r;
    r.readRecord(obj);
    return r.value(member);
}

// The way car is read through the free function st::ReadWayCar instead of readRecord, so its rows
// exercise that path.
QString ReadWayCar(const nlohmann::json &obj, const QString &member)
{
    st::TMeterWayCar r;
    st::ReadWayCar(r, obj);
    return r.value(member);
}

class RecordReader : public ::testing::TestWithParam<ReaderCase> { };

TEST_P(RecordReader, AppliesTheRecordsRule)
{
    const ReaderCase &c = GetParam();
    // The member name is converted from UTF-8 so that non-ASCII names would pass through intact.
    EXPECT_EQ(Std(c.read(Json(c.object), QString::fromUtf8(c.member))), c.expected);
}

// The rows pin per-record rules. Way car money 1234.56789 keeps four decimals as "1234.5679",
// while its leave weight stays trimmed text "12.50". A non-blank allGoodsGg replaces allGoodsGG,
// and a blank one leaves "kept" in place. Booking weights left out of the answer read "0". The
// access log does not read trafficType, and the weight log reads weightImage5 but not weightImage6
// or the operator. A car copies tareWeight with its blanks, and a detail line does not take
// idBaseWeight from the answer.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordReader,
    ::testing::Values(
        ReaderCase{"WayCarQuantity", ReadWayCar, R"({"netQuantity":"31.250000"})", "netQuantity", "31.25"},
        ReaderCase{"WayCarMoneyAsNumber", ReadWayCar, R"({"baseMoney":1234.56789})", "baseMoney", "1234.5679"},
        ReaderCase{"WayCarTextTrimmed", ReadWayCar, R"({"carNo":" 苏A12345 "})", "carNo", "苏A12345"},
        ReaderCase{"WayCarLeaveWeightAsText", ReadWayCar, R"({"leaveWeighAmount":" 12.50 "})", "leaveWeighAmount",
                   "12.50"},
        ReaderCase{"WayCarGoodsSpecLowerG", ReadWayCar, R"({"allGoodsGG":"old","allGoodsGg":" Φ12 "})", "allGoodsGG",
                   "Φ12"},
        ReaderCase{"WayCarGoodsSpecBlankLowerG", ReadWayCar, R"({"allGoodsGG":"kept","allGoodsGg":" "})", "allGoodsGG",
                   "kept"},
        ReaderCase{"WayCarRequestOnlyNotRead", ReadWayCar, R"({"deviceIp":"10.0.0.1"})", "deviceIp", ""},
        ReaderCase{"BookingOtherWeightMissing", ReadWith<st::TMeterBookingCar>, R"({})", "otherGrossWeight", "0"},
        ReaderCase{"BookingOtherWeightThreeDigits", ReadWith<st::TMeterBookingCar>, R"({"otherNetWeight":"7.12345"})",
                   "otherNetWeight", "7.123"},
        ReaderCase{"BookingPlanQuantity", ReadWith<st::TMeterBookingCar>, R"({"externalPlanQuantityFinish":"3.00000"})",
                   "externalPlanQuantityFinish", "3"},
        ReaderCase{"BookingQuantityFourDigits", ReadWith<st::TMeterBookingCar>, R"({"externalQuantity":0.123456})",
                   "externalQuantity", "0.1235"},
        ReaderCase{"BookingTextTrimmed", ReadWith<st::TMeterBookingCar>, R"({"nfcNo":" N1 "})", "nfcNo", "N1"},
        ReaderCase{"AccessLogTrafficTypeLeftToChecks", ReadWith<st::TMeterAccessLog>, R"({"trafficType":"2"})",
                   "trafficType", ""},
        ReaderCase{"AccessLogTrimmed", ReadWith<st::TMeterAccessLog>, R"({"accessFlag":" 1 "})", "accessFlag", "1"},
        ReaderCase{"WeightLogAmount", ReadWith<st::TMeterWeightRecord>, R"({"weightAmount":"15.2000"})", "weightAmount",
                   "15.2"},
        ReaderCase{"WeightLogOperatorNotRead", ReadWith<st::TMeterWeightRecord>, R"({"weightEmployeeNo":"E1"})",
                   "weightEmployeeNo", ""},
        ReaderCase{"WeightLogSixthPhotoNotRead", ReadWith<st::TMeterWeightRecord>, R"({"weightImage6":"p6"})",
                   "weightImage6", ""},
        ReaderCase{"WeightLogFifthPhotoRead", ReadWith<st::TMeterWeightRecord>, R"({"weightImage5":"p5"})",
                   "weightImage5", "p5"},
        ReaderCase{"WeightLogLongId", ReadWith<st::TMeterWeightRecord>, R"({"idBaseWeight":1900000000000000001})",
                   "idBaseWeight", "1900000000000000001"},
        ReaderCase{"CarCopiedAsItIs", ReadWith<st::TBaseCar>, R"({"tareWeight":" 15.20 "})", "tareWeight", " 15.20 "},
        ReaderCase{"DetailLine", ReadWith<st::TPWBaseWeightDetail>, R"({"goodsName":"钢材","idBaseWeight":"9"})",
                   "goodsName", "钢材"},
        ReaderCase{"DetailKeepsItsWeighing", ReadWith<st::TPWBaseWeightDetail>, R"({"idBaseWeight":"9"})",
                   "idBaseWeight", ""}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.label); });

} // namespace
