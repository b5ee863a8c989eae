/*
 * Keeps every back-office record family as JSON text rows in one SQLite table, plus a name/value
 * meta table used for settings and counters. Each store opens its own named Qt connection,
 * numbered from a process-wide counter, and every method looks that connection up by name, so open
 * must succeed before any other call works. Public ids are the SQLite rowid plus kIdBase, and each
 * method converts between the two on the way in and out. Documents are written compact and read
 * back through a lenient parse.
 */
#include "RecordStore.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace sim {

using ojson = nlohmann::ordered_json;

namespace {

// Shared by every store, so each one gets a distinct connection name: the first is
// sim-backoffice-0, the next sim-backoffice-1.
QAtomicInteger<int> g_connections;

// Parsing with exceptions turned off means a damaged or empty doc column comes back as {} instead
// of throwing from a read.
ojson parseDoc(const QString &text)
{
    const std::string s = text.toStdString();
    ojson j = ojson::parse(s, nullptr, false);
    return j.is_discarded() ? ojson::object() : j;
}

} // namespace

RecordStore::RecordStore(QString file)
    : m_file(std::move(file)),
      m_connection(QStringLiteral("sim-backoffice-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

RecordStore::~RecordStore()
{
    // The connection exists only once open has called addDatabase, so destroying a never-opened
    // store does nothing.
    if (QSqlDatabase::contains(m_connection)) {
        {
            // The scope closes this handle before removeDatabase, because Qt expects no live
            // handles to a connection when it is removed.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool RecordStore::open(QString *error)
{
    // Creates the parent folder so SQLite can create the file in a fresh location.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_file);
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // AUTOINCREMENT stops SQLite from reusing rowids after deletes, so a removed record's id never
    // comes back. The (family, key) index serves findByKey and the per-family scans.
    const char *statements[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS records (rowid INTEGER PRIMARY KEY AUTOINCREMENT,"
        " family TEXT NOT NULL, key TEXT, doc TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS records_family_key ON records(family, key)",
        "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT)",
    };
    for (const char *sql : statements) {
        if (!q.exec(QString::fromLatin1(sql))) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    // This is set only after every statement has run, so a failed statement leaves isOpen false.
    m_open = true;
    return true;
}

qint64 RecordStore::insert(const QString &family, const ojson &doc, const QString &key)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("INSERT INTO records (family, key, doc) VALUES (?, ?, ?)"));
    q.addBindValue(family);
    // An empty key is stored as NULL, and NULL never equals a bound key, so key-less records are
    // never returned by findByKey.
    q.addBindValue(key.isEmpty() ? QVariant() : QVariant(key));
    // The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing.
    q.addBindValue(QString::fromStdString(doc.dump(-1, ' ', false, ojson::error_handler_t::replace)));
    if (!q.exec())
        return 0;
    // A result of 0 signals failure. On success, rowid 7 becomes 1780000000000000007.
    return kIdBase + q.lastInsertId().toLongLong();
}

bool RecordStore::update(const QString &family, qint64 id, const ojson &doc)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("UPDATE records SET doc = ? WHERE rowid = ? AND family = ?"));
    q.addBindValue(QString::fromStdString(doc.dump(-1, ' ', false, ojson::error_handler_t::replace)));
    // The family condition means an id from another family changes nothing and returns false.
    q.addBindValue(id - kIdBase);
    q.addBindValue(family);
    return q.exec() && q.numRowsAffected() > 0;
}

bool RecordStore::remove(const QString &family, qint64 id)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("DELETE FROM records WHERE rowid = ? AND family = ?"));
    q.addBindValue(id - kIdBase);
    q.addBindValue(family);
    return q.exec() && q.numRowsAffected() > 0;
}

std::optional<StoredRecord> RecordStore::get(const QString &family, qint64 id) const
{
    // Ids at or below the base can never come from insert, so they are refused without a query.
    if (id <= kIdBase)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT key, doc FROM records WHERE rowid = ? AND family = ?"));
    q.addBindValue(id - kIdBase);
    q.addBindValue(family);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return StoredRecord{id, q.value(0).toString(), parseDoc(q.value(1).toString())};
}

std::optional<StoredRecord> RecordStore::findByKey(const QString &family, const QString &key) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // Keys are not unique in the schema, so when several rows share a key the oldest one wins.
    q.prepare(QStringLiteral("SELECT rowid, doc FROM records WHERE family = ? AND key = ? ORDER BY rowid LIMIT 1"));
    q.addBindValue(family);
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return StoredRecord{kIdBase + q.value(0).toLongLong(), key, parseDoc(q.value(1).toString())};
}

QList<StoredRecord> RecordStore::all(const QString &family) const
{
    QList<StoredRecord> out;
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT rowid, key, doc FROM records WHERE family = ? ORDER BY rowid"));
    q.addBindValue(family);
    if (!q.exec())
        return out;
    while (q.next())
        out.append({kIdBase + q.value(0).toLongLong(), q.value(1).toString(), parseDoc(q.value(2).toString())});
    return out;
}

int RecordStore::count(const QString &family) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM records WHERE family = ?"));
    q.addBindValue(family);
    // A failed query also reads as 0.
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

QString RecordStore::meta(const QString &name) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE name = ?"));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

void RecordStore::setMeta(const QString &name, const QString &value)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // The ON CONFLICT upsert depends on name being the meta table's primary key.
    q.prepare(QStringLiteral("INSERT INTO meta (name, value) VALUES (?, ?)"
                             " ON CONFLICT(name) DO UPDATE SET value = excluded.value"));
    q.addBindValue(name);
    q.addBindValue(value);
    q.exec();
}

qint64 RecordStore::nextNumber(const QString &counter)
{
    // A counter that does not exist reads as an empty string, and toLongLong turns that into 0, so
    // the first call returns 1.
    const qint64 n = meta(QStringLiteral("counter:") + counter).toLongLong() + 1;
    setMeta(QStringLiteral("counter:") + counter, QString::number(n));
    return n;
}

void RecordStore::wipe()
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // Clearing meta also resets every nextNumber counter, so numbering starts again at 1.
    q.exec(QStringLiteral("DELETE FROM records"));
    q.exec(QStringLiteral("DELETE FROM meta"));
    // Ids keep growing after a wipe, so a stale id never names a new record.
}

bool RecordStore::beginTransaction()
{
    // All methods use this same named connection, so every call made between begin and commit or
    // rollback is part of the transaction.
    return QSqlDatabase::database(m_connection).transaction();
}

bool RecordStore::commit()
{
    return QSqlDatabase::database(m_connection).commit();
}

bool RecordStore::rollback()
{
    return QSqlDatabase::database(m_connection).rollback();
}

} // namespace sim
