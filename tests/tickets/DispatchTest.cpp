/*
 * Tests PrintDispatch, which decides after a weighing whether and how a ticket is printed,
 * together with the free functions that turn print requests into program arguments, IPP attributes
 * and proxy addresses. FakeSpooler and FakeRenderer replace the print system and the office
 * renderer and record every job. The Dispatch fixture builds each PrintDispatch from
 * TicketFixture's environment, plus lambdas that append messages, speech, opened links and
 * download addresses to lists on the fixture. Tests steer behaviour through settings, config
 * entries and canned back-office answers, then read back the recorded jobs and requests and the
 * record's ticket error.
 */
#include "TicketFixture.h"

#include "core/StationSettings.h"
#include "tickets/OfficeRenderer.h"
#include "tickets/PrintDispatch.h"

#include <QFile>
#include <QFileInfo>

using namespace st;

namespace {

// Every job is recorded, failed ones included; an empty failWith means success and also clears the
// caller's error string.
struct FakeSpooler : PrintSpooler {
    struct Job {
        QString file;
        PrintOptions options;
    };
    std::vector<Job> jobs;
    QList<PaperForm> forms;
    QString failWith;
    QStringList printers(QString *) override { return {QStringLiteral("Office")}; }
    QString defaultPrinter() override { return QStringLiteral("Office"); }
    // The same forms come back for any printer, so clearing them later shows whether the dispatch
    // still needs to ask.
    QList<PaperForm> papers(const QString &, QString *) override { return forms; }
    bool printFile(const QString &file, const PrintOptions &o, QString &error) override
    {
        jobs.push_back({file, o});
        error = failWith;
        return failWith.isEmpty();
    }
};

// Writes a small PDF-named file instead of running an office.
struct FakeRenderer : PdfRenderer {
    QStringList rendered;
    // Writes a tiny file at the PDF path and records which workbook was rendered, so tests can
    // reopen it; it fails only when that file cannot be written.
    bool render(const QString &workbook, const QString &pdf, QString &) override
    {
        rendered << workbook;
        QFile f(pdf);
        return f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4") > 0;
    }
};

} // namespace

TEST(PdfParameters, BuiltAsTheProgramsExpectThem)
{
    struct Case {
        TPdfMachine request;
        QString parameters;
    };
    // Every request uses the same file name, which contains a space, so each case shows how its
    // program quotes it.
    auto req = [](int program, QString printer, QString paper, int orientation, int scale, int first, int last, int copies,
                  int duplex) {
        TPdfMachine r;
        r.program = program;
        r.fileName = QStringLiteral("/home/st/Log/Pdf/a b.pdf");
        r.printerName = printer;
        r.paperName = paper;
        r.orientation = orientation;
        r.scale = scale;
        r.firstPage = first;
        r.lastPage = last;
        r.copies = copies;
        r.duplex = duplex;
        return r;
    };
    // Traced: program 2 with no printer uses -print-to-default, where orientation 1 gives
    // portrait, scale 1 gives noscale, and pages 0–0 and one copy add nothing. With a printer,
    // pages 2–4, orientation 2, scale 3, duplex 4 and 3 copies, it gives
    // "2-4,landscape,fit,duplexshort,3x". Orientation 0 also yields landscape, and scale 9 adds
    // nothing. Program 0 writes the bare file, the quoted printer, copies and pages and drops the
    // paper; program 1 takes the file name alone.
    const Case cases[] = {
        {req(2, {}, QStringLiteral("二等分"), 1, 1, 0, 0, 1, 0),
         QStringLiteral(" -print-to-default -silent -print-settings \"paper=二等分,portrait,noscale\" \"/home/st/Log/Pdf/a b.pdf\"")},
        {req(2, QStringLiteral("HP 1020"), {}, 2, 3, 2, 4, 3, 4),
         QStringLiteral(" -print-to \"HP 1020\" -silent -print-settings \"2-4,landscape,fit,duplexshort,3x\" \"/home/st/Log/Pdf/a b.pdf\"")},
        {req(2, {}, {}, 0, 9, 1, 0, 1, 2),
         QStringLiteral(" -print-to-default -silent -print-settings \"landscape,duplex\" \"/home/st/Log/Pdf/a b.pdf\"")},
        {req(0, QStringLiteral("HP 1020"), QStringLiteral("A4"), 1, 1, 1, 3, 2, 2),
         QStringLiteral("/home/st/Log/Pdf/a b.pdf \"HP 1020\" copies=2 pages=1-3")},
        {req(1, {}, {}, 1, 1, 0, 3, 1, 0), QStringLiteral("/home/st/Log/Pdf/a b.pdf")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfProgramParameters(c.request), c.parameters);
}

TEST(PrintJobAttributes, MapTheRequestOntoIpp)
{
    using A = std::vector<std::pair<QByteArray, QByteArray>>;
    struct Case {
        PrintOptions o;
        A expected;
    };
    // Every field here yields an attribute: copies 3, pages 1–2, media with surrounding spaces
    // that get trimmed, orientation 2 as IPP landscape 4, scale 2 as auto-fit and duplex 4 as
    // two-sided-short-edge.
    PrintOptions all;
    all.copies = 3;
    all.firstPage = 1;
    all.lastPage = 2;
    all.media = QStringLiteral(" Custom.241x140mm ");
    all.orientation = 2;
    all.scale = 2;
    all.duplex = 4;
    // One copy sends no copies attribute; orientation 1 maps to IPP portrait 3, scale 1 to none
    // and duplex 1 to one-sided, while a default PrintOptions yields no attributes at all.
    PrintOptions one;
    one.copies = 1;
    one.firstPage = 2; // no last page: no range
    one.orientation = 1;
    one.scale = 1;
    one.duplex = 1;
    for (const Case &c : {Case{all, A{{"copies", "3"}, {"page-ranges", "1-2"}, {"media", "Custom.241x140mm"},
                                      {"orientation-requested", "4"}, {"print-scaling", "auto-fit"}, {"sides", "two-sided-short-edge"}}},
                          Case{one, A{{"orientation-requested", "3"}, {"print-scaling", "none"}, {"sides", "one-sided"}}},
                          Case{PrintOptions{}, A{}}})
        EXPECT_EQ(JobAttributes(c.o), c.expected);
}

TEST(ProxyAddress, EncodesTheReservedCharacters)
{
    // Every reserved character, the space included, is percent-encoded.
    EXPECT_EQ(EncodeProxyValue(QStringLiteral("http://afc.example/down_pdf?id=1&k=a b#top")),
              QStringLiteral("http%3A%2F%2Fafc.example%2Fdown_pdf%3Fid%3D1%26k%3Da%20b%23top"));
    // '%' turns into %25, so an already-encoded %23 is encoded a second time, and '+' turns into
    // %2B.
    EXPECT_EQ(EncodeProxyValue(QStringLiteral("a%23+b")), QStringLiteral("a%2523%2Bb"));
}

class Dispatch : public TicketFixture {
public:
    StationSettings settings;
    FakeSpooler spooler;
    FakeRenderer renderer;
    std::unique_ptr<TicketPrinting> tickets;
    QStringList messages, spoken, links, downloads;
    QString downloadSource; // the file a download delivers; empty: downloads fail

    void SetUp() override
    {
        // The base setup runs first; TicketPrinting is then built from the environment it
        // provides.
        TicketFixture::SetUp();
        tickets = std::make_unique<TicketPrinting>(environment());
    }

    // Builds a fresh PrintDispatch on each call. The lambdas capture this, so a dispatch must not
    // outlive the fixture.
    PrintDispatch dispatch()
    {
        DispatchEnvironment env;
        env.api = environment().api;
        env.platformUrl = QStringLiteral("http://127.0.0.1:26350/");
        env.settings = &settings;
        env.tickets = tickets.get();
        env.spooler = &spooler;
        env.renderer = &renderer;
        env.openFile = [](const QString &) { return true; };
        env.openLink = [this](const QUrl &u) {
            links << u.toString();
            return true;
        };
        env.message = [this](const QString &m) { messages << m; };
        env.speak = [this](const QString &m) { spoken << m; };
        // The address is recorded even when the download fails, so tests can check what was
        // requested.
        env.download = [this](const QString &address, const QString &file, bool) {
            downloads << address;
            return !downloadSource.isEmpty() && QFile::copy(downloadSource, file);
        };
        return PrintDispatch(env);
    }
};

TEST_F(Dispatch, DecisionTable)
{
    struct Case {
        const char *name;
        const char *kind;
        const char *tFlag;
        std::vector<std::pair<const char *, const char *>> settingValues;
        const char *externalType; // meterWeightExternalType
        const char *download; // meterWeightPrintDownload
        bool result;
        QString title; // printed ticket, empty: none
        QString printer;
        int copies;
    };
    // Each case gives the business kind, the record's tFlag, station settings, the two config
    // switches, the expected result and either one expected ticket or none. The standard-kind case
    // expects an empty printer and one copy even though inputPrinter and three copies are set,
    // while the waybill cases expect the configured printer and count. Unknown kinds, the AFC mode
    // with a transfer-in kind and the download path's tFlag "6" all return false.
    const Case cases[] = {
        {"first_off", "01标准计量", "2", {{"inputPrintOut", "0"}}, "0", "0", true, {}, {}, 0},
        {"second_off", "11销售发货", "4", {{"outputPrintOut", "0"}}, "0", "0", true, {}, {}, 0},
        {"standard_first_default_printer", "01标准计量", "2", {{"inputPrinter", "P-in"}, {"inputPrintCopies", "3"}}, "0", "0",
         true, QStringLiteral("进厂过磅单"), {}, 1},
        {"standard_third_nothing", "01标准计量", "3", {}, "0", "0", true, {}, {}, 0},
        {"standard_second", "01标准计量", "5", {}, "0", "0", true, QStringLiteral("出厂过磅单"), {}, 1},
        {"standard_bad_flag", "01标准计量", "x", {}, "0", "0", true, {}, {}, 0},
        {"afc_mode_transfer_in_kind", "16调拨入厂", "4", {}, "1", "0", false, {}, {}, 0},
        {"afc_first_weighing", "11销售发货", "2", {}, "1", "0", true, {}, {}, 0},
        {"local_first_waybill", "16调拨入厂", "2", {{"inputPrinter", "P-in"}, {"inputPrintCopies", "2"}}, "0", "0", true,
         QStringLiteral("调拨入厂单"), QStringLiteral("P-in"), 2},
        {"local_second_waybill", "11销售发货", "4", {{"outputPrinter", "P-out"}, {"outputPrintCopies", "1"}}, "0", "0",
         true, QStringLiteral("销售发货单"), QStringLiteral("P-out"), 1},
        {"local_third_nothing", "97访客", "3", {}, "0", "0", true, {}, {}, 0},
        {"download_first", "13采购收货", "2", {}, "0", "1", true, {}, {}, 0},
        {"download_third", "13采购收货", "3", {}, "0", "1", true, {}, {}, 0},
        {"download_sixth_falls_through", "13采购收货", "6", {}, "0", "1", false, {}, {}, 0},
        {"manual_sales", "08手工销售", "4", {}, "1", "1", true, {}, {}, 0},
        {"unknown_kind", "55其它", "4", {}, "0", "0", false, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // State shared across iterations is reset, so each case sees only its own jobs, requests,
        // settings and switches.
        output.jobs.clear();
        requests.clear();
        settings.resetToDefaults();
        for (const auto &[k, v] : c.settingValues)
            settings.setValue(QString::fromLatin1(k), QString::fromUtf8(v));
        setConfig(QStringLiteral("meterWeightExternalType"), QString::fromLatin1(c.externalType));
        setConfig(QStringLiteral("meterWeightPrintDownload"), QString::fromLatin1(c.download));
        TPWBaseWeight r;
        r.id() = QStringLiteral("1");
        r.arriveNo() = QStringLiteral("JL1");
        r.carNo() = QStringLiteral("粤A1");
        r.arriveType() = QString::fromUtf8(c.kind);
        r.tFlag() = QString::fromLatin1(c.tFlag);
        r.arriveWeighAmount() = QStringLiteral("30");
        r.leaveWeighAmount() = QStringLiteral("10");
        PrintDispatch d = dispatch();
        EXPECT_EQ(d.PrintAfterWeighing(&r), c.result);
        // ticketError stays empty even in the cases that return false.
        EXPECT_EQ(r.ticketError(), QString());
        if (c.title.isEmpty()) {
            EXPECT_TRUE(output.jobs.empty());
        } else {
            ASSERT_EQ(output.jobs.size(), 1u);
            EXPECT_EQ(output.jobs[0].title, c.title);
            EXPECT_EQ(output.jobs[0].printer, c.printer);
            EXPECT_EQ(output.jobs[0].copies, c.copies);
            EXPECT_EQ(output.jobs[0].mode, QStringLiteral("PrintOut"));
        }
        // This is checked for every case in the table, the download ones included.
        for (const QString &req : requests)
            EXPECT_FALSE(req.contains(QStringLiteral("exportMeterWeightExcel"))) << "no export outside the download path";
    }
    TPWBaseWeight none;
    // A null record and a record with no fields both return false.
    EXPECT_FALSE(dispatch().PrintAfterWeighing(nullptr));
    EXPECT_FALSE(dispatch().PrintAfterWeighing(&none));
}

TEST_F(Dispatch, FailedTicketCarriesItsReasonAndTheTemporaryExcelMode)
{
    // With the template gone, the standard first weighing fails and the error names the missing
    // workbook.
    QFile::remove(home.paths().excel() + QStringLiteral("/11进厂过磅单.xlsx"));
    TPWBaseWeight r;
    r.arriveNo() = QStringLiteral("JL1");
    r.carNo() = QStringLiteral("粤A1");
    r.arriveType() = QStringLiteral("01标准计量");
    r.tFlag() = QStringLiteral("2");
    PrintDispatch d = dispatch();
    EXPECT_FALSE(d.PrintAfterWeighing(&r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("没有对应的Excel模板！11进厂过磅单.xlsx"));
    EXPECT_TRUE(r.ticketMode().isEmpty()) << "the dispatch works on a copy";

    InstallSampleTemplates(home.paths().excel());
    // With temporaryExcelOut set, the recorded job's mode is ExcelOut rather than PrintOut.
    d.temporaryExcelOut = true;
    ASSERT_TRUE(d.PrintAfterWeighing(&r));
    EXPECT_EQ(output.jobs.back().mode, QStringLiteral("ExcelOut"));
}

TEST_F(Dispatch, DownloadPathExportsDownloadsAndPrints)
{
    // The third argument's value is the media that the printed job is later expected to carry.
    setConfig(QStringLiteral("meterWeightPrintDownload"), QStringLiteral("1"), QStringLiteral("销售过磅单"));
    config.find(QStringLiteral("meterWeightPrintDownload"))->configValueMin = QStringLiteral("页边距2");
    setConfig(QStringLiteral("Image"), QStringLiteral("http://127.0.0.1:26350/files"));
    spooler.forms = {{QStringLiteral("A4"), 210, 297}, {QStringLiteral("销售过磅单"), 241, 140}};
    TPWBaseWeight r;
    r.id() = QStringLiteral("42");
    r.arriveNo() = QStringLiteral("JL1");
    r.arriveType() = QStringLiteral("11销售发货");
    r.tFlag() = QStringLiteral("4");

    // Export refused.
    EXPECT_FALSE(dispatch().PrintAfterWeighing(&r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("导出Excel失败！no such record"));

    // Exported, but the download fails.
    answers[QStringLiteral("exportMeterWeightExcel")] = nullptr;
    r.ticketError().clear();
    PrintDispatch d = dispatch();
    EXPECT_FALSE(d.PrintAfterWeighing(&r));
    EXPECT_TRUE(r.ticketError().startsWith(QStringLiteral("下载Excel失败！http://127.0.0.1:26350/files/"))) << r.ticketError().toStdString();
    ASSERT_FALSE(requests.isEmpty());
    // The export request carries weightTemplateFlag "1".
    EXPECT_TRUE(requests.last().contains(QStringLiteral("\"weightTemplateFlag\":\"1\""))) << requests.last().toStdString();

    // Downloaded and printed on the paper the printer offers, found once and then cached.
    downloadSource = home.paths().excel() + QStringLiteral("/12出厂过磅单-WayCar.xlsx");
    ASSERT_TRUE(d.PrintAfterWeighing(&r)) << r.ticketError().toStdString();
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].options.media, QStringLiteral("销售过磅单"));
    EXPECT_EQ(spooler.jobs[0].options.printer, QStringLiteral("Office"));
    EXPECT_EQ(d.papers[0].code, 2);
    xlsx::Workbook printed;
    ASSERT_TRUE(printed.open(renderer.rendered.last()));
    EXPECT_EQ(printed.sheetCount(), 1);
    // With the forms cleared, the second print still gets its paper, which shows the lookup result
    // is kept on the dispatch.
    spooler.forms.clear();
    ASSERT_TRUE(d.PrintAfterWeighing(&r));
    EXPECT_EQ(spooler.jobs.back().options.media, QStringLiteral("销售过磅单")) << "the cache serves the second ticket";

    // The print system refuses.
    spooler.failWith = QStringLiteral("打印机已停止");
    EXPECT_FALSE(d.PrintAfterWeighing(&r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("调用Excel失败！打印机已停止"));
}

TEST_F(Dispatch, AfcPathPrintsThePlatformPdfOrOpensTheWaybillLink)
{
    setConfig(QStringLiteral("meterWeightExternalType"), QStringLiteral("1"));
    setConfig(QStringLiteral("AfcWayBill"), QStringLiteral("http://afc.example/waybill/"), {}, QStringLiteral("1"));
    setConfig(QStringLiteral("AfcPlatform"), QStringLiteral("http://afc.example/"), {}, QStringLiteral("1"));
    answers[QStringLiteral("getMeterWeightByExternalCode")] = {
        {"id", "42"}, {"externalWayBillId", "WB9"}, {"externalPdfUrl", "/api/down_pdf?id=7#p"}};
    TPWBaseWeight r;
    r.id() = QStringLiteral("42");
    r.arriveNo() = QStringLiteral("JL1");
    r.arriveType() = QStringLiteral("11销售发货");
    r.tFlag() = QStringLiteral("4");
    r.externalType() = QStringLiteral("afc");
    r.externalCode() = QStringLiteral("AFC-1");
    r.uploadFlag() = QStringLiteral("2");

    downloadSource = home.paths().excel() + QStringLiteral("/11进厂过磅单.xlsx"); // any file stands for the PDF
    PrintDispatch d = dispatch();
    EXPECT_TRUE(d.PrintAfterWeighing(&r, true));
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0], QStringLiteral("http://127.0.0.1:26350/api/sys/proxy/proxyGetPdf?proxyUrl="
                                           "http%3A%2F%2Fafc.example%2Fapi%2Fdown_pdf%3Fid%3D7%23p"));
    // One job is expected, on a fixed paper name, portrait and unscaled.
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].options.media, QStringLiteral("二等分"));
    EXPECT_EQ(spooler.jobs[0].options.orientation, 1);
    EXPECT_EQ(spooler.jobs[0].options.scale, 1);
    // On this call the waybill link appears only in a message and no link is opened.
    EXPECT_EQ(messages, QStringList{QStringLiteral("运单号 AFC-1 详情地址 http://afc.example/waybill/WB9")});
    EXPECT_TRUE(links.isEmpty());

    // Not uploaded (read again from the back office): the driver hears it and the link opens.
    answers[QStringLiteral("getMeterWeight")] = {{"id", "42"}, {"uploadFlag", "1"}, {"uploadNote", "上传失败 {\"err\":1}"}};
    messages.clear();
    EXPECT_TRUE(d.PrintAfterWeighing(&r, false));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("净重上传afc失败无法自动打印，{\"err\":1}"),
                                     QStringLiteral("运单号 AFC-1 跳转成功 http://afc.example/waybill/WB9")}));
    EXPECT_EQ(spoken, QStringList{QStringLiteral("净重上传afc失败无法自动打印!")});
    EXPECT_EQ(links, QStringList{QStringLiteral("http://afc.example/waybill/WB9")});

    // A link that is no web address is never opened.
    setConfig(QStringLiteral("AfcWayBill"), QStringLiteral("file:///etc/"), {}, QStringLiteral("1"));
    links.clear();
    EXPECT_TRUE(d.PrintAfterWeighing(&r, false));
    EXPECT_TRUE(links.isEmpty());

    // Other AFC types print nothing.
    r.externalType() = QStringLiteral("afc-v2");
    downloads.clear();
    EXPECT_TRUE(d.PrintAfterWeighing(&r, true));
    EXPECT_TRUE(downloads.isEmpty());
}

TEST_F(Dispatch, RunPdfPrinterFailsWhenNothingPrints)
{
    PrintDispatch d = dispatch();
    TPdfMachine empty;
    // An empty file name returns 0 with an error text and sends no job.
    EXPECT_EQ(d.RunPdfPrinter(empty), 0);
    EXPECT_EQ(empty.errorText, QStringLiteral(" pdf文件为空 无需打印"));
    TPdfMachine missing;
    missing.fileName = QStringLiteral("Log/Pdf/none.pdf");
    EXPECT_EQ(d.RunPdfPrinter(missing), 0);
    EXPECT_EQ(missing.errorText, QStringLiteral(" pdf文件不存在"));
    // PrintPdf with no file name also returns 0.
    EXPECT_EQ(d.PrintPdf(2, QString(), {}, {}, 1, 1, 0, 0, 1, 0), 0);

    // A relative name lives under the program folder.
    QDir().mkpath(home.path(QStringLiteral("Log/Pdf")));
    QFile f(home.path(QStringLiteral("Log/Pdf/t.pdf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF");
    f.close();
    TPdfMachine ok;
    ok.program = 0;
    ok.fileName = QStringLiteral("Log/Pdf/t.pdf");
    ok.copies = 2;
    ok.paperName = QStringLiteral("A4"); // PDFtoPrinter has no paper
    EXPECT_EQ(d.RunPdfPrinter(ok), 1);
    // Program 0 is reported by its program name, and the copy count reaches the spooler unchanged.
    EXPECT_EQ(ok.programName, QStringLiteral("PDFtoPrinter.exe"));
    EXPECT_EQ(spooler.jobs.back().options.copies, 2);
    EXPECT_TRUE(spooler.jobs.back().options.media.isEmpty());
    spooler.failWith = QStringLiteral("The printer or class does not exist.");
    // A refused job returns 0, and the spooler's message lands in errorText.
    EXPECT_EQ(d.RunPdfPrinter(ok), 0) << "a job the print system refused is no success";
    EXPECT_TRUE(ok.errorText.contains(QStringLiteral("does not exist")));
}

TEST_F(Dispatch, PaperLookupAndAfcErrorWorkbooks)
{
    PrintDispatch d = dispatch();
    spooler.forms = {{QStringLiteral("A4"), 210, 297}, {QStringLiteral("Custom.241x93mm"), 241, 93}};
    TKavoPrinter r;
    // Paper names match without regard to case: this finds the second form, code 2, and the
    // default printer "Office" is filled in.
    r.paperName = QStringLiteral("custom.241X93MM");
    d.FindPaperCode(r);
    EXPECT_EQ(r.paperCode, 2);
    EXPECT_EQ(r.printerName, QStringLiteral("Office"));
    TKavoPrinter none;
    none.paperName = QStringLiteral("二等分");
    // A paper the printer does not offer leaves the code at 0.
    d.FindPaperCode(none);
    EXPECT_EQ(none.paperCode, 0);

    // Custom papers come from the papers workbook.
    TKavoPrinter custom;
    custom.fileName = home.paths().excel() + QStringLiteral("/10班次皮重.xlsx");
    custom.paperName = QStringLiteral("三等分");
    // Code 256 sends the lookup to the papers workbook, where "三等分" resolves to a custom media and
    // "四等分" is not found.
    custom.paperCode = 256;
    EXPECT_TRUE(d.OpenPrintJob(custom)) << custom.errorText.toStdString();
    EXPECT_EQ(custom.media, QStringLiteral("Custom.241x93mm"));
    custom.paperName = QStringLiteral("四等分");
    EXPECT_FALSE(d.OpenPrintJob(custom));
    EXPECT_TRUE(custom.errorText.startsWith(QStringLiteral("当前电脑未配置-自定义纸张")));
    TKavoPrinter gone;
    gone.fileName = home.path(QStringLiteral("none.xlsx"));
    // A missing file fails, with its path in the error.
    EXPECT_FALSE(d.OpenPrintJob(gone));
    EXPECT_EQ(gone.errorText, QStringLiteral("文件不存在！请确认 ") + gone.fileName);

    // An AFC answer that is an error message is not printed.
    xlsx::Workbook book;
    ASSERT_TRUE(book.open(home.paths().excel() + QStringLiteral("/10班次皮重.xlsx")));
    // A JSON error in A1 is taken as the AFC answer: the call returns false, the cell text becomes
    // the error and no job is sent.
    book.sheet(0)->setCellText(QStringLiteral("A1"), QStringLiteral("{\"code\":500,\"msg\":\"运单不存在\"}"));
    const QString answer = home.path(QStringLiteral("answer.xlsx"));
    ASSERT_TRUE(book.save(answer));
    TKavoPrinter afc;
    afc.fileName = answer;
    afc.businessKind = QStringLiteral("04销售发货");
    EXPECT_FALSE(d.PrintAfcExcelFile(afc, 1));
    EXPECT_EQ(afc.errorText, QStringLiteral("{\"code\":500,\"msg\":\"运单不存在\"}"));
    EXPECT_TRUE(spooler.jobs.empty());

    // A sales sheet is set up: title rows, margins, hidden columns beyond J.
    book.sheet(0)->setCellText(QStringLiteral("A1"), QStringLiteral("销售单"));
    book.sheet(0)->setCellText(QStringLiteral("A10"), QStringLiteral("x"));
    book.sheet(0)->setCellText(QStringLiteral("J10"), QStringLiteral("很长的规格型号"));
    ASSERT_TRUE(book.save(answer));
    afc.errorText.clear();
    ASSERT_TRUE(d.PrintAfcExcelFile(afc, 1)) << afc.errorText.toStdString();
    xlsx::Workbook printed;
    ASSERT_TRUE(printed.open(renderer.rendered.last()));
    xlsx::Sheet &s = *printed.sheet(0);
    // Column index 9 (J, counting from 0) gets width 10, columns 11 and 26 are hidden with width
    // 0, J10's text drops to 9 pt, and rows 1–10 appear as the print titles in workbook.xml.
    EXPECT_EQ(s.columnWidth(9), 10.0);
    EXPECT_EQ(s.columnWidth(11), 0.0);
    EXPECT_EQ(s.columnWidth(26), 0.0);
    EXPECT_EQ(s.cellFontSize(QStringLiteral("J10")), 9.0);
    EXPECT_TRUE(printed.package().part(QStringLiteral("xl/workbook.xml")).contains("$1:$10"));
}
