/*
 * Parses INI text into a preamble and an ordered list of sections whose lines are either key/value
 * pairs or raw text, and writes that structure back out. load decodes the bytes and hands them to
 * parse. The accessors locate sections with find and keys with findKey, both case-insensitive on
 * trimmed names. text rebuilds the file, and save writes it through QSaveFile. Lines that are not
 * pairs are kept verbatim with an empty key, so comments and layout survive a load, edit and save
 * cycle.
 */
#include "core/IniFile.h"

#include "core/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>

namespace st {

bool IniFile::load(const QString &path, QString *error)
{
    // Cleared before opening, so a failed load leaves an empty document.
    m_preamble.clear();
    m_sections.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    parse(DecodeUtf8OrGbk(bytes));
    return true;
}

void IniFile::parse(const QString &text)
{
    m_preamble.clear();
    m_sections.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines.at(i);
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString t = raw.trimmed();
        // Splitting text that ends in a newline gives an empty last element; dropping it stops
        // each save from adding a blank line.
        if (i == lines.size() - 1 && t.isEmpty())
            break;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            // Only the outer brackets matter: "[ Main ]" gives section "Main". A repeated header
            // makes a second section, but find returns the first.
            m_sections.append(Section{t.mid(1, t.size() - 2).trimmed(), {}});
            continue;
        }
        QList<Line> &target = m_sections.isEmpty() ? m_preamble : m_sections.last().lines;
        const int eq = t.indexOf(QLatin1Char('='));
        // Blank lines, ';' comments, lines without '=' or starting with it, and every line before
        // the first section are kept raw.
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || eq <= 0 || m_sections.isEmpty()) {
            target.append(Line{QString(), raw});
            continue;
        }
        const QString key = t.left(eq).trimmed();
        Section &s = m_sections.last();
        // A repeated key: the first one wins on read, as the system INI reader does.
        if (findKey(s, key) < 0)
            target.append(Line{key, t.mid(eq + 1).trimmed()});
    }
}

QString IniFile::text() const
{
#ifdef Q_OS_WIN
    const QLatin1String nl("\r\n");
#else
    const QLatin1String nl("\n");
#endif
    QString out;
    // Raw lines come out as read, minus the chopped '\r'. Key lines are rebuilt as key=value, so
    // blanks around '=' are lost.
    for (const Line &l : m_preamble)
        out += l.value + nl;
    for (const Section &s : m_sections) {
        out += QLatin1Char('[') + s.name + QLatin1Char(']') + nl;
        for (const Line &l : s.lines) {
            if (l.key.isEmpty())
                out += l.value + nl;
            else
                out += l.key + QLatin1Char('=') + l.value + nl;
        }
    }
    return out;
}

bool IniFile::save(const QString &path, bool privateFile) const
{
    // Creates the parent folder first; if that fails, the open below fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file before the content is written, then once more on the committed
    // path.
    if (privateFile)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(text().toUtf8());
    // commit replaces the target only on success; on failure the old file is left as it was.
    if (!f.commit())
        return false;
    if (privateFile)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

IniFile::Section *IniFile::find(const QString &section)
{
    for (Section &s : m_sections)
        if (s.name.compare(section.trimmed(), Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::find(const QString &section) const
{
    // The const overload reuses the non-const search, which only reads.
    return const_cast<IniFile *>(this)->find(section);
}

int IniFile::findKey(const Section &s, const QString &key)
{
    const QString k = key.trimmed();
    // Raw lines have empty keys and are skipped, so a comment never matches a key.
    for (int i = 0; i < s.lines.size(); ++i)
        if (!s.lines.at(i).key.isEmpty() && s.lines.at(i).key.compare(k, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool IniFile::hasSection(const QString &section) const { return find(section) != nullptr; }

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    const Section *s = find(section);
    return s && findKey(*s, key) >= 0;
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Section *s = find(section);
    if (!s)
        return defaultValue;
    const int i = findKey(*s, key);
    return i < 0 ? defaultValue : s->lines.at(i).value;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = find(section);
    if (!s) {
        m_sections.append(Section{section.trimmed(), {}});
        s = &m_sections.last();
    }
    // One line per key: line breaks in a value would start new lines.
    QString v = value;
    // For example, "a\r\nb" becomes "a  b"; trimming matches how parse trims read values.
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    v = v.trimmed();
    const int i = findKey(*s, key);
    if (i >= 0) {
        // The stored key keeps its first spelling; only the value changes.
        s->lines[i].value = v;
        return;
    }
    // New keys go after the last key, before trailing blank lines.
    int pos = s->lines.size();
    // For example, lines [k1, k2, blank, blank] put a new key at index 2, so the blank separators
    // stay at the end of the section.
    while (pos > 0 && s->lines.at(pos - 1).key.isEmpty() && s->lines.at(pos - 1).value.trimmed().isEmpty())
        --pos;
    s->lines.insert(pos, Line{key.trimmed(), v});
}

bool IniFile::removeKey(const QString &section, const QString &key)
{
    Section *s = find(section);
    if (!s)
        return false;
    const int i = findKey(*s, key);
    if (i < 0)
        return false;
    s->lines.removeAt(i);
    return true;
}

bool IniFile::eraseSection(const QString &section)
{
    for (int i = 0; i < m_sections.size(); ++i) {
        if (m_sections.at(i).name.compare(section.trimmed(), Qt::CaseInsensitive) == 0) {
            // Only the first section with that name is removed; a later duplicate stays.
            m_sections.removeAt(i);
            return true;
        }
    }
    return false;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section &s : m_sections)
        out << s.name;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    if (const Section *s = find(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty())
                out << l.key;
    return out;
}

} // namespace st
