/*
 * Holds a record as one text per schema member, in schema order, and reads those texts from a
 * back-office JSON object by each member's rule. RecordSchema builds its name-to-index map once.
 * KeyRecord keeps only a pointer to the schema, so the schema must outlive every record built on
 * it; the function-local statics of ST_KEY_RECORD_SCHEMA do.
 */
#include "backend/KeyRecord.h"

#include "core/DecimalFormat.h"
#include "core/JsonValues.h"

namespace st {

namespace {

// Only the four decimal rules reach this. ReadMember returns earlier for No, Raw and Trim, so the
// null default is never formatted.
const char *decimalPattern(Read rule)
{
    switch (rule) {
    case Read::Dec3:
        return "0.###";
    case Read::Dec4:
        return "0.####";
    case Read::Dec5:
        return "0.#####";
    case Read::Dec6:
        return "0.######";
    default:
        return nullptr;
    }
}

} // namespace

QString ReadMember(const nlohmann::json &obj, const QString &key, Read rule)
{
    if (rule == Read::No)
        return {};
    const QString text = GetJsonText(obj, key, QString());
    if (rule == Read::Raw)
        return text;
    if (rule == Read::Trim)
        return text.trimmed();
    return FormatDecimal(text.trimmed(), QLatin1String(decimalPattern(rule)));
}

RecordSchema::RecordSchema(const char *recordName, const MemberSpec *specs, int count)
    : m_recordName(QLatin1String(recordName))
{
    m_names.reserve(size_t(count));
    m_rules.reserve(size_t(count));
    // With a duplicated name both slots exist, but QHash::insert keeps the later index for lookups
    // by name.
    for (int i = 0; i < count; ++i) {
        m_names.push_back(QLatin1String(specs[i].name));
        m_rules.push_back(specs[i].read);
        m_index.insert(m_names.back(), i);
    }
}

QStringList RecordSchema::names() const
{
    return QStringList(m_names.begin(), m_names.end());
}

KeyRecord::KeyRecord(const RecordSchema &schema)
    : m_schema(&schema)
    , m_values(size_t(schema.size()))
{
}

QString KeyRecord::value(const QString &name) const
{
    const int i = m_schema->indexOf(name);
    return i < 0 ? QString() : m_values[size_t(i)];
}

bool KeyRecord::setValue(const QString &name, const QString &value)
{
    const int i = m_schema->indexOf(name);
    if (i < 0)
        return false;
    m_values[size_t(i)] = value;
    return true;
}

// Members whose rule is No keep their values. Every other member is overwritten even when its key
// is absent, with whatever GetJsonText returns for a missing key given an empty default.
void KeyRecord::readRecord(const nlohmann::json &obj)
{
    for (int i = 0; i < m_schema->size(); ++i)
        if (m_schema->rule(i) != Read::No)
            m_values[size_t(i)] = ReadMember(obj, m_schema->name(i), m_schema->rule(i));
}

void KeyRecord::clearRead()
{
    for (int i = 0; i < m_schema->size(); ++i)
        if (m_schema->rule(i) != Read::No)
            m_values[size_t(i)].clear();
}

void KeyRecord::clearAll()
{
    for (QString &v : m_values)
        v.clear();
}

nlohmann::ordered_json KeyRecord::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (int i = 0; i < m_schema->size(); ++i)
        out[m_schema->name(i).toStdString()] = m_values[size_t(i)].toStdString();
    out["resultCode"] = resultCode;
    out["resultMessage"] = resultMessage.toStdString();
    return out;
}

} // namespace st
