/*
 * Renders a filled arrive ticket workbook to PDF with the office renderers, then reads the PDF
 * back with external tools to check it. RenderingFixture prints one arrive ticket into the
 * recording output and hands the job's workbook path to a renderer. readPdf then extracts the
 * layout text and the QR code from the first page, and expectTicket compares both with what the
 * fixture filled in. The tests cover cold and warm rendering, how failures are reported, and how
 * OfficeTicketOutput opens, previews or prints according to the job's mode.
 */
#include "TicketFixture.h"

#include "tickets/OfficeRenderer.h"
#include "tickets/PrintSystem.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace st;

namespace {

// Waits up to 60 seconds and returns whatever standard output was produced, decoded as UTF-8. The
// exit status is not looked at, so a failing tool shows up later only as missing text.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF and the QR codes on its first page.
struct PdfContent {
    QString text;
    // Holds at most one entry, since all of the scanner's output is kept as a single code.
    QList<QByteArray> codes;
};

PdfContent readPdf(const QString &pdf)
{
    PdfContent c;
    c.text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // With -singlefile, pdftoppm renders only the first page and adds just .png to this prefix,
    // which is the file zbarimg reads below.
    const QString png = pdf + QStringLiteral("-page");
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, png});
    // Binary output: the code's bytes as they are, byte-order mark included.
    QProcess zbar;
    // Run here instead of through run() so that the bytes stay a QByteArray rather than being
    // decoded as text.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"),
                                           png + QStringLiteral(".png")});
    zbar.waitForFinished(60000);
    const QByteArray codes = zbar.readAllStandardOutput();
    // Nothing is added when no code was found, so expectTicket's size check fails instead of
    // comparing an empty code.
    if (!codes.isEmpty())
        c.codes << (codes.endsWith('\n') ? codes.chopped(1) : codes);
    return c;
}

// Renders the filled workbook and prints nothing: the jobs are kept.
class RenderingFixture : public TicketFixture {
public:
    QTemporaryDir profiles;
    OfficeOptions options()
    {
        OfficeOptions o;
        o.profileRoot = profiles.path();
        return o;
    }

    // GTEST_SKIP in SetUp skips the test body when soffice or zbarimg is not on the PATH.
    void SetUp() override
    {
        TicketFixture::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            GTEST_SKIP() << "LibreOffice or zbar is not installed";
    }

    // Prints one arrive ticket with weight 15.2000 into the recording output, so nothing reaches a
    // printer. Returns the last job's workbook path, or an empty string when no job was recorded;
    // each call adds one more job.
    QString fillArriveTicket()
    {
        setConfig(QStringLiteral("qrcodeArrivePrint"), QStringLiteral("1"));
        setConfig(QStringLiteral("printSubTitle"), QStringLiteral("1"));
        setConfig(QStringLiteral("printCompany"), QStringLiteral("示例建材有限公司"));
        TicketPrinting printing(environment());
        TPWBaseWeight r;
        r.tFlag() = QStringLiteral("2");
        r.arriveNo() = QStringLiteral("JL20250305001");
        r.carNo() = QStringLiteral("粤A12345");
        r.arriveWeighAmount() = QStringLiteral("15.2000");
        r.arriveWeighTime() = QStringLiteral("2025-03-05 08:00:00");
        r.arriveLoadometerNo() = QStringLiteral("1");
        EXPECT_TRUE(printing.PrintArriveTicket(r)) << r.ticketError().toStdString();
        return output.jobs.empty() ? QString() : output.jobs.back().workbookPath;
    }
};

void expectTicket(const QString &pdf)
{
    const PdfContent c = readPdf(pdf);
    // 15.2000 must appear trimmed to 15.2 with the unit attached.
    for (const QString &text : {QStringLiteral("粤A12345"), QStringLiteral("15.2吨"), QStringLiteral("进厂过磅单"),
                                QStringLiteral("JL20250305001"), QStringLiteral("示例建材有限公司")})
        EXPECT_TRUE(c.text.contains(text)) << text.toStdString() << " not in:\n" << c.text.toStdString();
    EXPECT_FALSE(c.text.contains(QStringLiteral("本模板由称重站生成"))) << "the dropped sheet must not print";
    ASSERT_EQ(c.codes.size(), 1);
    // The code holds the arrive number, car number and trimmed weight joined by commas, after the
    // UTF-8 byte-order mark.
    EXPECT_EQ(c.codes[0], QByteArray("\xEF\xBB\xBF") + QStringLiteral("JL20250305001,粤A12345,15.2").toUtf8());
}

} // namespace

TEST_F(RenderingFixture, ColdAndWarmRenderTheFilledTicket)
{
    const QString workbook = fillArriveTicket();
    ASSERT_FALSE(workbook.isEmpty());
    const QString dir = QFileInfo(workbook).absolutePath();

    ColdOfficeRenderer cold(options());
    QString error;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(cold.render(workbook, dir + QStringLiteral("/cold.pdf"), error)) << error.toStdString();
    const qint64 coldMs = timer.elapsed();
    expectTicket(dir + QStringLiteral("/cold.pdf"));

    WarmOfficeRenderer warm(options());
    timer.restart();
    // The first warm render also starts the resident office, so its time is reported as start. The
    // second call measures rendering on an office that is already running, and only its PDF is
    // checked.
    ASSERT_TRUE(warm.render(workbook, dir + QStringLiteral("/warm1.pdf"), error)) << error.toStdString();
    const qint64 startMs = timer.elapsed();
    timer.restart();
    ASSERT_TRUE(warm.render(workbook, dir + QStringLiteral("/warm2.pdf"), error)) << error.toStdString();
    const qint64 warmMs = timer.elapsed();
    expectTicket(dir + QStringLiteral("/warm2.pdf"));
    std::printf("render ms: cold %lld, warm first (start) %lld, warm %lld\n", coldMs, startMs, warmMs);
    warm.stop();
    EXPECT_FALSE(warm.running());
}

TEST_F(RenderingFixture, FailuresAreReportedWithTheirText)
{
    QTemporaryDir dir;
    // The file begins like a zip archive but holds no workbook, so the office itself has to reject
    // it.
    const QString broken = dir.filePath(QStringLiteral("broken.xlsx"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK not really a workbook");
    f.close();
    QString error;

    WarmOfficeRenderer warm(options());
    EXPECT_FALSE(warm.render(broken, dir.filePath(QStringLiteral("w.pdf")), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("w.pdf"))));
    EXPECT_TRUE(warm.running()) << "one bad file does not cost the resident office";

    OfficeOptions missing = options();
    missing.program = QStringLiteral("/nonexistent/soffice");
    missing.python = QStringLiteral("/nonexistent/python3");
    OfficeRenderer none(missing);
    error.clear();
    EXPECT_FALSE(none.render(broken, dir.filePath(QStringLiteral("n.pdf")), error));
    EXPECT_TRUE(error.contains(QStringLiteral("无法启动LibreOffice"))) << error.toStdString();

    // A time limit too short for any office is a failure, not a hang.
    OfficeOptions hasty = options();
    hasty.coldTimeoutMs = 1;
    ColdOfficeRenderer cold(hasty);
    error.clear();
    // A real workbook is filled here, so only the time limit, not a broken file, can make this
    // render fail.
    EXPECT_FALSE(cold.render(fillArriveTicket(), dir.filePath(QStringLiteral("c.pdf")), error));
    EXPECT_TRUE(error.contains(QStringLiteral("超时"))) << error.toStdString();
}

TEST_F(RenderingFixture, OutputOpensOrRendersByMode)
{
    const QString workbook = fillArriveTicket();
    OfficeRenderer renderer(options());
    // Lists no printers and records each printFile call as file|printer|copies.
    struct NoSpooler : PrintSpooler {
        QStringList printed;
        QStringList printers(QString *) override { return {}; }
        QString defaultPrinter() override { return {}; }
        QList<PaperForm> papers(const QString &, QString *) override { return {}; }
        bool printFile(const QString &file, const PrintOptions &o, QString &) override
        {
            printed << file + QLatin1Char('|') + o.printer + QLatin1Char('|') + QString::number(o.copies);
            return true;
        }
    } spooler;
    QStringList opened;
    OfficeTicketOutput out(renderer, spooler, [&](const QString &path) {
        opened << path;
        return true;
    });
    QString error;
    // ExcelOut opens the workbook, preview renders a PDF and opens it, and PrintOut prints that
    // PDF with the job's printer and copies.
    ASSERT_TRUE(out.deliver({workbook, QStringLiteral("进厂过磅单"), QStringLiteral("ExcelOut"), {}, 1}, error));
    ASSERT_TRUE(out.deliver({workbook, QStringLiteral("进厂过磅单"), QStringLiteral("preview"), {}, 1}, error)) << error.toStdString();
    ASSERT_TRUE(out.deliver({workbook, QStringLiteral("进厂过磅单"), QStringLiteral("PrintOut"), QStringLiteral("Office"), 2}, error));
    // The PDF sits beside the workbook with the same complete base name: dir/a.b.xlsx gives
    // dir/a.b.pdf.
    const QString pdf = QFileInfo(workbook).absolutePath() + QLatin1Char('/') + QFileInfo(workbook).completeBaseName() + QStringLiteral(".pdf");
    EXPECT_EQ(opened, (QStringList{workbook, pdf}));
    EXPECT_EQ(spooler.printed, QStringList{pdf + QStringLiteral("|Office|2")});
}
