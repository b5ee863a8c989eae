/*
 * Reads, writes and deletes single keys of the station settings file. IniAccessIn does the work on
 * a document in memory, while IniSession loads the file once, collects changes through access()
 * and saves them in commit(). A file that exists but fails to load blocks every save of that
 * session.
 */
#include "core/SettingsStore.h"

#include "core/HomePaths.h"
#include "core/Log.h"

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
    // Names are upper-cased on every access, so spellings that differ only in letter case reach
    // the same entry.
    const QString section = sectionIn.toUpper();
    const QString key = keyIn.toUpper();
    switch (mode) {
    case IniRead: {
        // Any read in a section carrying the delete mark erases the whole section and reports the
        // key as missing. This counts as a change, so the erasure is saved.
        if (file.value(section, kDelFlag, QStringLiteral("0")).trimmed() == kDeleted) {
            file.eraseSection(section);
            changed = true;
            return false;
        }
        // A missing key returns false and leaves value as it was passed in.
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
    // Commit runs after a read too, because a read can erase a marked section.
    s.commit();
    return ok;
}

QString UnreadableSettingsText(const QString &path, const QString &reason)
{
    return QStringLiteral("设置文件无法读取,按默认设置运行,该文件不会被覆盖: ") + QDir::toNativeSeparators(path)
        + QStringLiteral(" (") + reason + QLatin1Char(')');
}

IniSession::IniSession()
{
    const QString path = home().settingsFile();
    EnsureSettingsFolder(path);
    QString reason;
    if (m_file.load(path, &reason))
        return;
    // Missing means "no settings yet"; anything else in its place is not ours
    // to replace (a dangling link counts as there).
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    m_readError = UnreadableSettingsText(path, reason);
    Log::LogError(m_readError);
}

bool IniSession::access(const QString &section, const QString &key, QString &value, int mode)
{
    return IniAccessIn(m_file, section, key, value, mode, m_changed);
}

bool IniSession::commit()
{
    if (!m_changed)
        return true;
    // The flag is cleared before the refusal, so a later commit with no new change returns true.
    m_changed = false;
    if (!m_readError.isEmpty()) {
        Log::LogError(QStringLiteral("设置文件无法读取,未写入设置: ") + QDir::toNativeSeparators(home().settingsFile()));
        return false;
    }
    return m_file.save(home().settingsFile(), true);
}

} // namespace st
