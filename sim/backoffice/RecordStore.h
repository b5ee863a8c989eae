#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace sim {

// One stored record: its back-office id, its lookup key and its members.
struct StoredRecord {
    qint64 id = 0;
    QString key;
    nlohmann::ordered_json doc;
};

// The back office's records in one SQLite file: one table of JSON documents
// grouped by family ("weight", "wayCar", ...), each with an optional lookup
// key (a device id, a user name, a token). Ids are 19-digit numbers like the
// real back office hands out, so clients must keep 64-bit ids exact.
// Used only on the thread that opened it.
class RecordStore {
public:
    explicit RecordStore(QString file);
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    bool open(QString *error = nullptr);
    bool isOpen() const { return m_open; }
    const QString &file() const { return m_file; }

    qint64 insert(const QString &family, const nlohmann::ordered_json &doc, const QString &key = {});
    bool update(const QString &family, qint64 id, const nlohmann::ordered_json &doc);
    bool remove(const QString &family, qint64 id);
    std::optional<StoredRecord> get(const QString &family, qint64 id) const;
    std::optional<StoredRecord> findByKey(const QString &family, const QString &key) const;
    // Oldest first.
    QList<StoredRecord> all(const QString &family) const;
    int count(const QString &family) const;

    QString meta(const QString &name) const;
    void setMeta(const QString &name, const QString &value);
    // The next number of a named counter, starting at 1.
    qint64 nextNumber(const QString &counter);

    // Empties every table.
    void wipe();
    bool beginTransaction();
    bool commit();
    bool rollback();

    static constexpr qint64 kIdBase = 1780000000000000000LL;

private:
    QString m_file;
    QString m_connection;
    bool m_open = false;
};

} // namespace sim
