// Printing through a real CUPS scheduler: a private cupsd with one queue
// that keeps its jobs, started and stopped by the test itself.
#include "tickets/PrintSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "support/PrivateCups.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace st;

namespace {

// The queue created in the private scheduler, whose name also appears in the expected error prefix
// "(StationTest)".
const char *const kQueue = "StationTest";


// Writes a minimal PDF-shaped file and returns its path even if the write failed; the byte
// comparison later in the test would then fail.
QString samplePdf(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("ticket.pdf"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");
    return path;
}

} // namespace

// Runs CupsSpooler against a live private scheduler; if start fails, the test stops and prints the
// reason start gave.
TEST(CupsQueue, AJobLandsWithItsCopiesMediaAndTitleAndAMissingQueueOrSchedulerIsAFailure)
{
    PrivateCups cups{QLatin1String(kQueue)};
    QString why;
    ASSERT_TRUE(cups.start(why)) << why.toStdString();
    CupsSpooler spooler;
    QString error;
    EXPECT_TRUE(spooler.printers(&error).contains(QLatin1String(kQueue))) << error.toStdString();

    QTemporaryDir files;
    const QString pdf = samplePdf(files);
    PrintOptions o;
    o.printer = QLatin1String(kQueue);
    o.title = QStringLiteral("11进厂过磅单 粤A12345");
    o.media = QStringLiteral("A5");
    o.copies = 2;
    // On failure, the scheduler's error log is printed next to the spooler's error.
    ASSERT_TRUE(spooler.printFile(pdf, o, error)) << error.toStdString() << cups.readLog().toStdString();
    const PrivateCups::Job job = cups.newestJob();
    ASSERT_GT(job.id, 0);
    EXPECT_EQ(job.copies, 2);
    EXPECT_EQ(job.media, QStringLiteral("A5"));
    EXPECT_EQ(job.name, o.title);
    QFile original(pdf);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The raw queue applies no filter, so the spooled document must match the sample byte for
    // byte.
    EXPECT_EQ(cups.spooled(job.id), original.readAll()) << "the PDF reaches the queue unchanged";

    // A queue that does not exist.
    o.printer = QStringLiteral("NoSuchQueue");
    // A queue the scheduler does not know fails, and the error names that queue in parentheses.
    EXPECT_FALSE(spooler.printFile(pdf, o, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("打印失败(NoSuchQueue): "))) << error.toStdString();

    // The scheduler stopped: no printers, and no job reported as printed.
    cups.stop();
    // Cleared so that the non-empty check below proves printers reported an error itself, rather
    // than passing on text left by the failed print.
    error.clear();
    EXPECT_TRUE(spooler.printers(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    o.printer = QLatin1String(kQueue);
    EXPECT_FALSE(spooler.printFile(pdf, o, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("打印失败(StationTest): "))) << error.toStdString();
    // With no printer named, a different error is expected in place of the queue-named prefix.
    o.printer.clear();
    EXPECT_FALSE(spooler.printFile(pdf, o, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("没有可用的打印机"))) << error.toStdString();
}
