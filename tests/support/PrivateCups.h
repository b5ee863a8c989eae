/*
 * Runs a private cupsd out of a temporary directory, with its configuration, spool, logs and
 * printed output all inside it and a Unix socket as its only listener. start must come first: it
 * writes both configuration files, launches the daemon, creates the raw queue with lpadmin and
 * then points this process's libcups at the socket. After that, newestJob, spooled and
 * spooledDocuments read back what the scheduler kept. A test may call stop itself; the destructor
 * calls it again and also resets the libcups server for the rest of the process.
 */
#pragma once

// A private CUPS scheduler with one raw queue that keeps its jobs, started
// and stopped by a test, so tickets print without a printer.

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>

#include <algorithm>
#include <utility>

class PrivateCups {
public:
    explicit PrivateCups(QString queue)
        : queue(std::move(queue))
    {
    }
    // This name goes to lpadmin and to the job queries.
    const QString queue;
    // Every path used below lives under this directory, which is removed together with the object.
    QTemporaryDir dir;
    QProcess daemon;
    QString socket;

    bool start(QString &why)
    {
        // With explicit paths, findExecutable looks only in /usr/sbin and /usr/bin and not in
        // PATH.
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
        // The scheduler listens only on the socket, and the default policy's Limit All has an
        // Order line but no Deny lines, so every operation is allowed.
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
        // -f keeps cupsd in the foreground so the QProcess owns it and stop can end it; -c and -s
        // name the two files written above.
        daemon.start(cupsd, {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        if (!daemon.waitForStarted(5000)) {
            why = QStringLiteral("cupsd did not start");
            return false;
        }
        // Waits at most 100 × 50 ms = 5 s for the socket. If it never appears, start carries on,
        // and lpadmin's failure is then reported together with the error log.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
            QThread::msleep(50);
        QProcess admin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CUPS_SERVER makes lpadmin talk to this scheduler rather than the system one.
        env.insert(QStringLiteral("CUPS_SERVER"), socket);
        admin.setProcessEnvironment(env);
        // -E enables the queue and makes it accept jobs; -m raw sends documents unfiltered into
        // the out/job file.
        admin.start(lpadmin, {"-p", queue, "-E", "-v", "file://" + dir.filePath("out/job"), "-m", "raw"});
        admin.waitForFinished(20000);
        if (admin.exitCode() != 0) {
            why = QStringLiteral("lpadmin: ") + QString::fromUtf8(admin.readAllStandardError()) +
                  QString::fromUtf8(readLog());
            return false;
        }
        // The station's spooler asks this scheduler from now on.
        cupsSetServer(socket.toUtf8().constData());
        return true;
    }
    void stop()
    {
        if (daemon.state() != QProcess::NotRunning) {
            // terminate comes first and kill follows after 5 s; the state check turns a second
            // call into a no-op.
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
        // Restores libcups's default server so that later code in the process no longer asks the
        // stopped socket.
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
        // CUPS_WHICHJOBS_ALL includes completed jobs, which this queue keeps, and the highest id
        // is the newest; with no jobs the id stays 0 and the query below is skipped.
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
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
        // cupsDoRequest frees the request itself, so only the answer is deleted here; without an
        // answer the job carries its id alone.
        ipp_t *answer = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        if (!answer)
            return j;
        if (ipp_attribute_t *a = ippFindAttribute(answer, "copies", IPP_TAG_INTEGER))
            j.copies = ippGetInteger(a, 0);
        // IPP_TAG_ZERO accepts the attribute whatever its value tag.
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
        // A job's first document is spool/d<id padded to five digits>-001, so job 7 gives
        // d00007-001; a file that cannot be opened yields an empty array.
        QFile f(dir.filePath(QStringLiteral("spool/d%1-001").arg(job, 5, 10, QLatin1Char('0'))));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The documents of the jobs the scheduler took, oldest first.
    QList<QByteArray> spooledDocuments() const
    {
        QList<QByteArray> out;
        QDir spool(dir.filePath(QStringLiteral("spool")));
        // Sorting by name matches job order because the ids are zero-padded to five digits.
        for (const QString &name : spool.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name)) {
            QFile f(spool.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out << f.readAll();
        }
        return out;
    }

private:
    // Open failures are not reported here; a missing configuration then shows up as cupsd or
    // lpadmin failing in start.
    static void write(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
};
