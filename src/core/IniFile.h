#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace st {

// An INI file with the station's semantics: section and key lookup ignores
// letter case, values are trimmed, no quoting or escaping. Read as UTF-8, or
// as GBK when the bytes are not valid UTF-8 (files of older stations);
// written as UTF-8. Comment lines and unknown lines are kept in place.
class IniFile {
public:
    // Loads the file; a missing or unreadable file gives an empty document
    // and false, with the system's reason in `error` when given.
    bool load(const QString &path, QString *error = nullptr);
    void parse(const QString &text);
    QString text() const;
    // Writes through a temporary file; `privateFile` makes it owner-only
    // (0600) because the file holds secrets.
    bool save(const QString &path, bool privateFile = false) const;

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Adds the section and key when missing; keeps the case of an existing key.
    void setValue(const QString &section, const QString &key, const QString &value);
    bool removeKey(const QString &section, const QString &key);
    bool eraseSection(const QString &section);

    QStringList sections() const;
    QStringList keys(const QString &section) const;

private:
    struct Line {
        QString key;   // empty for comments and other lines
        QString value; // the raw line for comments
    };
    struct Section {
        QString name;
        QList<Line> lines;
    };
    Section *find(const QString &section);
    const Section *find(const QString &section) const;
    static int findKey(const Section &s, const QString &key);

    QList<Line> m_preamble; // lines before the first section
    QList<Section> m_sections;
};

} // namespace st
