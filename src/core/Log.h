#pragma once

#include <QDateTime>
#include <QString>

namespace st {

class Clock;
class HomePaths;

// Daily plain-text logs under <home>/Log/Debug. Every call opens, appends one
// time-stamped line and closes the file, so logs can be read while running.
// Writers never throw and never disturb the caller: failures return false.
//
// Outside text (answers, plates, frames) may carry line breaks or control
// characters; they are replaced by blanks so one call is one line.
class Log {
public:
    // Full path of a stream's file for the given moment.
    static QString streamFilePath(const HomePaths &home, const QString &stream, const QDateTime &at);
    static bool isDayFolderStream(const QString &stream);
    // "YYYY-MM-DD HH:NN:SS.ZZZ " + text with control characters blanked.
    static QString formatLine(const QDateTime &at, const QString &text);
    // Control characters (C0, DEL, C1, Unicode line/paragraph separators)
    // replaced one for one by blanks.
    static QString blankControls(const QString &text);

    static bool AppendLogLine(const QString &filePath, const QString &text);
    // When `enabled`, appends to the stream's file of today.
    static bool LogCategory(const QString &text, const QString &stream, bool enabled = true);
    // "debugLog", gated by the logDebug setting.
    static bool LogDebug(const QString &text);
    static bool LogError(const QString &text);
    static bool LogSuccess(const QString &text);
    static bool LogFail(const QString &text);

    // The logDebug switch (setting, default on).
    static void setDebugEnabled(bool on);
    static bool debugEnabled();

    // The station's own secrets (password digests, the session token, camera
    // passwords) under a name of the holder's choosing. Every line written to
    // any log has each known value replaced by "***", wherever a peer may
    // have echoed it. An empty value forgets the name. Values shorter than
    // kMinSecretLength are not scrubbed: they would blank ordinary numbers
    // and words of the logs.
    static constexpr int kMinSecretLength = 6;
    static void setSecret(const QString &name, const QString &value);
    // `text` with every known secret value replaced by "***".
    static QString scrubSecrets(const QString &text);
};

} // namespace st
