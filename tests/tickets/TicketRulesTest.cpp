/*
 * Exercises TicketPrinting's refusal, validation and formatting rules through TicketFixture. The
 * fixture supplies the environment, the recorded output jobs, configuration, canned backend
 * answers and the home folders. Each print method takes a record by reference and returns false on
 * failure, writing ticketError and ticketResult into that record. The tests check those fields
 * and, through OpenFilled, the cells of the workbook handed to output. Every refused or failed
 * validation must leave output.jobs empty. TicketWeights checks the weight helpers on their own.
 */
#include "TicketFixture.h"

#include <QDir>
#include <QFile>

using namespace st;

namespace {

// Builds a record whose plate, arrive number and weights are all set, so each test varies only the
// state flag and the field it is about. The arrive weight is 20 and the leave weight 10.
TPWBaseWeight record(const QString &tFlag)
{
    TPWBaseWeight r;
    r.tFlag() = tFlag;
    r.arriveType() = QStringLiteral("01标准计量");
    r.arriveNo() = QStringLiteral("JL1");
    r.carNo() = QStringLiteral("粤A1");
    r.arriveWeighAmount() = QStringLiteral("20");
    r.leaveWeighAmount() = QStringLiteral("10");
    return r;
}

} // namespace

using TicketRules = TicketFixture;

TEST_F(TicketRules, WrongStateIsRefusedWithTheRecordsFlag)
{
    struct Case {
        const char *tFlag;
        // A pointer to member, so one loop drives six print methods with the same record setup.
        bool (TicketPrinting::*print)(TPWBaseWeight &);
        QString error;
    };
    // A state refusal sets ticketResult to "1", unlike the validation and template failures below,
    // which give "-1". The message ends with the record's own flag after "=". Each flag here is
    // one its method refuses, while "4" is accepted by PrintLeaveTicket in later tests.
    for (const Case &c : {Case{"4", &TicketPrinting::PrintArriveTicket, QStringLiteral("一次重打印进厂过磅单，状态错误=4")},
                          Case{"3", &TicketPrinting::PrintArriveWaybillTicket, QStringLiteral("一次重打印进厂过磅单，状态错误=3")},
                          Case{"2", &TicketPrinting::PrintLeaveTicket, QStringLiteral("二次重打印出厂过磅单，状态错误=2")},
                          Case{"3", &TicketPrinting::PrintLeaveWaybillTicket, QStringLiteral("二次重打印进厂过磅单，状态错误=3")},
                          Case{"2", &TicketPrinting::PrintBirchLeaveTicket, QStringLiteral("二次重打印进厂过磅单，状态错误=2")},
                          Case{"2", &TicketPrinting::PrintAlderLeaveTicket, QStringLiteral("二次重打印进厂过磅单，状态错误=2")}}) {
        TicketPrinting printing(environment());
        TPWBaseWeight r = record(QString::fromLatin1(c.tFlag));
        EXPECT_FALSE((printing.*c.print)(r));
        EXPECT_EQ(r.ticketError(), c.error);
        EXPECT_EQ(r.ticketResult(), QStringLiteral("1"));
    }
    // No refused ticket reaches the output layer.
    EXPECT_TRUE(output.jobs.empty());
}

TEST_F(TicketRules, ValidationTextsAccumulateInOrder)
{
    TicketPrinting printing(environment());
    TPWBaseWeight r = record(QStringLiteral("2"));
    // Both checks fail here: the plate is empty and the arrive number is only spaces, which counts
    // as missing. The messages append in check order, each ending in a comma.
    r.carNo().clear();
    r.arriveNo() = QStringLiteral("  ");
    EXPECT_FALSE(printing.PrintArriveTicket(r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("没有车牌号,没有称重序号,"));
    EXPECT_EQ(r.ticketResult(), QStringLiteral("-1"));

    // A default shift record fails with only the missing-plate message.
    TMeterWeightRecord e;
    EXPECT_FALSE(printing.PrintShiftTareTicket(e));
    EXPECT_EQ(e.ticketError(), QStringLiteral("没有车牌号,"));
    EXPECT_TRUE(output.jobs.empty());
}

TEST_F(TicketRules, MissingTemplatesThatCannotBeFetched)
{
    // Download points at a closed port: nothing arrives.
    setConfig(QStringLiteral("Download"), QStringLiteral("http://127.0.0.1:9/"));
    // Removing the files forces a download attempt, which fails. The leave and transfer messages
    // end with the template file name; the shift tare message has none.
    for (const QString &name : {QStringLiteral("12出厂过磅单.xlsx"), QStringLiteral("10班次皮重.xlsx"),
                                QStringLiteral("14中转过磅单.xlsx")})
        QFile::remove(home.paths().excel() + QLatin1Char('/') + name);
    // Built after the config change and the file removal, so it sees both.
    TicketPrinting printing(environment());

    TPWBaseWeight r = record(QStringLiteral("4"));
    EXPECT_FALSE(printing.PrintLeaveTicket(r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("没有对应的Excel模板！12出厂过磅单.xlsx"));

    TMeterWeightRecord e;
    e.weightCarNo() = QStringLiteral("粤A1");
    EXPECT_FALSE(printing.PrintShiftTareTicket(e));
    EXPECT_EQ(e.ticketError(), QStringLiteral("没有班次皮重的Excel模板！"));
    EXPECT_FALSE(printing.PrintTransferTicket(e));
    EXPECT_EQ(e.ticketError(), QStringLiteral("没有中转过磅单的Excel模板！14中转过磅单.xlsx"));
    EXPECT_TRUE(output.jobs.empty());
}

TEST_F(TicketRules, TemplateNamesFromTheBackOfficeMustBeBareNames)
{
    // A configured name that climbs out of the Excel folder is neither read nor fetched.
    QFile outside(home.path(QStringLiteral("evil.xlsx")));
    // A usable template is written into the home folder, outside the Excel folder.
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(SampleTemplate(QStringLiteral("11进厂过磅单-WayCar.xlsx")));
    outside.close();
    setConfig(QStringLiteral("meterWeightPrintArrive"), QStringLiteral("1"), QStringLiteral("../evil.xlsx"));
    setConfig(QStringLiteral("Download"), QStringLiteral("http://127.0.0.1:9/"));
    TicketPrinting printing(environment());
    TPWBaseWeight r = record(QStringLiteral("2"));
    EXPECT_FALSE(printing.PrintArriveWaybillTicket(r));
    // The message repeats the configured name unchanged.
    EXPECT_EQ(r.ticketError(), QStringLiteral("没有对应的Excel模板！../evil.xlsx"));
    // EnsureTemplate also refuses an empty name and an absolute path.
    EXPECT_FALSE(printing.EnsureTemplate(QString()));
    EXPECT_FALSE(printing.EnsureTemplate(QStringLiteral("/etc/passwd")));
    EXPECT_TRUE(output.jobs.empty());
}

TEST_F(TicketRules, BadTemplateFilesFailWithTheirReason)
{
    struct Case {
        QByteArray bytes;
        QString reason;
    };
    // Three bad files are written over the leave template in turn: an eight-byte header with
    // filler that must be reported as .xls, a zip signature followed by junk, and a JSON text. The
    // error only has to contain the reason.
    for (const Case &c : {Case{QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(500, 'x'), QStringLiteral(".xls")},
                          Case{QByteArray("PK\x03\x04 broken"), QStringLiteral("损坏")},
                          Case{QByteArray("{\"msg\":\"no\"}"), QStringLiteral("不是.xlsx")}}) {
        QFile f(home.paths().excel() + QStringLiteral("/12出厂过磅单.xlsx"));
        // Truncate, so no earlier case's bytes remain past the new content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        TicketPrinting printing(environment());
        TPWBaseWeight r = record(QStringLiteral("4"));
        EXPECT_FALSE(printing.PrintLeaveTicket(r));
        EXPECT_TRUE(r.ticketError().contains(c.reason)) << r.ticketError().toStdString();
        EXPECT_EQ(r.ticketResult(), QStringLiteral("-1"));
    }
    EXPECT_TRUE(output.jobs.empty());
}

TEST_F(TicketRules, CopiesAndOutputFailures)
{
    struct Case {
        const char *copies;
        int expected;
    };
    // A copy count that is not a positive number falls back to one. This covers "0", "", "abc" and
    // "-4", while "3" passes through.
    for (const Case &c : {Case{"0", 1}, Case{"1", 1}, Case{"", 1}, Case{"abc", 1}, Case{"-4", 1}, Case{"3", 3}}) {
        TicketPrinting printing(environment());
        TPWBaseWeight r = record(QStringLiteral("4"));
        r.ticketCopies() = QString::fromLatin1(c.copies);
        // ASSERT, so a failed print never goes on to read output.jobs.back() from an earlier case
        // or an empty list.
        ASSERT_TRUE(printing.PrintLeaveTicket(r)) << r.ticketError().toStdString();
        EXPECT_EQ(output.jobs.back().copies, c.expected) << c.copies;
    }
    // Makes the fake output fail with this text, which must become the ticket error exactly.
    output.failWith = QStringLiteral("打印机不存在");
    TicketPrinting printing(environment());
    TPWBaseWeight r = record(QStringLiteral("4"));
    r.ticketMode() = QStringLiteral("PrintOut");
    // Spaces around the printer name are trimmed before the job is handed over, while the mode
    // passes unchanged. The failed job is still recorded, so both can be checked.
    r.ticketPrinter() = QStringLiteral(" Office ");
    EXPECT_FALSE(printing.PrintLeaveTicket(r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("打印机不存在")) << "a failed print says why";
    EXPECT_EQ(output.jobs.back().printer, QStringLiteral("Office"));
    EXPECT_EQ(output.jobs.back().mode, QStringLiteral("PrintOut"));
}

TEST_F(TicketRules, HeaderRowsAndPrintTime)
{
    // printSubTitle "0": the title moves up to A1; a reprint then shows only the mark in A2.
    setConfig(QStringLiteral("printSubTitle"), QStringLiteral("0"));
    // An immediately invoked lambda copies the fixture environment and fixes printTime, so B15 has
    // a known value.
    TicketPrinting printing([&] {
        auto env = environment();
        env.printTime = [] { return QStringLiteral("2030-01-02 03:04:05"); };
        return env;
    }());
    TPWBaseWeight r = record(QStringLiteral("4"));
    r.ticketMark() = QStringLiteral("补打");
    ASSERT_TRUE(printing.PrintLeaveTicket(r));
    auto book = OpenFilled(output.jobs.back().workbookPath);
    // With the subtitle off, the ticket title sits in A1. A2 holds only the reprint mark, in
    // full-width brackets.
    EXPECT_EQ(book->sheet(0)->cellText(QStringLiteral("A1")), QStringLiteral("出厂过磅单"));
    EXPECT_EQ(book->sheet(0)->cellText(QStringLiteral("A2")), QStringLiteral("（补打）"));
    EXPECT_EQ(book->sheet(0)->cellText(QStringLiteral("B15")), QStringLiteral("2030-01-02 03:04:05"));
}

TEST_F(TicketRules, ShiftTareAndTransferTickets)
{
    TicketPrinting printing(environment());
    TMeterWeightRecord e;
    e.weightCarNo() = QStringLiteral("粤A1");
    e.weightAmount() = QStringLiteral("12.3450");
    e.weightTime() = QStringLiteral("2025-03-05 08:09:10");
    e.weightLoadometerNo() = QStringLiteral("1");
    e.weightClassFlag() = QStringLiteral("1");
    e.weightClassStartTime() = QStringLiteral("2025-03-05 08:00:00");
    e.weightClassEndTime() = QStringLiteral("2025-03-05 20:00:00");
    e.ticketTime() = QStringLiteral("T");
    ASSERT_TRUE(printing.PrintShiftTareTicket(e)) << e.ticketError().toStdString();
    {
        auto book = OpenFilled(output.jobs.back().workbookPath);
        xlsx::Sheet &s = *book->sheet(0);
        EXPECT_EQ(output.jobs.back().title, QStringLiteral("班次皮重"));
        // Seconds are dropped from the weighing time. The shift start and end keep only hours and
        // minutes, joined by a dash.
        EXPECT_EQ(s.cellText(QStringLiteral("B3")), QStringLiteral("2025-03-05 08:09"));
        EXPECT_EQ(s.cellText(QStringLiteral("B4")), QStringLiteral("08:00-20:00"));
        // The trailing zero of "12.3450" is dropped and the unit is joined without a space, unlike
        // on the transfer ticket.
        EXPECT_EQ(s.cellText(QStringLiteral("B6")), QStringLiteral("12.345吨"));
        EXPECT_EQ(s.cellText(QStringLiteral("B9")), QStringLiteral("T"));
    }
    // Flag "0" hides row 4, the row that shows the shift span.
    e.weightClassFlag() = QStringLiteral("0");
    ASSERT_TRUE(printing.PrintShiftTareTicket(e));
    EXPECT_TRUE(OpenFilled(output.jobs.back().workbookPath)->sheet(0)->rowHidden(4));

    // Transfer: the linked weighing is read; without a waybill the plain ticket prints.
    answers[QStringLiteral("getMeterWeight")] = {{"id", "77"}, {"arriveNo", "JL9"}, {"arriveWeighAmount", "40.12345"},
                                                 {"allGoodsName", "砂"}, {"note", "N"}, {"arriveLoadometerNo", "3"}};
    // idBaseWeight links the shift record to the weighing answered under getMeterWeight.
    e.idBaseWeight() = QStringLiteral("77");
    ASSERT_TRUE(printing.PrintTransferTicket(e)) << e.ticketError().toStdString();
    {
        auto book = OpenFilled(output.jobs.back().workbookPath);
        xlsx::Sheet &s = *book->sheet(0);
        EXPECT_EQ(output.jobs.back().title, QStringLiteral("中转过磅单"));
        EXPECT_EQ(output.jobs.back().copies, 1);
        EXPECT_EQ(s.cellText(QStringLiteral("B3")), QStringLiteral("JL9"));
        // The arrive weight 40.12345 prints with four decimals as 40.1235. The net 27.7785 is that
        // weight minus the 12.345 tare. B13 joins the tare scale 1 and the arrive scale 3 with a
        // space.
        EXPECT_EQ(s.cellText(QStringLiteral("B8")), QStringLiteral("40.1235 吨"));
        EXPECT_EQ(s.cellText(QStringLiteral("B9")), QStringLiteral("12.345 吨"));
        EXPECT_EQ(s.cellText(QStringLiteral("B10")), QStringLiteral("27.7785 吨"));
        EXPECT_EQ(s.cellText(QStringLiteral("B13")), QStringLiteral("1 3"));
    }
    // With an external waybill the waybill variant prints.
    answers[QStringLiteral("getMeterWeight")]["externalFlag"] = "1";
    // The external code W5 names the waybill answered under getMeterWayCar.
    answers[QStringLiteral("getMeterWeight")]["externalCode"] = "W5";
    answers[QStringLiteral("getMeterWayCar")] = {{"id", "W5"}, {"shipFlag", "1"}, {"shipNo", "船2"}, {"partnerName", "丙"},
                                                 {"cabinetMode", "0"}, {"allGoodsName", "碎石"}};
    ASSERT_TRUE(printing.PrintTransferTicket(e)) << e.ticketError().toStdString();
    auto book = OpenFilled(output.jobs.back().workbookPath);
    xlsx::Sheet &s = *book->sheet(0);
    // With shipFlag 1 the ship number comes before the plate. The goods name comes from the
    // waybill, not the weighing.
    EXPECT_EQ(s.cellText(QStringLiteral("B5")), QStringLiteral("船2 粤A1"));
    EXPECT_EQ(s.cellText(QStringLiteral("B6")), QStringLiteral("碎石"));
    EXPECT_EQ(s.cellText(QStringLiteral("B8")), QStringLiteral("40.1235 吨"));
    EXPECT_EQ(s.cellText(QStringLiteral("B16")), QStringLiteral("N"));
    EXPECT_TRUE(s.rowHidden(14) && s.rowHidden(15));
}

TEST(TicketWeights, HeavierLighterAndNet)
{
    struct Case {
        const char *arrive, *leave, *real;
        double heavier, lighter;
        const char *net;
    };
    // The larger of arrive and leave is heavier, whatever their order. A real weight of "0", empty
    // or unparsable falls back to heavier minus lighter (35.2 - 15.07 = 20.13, equal weights give
    // "0"). An unparsable arrive "x" counts as 0, and a real 1.23456 is used directly, rounded to
    // 1.2346.
    for (const Case &c : {Case{"35.2", "15.07", "0", 35.2, 15.07, "20.13"}, Case{"15.07", "35.2", "", 35.2, 15.07, "20.13"},
                          Case{"10", "10", "abc", 10, 10, "0"}, Case{"x", "3.5", "1.23456", 3.5, 0, "1.2346"}}) {
        const ticket::Weights w = ticket::SplitWeights(QString::fromLatin1(c.arrive), QString::fromLatin1(c.leave));
        EXPECT_DOUBLE_EQ(w.heavier, c.heavier);
        EXPECT_DOUBLE_EQ(w.lighter, c.lighter);
        EXPECT_EQ(ticket::NetWeight(QString::fromLatin1(c.real), QString::fromLatin1(c.arrive), QString::fromLatin1(c.leave)),
                  QString::fromLatin1(c.net));
    }
}
