#include "core/HomePaths.h"

#include <QDir>
#include <QFileInfo>

namespace st {

HomePaths::HomePaths(const QString &home)
{
    QString h = QDir::fromNativeSeparators(QFileInfo(home).absoluteFilePath());
    while (h.size() > 1 && h.endsWith(QLatin1Char('/')))
        h.chop(1);
    m_home = h;
}

bool HomePaths::ensureFolders() const
{
    QDir d;
    return d.mkpath(logDebug()) && d.mkpath(bin()) && d.mkpath(excel());
}

QString HomePaths::resolve(const QStringList &arguments, const QString &executableDir)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--home") && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (a.startsWith(QLatin1String("--home=")))
            return a.mid(7);
    }
    const QString env = qEnvironmentVariable("STATION_HOME");
    if (!env.trimmed().isEmpty())
        return env;
    return executableDir;
}

namespace {
HomePaths &homeRef()
{
    static HomePaths h(QDir::currentPath());
    return h;
}
} // namespace

const HomePaths &home() { return homeRef(); }
void setHome(const HomePaths &paths) { homeRef() = paths; }

} // namespace st
