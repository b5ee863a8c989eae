// Printing through a real CUPS scheduler: a private cupsd with one queue
// that keeps its jobs, started and stopped by the test itself.
#include "tickets/PrintSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace st;

namespace {

const char *const kQueue = "StationTest";

class PrivateCups {
public:
    QTemporaryDir dir;
    QProcess daemon;
    QString socket;

    bool start(QString &why)
    {
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/bin"});
        const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"});
        if (cupsd.isEmpty() || lpadmin.isEmpty()) {
            why = QStringLiteral("cupsd or lpadmin is not installed (scripts/install-deps.sh installs them)");
            return false;
        }
        const QString root = dir.filePath(QStringLiteral("root"));
        for (const char *d : {"root", "spool", "cache", "state", "log", "temp", "out"})
            QDir().mkpath(dir.filePath(QLatin1String(d)));
        QFile::setPermissions(dir.filePath(QStringLiteral("out")), QFileDevice::Permissions(0x7777));
        socket = dir.filePath(QStringLiteral("cups.sock"));
        write(root + QStringLiteral("/cupsd.conf"),
              "Listen " + socket.toUtf8() +
                  "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        write(root + QStringLiteral("/cups-files.conf"),
              "ServerRoot " + root.toUtf8() + "\nRequestRoot " + dir.filePath("spool").toUtf8() + "\nCacheDir " +
                  dir.filePath("cache").toUtf8() + "\nStateDir " + dir.filePath("state").toUtf8() + "\nTempDir " +
                  dir.filePath("temp").toUtf8() + "\nErrorLog " + dir.filePath("log/error_log").toUtf8() +
                  "\nAccessLog " + dir.filePath("log/access_log").toUtf8() + "\nPageLog " +
                  dir.filePath("log/page_log").toUtf8() + "\nFileDevice Yes\nSandboxing Relaxed\n");
        daemon.start(cupsd, {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        if (!daemon.waitForStarted(5000)) {
            why = QStringLiteral("cupsd did not start");
            return false;
        }
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
            QThread::msleep(50);
        QProcess admin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket);
        admin.setProcessEnvironment(env);
        admin.start(lpadmin, {"-p", kQueue, "-E", "-v", "file://" + dir.filePath("out/job"), "-m", "raw"});
        admin.waitForFinished(20000);
        if (admin.exitCode() != 0) {
            why = QStringLiteral("lpadmin: ") + QString::fromUtf8(admin.readAllStandardError()) +
                  QString::fromUtf8(readLog());
            return false;
        }
        cupsSetServer(socket.toUtf8().constData());
        return true;
    }
    void stop()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(5000)) {
                daemon.kill();
                daemon.waitForFinished(3000);
            }
        }
    }
    ~PrivateCups()
    {
        stop();
        cupsSetServer(nullptr);
    }
    QByteArray readLog() const
    {
        QFile f(dir.filePath(QStringLiteral("log/error_log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The newest job of the queue: its id and the attributes the scheduler keeps.
    struct Job {
        int id = 0;
        int copies = 0;
        QString media, name, format;
    };
    Job newestJob() const
    {
        Job j;
        cups_job_t *jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i)
            j.id = std::max(j.id, jobs[i].id);
        cupsFreeJobs(n, jobs);
        if (j.id == 0)
            return j;
        ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                     QStringLiteral("ipp://localhost/jobs/%1").arg(j.id).toUtf8().constData());
        // The job's name is shown to its owner only.
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ipp_t *answer = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        if (!answer)
            return j;
        if (ipp_attribute_t *a = ippFindAttribute(answer, "copies", IPP_TAG_INTEGER))
            j.copies = ippGetInteger(a, 0);
        if (ipp_attribute_t *a = ippFindAttribute(answer, "media", IPP_TAG_ZERO))
            j.media = QString::fromUtf8(ippGetString(a, 0, nullptr));
        if (ipp_attribute_t *a = ippFindAttribute(answer, "job-name", IPP_TAG_ZERO))
            j.name = QString::fromUtf8(ippGetString(a, 0, nullptr));
        if (ipp_attribute_t *a = ippFindAttribute(answer, "document-format", IPP_TAG_MIMETYPE))
            j.format = QString::fromUtf8(ippGetString(a, 0, nullptr));
        ippDelete(answer);
        return j;
    }
    QByteArray spooled(int job) const
    {
        QFile f(dir.filePath(QStringLiteral("spool/d%1-001").arg(job, 5, 10, QLatin1Char('0'))));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    static void write(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
};

QString samplePdf(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("ticket.pdf"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");
    return path;
}

} // namespace

TEST(CupsQueue, AJobLandsWithItsCopiesMediaAndTitleAndAMissingQueueOrSchedulerIsAFailure)
{
    PrivateCups cups;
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
    ASSERT_TRUE(spooler.printFile(pdf, o, error)) << error.toStdString() << cups.readLog().toStdString();
    const PrivateCups::Job job = cups.newestJob();
    ASSERT_GT(job.id, 0);
    EXPECT_EQ(job.copies, 2);
    EXPECT_EQ(job.media, QStringLiteral("A5"));
    EXPECT_EQ(job.name, o.title);
    QFile original(pdf);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(cups.spooled(job.id), original.readAll()) << "the PDF reaches the queue unchanged";

    // A queue that does not exist.
    o.printer = QStringLiteral("NoSuchQueue");
    EXPECT_FALSE(spooler.printFile(pdf, o, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("打印失败(NoSuchQueue): "))) << error.toStdString();

    // The scheduler stopped: no printers, and no job reported as printed.
    cups.stop();
    error.clear();
    EXPECT_TRUE(spooler.printers(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    o.printer = QLatin1String(kQueue);
    EXPECT_FALSE(spooler.printFile(pdf, o, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("打印失败(StationTest): "))) << error.toStdString();
    o.printer.clear();
    EXPECT_FALSE(spooler.printFile(pdf, o, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("没有可用的打印机"))) << error.toStdString();
}
