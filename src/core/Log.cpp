/*
 * Writes time-stamped lines to text files under the log folder, grouped by month and, for busy
 * streams, also by day. Each writer computes a path with streamFilePath or monthFolder. appendAt
 * then creates the folder, scrubs registered secrets, formats the line and appends it. Secrets sit
 * in a process-wide hash guarded by a mutex, filled by setSecret and read by scrubSecrets; the
 * debug switch is an atomic flag. Error, success and fail outcomes go to their own month files and
 * are repeated in the debug stream.
 */
#include "core/Log.h"

#include "core/Clock.h"
#include "core/HomePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace st {

namespace {

std::atomic<bool> g_debugEnabled{true};

// Camera threads log too: the known secrets are read under a lock.
std::mutex g_secretsMutex;
QHash<QString, QString> &secrets()
{
    // Created on first call rather than as a global, so initialisation order does not matter.
    static QHash<QString, QString> values;
    return values;
}

// Constant tables, so that logging works even during static initialisation.
constexpr QStringView kDefaultStream = u"debugLog";

// Streams that write so much that each day gets its own folder.
constexpr QStringView kDayFolderStreams[] = {
    u"kavoCommLog",         u"kavoWeightTimer",       u"kavoDoorLog",
    u"kavoCommLogStartup",  u"kavoWeightTimerStartup", u"kavoRasterLogA",
    u"kavoRasterLogB",      u"SAPI_SpVoice_Msg",      u"kavoSignalLightLogA",
    u"kavoSignalLightLogB", u"PWBaseConfig",          u"tkavoCamera",
    u"akavoCamera",         u"bkavoCamera",           u"kavoImageUpload",
    u"kavoImageUpload64Img", u"kavoTempFile",         u"akavoWegihtImage",
    u"bkavoWegihtImage",    u"kavoNT371Writer",       u"kavoKLMWriter",
    u"kavoSuperObject",     u"kavoCRC16",             u"IotDeviceAlarmLog",
    u"kavoMSCommLib",
};

// Device streams carry a lane or port suffix, so a part of the name decides.
constexpr QStringView kDayFolderStreamParts[] = {u"kvCamera", u"kavoNT371Reader", u"kavoKLMReader"};

#ifdef Q_OS_WIN
constexpr char kNewline[] = "\r\n";
#else
constexpr char kNewline[] = "\n";
#endif

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The stream name becomes part of a file name: keep it inside its folder.
QString safeFileName(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        // Path separators and other characters that file names cannot hold become '_'. For
        // example, stream "a/b" writes a_b_yyyyMMdd.txt in the same folder.
        if (isControl(c.unicode()) || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return out;
}

QString monthFolder(const HomePaths &home, const QDateTime &at)
{
    return home.logDebug() + QLatin1Char('/') + at.toString(QStringLiteral("yyyy-MM"));
}

bool appendAt(const QString &filePath, const QString &text, const QDateTime &at)
{
    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile f(filePath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Secrets are scrubbed before formatting, and formatLine blanks control characters, so one
    // call stays one line.
    const QByteArray line = Log::formatLine(at, Log::scrubSecrets(text)).toUtf8() + kNewline;
    // A short write counts as failure, as does an error reported on close.
    const bool written = f.write(line) == line.size();
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

bool outcome(const QString &prefix, const QString &text)
{
    const QDateTime at = clock().now();
    const QString path = monthFolder(home(), at) + QLatin1Char('/') + prefix
        + at.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    if (!appendAt(path, text, at))
        return false;
    // Only an outcome that was written is repeated to debugLog, and that copy still obeys the
    // logDebug switch.
    Log::LogDebug(text);
    return true;
}

} // namespace

QString Log::streamFilePath(const HomePaths &home, const QString &stream, const QDateTime &at)
{
    QString name = stream.trimmed();
    if (name.isEmpty())
        name = kDefaultStream.toString();
    QString folder = monthFolder(home, at);
    if (isDayFolderStream(name))
        folder += QLatin1Char('/') + at.toString(QStringLiteral("dd"));
    return folder + QLatin1Char('/') + safeFileName(name) + QLatin1Char('_')
        + at.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

bool Log::isDayFolderStream(const QString &stream)
{
    const QString name = stream.trimmed();
    for (QStringView s : kDayFolderStreams)
        if (name.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    for (QStringView part : kDayFolderStreamParts)
        if (name.contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

QString Log::blankControls(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (isControl(c.unicode()))
            c = QLatin1Char(' ');
    return out;
}

QString Log::formatLine(const QDateTime &at, const QString &text)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + blankControls(text);
}

bool Log::AppendLogLine(const QString &filePath, const QString &text)
{
    return appendAt(filePath, text, clock().now());
}

bool Log::LogCategory(const QString &text, const QString &stream, bool enabled)
{
    if (!enabled)
        return false;
    const QDateTime at = clock().now();
    return appendAt(streamFilePath(home(), stream, at), text, at);
}

bool Log::LogDebug(const QString &text)
{
    return LogCategory(text, kDefaultStream.toString(), debugEnabled());
}

bool Log::LogError(const QString &text) { return outcome(QStringLiteral("ErrorLog_"), text); }
bool Log::LogSuccess(const QString &text) { return outcome(QStringLiteral("SuccessLog_"), text); }
bool Log::LogFail(const QString &text) { return outcome(QStringLiteral("FailLog_"), text); }

void Log::setSecret(const QString &name, const QString &value)
{
    const std::lock_guard<std::mutex> lock(g_secretsMutex);
    // The value is trimmed before the length check: "  12345 " has five characters and removes the
    // name.
    if (value.trimmed().size() < kMinSecretLength)
        secrets().remove(name);
    else
        secrets().insert(name, value.trimmed());
}

QString Log::scrubSecrets(const QString &text)
{
    QStringList values;
    {
        const std::lock_guard<std::mutex> lock(g_secretsMutex);
        if (secrets().isEmpty())
            return text;
        // The values are copied under the lock and replaced outside it, so other threads wait only
        // for the copy.
        values = secrets().values();
    }
    // Longer values first, so a secret that contains another goes whole.
    std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString &v : values)
        out.replace(v, QStringLiteral("***"), Qt::CaseInsensitive);
    return out;
}

void Log::setDebugEnabled(bool on) { g_debugEnabled.store(on); }
bool Log::debugEnabled() { return g_debugEnabled.load(); }

} // namespace st
