/*
 * Disk housekeeping and the hand-off to the updater for the station's program folder.
 * RemoveOldMonths walks back month by month from the clock's date and deletes the per-month
 * folders under Log/Debug and Log/carImage through DeleteFolder, logging each success. The other
 * functions report free space on the home volume, write the updater's INI section and start the
 * updater as a detached process in the program folder.
 */
#include "core/Housekeeping.h"

#include "core/Clock.h"
#include "core/HomePaths.h"
#include "core/IniFile.h"
#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

namespace st {

namespace {

// The furthest look-back; month folders older than this are never removed.
constexpr int kMonthsLookedBack = 36;

bool removeMonth(const QString &root, const QString &logName, const QString &month, const QString &currentMonth)
{
    // The current month's folder is never deleted.
    if (month == currentMonth)
        return false;
    const QString folder = root + QLatin1Char('/') + month;
    // A month without a folder is skipped and not logged.
    if (!QFileInfo(folder).isDir() || !DeleteFolder(folder))
        return false;
    Log::LogCategory(QStringLiteral("自动删除临时文件") + logName + month + QStringLiteral("成功"),
                     QStringLiteral("kavoTempFile"), true);
    return true;
}

} // namespace

bool DeleteFolder(const QString &path)
{
    QString folder = path;
    // Trailing separators are stripped: "x/" becomes "x", and "/" becomes empty and is refused.
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    // An empty path would mean the working folder: never delete that.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Log::LogDebug(QStringLiteral("删除目录不存在！") + folder);
        return false;
    }
    const bool removed = QDir(folder).removeRecursively();
    Log::LogDebug((removed ? QStringLiteral("删除目录成功！") : QStringLiteral("删除目录失败！")) + folder);
    return removed;
}

bool RemoveOldMonths(int monthsToKeep)
{
    const QDate today = clock().now().date();
    const QString currentMonth = today.toString(QStringLiteral("yyyy-MM"));
    const QString debugRoot = home().logDebug();
    const QString imageRoot = home().log() + QStringLiteral("/carImage");
    bool removed = false;
    // With monthsToKeep 3, the folders one and two months back are kept and months 3 to 36 back
    // are removed; with 0 or 1, every month from 1 back is removed.
    for (int i = 1; i <= kMonthsLookedBack; ++i) {
        if (i < monthsToKeep)
            continue;
        const QString month = today.addMonths(-i).toString(QStringLiteral("yyyy-MM"));
        // The bitwise |= runs both removals on every pass.
        removed |= removeMonth(debugRoot, QStringLiteral("Log\\Debug\\"), month, currentMonth);
        removed |= removeMonth(imageRoot, QStringLiteral("Log\\carImage\\"), month, currentMonth);
    }
    return removed;
}

qint64 FreeDiskMegabytes()
{
    // Looks at the volume that holds the program folder.
    const QStorageInfo storage(home().home());
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable() / (1024 * 1024);
}

void WriteUpdateHandOff(const QString &autoUpdate, const QString &exeName, const QString &newName,
                        const QString &newVersion, const QString &oldVersion)
{
    const QString path = home().updateFile();
    const QString section = QStringLiteral("UpdateConfig");
    IniFile ini;
    // Loads the existing file first so keys the updater keeps there survive the rewrite.
    ini.load(path); // keeps what else the updater keeps there
    ini.setValue(section, QStringLiteral("AutoUpdate"), autoUpdate);
    ini.setValue(section, QStringLiteral("ExeName"), exeName);
    ini.setValue(section, QStringLiteral("NewName"), newName);
    ini.setValue(section, QStringLiteral("OldVersion"), oldVersion);
    ini.setValue(section, QStringLiteral("NewVersion"), newVersion);
    ini.save(path);
}

QString UpdaterPath()
{
#ifdef Q_OS_WIN
    return home().home() + QStringLiteral("/UpdateSoftware.exe");
#else
    return home().home() + QStringLiteral("/UpdateSoftware");
#endif
}

bool UpdaterPresent() { return QFileInfo(UpdaterPath()).isFile(); }

bool StartUpdater()
{
    if (!UpdaterPresent())
        return false;
    // Starts without arguments and with the program folder as working folder; true only when the
    // process was launched.
    return QProcess::startDetached(UpdaterPath(), {}, home().home());
}

} // namespace st
