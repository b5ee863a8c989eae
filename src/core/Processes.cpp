#include "core/Processes.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/types.h>
#endif

namespace st {

namespace {

QString fileNamePart(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

#ifdef Q_OS_WIN

// Windows walks the toolhelp snapshot (CreateToolhelp32Snapshot) here; until
// that lands, no process is reported and none can be ended.
class SystemProcessTable final : public ProcessTable {
public:
    QList<ProcessInfo> list() override { return {}; }
    bool terminate(qint64) override { return false; }
};

#else

QString readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.read(4096));
}

// The executable behind a process: the /proc/PID/exe link when we may read it,
// else argv[0] of the command line (other users' processes, kernel threads
// have neither).
QString executablePath(const QString &procDir)
{
    QString target = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
    if (!target.isEmpty()) {
        // A replaced binary still runs under its old name.
        const QString deleted = QStringLiteral(" (deleted)");
        if (target.endsWith(deleted))
            target.chop(deleted.size());
        return target;
    }
    QFile f(procDir + QStringLiteral("/cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray cmdline = f.read(4096);
    return QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')));
}

class SystemProcessTable final : public ProcessTable {
public:
    QList<ProcessInfo> list() override
    {
        QList<ProcessInfo> out;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok || pid <= 0)
                continue;
            const QString dir = QStringLiteral("/proc/") + entry;
            ProcessInfo info;
            info.pid = pid;
            info.name = readSmallFile(dir + QStringLiteral("/comm")).trimmed();
            info.path = executablePath(dir);
            if (info.name.isEmpty() && info.path.isEmpty())
                continue; // ended while we looked
            out.append(info);
        }
        return out;
    }

    // SIGKILL, like the hard termination the station uses on Windows: the
    // weight service is restarted afterwards and must not linger.
    bool terminate(qint64 pid) override { return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0; }
};

#endif

SystemProcessTable g_systemTable;
ProcessTable *g_table = &g_systemTable;

} // namespace

ProcessTable &systemProcessTable() { return g_systemTable; }

ProcessTable &processTable() { return *g_table; }

void setProcessTable(ProcessTable *table) { g_table = table ? table : &g_systemTable; }

bool ProcessMatches(const ProcessInfo &process, const QString &exeName)
{
    if (exeName.isEmpty())
        return false;
    auto same = [&](const QString &candidate) {
        return !candidate.isEmpty() && candidate.compare(exeName, Qt::CaseInsensitive) == 0;
    };
    return same(process.name) || same(process.path) || same(fileNamePart(process.path));
}

bool IsProcessRunning(const QString &exeName)
{
    const QList<ProcessInfo> all = processTable().list();
    return std::any_of(all.begin(), all.end(), [&](const ProcessInfo &p) { return ProcessMatches(p, exeName); });
}

bool KillProcess(const QString &exeName)
{
    const QList<ProcessInfo> all = processTable().list();
    for (const ProcessInfo &p : all) {
        if (ProcessMatches(p, exeName))
            return processTable().terminate(p.pid);
    }
    return false;
}

} // namespace st
