#include "core/SettingsStore.h"

#include "core/HomePaths.h"

#include <QDir>
#include <QFileInfo>

namespace st {

namespace {
const QString kDelFlag = QStringLiteral("!@#DELFLAG");
const QString kDeleted = QStringLiteral("!@#123");
} // namespace

void EnsureSettingsFolder(const QString &filePath)
{
    const QString dir = QFileInfo(filePath).absolutePath();
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
}

bool IniAccessIn(IniFile &file, const QString &sectionIn, const QString &keyIn, QString &value, int mode,
                 bool &changed)
{
    const QString section = sectionIn.toUpper();
    const QString key = keyIn.toUpper();
    switch (mode) {
    case IniRead: {
        if (file.value(section, kDelFlag, QStringLiteral("0")).trimmed() == kDeleted) {
            file.eraseSection(section);
            changed = true;
            return false;
        }
        if (!file.hasKey(section, key))
            return false;
        value = file.value(section, key, value).trimmed();
        return true;
    }
    case IniWrite:
        file.setValue(section, key, value);
        changed = true;
        return true;
    case IniDelete:
        if (!file.hasKey(section, key))
            return false;
        file.removeKey(section, key);
        file.setValue(section, kDelFlag, kDeleted);
        changed = true;
        return true;
    default:
        return false;
    }
}

bool IniAccess(const QString &section, const QString &key, QString &value, int mode)
{
    IniSession s;
    const bool ok = s.access(section, key, value, mode);
    s.commit();
    return ok;
}

IniSession::IniSession()
{
    const QString path = home().settingsFile();
    EnsureSettingsFolder(path);
    m_file.load(path);
}

bool IniSession::access(const QString &section, const QString &key, QString &value, int mode)
{
    return IniAccessIn(m_file, section, key, value, mode, m_changed);
}

bool IniSession::commit()
{
    if (!m_changed)
        return true;
    m_changed = false;
    return m_file.save(home().settingsFile(), true);
}

} // namespace st
