// Ticket figures: filling a template (no render), and commit to PDF ready
// with the resident office against a one-shot `soffice --convert-to pdf`
// of the same filled workbook, with the peak memory of each.
//
//   tickets_bench [warm runs] [cold runs]

#include "backend/MeterConfig.h"
#include "core/HomePaths.h"
#include "tickets/OfficeRenderer.h"
#include "tickets/SampleTemplates.h"
#include "tickets/Tickets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Sorts a copy and returns 0 when there are no samples. With an even count it takes the upper
// middle; four samples give the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Kept as the ticket's output: renders when a renderer is given.
struct BenchOutput : st::TicketOutput {
    // With no renderer, deliver only records the workbook path and succeeds, so the fill timings
    // exclude rendering.
    st::PdfRenderer *renderer = nullptr;
    QString last;
    bool deliver(const st::TicketJob &job, QString &error) override
    {
        last = job.workbookPath;
        // The PDF is written beside the workbook, named as the workbook path with ".pdf" appended.
        return !renderer || renderer->render(job.workbookPath, job.workbookPath + QStringLiteral(".pdf"), error);
    }
};

// Peak resident memory (kB) of a process and its children, from /proc.
long peakKb(qint64 pid)
{
    // Adds up VmHWM, the peak resident size, for the process itself and every process whose parent
    // field (the fourth in stat) equals pid. Grandchildren are not counted.
    long total = 0;
    // The listing also holds entries that are not processes. Those whose stat file cannot be
    // opened are skipped, as are processes that exit during the scan.
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &p : procs) {
        QFile stat(QStringLiteral("/proc/") + p + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> f = stat.readAll().split(' ');
        const bool mine = p.toLongLong() == pid || (f.size() > 3 && f[3].toLongLong() == pid);
        if (!mine)
            continue;
        QFile status(QStringLiteral("/proc/") + p + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                total += line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return total;
}

// An exit-stage record with tFlag "4". The weights and times are held as strings.
st::TPWBaseWeight leaveRecord()
{
    st::TPWBaseWeight r;
    r.tFlag() = QStringLiteral("4");
    r.arriveType() = QStringLiteral("11销售发货");
    r.arriveNo() = QStringLiteral("JL20250305001");
    r.carNo() = QStringLiteral("粤A12345");
    r.arriveWeighAmount() = QStringLiteral("15.07");
    r.leaveWeighAmount() = QStringLiteral("35.2");
    r.ticketTime() = QStringLiteral("2025-03-05 11:00:00");
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least 3 warm runs, 20 by default. Cold runs default to 3 with a minimum of 1.
    const int warmRuns = argc > 1 ? std::max(3, atoi(argv[1])) : 20;
    const int coldRuns = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    st::setHome(st::HomePaths(dir.path()));
    st::InstallSampleTemplates(st::home().excel());
    st::MeterConfig config;
    // Turns on the QR code printed on arrival tickets.
    config.find(QStringLiteral("qrcodeArrivePrint"))->configName = QStringLiteral("1");
    BenchOutput output;
    st::TicketEnvironment env;
    env.api.config = &config;
    // Every post the printing makes gets an immediate code-500 answer, with no network involved.
    env.api.post = [](const QString &, const QString &) { return QStringLiteral(R"({"code":500,"msg":"none"})"); };
    env.printTime = [] { return QString(); };
    env.output = &output;
    st::TicketPrinting printing(env);

    std::vector<double> fill, fillQr;
    // Each of the 200 records is filled first as an exit ticket and then, with tFlag switched to
    // "2", as an arrival ticket. The two fills are timed separately.
    for (int i = 0; i < 200; ++i) {
        st::TPWBaseWeight r = leaveRecord();
        QElapsedTimer t;
        t.start();
        printing.PrintLeaveTicket(r);
        fill.push_back(t.nsecsElapsed() / 1e6);
        r.tFlag() = QStringLiteral("2");
        t.restart();
        printing.PrintArriveTicket(r);
        fillQr.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("fill exit ticket (no render):      median %.2f ms\n", median(fill));
    std::printf("fill arrival ticket with QR:       median %.2f ms\n", median(fillQr));

    st::OfficeOptions options;
    options.profileRoot = dir.path() + QStringLiteral("/office");
    st::WarmOfficeRenderer warm(options);
    output.renderer = &warm;
    std::vector<double> warmMs;
    QElapsedTimer t;
    // The loop runs warmRuns+1 times. The first ticket, which also starts the office, is reported
    // apart and kept out of warmMs.
    for (int i = 0; i <= warmRuns; ++i) {
        st::TPWBaseWeight r = leaveRecord();
        t.start();
        if (!printing.PrintLeaveTicket(r)) {
            std::printf("warm render failed: %s\n", qPrintable(r.ticketError()));
            return 1;
        }
        if (i > 0) // the first one starts the office
            warmMs.push_back(t.nsecsElapsed() / 1e6);
        else
            std::printf("warm office start + first ticket:  %.0f ms\n", t.nsecsElapsed() / 1e6);
    }
    // Read before stop, while the office process and its children still exist.
    const long warmPeak = peakKb(warm.officePid());
    warm.stop();

    st::ColdOfficeRenderer cold(options);
    // The cold renderer converts the last workbook the warm loop filled, so both paths work on the
    // same content.
    const QString filled = output.last;
    std::vector<double> coldMs;
    for (int i = 0; i < coldRuns; ++i) {
        QString error;
        t.start();
        if (!cold.render(filled, filled + QStringLiteral(".cold.pdf"), error)) {
            std::printf("cold render failed: %s\n", qPrintable(error));
            return 1;
        }
        coldMs.push_back(t.nsecsElapsed() / 1e6);
    }
    rusage children{};
    // ru_maxrss for RUSAGE_CHILDREN is the largest peak among waited-for children, in kB on Linux;
    // dividing by 1024 gives MB.
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("commit -> PDF, warm office:        median %.0f ms over %d tickets, office peak %ld MB\n",
                median(warmMs), warmRuns, warmPeak / 1024);
    std::printf("soffice --convert-to pdf (cold):   median %.0f ms over %d runs, peak %ld MB\n", median(coldMs),
                coldRuns, children.ru_maxrss / 1024);
    // The floor of 1 ms on the warm median keeps the ratio finite when warm rendering measures
    // near zero.
    std::printf("warm is %.1fx faster than cold\n", median(coldMs) / std::max(1.0, median(warmMs)));
    return 0;
}
