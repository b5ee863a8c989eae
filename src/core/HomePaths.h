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

    // Creates Log, Log/Debug, bin and Excel when missing.
    bool ensureFolders() const;

    // "--home DIR" (or "--home=DIR") from the arguments, else STATION_HOME,
    // else the folder of the executable. Empty when nothing applies.
    static QString resolve(const QStringList &arguments, const QString &executableDir);

private:
    QString m_home;
};

// The process-wide home; set once at start.
const HomePaths &home();
void setHome(const HomePaths &paths);

} // namespace st
