/*
 * Resolves and normalises the program folder and creates the folders below it. resolve picks the
 * folder from the command line, the environment, the installation marker or the executable's
 * folder. A HomePaths built from that folder stores it as an absolute path with "/" separators and
 * no trailing slash. The process-wide copy behind home() starts at the working folder until
 * setHome replaces it.
 */
#include "core/HomePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace st {

HomePaths::HomePaths(const QString &home)
{
    QString h = QDir::fromNativeSeparators(QFileInfo(home).absoluteFilePath());
    // Trailing slashes are removed but a bare "/" is kept: "/opt/st/" becomes "/opt/st".
    while (h.size() > 1 && h.endsWith(QLatin1Char('/')))
        h.chop(1);
    m_home = h;
}

bool HomePaths::ensureFolders() const
{
    QDir d;
    // Owner-only permissions are set only when this call creates the folder; an existing folder
    // keeps its mode. An empty home skips the step.
    if (!m_home.isEmpty() && !QFileInfo::exists(m_home)) {
        if (!d.mkpath(m_home))
            return false;
        QFile::setPermissions(m_home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Making logDebug also creates Log. The checks stop at the first folder that cannot be made.
    return d.mkpath(logDebug()) && d.mkpath(bin()) && d.mkpath(excel());
}

QString HomePaths::installedMarkerName() { return QStringLiteral("station.installed"); }

bool HomePaths::isInstalledProgram(const QString &executableDir)
{
    if (executableDir.isEmpty())
        return false;
    const QFileInfo marker(QDir(executableDir).filePath(installedMarkerName()));
    return marker.isFile();
}

QString HomePaths::userDataHome(const QString &programName)
{
    // Rejects names that could step outside the data folder.
    if (programName.isEmpty() || programName.contains(QLatin1Char('/')) || programName.contains(QLatin1Char('\\'))
        || programName == QLatin1String(".") || programName == QLatin1String(".."))
        return {};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        return {};
    return QDir::fromNativeSeparators(data) + QLatin1Char('/') + programName;
}

QString HomePaths::resolve(const QStringList &arguments, const QString &executableDir, const QString &dataHome)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--home") && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (a.startsWith(QLatin1String("--home=")))
            return a.mid(7);
    }
    const QString env = qEnvironmentVariable("STATION_HOME");
    // Whitespace-only values are ignored, but a value that is used is returned untrimmed.
    if (!env.trimmed().isEmpty())
        return env;
    // An installation is shared by every user of the machine and replaced by
    // each upgrade: a station's own files live in its user's data folder.
    if (isInstalledProgram(executableDir)) {
        // Without a QCoreApplication the executable's name cannot be read, so dataHome is returned
        // even when it is empty.
        if (!dataHome.isEmpty() || !QCoreApplication::instance())
            return dataHome;
        return userDataHome(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    }
    return executableDir;
}

namespace {
HomePaths &homeRef()
{
    // Built on first use from the working folder at that moment.
    static HomePaths h(QDir::currentPath());
    return h;
}
} // namespace

const HomePaths &home() { return homeRef(); }
void setHome(const HomePaths &paths) { homeRef() = paths; }

} // namespace st
