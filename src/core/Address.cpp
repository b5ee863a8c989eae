/*
 * Handles addresses and the desktop. It tests for private addresses by text prefix, joins a base
 * and a path with one slash, percent-encodes URL parts, opens a host in the browser and shows a
 * file in the system file manager. Opening a URL and showing an item go through hooks kept in
 * function-local statics. setUrlOpener and setItemShower install these hooks, and an empty hook
 * falls back to QDesktopServices or the platform file manager.
 */
#include "core/Address.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <utility>

namespace st {

namespace {

UrlOpener &urlOpener()
{
    static UrlOpener opener;
    return opener;
}

ItemShower &itemShower()
{
    static ItemShower shower;
    return shower;
}

bool openUrl(const QUrl &url)
{
    // An installed hook replaces QDesktopServices entirely, and its result is returned.
    if (const UrlOpener &hook = urlOpener())
        return hook(url);
    return QDesktopServices::openUrl(url);
}

// Trimmed, lower-cased, with every scheme prefix removed.
QString withoutSchemes(const QString &address)
{
    QString s = address.trimmed().toLower();
    s.remove(QStringLiteral("https://"));
    s.remove(QStringLiteral("http://"));
    return s;
}

} // namespace

void setUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }
void setItemShower(ItemShower shower) { itemShower() = std::move(shower); }

bool IsPrivateAddress(const QString &address)
{
    const QString host = withoutSchemes(address);
    if (host.isEmpty())
        return false;
    static const char *const prefixes[] = {"10.", "127.", "172.", "192.168."};
    for (const char *prefix : prefixes) {
        if (host.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString JoinAddress(const QString &base, const QString &path)
{
    const QString b = base.trimmed();
    const QString p = path.trimmed();
    const bool baseSlash = b.endsWith(QLatin1Char('/'));
    const bool pathSlash = p.startsWith(QLatin1Char('/'));
    if (baseSlash && pathSlash)
        return b + p.mid(1); // keeps the base intact as a prefix of the result
    if (!baseSlash && !pathSlash)
        return b + QLatin1Char('/') + p;
    // One slash on a single side is kept as is, so "h/" with "a" and "h" with "/a" both give
    // "h/a".
    return b + p;
}

QString EncodeUrlComponent(const QString &text)
{
    QString s = QString::fromLatin1(QUrl::toPercentEncoding(text));
    // The percent-encoding above already covers these; they stay as the
    // contract of this function should the encoder ever be relaxed.
    static const std::pair<const char *, const char *> replacements[] = {
        {" ", "%20"}, {":", "%3A"}, {"/", "%2F"}, {"?", "%3F"}, {"=", "%3D"}, {"&", "%26"}, {"#", "%23"},
    };
    for (const auto &[from, to] : replacements)
        s.replace(QLatin1String(from), QLatin1String(to));
    return s;
}

bool OpenInBrowser(const QString &address)
{
    const QString rest = withoutSchemes(address);
    if (rest.isEmpty() || rest.contains(QStringLiteral("http")) || !rest.contains(QLatin1Char('.')))
        return false;
    // Whitespace and control characters are refused before parsing, so StrictMode never sees them.
    if (std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isSpace() || c.unicode() < 0x20; }))
        return false;
    const QUrl url(QStringLiteral("http://") + rest, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return false;
    openUrl(url); // a failure to start the browser is not reported
    return true;
}

bool ShowItemInFileManager(const QString &filePath)
{
    const QString path = QFileInfo(filePath).absoluteFilePath();
#ifdef Q_OS_WIN
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer.exe"));
    // Native arguments keep the /select,"path" text exactly as explorer expects it.
    explorer.setNativeArguments(QStringLiteral("/select,\"") + QDir::toNativeSeparators(path) + QLatin1Char('"'));
    return explorer.startDetached();
#else
    // dbus-send splits array items at commas: those go percent-encoded, as a
    // URI may write them anyway.
    QString uri = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    uri.replace(QLatin1Char(','), QStringLiteral("%2C"));
    QProcess call;
    call.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=2000"),
                QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + uri,
                QStringLiteral("string:")});
    // Waits up to 3 s against the 2 s reply timeout. A hung dbus-send is killed and counts as not
    // shown.
    if (!call.waitForFinished(3000)) {
        call.kill();
        call.waitForFinished(1000);
        return false;
    }
    return call.exitStatus() == QProcess::NormalExit && call.exitCode() == 0;
#endif
}

bool RevealInFileManager(const QString &filePath)
{
    const QFileInfo info(filePath);
    // A blank path or a missing file fails before any hook or process runs.
    if (filePath.trimmed().isEmpty() || !info.exists())
        return false;
    const ItemShower &hook = itemShower();
    // An installed shower replaces the platform file manager call.
    const bool shown = hook ? hook(info.absoluteFilePath()) : ShowItemInFileManager(info.absoluteFilePath());
    // Without a file manager on the bus, the folder at least.
    return shown || openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace st
