#include "core/Address.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace st {

namespace {

UrlOpener &urlOpener()
{
    static UrlOpener opener;
    return opener;
}

bool openUrl(const QUrl &url)
{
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
    if (std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isSpace() || c.unicode() < 0x20; }))
        return false;
    const QUrl url(QStringLiteral("http://") + rest, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return false;
    openUrl(url); // a failure to start the browser is not reported
    return true;
}

bool RevealInFileManager(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (filePath.trimmed().isEmpty() || !info.exists())
        return false;
    return openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace st
