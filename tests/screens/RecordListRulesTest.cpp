// The record grids' display and fill rules, case by case.

#include "screens/RecordListModels.h"

#include <gtest/gtest.h>

namespace {

using st::RecordGridModel;
using json = nlohmann::json;

// Builds a row of `width` empty cells and then writes each given (column, text) pair into it. Each
// column must be below `width`, and a later pair for the same column overwrites an earlier one.
QStringList row(int width, std::initializer_list<std::pair<int, const char *>> cells)
{
    QStringList r;
    for (int c = 0; c < width; ++c)
        r << QString();
    for (const auto &[col, text] : cells)
        r[col] = QString::fromUtf8(text);
    return r;
}

// One parameterised display case. It holds a name that is printed on failure, the column whose
// shown text is checked, the stored cells, and the text that column must show.
struct DisplayCase {
    const char *name;
    int col;
    std::vector<std::pair<int, const char *>> cells;
    const char *shown;
};

class WeighingDisplay : public ::testing::TestWithParam<DisplayCase> {};

// Each case starts from an all-empty row of wcol::Count cells, so any column the case leaves out
// reads as empty. The row is then passed whole to WeighingDisplayText for the one column under
// test.
TEST_P(WeighingDisplay, ShowsTheRuleNotTheStoredText)
{
    const DisplayCase &c = GetParam();
    QStringList r = row(st::wcol::Count, {});
    for (const auto &[col, text] : c.cells)
        r[col] = QString::fromUtf8(text);
    EXPECT_EQ(st::WeighingDisplayText(r, c.col), QString::fromUtf8(c.shown)) << c.name;
}

using namespace st::wcol;
// Status checks DelFlag before TFlag, then maps TFlag 0 to 6, and any other value shows nothing.
// Time shows ArriveWeighTime while TFlag is 2 and LeaveTime for 4 and 5, in either case cut to
// yy-MM-dd HH:mm, so "2025-03-04 09:01:30" becomes "25-03-04 09:01". Net rounds to four decimals,
// so 20.12345 becomes 20.1235. Amounts drop trailing zeros. MinutesIn is shown as hours with one
// decimal: 90 gives 1.5 and 100 gives 1.67, which rounds to 1.7; 0 shows empty. Test names are the
// case index because the case names contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeighingDisplay,
    ::testing::Values(
        DisplayCase{"deleted beats state", Status, {{DelFlag, "1"}, {TFlag, "5"}}, "已删除"},
        DisplayCase{"registered", Status, {{TFlag, "0"}}, "登记"},
        DisplayCase{"entry printed", Status, {{TFlag, "1"}}, "进场打印"},
        DisplayCase{"in 2", Status, {{TFlag, "2"}}, "在场"},
        DisplayCase{"in 3", Status, {{TFlag, "3"}}, "在场"},
        DisplayCase{"logic", Status, {{TFlag, "4"}}, "理计"},
        DisplayCase{"left 5", Status, {{TFlag, "5"}}, "离场"},
        DisplayCase{"left 6", Status, {{TFlag, "6"}}, "离场"},
        DisplayCase{"unknown state", Status, {{TFlag, "9"}}, ""},
        DisplayCase{"time in", Time, {{TFlag, "2"}, {ArriveWeighTime, "2025-03-04 09:01:30"}, {LeaveTime, "2025-03-04 10:00:00"}}, "25-03-04 09:01"},
        DisplayCase{"time left 4", Time, {{TFlag, "4"}, {ArriveWeighTime, "2025-03-04 09:01:30"}, {LeaveTime, "2025-03-04 10:00:00"}}, "25-03-04 10:00"},
        DisplayCase{"time left 5", Time, {{TFlag, "5"}, {LeaveTime, "2025-03-04 10:00:00"}}, "25-03-04 10:00"},
        DisplayCase{"net decimals", Net, {{Net, "20.12345"}}, "20.1235"},
        DisplayCase{"net negative", Net, {{Net, "-5"}}, "-5"},
        DisplayCase{"net empty", Net, {}, ""},
        DisplayCase{"arrive amount trailing zeros", ArriveAmount, {{ArriveAmount, "15.500"}}, "15.5"},
        DisplayCase{"detail amount", ArriveAmountDetail, {{ArriveAmountDetail, "3"}}, "3"},
        DisplayCase{"leave amount", LeaveAmount, {{LeaveAmount, "35.75"}}, "35.75"},
        DisplayCase{"goods quantity", GoodsQty, {{GoodsQty, "22"}}, "22"},
        DisplayCase{"first weighing time", ArriveWeighTime, {{ArriveWeighTime, "2025-03-04 09:01:30"}}, "25-03-04 09:01"},
        DisplayCase{"second weighing time empty", LeaveWeighTime, {}, ""},
        DisplayCase{"zero minutes", MinutesIn, {{MinutesIn, "0"}}, ""},
        DisplayCase{"minutes as hours", MinutesIn, {{MinutesIn, "90"}}, "1.5"},
        DisplayCase{"minutes rounded", MinutesIn, {{MinutesIn, "100"}}, "1.7"},
        DisplayCase{"plain column", CarNo, {{CarNo, "粤A12345"}}, "粤A12345"}),
    [](const auto &info) { return std::to_string(info.index); });

// The weight-log columns follow their own rules. Amount "15.10" shows as 15.1 and an empty amount
// stays empty. The three time columns lose the century and the seconds. UseCount 0 and TareStatus
// 0 show blank, TareStatus 1 shows 是, and Serial passes through unchanged.
TEST(WeightLogDisplay, FormatsWeightTimesCountsAndTareMark)
{
    namespace L = st::lcol;
    const struct {
        int col;
        const char *stored;
        const char *shown;
    } cases[] = {
        {L::Amount, "15.10", "15.1"},   {L::Amount, "", ""},
        {L::Time, "2025-03-04 09:30:00", "25-03-04 09:30"},
        {L::ClassStart, "2025-03-04 08:00:00", "25-03-04 08:00"},
        {L::ClassEnd, "2025-03-04 20:00:00", "25-03-04 20:00"},
        {L::UseCount, "0", ""},         {L::UseCount, "2", "2"},
        {L::TareStatus, "1", "是"},     {L::TareStatus, "0", ""},
        {L::Serial, "GB0001", "GB0001"},
    };
    for (const auto &c : cases) {
        // A fresh row for each case means only c.col is set. The failure message names the column
        // and the stored text.
        QStringList r = row(L::Count, {});
        r[c.col] = QString::fromUtf8(c.stored);
        EXPECT_EQ(st::WeightLogDisplayText(r, c.col), QString::fromUtf8(c.shown)) << c.col << " " << c.stored;
    }
}

TEST(GoodsLineDisplay, WeightAndQuantityShowSixDecimalsAtMost)
{
    // Weight keeps at most six decimals, so 12.1234567 rounds to 12.123457. Quantity "2.000" loses
    // its zeros and shows as 2.
    QStringList r = row(st::gcol::Count, {{st::gcol::Weight, "12.1234567"}, {st::gcol::Quantity, "2.000"}});
    EXPECT_EQ(st::GoodsLineDisplayText(r, st::gcol::Weight), "12.123457");
    EXPECT_EQ(st::GoodsLineDisplayText(r, st::gcol::Quantity), "2");
}

// These counts and keys pin the column positions that other tests use by number, such as 5 for the
// plate, 29 for net and 57 for the upload note. Width 0 on column 0 hides the id column.
TEST(GridTables, ColumnCountsKeysAndHiddenWidthsMatchTheScreens)
{
    EXPECT_EQ(st::WeighingListColumns().size(), 58u);
    EXPECT_EQ(st::WeightLogListColumns().size(), 40u);
    EXPECT_EQ(st::GoodsLineColumns().size(), 32u);
    const auto &w = st::WeighingListColumns();
    EXPECT_EQ(w[0].key, "id");
    EXPECT_EQ(w[0].width, 0);
    EXPECT_EQ(w[5].key, "carNo");
    EXPECT_EQ(w[52].key, "leaveWeighId");
    EXPECT_EQ(w[57].caption, "上传结果");
    EXPECT_EQ(w[55].width, 120);
    EXPECT_EQ(st::WeightLogListColumns()[23].key, "weightTareStatus");
    EXPECT_EQ(st::GoodsLineColumns()[22].key, "updateTime");
}

TEST(GridModel, KeepsKeysCaptionsOneBlankRowAndFooter)
{
    // A cleared grid has exactly four rows: the key row, the caption row, one blank data row and
    // the footer. The blank row counts in dataRowCount but not in recordCount. The footer holds
    // its label in column 5 and a vehicle count in column 11. Reads past the footer or past the
    // last column return empty text instead of failing.
    RecordGridModel m(st::WeighingListColumns());
    st::ClearWeighingList(m);
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.text(RecordGridModel::KeyRow, 5), "carNo");
    EXPECT_EQ(m.text(RecordGridModel::CaptionRow, 5), "车牌号");
    EXPECT_EQ(m.dataRowCount(), 1);
    EXPECT_EQ(m.recordCount(), 0);
    EXPECT_EQ(m.text(m.footerRow(), 5), "合计:");
    EXPECT_EQ(m.text(m.footerRow(), 11), "0车");
    EXPECT_TRUE(m.text(m.footerRow() + 1, 5).isEmpty()) << "past the footer";
    EXPECT_TRUE(m.text(RecordGridModel::FirstDataRow, 99).isEmpty()) << "past the columns";
}

// Builds one back-office list element. The id is a 64-bit number, the plate is padded with spaces,
// net is a double, and the note is JSON null. The fill therefore has to print numbers exactly,
// trim text and turn null into empty.
json weighingElement(const char *id, const char *tFlag, const char *delFlag, const char *net, const char *returned,
                     const char *qty)
{
    return json{{"id", std::stoll(id)}, {"carNo", " 粤A1 "}, {"tFlag", tFlag}, {"delFlag", delFlag},
                {"realQuantity", std::stod(net)}, {"returnedStatus", returned}, {"allGoodsQty", qty},
                {"uploadNote", "sent"}, {"note", nullptr}};
}

TEST(WeighingFill, ReturnsCountDownAndSubtractTheirNet)
{
    RecordGridModel m(st::WeighingListColumns());
    // Records 1 and 3 are plain weighings and record 2 is a return. A return's net is shown
    // negated (-4.25). The footer vehicle count is 2 plain minus 1 return, which gives 1车. The net
    // total is 20.5 - 4.25 + 10 = 26.25, and column 44 sums the goods quantities 2 + 1 + empty =
    // 3.
    const json list = json::array({weighingElement("1780000000000000001", "5", "0", "20.5", "0", "2"),
                                   weighingElement("1780000000000000002", "5", "0", "4.25", "1", "1"),
                                   weighingElement("1780000000000000003", "6", "0", "10", "0", "")});
    st::FillWeighingList(m, list, {});
    ASSERT_EQ(m.recordCount(), 3);
    const int first = RecordGridModel::FirstDataRow;
    EXPECT_EQ(m.text(first, 0), "1780000000000000001");
    EXPECT_EQ(m.text(first, 5), "粤A1") << "trimmed";
    // Column 1 holds the running row number, starting at 1.
    EXPECT_EQ(m.text(first, 1), "1");
    EXPECT_EQ(m.text(first, 57), "sent");
    // Column 35 comes from the null field and must read as empty.
    EXPECT_EQ(m.text(first, 35), "") << "null reads as empty";
    EXPECT_EQ(m.text(first + 1, 29), "-4.25");
    EXPECT_EQ(m.text(m.footerRow(), 11), "1车");
    EXPECT_EQ(m.text(m.footerRow(), 29), "26.25");
    EXPECT_EQ(m.text(m.footerRow(), 44), "3");
}

// The four option flags are checked against the record state. With all flags on, TFlag 2 offers
// the QR reprint and void, and TFlag 5 offers the ticket reprint and delete. A deleted record or
// TFlag 4 offers nothing. Clearing the first two flags removes only the print caption. Clearing
// the last two removes only the delete caption.
TEST(WeighingFill, RowButtonsFollowSettingsStateAndVisibleColumns)
{
    const struct {
        st::WeighingFillOptions options;
        const char *tFlag;
        const char *delFlag;
        const char *print, *voidB, *deleteB;
    } cases[] = {
        {{true, true, true, true}, "2", "0", "补打二维码", "作废过磅", ""},
        {{true, true, true, true}, "5", "0", "补打称重单", "", "删除过磅"},
        {{true, true, true, true}, "2", "1", "", "", ""},
        {{false, false, true, true}, "2", "0", "", "作废过磅", ""},
        {{true, true, false, false}, "5", "0", "补打称重单", "", ""},
        {{true, true, true, true}, "4", "0", "", "", ""},
        {{true, true, true, true}, "02", "0", "补打二维码", "", ""}, // integer for print, text for void
    };
    // Each case fills a fresh grid with one record. The print caption must appear in both Buttons
    // and RowButtons, and displayText must show it as well.
    for (const auto &c : cases) {
        RecordGridModel m(st::WeighingListColumns());
        st::FillWeighingList(m, json::array({weighingElement("7", c.tFlag, c.delFlag, "1", "0", "1")}), c.options);
        const int r = RecordGridModel::FirstDataRow;
        EXPECT_EQ(m.button(r, st::wcol::Buttons), QString::fromUtf8(c.print)) << c.tFlag << c.delFlag;
        EXPECT_EQ(m.button(r, st::wcol::RowButtons), QString::fromUtf8(c.print));
        EXPECT_EQ(m.button(r, st::wcol::VoidButtons), QString::fromUtf8(c.voidB)) << c.tFlag << c.delFlag;
        EXPECT_EQ(m.button(r, st::wcol::DeleteButtons), QString::fromUtf8(c.deleteB)) << c.tFlag << c.delFlag;
        EXPECT_EQ(m.displayText(r, st::wcol::Buttons), QString::fromUtf8(c.print));
    }
}

TEST(WeighingFill, AnAnswerWithoutAListLeavesTheBlankRow)
{
    RecordGridModel m(st::WeighingListColumns());
    // An answer that is not a JSON array counts as no records. The blank row stays and the footer
    // reads 0车.
    st::FillWeighingList(m, json("not a list"), {});
    EXPECT_EQ(m.recordCount(), 0);
    EXPECT_EQ(m.dataRowCount(), 1);
    EXPECT_EQ(m.text(m.footerRow(), 11), "0车");
}

// In transfer mode the entry whose id is among the two passed ids (11) gets no button. Other
// entries noted 中转过磅单 (20 and 22) get 补打, and entry 21 with another note gets nothing. The footer
// counts 4行 and sums the amounts: 30 + 31 + 1 + 2.5 = 64.5.
TEST(WeightLogFill, TransferModeOffersReprintOnlyForOtherTransferEntries)
{
    const json list = json::array({
        json{{"id", "11"}, {"weightNote", "中转过磅单"}, {"weightAmount", 30}},
        json{{"id", "20"}, {"weightNote", "中转过磅单"}, {"weightAmount", 31}},
        json{{"id", "21"}, {"weightNote", "其它"}, {"weightAmount", 1}},
        json{{"id", "22"}, {"weightNote", "中转过磅单"}, {"weightAmount", 2.5}},
    });
    RecordGridModel m(st::WeightLogListColumns());
    st::FillWeightLogList(m, list, {st::WeightLogMode::Transfer, "11", "12"});
    const int r = RecordGridModel::FirstDataRow;
    EXPECT_EQ(m.button(r, st::lcol::Buttons), "") << "the weighing's own entry";
    EXPECT_EQ(m.button(r + 1, st::lcol::RowButtons), "补打");
    EXPECT_EQ(m.button(r + 2, st::lcol::Buttons), "");
    EXPECT_EQ(m.button(r + 3, st::lcol::Buttons), "补打");
    EXPECT_EQ(m.text(m.footerRow(), st::lcol::Serial), "4行");
    EXPECT_EQ(m.text(m.footerRow(), st::lcol::Amount), "64.5");

    RecordGridModel tare(st::WeightLogListColumns());
    // With default options the button follows weightTareStatus: 1 offers 补打 and 0 offers nothing.
    st::FillWeightLogList(tare,
                          json::array({json{{"id", "1"}, {"weightTareStatus", "1"}},
                                       json{{"id", "2"}, {"weightTareStatus", "0"}}}),
                          {});
    EXPECT_EQ(tare.button(r, st::lcol::Buttons), "补打");
    EXPECT_EQ(tare.button(r + 1, st::lcol::Buttons), "");
}

// A full plate, after trimming, is a Chinese character, then a letter in either case, then
// single-byte characters, for 7 or 8 characters in all. "粤A1234" is too short, "粤A123456D" is too
// long, "粤112345" has a digit second, "AA12345" has no Chinese first, and "粤A1234学" ends with a
// wide character.
TEST(FullPlate, ChineseLetterAndSingleByteRest)
{
    const struct {
        const char *plate;
        bool full;
    } cases[] = {
        {"粤A12345", true},   {" 粤b12345 ", true}, {"粤A12345D", true}, {"粤A1234", false},
        {"粤A123456D", false}, {"粤112345", false},  {"AA12345", false},  {"粤A1234学", false},
        {"A10", false},        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(st::IsFullPlate(QString::fromUtf8(c.plate)), c.full) << c.plate;
}

// Every list starts with an empty item. tMark 1, 2 and 3 each select one group and default to
// index 1, its first real item. tMark 0 lists all eleven items and defaults to the empty one. An
// unknown tMark gives only the empty item.
TEST(TypeList, FollowsTheMeteringKind)
{
    const struct {
        const char *tMark;
        QStringList items;
        int chosen;
    } cases[] = {
        {"1", {"", "11销售发货", "12销售退货"}, 1},
        {"2", {"", "13采购收货", "14采购退货"}, 1},
        {"3", {"", "15调拨出厂", "16调拨入厂", "17厂内调拨"}, 1},
        {"0",
         {"", "11销售发货", "12销售退货", "13采购收货", "14采购退货", "15调拨出厂", "16调拨入厂", "17厂内调拨", "97访客",
          "98过磅访客", "99其它过磅"},
         0},
        {"9", {""}, 0},
    };
    for (const auto &c : cases) {
        const QStringList items = st::WeighingTypeItems(c.tMark);
        EXPECT_EQ(items, c.items) << c.tMark;
        EXPECT_EQ(st::DefaultWeighingTypeIndex(c.tMark, items), c.chosen) << c.tMark;
    }
    // tMark 4 gives a separate list of 12 items.
    EXPECT_EQ(st::WeighingTypeItems("4").size(), 12);
    EXPECT_EQ(st::WeighingTypeItems("4").value(1), "01标准计量");
}

TEST(WeighingQueryRules, BuildsTheFiltersOfTheSearchPanel)
{
    st::WeighingSearch s;
    s.begin = QDateTime(QDate(2025, 3, 4), QTime(7, 5, 33));
    s.end = QDateTime(QDate(2025, 3, 5), QTime(18, 30));
    s.stationNo = " 07 ";
    s.externalCode = " WB ";
    s.typeItems = st::WeighingTypeItems("1");
    // The begin time is cut to the minute (07:05:33 becomes 07:05:00) and the end is stretched to
    // the minute's last second (18:30 becomes 18:30:59). The station number and external code are
    // trimmed, and the station fills both loadometer filters. With no type chosen, arriveTypeList
    // joins every non-empty type item with commas.
    st::WeighingQuery q = st::BuildWeighingQuery(s);
    EXPECT_EQ(q.delFlag(), "0");
    EXPECT_EQ(q.emptyCarFlag(), "");
    EXPECT_EQ(q.tFlag(), "");
    EXPECT_EQ(q.pageBeginDate(), "2025-03-04 07:05:00");
    EXPECT_EQ(q.pageEndDate(), "2025-03-05 18:30:59");
    EXPECT_EQ(q.loadometerNo1(), "07");
    EXPECT_EQ(q.loadometerNo2(), "07");
    EXPECT_EQ(q.externalCode(), "WB");
    EXPECT_EQ(q.sort(), "1");
    EXPECT_EQ(q.arriveType(), "");
    EXPECT_EQ(q.arriveTypeList(), "11销售发货,12销售退货");

    s.inFactory = true;
    s.includeDeleted = true;
    s.includeEmpty = false;
    s.plate = "粤A12345";
    s.chosenType = "12销售退货";
    s.end.reset();
    // The second pass ticks inFactory, so tFlag becomes 2. includeDeleted clears delFlag, and
    // includeEmpty false sends emptyCarFlag 0. A full plate is sent unchanged and clears the
    // station filter. Without an end date pageEndDate is empty. A chosen type replaces the list.
    q = st::BuildWeighingQuery(s);
    EXPECT_EQ(q.tFlag(), "2");
    EXPECT_EQ(q.delFlag(), "");
    EXPECT_EQ(q.emptyCarFlag(), "0");
    EXPECT_EQ(q.carNo(), "粤A12345");
    EXPECT_EQ(q.loadometerNo1(), "") << "a plate drops the station filter";
    EXPECT_EQ(q.pageEndDate(), "");
    EXPECT_EQ(q.arriveType(), "12销售退货");
    EXPECT_EQ(q.arriveTypeList(), "");

    s.left = true;
    s.plate = "A10";
    s.chosenType.clear();
    s.typeItems = QStringList{"", "99其它过磅"};
    // With left also ticked tFlag becomes 5. A short plate is wrapped in % wildcards. With no
    // chosen type and only one real item, that item is sent as arriveType and no list is sent.
    q = st::BuildWeighingQuery(s);
    EXPECT_EQ(q.tFlag(), "5");
    EXPECT_EQ(q.carNo(), "%A10%");
    EXPECT_EQ(q.arriveType(), "99其它过磅") << "two items: the last one";
}

TEST(WeightLogQueryRules, TareAndTransferModes)
{
    st::WeightLogSearch s;
    s.stationNo = "07";
    s.plate = "A10";
    s.referenced = true;
    // In the default mode the query asks for tare records (weightTareStatus 1), and referenced
    // adds weightUseCount 1. A short plate goes only into weightCarNoLike with wildcards. Although
    // a station number is set, weightLoadometerNo stays empty, and the sort is 0.
    st::TMeterWeightRecord q = st::BuildWeightLogQuery(s);
    EXPECT_EQ(q.weightTareStatus(), "1");
    EXPECT_EQ(q.weightUseCount(), "1");
    EXPECT_EQ(q.weightCarNoLike(), "%A10%");
    EXPECT_EQ(q.weightCarNo(), "");
    EXPECT_EQ(q.weightLoadometerNo(), "");
    EXPECT_EQ(q.pageSort(), "0");
    s.plate = "粤A12345";
    // A full plate goes into weightCarNo instead of the like filter.
    EXPECT_EQ(st::BuildWeightLogQuery(s).weightCarNo(), "粤A12345");

    s.mode = st::WeightLogMode::Transfer;
    s.weighingId = "42";
    // Transfer mode sends the weighing id and the sort, and leaves every other filter empty.
    q = st::BuildWeightLogQuery(s);
    EXPECT_EQ(q.idBaseWeight(), "42");
    EXPECT_EQ(q.pageSort(), "0");
    EXPECT_EQ(q.weightTareStatus(), "") << "only the weighing's id in transfer mode";
    EXPECT_EQ(q.weightCarNo(), "");
    EXPECT_EQ(q.weightLoadometerNo(), "");
}

TEST(SmallRules, PageSizeReferenceDatePicturesAndQuestions)
{
    // Page size text that is not numeric, including empty text, falls back to 500.
    EXPECT_EQ(st::PageSizeText("200"), 200);
    EXPECT_EQ(st::PageSizeText("abc"), 500);
    EXPECT_EQ(st::PageSizeText(""), 500);
    // DayBeforeMidnight goes back one calendar day and drops the time, crossing the month
    // boundary: 2025-03-01 becomes 2025-02-28 00:00. Text that cannot be parsed gives an invalid
    // QDateTime.
    EXPECT_EQ(st::DayBeforeMidnight("2025-03-01 10:11:12"), QDateTime(QDate(2025, 2, 28), QTime(0, 0)));
    EXPECT_FALSE(st::DayBeforeMidnight("garbage").isValid());

    // The picture list is split into at most three trimmed parts, and everything after the second
    // comma stays in the last part. Empty input still gives three empty strings.
    EXPECT_EQ(st::SplitPictureList(" a , b ,c,d "), QStringList({"a", "b", "c,d"}));
    EXPECT_EQ(st::SplitPictureList(""), QStringList({"", "", ""}));

    // The question is asked only when a sales station (tMark 1) prints a non-sales type or a
    // purchase station (tMark 2) prints a non-purchase type. tMark 0 never asks, and a matching
    // type returns empty text.
    EXPECT_EQ(st::PaperQuestion("1", "13采购收货"), "当前地磅为销售计量, 是否确认打印13采购收货[纸张不一样]");
    EXPECT_EQ(st::PaperQuestion("1", "11销售发货"), "");
    EXPECT_EQ(st::PaperQuestion("2", "12销售退货"), "当前地磅为采购计量, 是否确认打印12销售退货[纸张不一样]");
    EXPECT_EQ(st::PaperQuestion("0", "11销售发货"), "");

    // With the first flag false and an empty second argument, the question names only the plate;
    // the last two arguments do not appear in it.
    EXPECT_EQ(st::RemovalQuestion(false, "粤A1", "", "张", "44"),
              "确认要删除粤A1的过磅单 \n 请点击 是(Y), 否则否(N默认值)？");
}

} // namespace
