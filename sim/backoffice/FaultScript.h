#pragma once

#include "HttpMessage.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace sim {

// How the back office misbehaves on one request.
enum class FaultKind {
    Pass,       // answer normally (with `delayMs`, a slow back office)
    HttpStatus, // a bare HTTP error status
    NotJson,    // status 200 with a body that is not JSON
    Code,       // a JSON refusal {"code": code, "msg": msg}
    Data,       // code 0 with data null, {} or without data
    Close,      // close the connection without an answer
    RawBody,    // status and body exactly as given
};

enum class DataShape { Null, EmptyObject, Absent };

struct Fault {
    FaultKind kind = FaultKind::Pass;
    int httpStatus = 200;
    nlohmann::ordered_json code = 0; // any JSON value: 403, 30, 100, "abc"
    QString msg;
    DataShape data = DataShape::Null;
    QByteArray body;
    QByteArray contentType;
    int delayMs = 0;
    int times = 1; // how many requests it applies to; -1 until cleared

    static Fault status(int httpStatus);
    static Fault notJson(const QByteArray &body = "<html><body>502 Bad Gateway</body></html>");
    static Fault answerCode(const nlohmann::ordered_json &code, const QString &msg);
    static Fault emptyData(DataShape shape);
    static Fault close();
    static Fault delay(int ms);
    static Fault raw(int httpStatus, const QByteArray &body, const QByteArray &contentType = "application/json");
    Fault &repeat(int n) { times = n; return *this; }
    Fault &always() { times = -1; return *this; }
    Fault &after(int ms) { delayMs = ms; return *this; }

    // The answer this fault gives; Pass gives nothing (the caller answers).
    std::optional<HttpResponse> response() const;

    // {"path", "fault": "status"|"notJson"|"code"|"data"|"close"|"delay"|"body", ...}
    static std::optional<Fault> fromJson(const nlohmann::ordered_json &j, QString *error);
    nlohmann::ordered_json toJson() const;
};

// Scripted faults per route path ("*" for every API path). Entries for one
// path apply in the order they were added. Safe to use from any thread.
class FaultScript {
public:
    void add(const QString &path, const Fault &fault);
    void clear();
    void clear(const QString &path);
    // The fault for this request, counting it as used.
    std::optional<Fault> take(const QString &path);
    int pending() const;
    nlohmann::ordered_json toJson() const;

private:
    struct Entry {
        QString path;
        Fault fault;
    };
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};

} // namespace sim
