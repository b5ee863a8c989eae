/*
 * Shows back-office pictures in a label and keeps each one as a local file, so later showings read
 * the file instead of fetching again. RemotePictureCachePath turns base and path into a local file
 * name. ShowRemotePicture fetches into memory only when that file is missing, shows the bytes,
 * saves them with QSaveFile, then shows the picture from the file. CopyPictureToClipboard takes
 * whatever picture the label currently holds.
 */
#include "screens/RemotePicture.h"

#include "core/Address.h"
#include "core/Download.h"
#include "core/HomePaths.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QSaveFile>

namespace st {

namespace {

bool blankOrNull(const QString &s)
{
    const QString t = s.trimmed();
    // Trimming first means " null " and "   " count as blank, the same as an empty string.
    return t.isEmpty() || t == QLatin1String("null");
}

// A path segment from outside made into a harmless file or folder name.
QString safeSegment(QString segment)
{
    for (QChar &c : segment) {
        // Only control characters and :*?"<>| are replaced; slashes never reach here because the
        // caller splits on them first, e.g. "a:b" becomes "a_b".
        if (c.unicode() < 0x20 || QStringLiteral(":*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return segment.trimmed();
}

bool showBytes(QLabel *control, const QByteArray &bytes)
{
    QPixmap pixmap;
    if (!pixmap.loadFromData(bytes) || pixmap.isNull())
        return false;
    control->setPixmap(pixmap);
    return true;
}

bool showFile(QLabel *control, const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && showBytes(control, file.readAll());
}

} // namespace

QString RemotePictureCachePath(const QString &base, const QString &path)
{
    const QString address = JoinAddress(base, path);
    const QString trimmedBase = base.trimmed();
    QString remainder = address.startsWith(trimmedBase, Qt::CaseInsensitive) ? address.mid(trimmedBase.size())
                                                                              : address;
    QStringList kept;
    const QStringList segments = remainder.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString &raw : segments) {
        const QString segment = safeSegment(raw);
        // Dropping empty, "." and ".." segments keeps the result inside the picture folder, e.g.
        // "a/../b" becomes "a/b".
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            continue;
        kept.append(segment);
    }
    if (kept.isEmpty())
        return {};
    const QString relative = kept.join(QLatin1Char('/'));
    QString folder = home().log();
    // The test is case-sensitive, e.g. "upload/image/1.jpg" goes straight under the log folder
    // while "pic/1.jpg" goes under its Image subfolder.
    if (!relative.contains(QLatin1String("image")))
        folder += QStringLiteral("/Image");
    return folder + QLatin1Char('/') + relative;
}

bool ShowRemotePicture(QLabel *control, const QString &base, const QString &path)
{
    if (!control || blankOrNull(base) || blankOrNull(path))
        return false;
    const QString local = RemotePictureCachePath(base, path);
    if (local.isEmpty())
        return false;

    bool fetchedAndShown = false;
    if (!QFileInfo::exists(local)) {
        QByteArray bytes;
        // Bytes are saved only after they decode as a picture, so an answer that is not a picture
        // never becomes the local copy.
        if (FetchToMemory(JoinAddress(base, path), bytes) && showBytes(control, bytes)) {
            fetchedAndShown = true;
            QDir().mkpath(QFileInfo(local).absolutePath());
            QSaveFile file(local);
            // Without commit, QSaveFile drops the temporary file, so a short write leaves no
            // partial copy behind.
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                file.commit();
        }
    }
    // Once a local copy exists, the result is that of reading it back, even when the fetched bytes
    // were already shown.
    if (QFileInfo::exists(local))
        return showFile(control, local);
    return fetchedAndShown;
}

bool CopyPictureToClipboard(QLabel *control)
{
    if (!control)
        return false;
    const QPixmap pixmap = control->pixmap();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (pixmap.isNull() || !clipboard)
        return false;
    clipboard->setPixmap(pixmap);
    return true;
}

} // namespace st
