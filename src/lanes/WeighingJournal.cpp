/*
 * Keeps a local SQLite record of weighing commits in two tables. Begin inserts an attempt row and
 * returns its id; Finish inserts the one outcome row keyed by that id; Rows joins the two newest
 * first, so an attempt without an outcome shows as unanswered. The constructor opens a connection
 * under its own unique name and creates both tables. If any of that fails the journal stays
 * closed: Begin returns -1, Finish returns false and Rows returns an empty list. Callers go Begin
 * first, then Finish with the id it returned.
 */
#include "lanes/WeighingJournal.h"

#include "core/Clock.h"
#include "core/HomePaths.h"
#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace st {

namespace {

// Times are stored as text with milliseconds and Rows parses them back with the same format, so
// changing it would leave older rows parsing to invalid QDateTime values.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

} // namespace

QString WeighingJournal::DefaultFile()
{
    return home().log() + QStringLiteral("/weighing-journal.db");
}

WeighingJournal::WeighingJournal(const QString &file)
    : m_file(file)
    , m_connection(QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The folder is made first because SQLite creates only the file, not missing directories.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        m_error = db.lastError().text();
        Log::LogError(QStringLiteral("称重日志无法打开 ") + file + QLatin1Char(' ') + m_error);
        return;
    }
    // Every transaction reaches the disk before the call returns.
    m_open = exec(QStringLiteral("PRAGMA journal_mode=WAL")) && exec(QStringLiteral("PRAGMA synchronous=FULL")) &&
             exec(QStringLiteral("CREATE TABLE IF NOT EXISTS attempt (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "lane TEXT, plate TEXT, weight TEXT, kind TEXT, photos TEXT, path TEXT, "
                                 "request TEXT, at TEXT)")) &&
             exec(QStringLiteral("CREATE TABLE IF NOT EXISTS outcome (attempt INTEGER PRIMARY KEY REFERENCES "
                                 "attempt(id), committed INTEGER, code INTEGER, message TEXT, at TEXT)"));
    if (!m_open)
        Log::LogError(QStringLiteral("称重日志无法建立 ") + file + QLatin1Char(' ') + m_error);
}

WeighingJournal::~WeighingJournal()
{
    {
        // The handle lives in its own block so no QSqlDatabase copy is still alive when
        // removeDatabase drops the connection, which Qt otherwise reports as still in use.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool WeighingJournal::exec(const QString &sql)
{
    // Passing false uses the connection as the constructor opened it and never tries to open it
    // again here.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(sql))
        return true;
    m_error = q.lastError().text();
    return false;
}

qint64 WeighingJournal::Begin(const JournalAttempt &a)
{
    if (!m_open)
        return -1;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT INTO attempt (lane, plate, weight, kind, photos, path, request, at) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // An attempt passed without a time is stamped with the station clock at the moment of writing.
    const QDateTime at = a.at.isValid() ? a.at : clock().now();
    for (const QString &v : {a.lane, a.plate, a.weight, a.kind, a.photos, a.path, a.request, at.toString(kTimeFormat)})
        q.addBindValue(v);
    if (!q.exec()) {
        m_error = q.lastError().text();
        Log::LogError(QStringLiteral("称重日志写入失败 ") + a.plate + QLatin1Char(' ') + m_error);
        return -1;
    }
    // The AUTOINCREMENT key of the new row, which is the id Finish needs.
    return q.lastInsertId().toLongLong();
}

bool WeighingJournal::Finish(qint64 id, bool committed, int code, const QString &message)
{
    // A -1 from a failed Begin is refused here, so callers can pass Begin's result straight
    // through.
    if (!m_open || id < 0)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // outcome.attempt is the primary key, so a second Finish for the same id fails the insert and
    // returns false, leaving the first outcome in place.
    q.prepare(QStringLiteral("INSERT INTO outcome (attempt, committed, code, message, at) VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(id);
    q.addBindValue(committed ? 1 : 0);
    q.addBindValue(code);
    q.addBindValue(message);
    q.addBindValue(clock().now().toString(kTimeFormat));
    if (!q.exec()) {
        m_error = q.lastError().text();
        Log::LogError(QStringLiteral("称重日志结果写入失败 ") + QString::number(id) + QLatin1Char(' ') + m_error);
        return false;
    }
    return true;
}

QList<JournalRow> WeighingJournal::Rows(int limit) const
{
    QList<JournalRow> rows;
    if (!m_open)
        return rows;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The LEFT JOIN keeps attempts that never got an outcome; with at most one outcome per
    // attempt, each attempt yields exactly one row.
    q.prepare(QStringLiteral("SELECT a.id, a.lane, a.plate, a.weight, a.kind, a.photos, a.path, a.request, a.at, "
                             "o.attempt, o.committed, o.code, o.message, o.at FROM attempt a "
                             "LEFT JOIN outcome o ON o.attempt = a.id ORDER BY a.id DESC LIMIT ?"));
    q.addBindValue(limit);
    // A failed query gives an empty list, just like a closed journal; this const method leaves
    // m_error untouched.
    if (!q.exec())
        return rows;
    while (q.next()) {
        JournalRow r;
        r.id = q.value(0).toLongLong();
        r.attempt.lane = q.value(1).toString();
        r.attempt.plate = q.value(2).toString();
        r.attempt.weight = q.value(3).toString();
        r.attempt.kind = q.value(4).toString();
        r.attempt.photos = q.value(5).toString();
        r.attempt.path = q.value(6).toString();
        r.attempt.request = q.value(7).toString();
        r.attempt.at = QDateTime::fromString(q.value(8).toString(), kTimeFormat);
        // o.attempt is NULL only when no outcome row joined, which marks a station that stopped
        // before the answer came.
        r.answered = !q.value(9).isNull();
        r.committed = q.value(10).toInt() == 1;
        // Unanswered rows keep code -1, an empty message and an invalid answeredAt.
        r.code = r.answered ? q.value(11).toInt() : -1;
        r.message = q.value(12).toString();
        r.answeredAt = QDateTime::fromString(q.value(13).toString(), kTimeFormat);
        rows.append(r);
    }
    return rows;
}

} // namespace st
