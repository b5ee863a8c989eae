#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace st::xlsx {

// The parts of an OOXML package held in memory, in their zip order.
class Package {
public:
    // Largest part and whole package accepted when reading: a template is a
    // few kilobytes, a zip bomb is not.
    static constexpr qint64 kMaxPartBytes = 32 * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 96 * 1024 * 1024;

    bool load(const QByteArray &zipBytes, QString &error);
    // The package as zip bytes; empty with a reason on failure.
    QByteArray save(QString &error) const;

    bool has(const QString &name) const { return find(name) >= 0; }
    QByteArray part(const QString &name) const;
    void setPart(const QString &name, const QByteArray &bytes);
    void removePart(const QString &name);
    QStringList partNames() const;

    // "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels";
    // "" (the package itself) -> "_rels/.rels".
    static QString relsPathOf(const QString &partName);
    // A relationship target of `sourcePart` as a part name ("/" rooted
    // targets and ".." segments resolved). Empty when it leaves the package.
    static QString resolveTarget(const QString &sourcePart, const QString &target);
    // `target` written relative to the folder of `sourcePart`.
    static QString relativeTarget(const QString &sourcePart, const QString &partName);

private:
    int find(const QString &name) const;
    std::vector<std::pair<QString, QByteArray>> m_parts;
};

} // namespace st::xlsx
