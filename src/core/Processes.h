#pragma once

#include <QList>
#include <QString>

namespace st {

struct ProcessInfo {
    qint64 pid = 0;
    QString name; // the executable's file name as the system reports it
    QString path; // the executable's full path when known, else empty
};

// The system's process list and the right to end a process. The station only
// needs this to find and stop its weight service program; tests install a
// fake table instead of touching real processes.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual QList<ProcessInfo> list() = 0;
    virtual bool terminate(qint64 pid) = 0;
};

// The table of the running system.
ProcessTable &systemProcessTable();

// The table the functions below use; nullptr restores the system table.
ProcessTable &processTable();
void setProcessTable(ProcessTable *table);

// A process matches when its name, its full path or the file-name part of
// its path equals `exeName`, letter case ignored.
bool ProcessMatches(const ProcessInfo &process, const QString &exeName);

bool IsProcessRunning(const QString &exeName);

// Ends the first matching process; true when it was ended.
bool KillProcess(const QString &exeName);

} // namespace st
