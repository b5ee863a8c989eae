// The Station's CPU while it sits idle with both lanes polling the local
// weight service every 700 ms, beside the same Station with no lane enabled.
//   idle_polling_bench [seconds]
// The weight service is simulated in this process on its own loopback address,
// so only the Station's own work is counted.

#include "WeightServiceSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

double cpuSeconds(qint64 pid)
{
    // Reads the Linux per-process stat file; -1 is returned when it cannot be opened, for instance
    // once the process is gone.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // The command name sits in parentheses and may contain spaces, so splitting starts two bytes
    // past the last ')'; field 0 is then the state, and fields 11 and 12 are the user and system
    // CPU ticks, which are turned into seconds by the clock tick rate.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Sample {
    // -1 marks a run that could not start the Station, and main checks for it.
    double cpuPercent = -1;
    double requestsPerSecond = 0;
};

Sample measure(const QString &address, bool lanes, int seconds, sim::WeightServiceSim &service)
{
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/bin"));
    QFile ini(home.path() + QStringLiteral("/bin/FormLayout.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return {};
    // The polling address and the 700 ms rate are always written; the lanes are enabled only for
    // the polling run, and their captions name the sources comm and comm2 that main gives the
    // simulated service.
    ini.write(QStringLiteral("[FRMMAIN_PUBLICWEIGHT]\nWEIGHTIP=%1\nWEIGHTIPRATE=700\n").arg(address).toUtf8());
    if (lanes)
        ini.write("AENABLED=1\nACAPTION=comm\nBENABLED=1\nBCAPTION=comm2\n");
    ini.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display the Station is started on the offscreen platform, so it runs headless.
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("STATION_INSTANCE_NAME"), QStringLiteral("zivozo-idle-bench"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(STATION_BIN_DIR "/station"), {QStringLiteral("--home"), home.path()});
    if (!p.waitForStarted(5000))
        return {};
    // The request count is cleared only after start-up, so both figures cover the measured window
    // alone.
    QThread::sleep(3); // start-up is not idle time
    service.clearRequests();
    const double cpu0 = cpuSeconds(p.processId());
    QThread::sleep(seconds);
    Sample s;
    // CPU seconds over wall seconds: for example, 0.2 s of CPU over 20 s gives 1%.
    s.cpuPercent = (cpuSeconds(p.processId()) - cpu0) / seconds * 100.0;
    s.requestsPerSecond = double(service.requestCount()) / seconds;
    p.kill();
    p.waitForFinished(3000);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least 2 seconds when given, so 0 or a non-number becomes 2; 20 seconds by default.
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    const QString address = QStringLiteral("127.0.0.%1").arg(200 + QCoreApplication::applicationPid() % 50);
    sim::WeightServiceSim service;
    if (!service.start(address)) {
        std::fprintf(stderr, "weight service: %s\n", qPrintable(service.error()));
        return 1;
    }
    service.setSource(QStringLiteral("comm"), QStringLiteral("35780"));
    service.setSource(QStringLiteral("comm2"), QStringLiteral("0"));

    const Sample quiet = measure(address, false, seconds, service);
    const Sample polling = measure(address, true, seconds, service);
    // Either run failing to start makes the whole benchmark fail.
    if (polling.cpuPercent < 0 || quiet.cpuPercent < 0) {
        std::fprintf(stderr, "cannot start the Station\n");
        return 1;
    }
    std::printf("idle_cpu_percent lanes_off=%.2f both_lanes_polling=%.2f over %d s\n", quiet.cpuPercent,
                polling.cpuPercent, seconds);
    std::printf("weight_requests_per_second lanes_off=%.2f both_lanes_polling=%.2f\n", quiet.requestsPerSecond,
                polling.requestsPerSecond);
    // The exit status also fails when the polling run saw no weight requests at all.
    return polling.requestsPerSecond > 0 ? 0 : 1;
}
