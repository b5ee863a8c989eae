// Starts the Station with an empty home several times and reports the time
// until its window is shown and has loaded its configuration, and its
// resident memory after it has sat idle.
//   startup_bench [runs] [idle-seconds]

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Searches every memo text file under Log/Debug in the home, subfolders included, for the marker
// text. It returns true at the first file that contains it.
bool memoShowsReload(const QString &home)
{
    QDirIterator it(home + QStringLiteral("/Log/Debug"), {QStringLiteral("*_memo_*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("重新加载配置"))
            return true;
    }
    return false;
}

// Resident set size in kB, read from the VmRSS line of /proc/<pid>/status. Returns -1 if the file
// cannot be opened or the line is missing.
long rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// User plus system CPU seconds of the process, read from /proc/<pid>/stat. Returns -1 if the file
// cannot be opened.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // Parsing starts after the last ')' and the space after it, because the command name in
    // parentheses may contain spaces. The state field, field 3, becomes index 0, so fields 14 and
    // 15 land at 11 and 12.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int idle = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    QList<double> startMs;
    long rss = -1;
    double idleCpu = -1;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY, the Station is told to use the offscreen platform.
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("STATION_INSTANCE_NAME"), QStringLiteral("zivozo-bench"));
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        // STATION_BIN_DIR comes from the build. Each run starts with a fresh temporary home.
        p.start(QStringLiteral(STATION_BIN_DIR "/station"), {QStringLiteral("--home"), home.path()});
        if (!p.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start the Station\n");
            return 1;
        }
        // Polls every 2 ms until the marker appears or 20 s pass. A run that times out still
        // records its elapsed time.
        while (!memoShowsReload(home.path()) && t.elapsed() < 20000)
            QThread::msleep(2);
        startMs << double(t.nsecsElapsed()) / 1e6;
        // Only the last run measures idle use. It takes CPU seconds across the idle sleep as a
        // percentage of one core; for example, 0.05 s over 10 s gives 0.5.
        if (i == runs - 1) {
            const double cpu0 = cpuSeconds(p.processId());
            QThread::sleep(idle);
            rss = rssKb(p.processId());
            idleCpu = (cpuSeconds(p.processId()) - cpu0) / idle * 100.0;
        }
        // Killed and waited for, so the next run starts a new process with a new home.
        p.kill();
        p.waitForFinished(3000);
    }
    std::sort(startMs.begin(), startMs.end());
    std::printf("startup_to_window_shown_ms median=%.1f min=%.1f max=%.1f runs=%d\n", startMs.at(startMs.size() / 2),
                startMs.first(), startMs.last(), runs);
    std::printf("idle_rss_kb %ld\n", rss);
    std::printf("idle_cpu_percent %.2f over %d s\n", idleCpu, idle);
    return 0;
}
