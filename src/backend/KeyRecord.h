#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <vector>

namespace st {

// How a member is taken from a back-office answer.
enum class Read {
    No,   // not read by the record reader (request-only or local member)
    Raw,  // the text as it arrives
    Trim, // the text, trimmed
    Dec3, // a decimal written "0.###"
    Dec4, // "0.####"
    Dec5, // "0.#####"
    Dec6, // "0.######"
};

// One member of an answer object read with `rule`: numbers and texts alike
// become text; a decimal rule trims, reads a non-number (or nothing) as 0 and
// writes at most that many fraction digits without trailing zeros.
QString ReadMember(const nlohmann::json &obj, const QString &key, Read rule);

struct MemberSpec {
    const char *name; // member name and JSON key alike
    Read read;        // the rule of the record's own reader
};

// The member table of one record type.
class RecordSchema {
public:
    RecordSchema(const char *recordName, const MemberSpec *specs, int count);

    QString recordName() const { return m_recordName; }
    int size() const { return int(m_names.size()); }
    const QString &name(int index) const { return m_names[size_t(index)]; }
    Read rule(int index) const { return m_rules[size_t(index)]; }
    // -1 for a name the record does not have (exact spelling).
    int indexOf(const QString &name) const { return m_index.value(name, -1); }
    QStringList names() const;

private:
    QString m_recordName;
    std::vector<QString> m_names;
    std::vector<Read> m_rules;
    QHash<QString, int> m_index;
};

// A back-office record held as one text per member of its schema, plus the
// outcome of the last call made with it.
class KeyRecord {
public:
    // -1 while a call runs or when it ended without a readable answer, 0 on
    // success, 1 where a query found nothing, otherwise the back office's code.
    int resultCode = -1;
    QString resultMessage;

    const RecordSchema &schema() const { return *m_schema; }

    // By name, for generic users (grids, tickets): empty for unknown names,
    // and setValue reports false for them.
    QString value(const QString &name) const;
    bool setValue(const QString &name, const QString &value);

    QString &ref(int index) { return m_values[size_t(index)]; }
    const QString &ref(int index) const { return m_values[size_t(index)]; }

    // The record reader: every member with a read rule, from `obj`.
    void readRecord(const nlohmann::json &obj);
    // Empties every member that readRecord fills.
    void clearRead();
    // Empties every member.
    void clearAll();

    // Members with their values, for logs and tests.
    nlohmann::ordered_json toJson() const;

protected:
    explicit KeyRecord(const RecordSchema &schema);

private:
    const RecordSchema *m_schema;
    std::vector<QString> m_values;
};

} // namespace st

// Declares a record from its member list LIST(X), where each entry is
// X(memberName, readRule): an enum M of the members, operator[] by M, and a
// named accessor per member. Define the schema with ST_KEY_RECORD_SCHEMA.
#define ST_RECORD_ENUM_ENTRY(name, rule) name,
#define ST_RECORD_SPEC_ENTRY(name, rule) {#name, ::st::Read::rule},
#define ST_RECORD_ACCESSOR(name, rule)                                                                  \
    QString &name() { return ref(int(M::name)); }                                                      \
    const QString &name() const { return ref(int(M::name)); }

#define ST_KEY_RECORD(Class, LIST)                                                                      \
public:                                                                                                 \
    enum class M : int { LIST(ST_RECORD_ENUM_ENTRY) };                                                  \
    static const ::st::RecordSchema &Schema();                                                          \
    Class()                                                                                             \
        : KeyRecord(Schema())                                                                           \
    {                                                                                                   \
    }                                                                                                   \
    QString &operator[](M m) { return ref(int(m)); }                                                    \
    const QString &operator[](M m) const { return ref(int(m)); }                                        \
    static QString keyOf(M m) { return Schema().name(int(m)); }                                         \
    LIST(ST_RECORD_ACCESSOR)

#define ST_KEY_RECORD_SCHEMA(Class, LIST)                                                               \
    const ::st::RecordSchema &Class::Schema()                                                           \
    {                                                                                                   \
        static const ::st::MemberSpec specs[] = {LIST(ST_RECORD_SPEC_ENTRY)};                           \
        static const ::st::RecordSchema schema(#Class, specs, int(sizeof(specs) / sizeof(specs[0])));   \
        return schema;                                                                                  \
    }
