/*
 * Holds an OOXML zip package in memory as an ordered list of named parts. load unpacks every file
 * entry from zip bytes under per-part and total size caps, and save packs the list back with fast
 * deflate. part, setPart and removePart read and edit parts by name through find, which prefers an
 * exact match and falls back to a case-insensitive one. The static path helpers let workbook code
 * follow and add relationships without touching the zip: one names a part's relationships part,
 * one resolves a relationship target against its source part, and one writes a part name relative
 * to a source part.
 */
#include "tickets/XlsxPackage.h"

#include <QBuffer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

namespace st::xlsx {

bool Package::load(const QByteArray &zipBytes, QString &error)
{
    // Earlier parts are dropped first, so a failed load leaves only the entries read before the
    // failure.
    m_parts.clear();
    // QBuffer needs a non-const QByteArray, so the archive is read through a local copy.
    QByteArray copy = zipBytes;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        error = QStringLiteral("not a zip archive (error %1)").arg(zip.getZipError());
        return false;
    }
    qint64 total = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            error = QStringLiteral("unreadable zip entry");
            return false;
        }
        // Folder entries, whose names end in '/', carry no part and are skipped.
        if (info.name.endsWith(QLatin1Char('/')))
            continue;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot open zip entry %1 (error %2)").arg(info.name).arg(file.getZipError());
            return false;
        }
        // Read in pieces, never trusting the size field, until the end or past the limit.
        QByteArray data;
        char chunk[65536];
        // The loop stops once more than kMaxPartBytes have been gathered, so at most one 64 KiB
        // chunk past the cap is held before the size check below rejects the entry.
        for (qint64 n; (n = file.read(chunk, sizeof chunk)) > 0 && data.size() <= kMaxPartBytes;)
            data.append(chunk, qsizetype(n));
        // The error is checked both before and after close, because close can report an error of
        // its own that reading did not.
        const bool bad = file.getZipError() != UNZ_OK;
        file.close();
        if (bad || file.getZipError() != UNZ_OK) {
            error = QStringLiteral("damaged zip entry %1").arg(info.name);
            return false;
        }
        // total is a running sum over all entries, so the archive is refused once it passes
        // kMaxTotalBytes even when each part alone is within its limit.
        total += data.size();
        if (data.size() > kMaxPartBytes || total > kMaxTotalBytes) {
            error = QStringLiteral("zip entry %1 is too large").arg(info.name);
            return false;
        }
        // find also matches case-insensitively, so two entries differing only in case count as
        // duplicates.
        if (find(info.name) >= 0) {
            error = QStringLiteral("zip entry %1 appears twice").arg(info.name);
            return false;
        }
        m_parts.emplace_back(info.name, data);
    }
    // goToNextFile returns false both at the end and on a fault; the zip error tells the two
    // apart.
    if (zip.getZipError() != UNZ_OK) {
        error = QStringLiteral("damaged zip directory (error %1)").arg(zip.getZipError());
        return false;
    }
    zip.close();
    return true;
}

QByteArray Package::save(QString &error) const
{
    QByteArray out;
    QBuffer buffer(&out);
    {
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate)) {
            error = QStringLiteral("cannot create zip (error %1)").arg(zip.getZipError());
            return {};
        }
        // Parts are written in stored order: loaded parts keep their zip order, and parts that
        // setPart added come after them.
        for (const auto &[name, data] : m_parts) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, Z_BEST_SPEED) ||
                file.write(data) != data.size()) {
                error = QStringLiteral("cannot write zip entry %1").arg(name);
                return {};
            }
            file.close();
            if (file.getZipError() != ZIP_OK) {
                error = QStringLiteral("cannot write zip entry %1").arg(name);
                return {};
            }
        }
        zip.close();
        if (zip.getZipError() != ZIP_OK) {
            error = QStringLiteral("cannot finish zip (error %1)").arg(zip.getZipError());
            return {};
        }
    }
    return out;
}

// Returns the part's index or -1. An exact match beats a case-insensitive one, so "xl/A.xml" finds
// "xl/A.xml" even when "xl/a.xml" is listed first.
int Package::find(const QString &name) const
{
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].first == name)
            return int(i);
    // Part names are case-insensitive in OOXML.
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QByteArray Package::part(const QString &name) const
{
    const int i = find(name);
    // A missing part gives an empty array, the same as an empty part; has tells the two apart.
    return i < 0 ? QByteArray() : m_parts[size_t(i)].second;
}

void Package::setPart(const QString &name, const QByteArray &bytes)
{
    // An existing part keeps its position and gets the new bytes; a new name is appended at the
    // end.
    const int i = find(name);
    if (i < 0)
        m_parts.emplace_back(name, bytes);
    else
        m_parts[size_t(i)].second = bytes;
}

void Package::removePart(const QString &name)
{
    const int i = find(name);
    if (i >= 0)
        m_parts.erase(m_parts.begin() + i);
}

QStringList Package::partNames() const
{
    QStringList names;
    for (const auto &p : m_parts)
        names << p.first;
    return names;
}

QString Package::relsPathOf(const QString &partName)
{
    // A name with no slash has no folder: "[Content_Types].xml" gives
    // "_rels/[Content_Types].xml.rels".
    const int slash = partName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : partName.left(slash + 1);
    const QString file = slash < 0 ? partName : partName.mid(slash + 1);
    return folder + QStringLiteral("_rels/") + file + QStringLiteral(".rels");
}

QString Package::resolveTarget(const QString &sourcePart, const QString &target)
{
    // Example: source "xl/worksheets/sheet1.xml" with target "../drawings/drawing1.xml" joins to
    // "xl/worksheets/../drawings/drawing1.xml", and ".." pops "worksheets", giving
    // "xl/drawings/drawing1.xml". A target of "/xl/styles.xml" gives "xl/styles.xml", and
    // "../../x" from "xl/workbook.xml" pops past the root and gives "".
    QString path;
    if (target.startsWith(QLatin1Char('/'))) {
        path = target.mid(1);
    } else {
        const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        path = (slash < 0 ? QString() : sourcePart.left(slash + 1)) + target;
    }
    QStringList out;
    for (const QString &seg : path.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            if (out.isEmpty())
                return {};
            out.removeLast();
        } else {
            out << seg;
        }
    }
    return out.join(QLatin1Char('/'));
}

QString Package::relativeTarget(const QString &sourcePart, const QString &partName)
{
    // Only folder segments are compared, never the last (file) segment. From
    // "xl/worksheets/sheet1.xml" to "xl/drawings/drawing1.xml", "xl" is shared, one ".." climbs
    // out of worksheets, and the result is "../drawings/drawing1.xml". From the package itself
    // ("") the target comes back whole, e.g. "xl/workbook.xml".
    const QStringList from = sourcePart.split(QLatin1Char('/'));
    const QStringList to = partName.split(QLatin1Char('/'));
    qsizetype common = 0;
    while (common < from.size() - 1 && common < to.size() - 1 && from[common] == to[common])
        ++common;
    QStringList rel;
    for (qsizetype i = common; i < from.size() - 1; ++i)
        rel << QStringLiteral("..");
    for (qsizetype i = common; i < to.size(); ++i)
        rel << to[i];
    return rel.join(QLatin1Char('/'));
}

} // namespace st::xlsx
