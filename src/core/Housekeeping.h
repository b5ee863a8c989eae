#pragma once

#include <QString>

namespace st {

// Removes the folder with its contents and notes the outcome in the default
// log. A trailing separator is ignored; an empty path or a file is "missing".
bool DeleteFolder(const QString &path);

// Deletes the monthly folders Log/Debug/yyyy-MM and Log/carImage/yyyy-MM of
// the months 1..36 before today that are at least `monthsToKeep` back. The
// current month is never deleted. True when at least one folder went.
bool RemoveOldMonths(int monthsToKeep);

// Space this process may still write on the home's drive, in whole
// megabytes rounded down; -1 when the drive cannot be queried.
qint64 FreeDiskMegabytes();

// Writes bin/UpdateConfig.ini for the updater program; errors are ignored
// (the updater then finds nothing to do).
void WriteUpdateHandOff(const QString &autoUpdate, const QString &exeName, const QString &newName,
                        const QString &newVersion, const QString &oldVersion);

// The separate updater program in the home folder.
QString UpdaterPath();
bool UpdaterPresent();
// Starts the updater detached, in the home folder; false when it is missing
// or cannot be started.
bool StartUpdater();

} // namespace st
