// The print dispatch's paths that fetch files from the back office, against
// the development back office over HTTP: the AFC documents through the
// back office's proxy, the exported ticket spreadsheet, and ticket templates
// fetched by bare file name. Printing itself is recorded, not performed.

#include "BackOfficeFixture.h"

#include "RecordFamilies.h"
#include "backend/DeviceArchive.h"
#include "backend/WeighingApi.h"
#include "core/Address.h"
#include "core/HomePaths.h"
#include "core/StationSettings.h"
#include "tickets/OfficeRenderer.h"
#include "tickets/PrintDispatch.h"
#include "tickets/SampleTemplates.h"
#include "tickets/XlsxWorkbook.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using namespace st;
using sim::ojson;

// Spooler fake that offers one printer, Office, returns `forms` as its papers, and records each
// job instead of printing.
struct RecordingSpooler : PrintSpooler {
    struct Job {
        QString file;
        PrintOptions options;
    };
    std::vector<Job> jobs;
    QList<PaperForm> forms;
    QStringList printers(QString *) override { return {QStringLiteral("Office")}; }
    QString defaultPrinter() override { return QStringLiteral("Office"); }
    QList<PaperForm> papers(const QString &, QString *) override { return forms; }
    bool printFile(const QString &file, const PrintOptions &o, QString &) override
    {
        jobs.push_back({file, o});
        return true;
    }
};

// Renderer fake that records the workbook and writes a minimal PDF header, so later steps find a
// file to print.
struct RecordingRenderer : PdfRenderer {
    QStringList rendered;
    bool render(const QString &workbook, const QString &pdf, QString &) override
    {
        rendered << workbook;
        QFile f(pdf);
        return f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4\n") > 0;
    }
};

// Ticket output that records each job and reports success.
struct RecordingTickets : TicketOutput {
    std::vector<TicketJob> jobs;
    bool deliver(const TicketJob &job, QString &) override
    {
        jobs.push_back(job);
        return true;
    }
};

// Whole contents of a file, or empty when it cannot be opened.
QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below a folder of the station's home.
QStringList FilesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The text of a log stream, every day and folder.
QString StreamText(const QString &stream)
{
    QString text;
    // Files are matched by the start of their name, so every day's file of the stream in any
    // folder is included.
    for (const QString &file : FilesBelow(home().log()))
        if (QFileInfo(file).fileName().startsWith(stream))
            text += QString::fromUtf8(ReadAll(file));
    return text;
}

// Fixture that wires the ticket code to the simulated back office: archive and meter config are
// loaded from it over HTTP, all output goes to the recording fakes, and the tests print one seeded
// weighing chosen in SetUp.
class TicketDispatchPaths : public BackOfficeFixture {
protected:
    TPWBaseLoadometer archive;
    MeterConfig config;
    ApiContext ctx;
    StationSettings settings;
    RecordingSpooler spooler;
    RecordingRenderer renderer;
    RecordingTickets output;
    std::unique_ptr<TicketPrinting> tickets;
    QStringList messages, spoken, links;
    QString weighingId;

    void SetUp() override
    {
        BackOfficeFixture::SetUp();
        // Without a running back office there is nothing to load the archive from.
        if (HasFatalFailure())
            return;
        ctx.archive = &archive;
        ctx.config = &config;
        archive.deviceId() = deviceId;
        // The archive for the fixture's device id is loaded the way the station loads it; its
        // message explains a failure.
        ASSERT_TRUE(LoadDeviceArchive(archive)) << archive.lastMessage().toStdString();
        TicketEnvironment env;
        env.api = ctx;
        env.platformUrl = baseUrl();
        env.printTime = [] { return QStringLiteral("2025-03-05 08:00:00"); };
        env.output = &output;
        tickets = std::make_unique<TicketPrinting>(env);
        // A seeded weighing is the one the tests print.
        backOffice().run([&](sim::BackOfficeSim &s) {
            for (const ojson &w : s.records(QStringLiteral("weight")))
                if (!sim::Member(w, "arriveNo").isEmpty() && sim::Member(w, "delFlag") != QLatin1String("1")) {
                    weighingId = sim::Text(w.value("id", ojson()));
                    return;
                }
        });
        // Without such a record the tests would have nothing to print.
        ASSERT_FALSE(weighingId.isEmpty());
    }

    // Remote configuration items changed in the back office, then loaded as the station loads them.
    void configure(const std::vector<std::pair<QString, ojson>> &items)
    {
        // Items are changed inside the simulator, then the station's own loader reads them back,
        // so tests see the config as the station would.
        backOffice().run([&](sim::BackOfficeSim &s) {
            for (const auto &[no, members] : items)
                s.setConfigItem(no, members);
        });
        ASSERT_TRUE(LoadMeterConfig(config));
    }

    // The printed weighing with `members` changed in the back office, read back by id.
    TPWBaseWeight weighing(const ojson &members)
    {
        // Each given member replaces the stored one; other members keep their seeded values.
        backOffice().run([&](sim::BackOfficeSim &s) {
            auto r = s.store().get(sim::families::weight().name, weighingId.toLongLong());
            ASSERT_TRUE(r);
            for (auto it = members.begin(); it != members.end(); ++it)
                r->doc[it.key()] = it.value();
            ASSERT_TRUE(s.store().update(sim::families::weight().name, r->id, r->doc));
        });
        TPWBaseWeight w;
        w.id() = weighingId;
        // Reading back by id goes through the station's API, so the weighing holds what the back
        // office now returns.
        EXPECT_TRUE(GetWeighingById(ctx, w)) << w.resultMessage.toStdString();
        return w;
    }

    // A fresh dispatch over the fixture's fakes: opening a file always succeeds, while links,
    // messages and speech are recorded for the checks.
    PrintDispatch dispatch()
    {
        DispatchEnvironment env;
        env.api = ctx;
        env.platformUrl = baseUrl();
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
        // No download hook: files come over HTTP from the back office.
        return PrintDispatch(env);
    }

    // The AFC row is on when the external type is 1 and configValue3 is 1 on both AfcWayBill and
    // AfcPlatform.
    void afcOn()
    {
        configure({{QStringLiteral("meterWeightExternalType"), {{"configName", "1"}}},
                   {QStringLiteral("AfcWayBill"), {{"configValue3", "1"}}},
                   {QStringLiteral("AfcPlatform"), {{"configValue3", "1"}}}});
    }

    // Members that make the weighing an AFC row with code AFC-T-1 and waybill WB-77;
    // externalPdfUrl is the document's address relative to the platform.
    static ojson afcWeighing(const QString &pdfUrl)
    {
        return {{"arriveType", "11销售发货"}, {"tFlag", "5"},           {"externalType", "afc"},
                {"externalCode", "AFC-T-1"}, {"uploadFlag", "2"},      {"externalWayBillId", "WB-77"},
                {"externalPdfUrl", sim::S(pdfUrl)}};
    }

    // The waybill page the dispatch reports or opens, below afc/ on the base URL.
    QString waybillLink() const { return baseUrl() + QStringLiteral("afc/waybill/WB-77"); }
};

TEST_F(TicketDispatchPaths, AfcRowPrintsThePlatformPdfFetchedThroughTheProxy)
{
    afcOn();
    TPWBaseWeight r = weighing(afcWeighing(QStringLiteral("down_pdf?code=AFC-T-1")));
    PrintDispatch d = dispatch();
    ASSERT_TRUE(d.PrintAfterWeighing(&r)) << r.ticketError().toStdString();

    // The document is fetched with GET from the proxy, its full address (platform plus
    // externalPdfUrl) encoded as proxyUrl.
    const auto asked = backOffice().requests().last(QStringLiteral("api/sys/proxy/proxyGetPdf"));
    ASSERT_TRUE(asked) << "the PDF comes through the proxy";
    EXPECT_EQ(asked->method, "GET");
    EXPECT_EQ(QString::fromUtf8(asked->target),
              QStringLiteral("/api/sys/proxy/proxyGetPdf?proxyUrl=") + EncodeProxyValue(baseUrl() + QStringLiteral("afc/down_pdf?code=AFC-T-1")));

    // One job: the fetched PDF, saved in the 2025-03 folder under Log/Pdf, starts with the PDF
    // signature and holds this weighing's arriveNo.
    ASSERT_EQ(spooler.jobs.size(), 1u);
    const QString pdf = spooler.jobs[0].file;
    EXPECT_TRUE(pdf.startsWith(home.path(QStringLiteral("Log/Pdf/2025-03/")))) << pdf.toStdString();
    const QByteArray bytes = ReadAll(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.contains(r.arriveNo().toLatin1())) << "the ticket of this weighing";
    // forms is empty in this test, yet the job still asks for paper 二等分.
    EXPECT_EQ(spooler.jobs[0].options.media, QStringLiteral("二等分"));
    // Printing the platform's document sends one message with the waybill code and link, and
    // nothing is opened or spoken.
    EXPECT_EQ(messages, QStringList{QStringLiteral("运单号 AFC-T-1 详情地址 ") + waybillLink()});
    EXPECT_TRUE(links.isEmpty());
    EXPECT_TRUE(spoken.isEmpty());
}

TEST_F(TicketDispatchPaths, AfcRowPrintsThePlatformSpreadsheetFetchedThroughTheProxy)
{
    afcOn();
    // The printer offers A4 and 二等分 here; the dispatch's first paper entry then carries code 2.
    spooler.forms = {{QStringLiteral("A4"), 210, 297}, {QStringLiteral("二等分"), 241, 140}};
    TPWBaseWeight r = weighing(afcWeighing(QStringLiteral("down_excel?code=AFC-T-1")));
    PrintDispatch d = dispatch();
    ASSERT_TRUE(d.PrintAfterWeighing(&r)) << r.ticketError().toStdString();

    const QStringList landed = FilesBelow(home.path(QStringLiteral("Log/Excel")));
    // Downloaded spreadsheets are named with 32 hex digits plus .xlsx in the month folder; other
    // files below Log/Excel are left out.
    const QStringList downloaded = landed.filter(QRegularExpression(QStringLiteral("/2025-03/[0-9A-Fa-f]{32}\\.xlsx$")));
    ASSERT_EQ(downloaded.size(), 1) << landed.join(u' ').toStdString();
    // PK 03 04 starts a zip archive, the container of an xlsx file.
    EXPECT_TRUE(ReadAll(downloaded[0]).startsWith("PK\x03\x04"));
    xlsx::Workbook book;
    ASSERT_TRUE(book.open(downloaded[0])) << book.error().toStdString();
    ASSERT_NE(book.sheet(0), nullptr);
    // Cells B3 and B4 hold this weighing's arriveNo and carNo.
    EXPECT_EQ(book.sheet(0)->cellText(QStringLiteral("B3")), r.arriveNo());
    EXPECT_EQ(book.sheet(0)->cellText(QStringLiteral("B4")), r.carNo());

    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].options.media, QStringLiteral("二等分")) << "the paper the printer offers";
    EXPECT_EQ(d.papers[0].code, 2);
    // The spreadsheet passes through the renderer once and one job reaches the spooler.
    ASSERT_EQ(renderer.rendered.size(), 1);
    EXPECT_EQ(messages, QStringList{QStringLiteral("运单号 AFC-T-1 详情地址 ") + waybillLink()});
}

TEST_F(TicketDispatchPaths, AfcRowOpensTheWaybillWhenTheProxyRefusesOrHasNoDocument)
{
    // A second back office stands for an outside platform that would serve the document.
    QTemporaryDir outsideHome;
    // A second simulator with a home of its own; all its weight records get code AFC-T-1, so it
    // holds a document for that waybill.
    sim::BackOfficeThread::Options o;
    o.home = outsideHome.path();
    o.deviceId = deviceId;
    sim::BackOfficeThread outside(o);
    ASSERT_TRUE(outside.start());
    outside.run([&](sim::BackOfficeSim &s) {
        for (sim::StoredRecord w : s.store().all(sim::families::weight().name)) {
            w.doc["externalCode"] = "AFC-T-1";
            s.store().update(sim::families::weight().name, w.id, w.doc);
        }
    });

    // Where a stored ticket of the main simulator lies, which the escape cases try to reach
    // through the proxy.
    const QString ticket = QStringLiteral("files/ticket/") + weighingId + QStringLiteral(".pdf");
    struct Case {
        const char *name;
        QString platform; // AfcPlatform value
        QString pdfUrl;
    };
    // Each case gives the proxy an address it must not serve: a code with no document, a platform
    // other than the back office, and three path escapes, plain, percent-encoded, and in the Excel
    // path.
    const Case cases[] = {
        {"no_document_for_the_waybill", baseUrl() + QStringLiteral("afc/"), QStringLiteral("down_pdf?code=AFC-NONE")},
        {"outside_platform", outside.baseUrl() + QStringLiteral("afc/"), QStringLiteral("down_pdf?code=AFC-T-1")},
        {"dot_dot_escape", baseUrl() + QStringLiteral("afc/"), QStringLiteral("down_pdf/../../") + ticket},
        {"encoded_escape", baseUrl() + QStringLiteral("afc/"), QStringLiteral("down_pdf/%2e%2e/%2E%2E/") + ticket},
        {"excel_escape", baseUrl() + QStringLiteral("afc/"), QStringLiteral("down_excel/..%2F..%2F") + ticket},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        links.clear();
        configure({{QStringLiteral("meterWeightExternalType"), {{"configName", "1"}}},
                   {QStringLiteral("AfcWayBill"), {{"configValue3", "1"}}},
                   {QStringLiteral("AfcPlatform"), {{"configName", sim::S(c.platform)}, {"configValue3", "1"}}}});
        TPWBaseWeight r = weighing(afcWeighing(c.pdfUrl));
        const int proxied = count(QStringLiteral("api/sys/proxy/proxyGetPdf"));
        PrintDispatch d = dispatch();
        // Per case the proxy is asked exactly once; nothing is printed, rendered or saved, and the
        // waybill link is opened and reported instead.
        EXPECT_TRUE(d.PrintAfterWeighing(&r)) << "the AFC row never fails the weighing";
        EXPECT_EQ(count(QStringLiteral("api/sys/proxy/proxyGetPdf")), proxied + 1);
        EXPECT_TRUE(spooler.jobs.empty());
        EXPECT_TRUE(renderer.rendered.isEmpty());
        EXPECT_TRUE(FilesBelow(home.path(QStringLiteral("Log/Pdf"))).isEmpty()) << "no refusal is kept as a ticket";
        EXPECT_TRUE(FilesBelow(home.path(QStringLiteral("Log/Excel"))).isEmpty());
        EXPECT_EQ(links, QStringList{waybillLink()});
        EXPECT_EQ(messages, QStringList{QStringLiteral("运单号 AFC-T-1 跳转成功 ") + waybillLink()});
        // The proxy URL the log must show, built from the platform and pdfUrl the way the dispatch
        // joins them.
        const QString proxy = baseUrl() + QStringLiteral("api/sys/proxy/proxyGetPdf?proxyUrl=") +
                              EncodeProxyValue(JoinAddress(c.platform, c.pdfUrl));
        // The logged prefix depends on whether the address names the PDF or the Excel download.
        const QString what = c.pdfUrl.contains(QLatin1String("down_excel")) ? QStringLiteral("下载Excel文件错误！")
                                                                             : QStringLiteral("下载pdf文件错误！");
        EXPECT_TRUE(StreamText(QStringLiteral("kavoToolUnit_Image")).contains(what + proxy)) << "the failure is logged";
    }
    EXPECT_EQ(outside.requests().count(), 0) << "the proxy reached the outside platform";
}

TEST_F(TicketDispatchPaths, DownloadRowPrintsTheExportedSpreadsheetOrReportsWhyNot)
{
    // Download printing is on with paper 销售过磅单 and a margin value; external type 0 keeps the AFC
    // row out.
    configure({{QStringLiteral("meterWeightExternalType"), {{"configName", "0"}}},
               {QStringLiteral("meterWeightPrintDownload"),
                {{"configName", "1"}, {"configValue2", "销售过磅单"}, {"configValueMin", "页边距2"}}}});
    spooler.forms = {{QStringLiteral("A4"), 210, 297}, {QStringLiteral("销售过磅单"), 241, 140}};
    // A sales weighing with tFlag 4, which this configuration prints from the exported
    // spreadsheet.
    TPWBaseWeight r = weighing({{"arriveType", "11销售发货"}, {"tFlag", "4"}});
    PrintDispatch d = dispatch();
    ASSERT_TRUE(d.PrintAfterWeighing(&r)) << r.ticketError().toStdString();

    // The export asks for the template (weightTemplateFlag 1); the file then comes from
    // images/export/<id>.xlsx below the base URL.
    const auto exported = backOffice().requests().last(QStringLiteral("api/sys/meter/weight/exportMeterWeightExcel"));
    ASSERT_TRUE(exported);
    EXPECT_EQ(sim::Member(exported->json(), "weightTemplateFlag"), QStringLiteral("1"));
    const QString sheetPath = QStringLiteral("images/export/") + weighingId + QStringLiteral(".xlsx");
    EXPECT_EQ(count(sheetPath), 1) << "fetched below the Image address";

    const QStringList downloaded = FilesBelow(home.path(QStringLiteral("Log/Excel/2025-03")))
                                       .filter(QRegularExpression(QStringLiteral("/[0-9A-Fa-f]{32}\\.xlsx$")));
    ASSERT_EQ(downloaded.size(), 1);
    xlsx::Workbook book;
    ASSERT_TRUE(book.open(downloaded[0])) << book.error().toStdString();
    EXPECT_EQ(book.sheet(0)->cellText(QStringLiteral("B3")), r.arriveNo());
    ASSERT_EQ(spooler.jobs.size(), 1u);
    // The paper named in configValue2 is offered by the spooler, so the job uses it on Office.
    EXPECT_EQ(spooler.jobs[0].options.media, QStringLiteral("销售过磅单"));
    EXPECT_EQ(spooler.jobs[0].options.printer, QStringLiteral("Office"));

    // The back office lost the file: the client's failure text, nothing printed.
    backOffice().script().add(sheetPath, sim::Fault::status(404));
    // A 404 on the sheet fails the print with the failed URL in ticketError; the job count and the
    // one saved file stay as before.
    EXPECT_FALSE(d.PrintAfterWeighing(&r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("下载Excel失败！") + baseUrl() + sheetPath);
    EXPECT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(FilesBelow(home.path(QStringLiteral("Log/Excel/2025-03"))).filter(QRegularExpression(QStringLiteral("/[0-9A-Fa-f]{32}\\.xlsx$"))).size(),
              1) << "no partial file";

    // The back office refuses the export of a weighing it does not know.
    TPWBaseWeight unknown = r;
    // Id 1 is not a weighing the simulator holds, so the export itself is refused and its reason
    // follows the client's prefix.
    unknown.id() = QStringLiteral("1");
    unknown.ticketError().clear();
    EXPECT_FALSE(d.PrintAfterWeighing(&unknown));
    EXPECT_EQ(unknown.ticketError(), QStringLiteral("导出Excel失败！过磅记录不存在"));
    EXPECT_EQ(spooler.jobs.size(), 1u);
}

TEST_F(TicketDispatchPaths, WaybillTicketFetchesItsTemplateByBareNameOnly)
{
    // Both the AFC row and download printing are off, so this ticket is built from a local
    // template.
    configure({{QStringLiteral("meterWeightExternalType"), {{"configName", "0"}}},
               {QStringLiteral("meterWeightPrintDownload"), {{"configName", "0"}}}});
    const QString name = QStringLiteral("11进厂过磅单-WayCar.xlsx");
    const QByteArray sample = SampleTemplate(name);
    ASSERT_FALSE(sample.isEmpty());
    // The simulator serves the sample below download/excel; the station's excel folder does not
    // hold it yet.
    backOffice().run([&](sim::BackOfficeSim &s) {
        const QString folder = s.filesFolder() + QStringLiteral("/download/excel");
        QDir().mkpath(folder);
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample);
    });
    ASSERT_FALSE(QFileInfo::exists(home.paths().excel() + QLatin1Char('/') + name));
    TPWBaseWeight r = weighing({{"arriveType", "16调拨入厂"}, {"tFlag", "2"}});
    PrintDispatch d = dispatch();
    // The missing template is fetched once by its bare name and saved byte for byte before the
    // ticket is delivered.
    ASSERT_TRUE(d.PrintAfterWeighing(&r)) << r.ticketError().toStdString();
    EXPECT_EQ(count(QStringLiteral("download/excel/") + name), 1);
    EXPECT_EQ(ReadAll(home.paths().excel() + QLatin1Char('/') + name), sample);
    ASSERT_EQ(output.jobs.size(), 1u);
    EXPECT_EQ(output.jobs[0].title, QStringLiteral("调拨入厂单"));

    // A template the back office does not have either.
    configure({{QStringLiteral("meterWeightPrintArrive"), {{"configName", "1"}, {"configValue2", "无此模板.xlsx"}}}});
    EXPECT_FALSE(d.PrintAfterWeighing(&r));
    EXPECT_EQ(r.ticketError(), QStringLiteral("没有对应的Excel模板！无此模板.xlsx"));
    EXPECT_EQ(count(QStringLiteral("download/excel/无此模板.xlsx")), 1);
    EXPECT_EQ(output.jobs.size(), 1u);

    // Names with a folder part are refused before any request, even when the
    // file they point at exists.
    for (const QString &bad : {QStringLiteral("../Excel/") + name, QStringLiteral("excel/") + name,
                               QStringLiteral("..\\Excel\\") + name, home.paths().excel() + QLatin1Char('/') + name,
                               QStringLiteral("C:") + name, QStringLiteral("..")}) {
        SCOPED_TRACE(bad.toStdString());
        configure({{QStringLiteral("meterWeightPrintArrive"), {{"configName", "1"}, {"configValue2", sim::S(bad)}}}});
        // Requests after this mark must hold no download/ path: names with a folder part, a drive
        // prefix or ".." are reported as missing templates without a fetch.
        const qint64 mark = backOffice().requests().lastSeq();
        r.ticketError().clear();
        EXPECT_FALSE(d.PrintAfterWeighing(&r));
        EXPECT_EQ(r.ticketError(), QStringLiteral("没有对应的Excel模板！") + bad);
        for (const sim::RecordedRequest &q : backOffice().requests().since(mark))
            EXPECT_FALSE(q.path().startsWith(QLatin1String("download/"))) << q.path().toStdString();
        // The job count stays at the one from the first print.
        EXPECT_EQ(output.jobs.size(), 1u);
    }
}

TEST_F(TicketDispatchPaths, AStationOutsideThePrivateNetworkFetchesTemplatesFromTheOutsideAddress)
{
    const QString name = QStringLiteral("12出厂过磅单.xlsx");
    // Built once: each build stamps the zip entries with the current time.
    const QByteArray sample = SampleTemplate(name);
    // Writes the prebuilt template into the simulator's download/excel folder.
    backOffice().run([&](sim::BackOfficeSim &s) {
        const QString folder = s.filesFolder() + QStringLiteral("/download/excel");
        QDir().mkpath(folder);
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample);
    });
    const QString dead = QStringLiteral("http://127.0.0.1:1/download/"); // nothing listens there
    // A second printer whose platform URL lies outside the private network; the fixture's
    // `tickets` keeps the base URL.
    TicketEnvironment env;
    env.api = ctx;
    env.platformUrl = QStringLiteral("http://203.0.113.7/");
    env.output = &output;
    TicketPrinting outside(env);

    // The outside address is configValue2, as the back-office client reads it.
    configure({{QStringLiteral("Download"), {{"configName", sim::S(dead)}, {"configValue2", ""}, {"configValueMax", ""}}}});
    // With configValue2 empty, the outside station uses configName, where nothing listens, so the
    // fetch fails and the simulator sees no request.
    EXPECT_FALSE(outside.EnsureTemplate(name)) << "without an outside address the inside one is used";
    EXPECT_EQ(count(QStringLiteral("download/excel/") + name), 0);

    // configValue2 now holds the simulator's download address while configName still points
    // nowhere.
    configure({{QStringLiteral("Download"), {{"configValue2", sim::S(baseUrl() + QStringLiteral("download/"))}}}});
    EXPECT_FALSE(tickets->EnsureTemplate(name)) << "a station inside keeps the inside address";
    EXPECT_EQ(count(QStringLiteral("download/excel/") + name), 0);
    // Only the outside station uses configValue2, so it alone fetches the template, once, and
    // saves it unchanged.
    EXPECT_TRUE(outside.EnsureTemplate(name));
    EXPECT_EQ(count(QStringLiteral("download/excel/") + name), 1);
    EXPECT_EQ(ReadAll(home.paths().excel() + QLatin1Char('/') + name), sample);
}

} // namespace
