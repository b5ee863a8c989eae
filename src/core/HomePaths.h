#pragma once

#include <QString>
#include <QStringList>

namespace st {

// The program folder and the folders below it. Paths use "/" on every
// platform; Qt converts them where the system needs native separators.
class HomePaths {
public:
    HomePaths() = default;
    explicit HomePaths(const QString &home);

    const QString &home() const { return m_home; }
    QString bin() const { return m_home + QStringLiteral("/bin"); }
    QString log() const { return m_home + QStringLiteral("/Log"); }
    QString logDebug() const { return log() + QStringLiteral("/Debug"); }
    QString excel() const { return m_home + QStringLiteral("/Excel"); }
    QString settingsFile() const { return bin() + QStringLiteral("/FormLayout.ini"); }
    QString gridFile() const { return bin() + QStringLiteral("/Gridswidth.ini"); }
    QString updateFile() const { return bin() + QStringLiteral("/UpdateConfig.ini"); }

    // Creates Log, Log/Debug, bin and Excel when missing. A program folder
    // that does not exist yet is created owner-only (0700): it holds secrets.
    bool ensureFolders() const;

    // The file that marks an installed executable. It lies beside the
    // executable of an installation (the package puts it there) and never in
    // a build tree.
    static QString installedMarkerName();
    // True when executableDir holds the installation's marker file.
    static bool isInstalledProgram(const QString &executableDir);
    // The program folder of an installed program: a folder named after it in
    // the user's data folder ($XDG_DATA_HOME, by default ~/.local/share), so
    // the Station's is ~/.local/share/station. Empty when the system names no
    // data folder or the name is not a plain file name.
    static QString userDataHome(const QString &programName = QStringLiteral("station"));

    // "--home DIR" (or "--home=DIR") from the arguments, else STATION_HOME,
    // else, for an installed executable (see isInstalledProgram), dataHome
    // (when empty: userDataHome() of the running executable's file name),
    // else the folder of the executable. Empty when nothing applies.
    static QString resolve(const QStringList &arguments, const QString &executableDir,
                           const QString &dataHome = QString());

private:
    QString m_home;
};

// The process-wide home; set once at start.
const HomePaths &home();
void setHome(const HomePaths &paths);

} // namespace st
