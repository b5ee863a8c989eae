/*
 * Builds the scripted misbehaviours of the simulated back office and keeps a thread-shared,
 * ordered list of them keyed by route path. The Fault factories each set one kind plus its
 * payload; response() turns a fault into the HttpResponse to send, while fromJson() and toJson()
 * move faults to and from their JSON control form. FaultScript::add() normalises the path with
 * RoutePath() (leaving "*" as is), and take() hands out the first matching entry, counting down
 * its uses. Every FaultScript member locks m_mutex, so entries can be added, read or cleared while
 * requests are being served.
 */
#include "FaultScript.h"

#include <QMutexLocker>

namespace sim {

using ojson = nlohmann::ordered_json;

Fault Fault::status(int httpStatus)
{
    // Only kind and status are set; body stays empty, and response() then writes the reason phrase
    // for that status as the body.
    Fault f;
    f.kind = FaultKind::HttpStatus;
    f.httpStatus = httpStatus;
    return f;
}

Fault Fault::notJson(const QByteArray &body)
{
    Fault f;
    f.kind = FaultKind::NotJson;
    f.httpStatus = 200;
    f.body = body;
    return f;
}

Fault Fault::answerCode(const ojson &code, const QString &msg)
{
    Fault f;
    f.kind = FaultKind::Code;
    f.code = code;
    f.msg = msg;
    return f;
}

Fault Fault::emptyData(DataShape shape)
{
    Fault f;
    f.kind = FaultKind::Data;
    f.data = shape;
    return f;
}

Fault Fault::close()
{
    Fault f;
    f.kind = FaultKind::Close;
    return f;
}

Fault Fault::delay(int ms)
{
    Fault f;
    // A delay is a Pass fault: response() returns nothing for it, so the normal answer is given,
    // carrying only this delayMs.
    f.kind = FaultKind::Pass;
    f.delayMs = ms;
    return f;
}

Fault Fault::raw(int httpStatus, const QByteArray &body, const QByteArray &contentType)
{
    Fault f;
    f.kind = FaultKind::RawBody;
    f.httpStatus = httpStatus;
    f.body = body;
    f.contentType = contentType;
    return f;
}

std::optional<HttpResponse> Fault::response() const
{
    // Close leaves r default-constructed apart from dropConnection, so only the flag and delayMs
    // matter for that kind.
    HttpResponse r;
    switch (kind) {
    case FaultKind::Pass:
        return std::nullopt;
    case FaultKind::HttpStatus:
        // With no body the text is the reason phrase plus a newline, e.g. status 503 gives
        // "Service Unavailable\n"; statuses missing from ReasonPhrase give "Status\n".
        r = HttpResponse::text(httpStatus, body.isEmpty() ? ReasonPhrase(httpStatus) + "\n" : body,
                               "text/html;charset=UTF-8");
        break;
    case FaultKind::NotJson:
        r = HttpResponse::text(200, body, "text/html;charset=UTF-8");
        break;
    case FaultKind::Code: {
        ojson j;
        j["code"] = code;
        j["msg"] = msg.toStdString();
        r = HttpResponse::json(QByteArray::fromStdString(j.dump()));
        break;
    }
    case FaultKind::Data: {
        // Data faults always answer code 0 with the success message; Absent adds no "data" key at
        // all, unlike Null (data: null) and EmptyObject (data: {}).
        ojson j{{"code", 0}, {"msg", "操作成功"}};
        if (data == DataShape::Null)
            j["data"] = nullptr;
        else if (data == DataShape::EmptyObject)
            j["data"] = ojson::object();
        r = HttpResponse::json(QByteArray::fromStdString(j.dump()));
        break;
    }
    case FaultKind::Close:
        r.dropConnection = true;
        break;
    case FaultKind::RawBody:
        // An empty contentType falls back to application/json, which covers fromJson "body" faults
        // that give no "contentType".
        r = HttpResponse::text(httpStatus, body, contentType.isEmpty() ? QByteArray("application/json") : contentType);
        break;
    }
    // Applied after the switch so every kind, including Close and raw bodies, keeps the scripted
    // delay.
    r.delayMs = delayMs;
    return r;
}

namespace {

// Names match the "fault" strings fromJson accepts, so toJson output can be read back; Pass maps
// to "delay".
const char *kindName(FaultKind k)
{
    switch (k) {
    case FaultKind::Pass: return "delay";
    case FaultKind::HttpStatus: return "status";
    case FaultKind::NotJson: return "notJson";
    case FaultKind::Code: return "code";
    case FaultKind::Data: return "data";
    case FaultKind::Close: return "close";
    case FaultKind::RawBody: return "body";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Accepts integers and numeric strings: {"status": "503"} gives 503, while {"status": "x"}, a
// float or a missing key gives def.
int intOf(const ojson &j, const char *key, int def)
{
    const auto it = j.find(key);
    if (it == j.end())
        return def;
    if (it->is_number_integer())
        return it->get<int>();
    if (it->is_string()) {
        bool ok = false;
        const int v = QString::fromStdString(it->get<std::string>()).toInt(&ok);
        return ok ? v : def;
    }
    return def;
}

QByteArray textOf(const ojson &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return {};
    // Non-string values are stored as their JSON text, so {"body": {"a":1}} becomes the bytes
    // {"a":1}.
    return QByteArray::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

} // namespace

std::optional<Fault> Fault::fromJson(const ojson &j, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<Fault> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!j.is_object())
        return fail(QStringLiteral("a fault is a JSON object"));
    // A missing or null "fault" key yields an empty kind, which falls through to the unknown-kind
    // error.
    const QByteArray kind = textOf(j, "fault");
    Fault f;
    if (kind == "status") {
        f = status(intOf(j, "status", 500));
        f.body = textOf(j, "body");
    } else if (kind == "notJson") {
        // Without "body" the factory's default HTML body is used rather than an empty one.
        f = j.contains("body") ? notJson(textOf(j, "body")) : notJson();
    } else if (kind == "code") {
        if (!j.contains("code"))
            return fail(QStringLiteral("fault \"code\" needs \"code\""));
        // "code" is taken as any JSON value, so 403 and "abc" both reach the answer unchanged.
        f = answerCode(j.at("code"), QString::fromUtf8(textOf(j, "msg")));
    } else if (kind == "data") {
        const QByteArray shape = textOf(j, "data");
        if (shape == "null")
            f = emptyData(DataShape::Null);
        else if (shape == "empty" || shape == "{}")
            f = emptyData(DataShape::EmptyObject);
        else if (shape == "absent")
            f = emptyData(DataShape::Absent);
        else
            return fail(QStringLiteral("\"data\" is one of null, empty, absent"));
    } else if (kind == "close") {
        f = close();
    } else if (kind == "delay") {
        f = delay(0);
    } else if (kind == "body") {
        f = raw(intOf(j, "status", 200), textOf(j, "body"), textOf(j, "contentType"));
    } else {
        return fail(QStringLiteral("unknown fault kind: ") + QString::fromUtf8(kind));
    }
    // delayMs and times are read for every kind, overriding whatever the factory set.
    f.delayMs = intOf(j, "delayMs", 0);
    f.times = intOf(j, "times", 1);
    // Only -1 (unlimited) or a positive count is valid; e.g. times 0 or -2 is refused, and the
    // error goes to *error when error is not null.
    if (f.times == 0 || f.times < -1)
        return fail(QStringLiteral("\"times\" is a positive count or -1"));
    if (f.delayMs < 0)
        return fail(QStringLiteral("\"delayMs\" must not be negative"));
    return f;
}

ojson Fault::toJson() const
{
    ojson j{{"fault", kindName(kind)}, {"times", times}, {"delayMs", delayMs}};
    if (kind == FaultKind::HttpStatus || kind == FaultKind::RawBody)
        j["status"] = httpStatus;
    if (kind == FaultKind::Code) {
        j["code"] = code;
        j["msg"] = msg.toStdString();
    }
    if (kind == FaultKind::Data)
        j["data"] = data == DataShape::Null ? "null" : data == DataShape::EmptyObject ? "empty" : "absent";
    // Written for any kind with a body, so status and notJson faults round-trip their text.
    if (!body.isEmpty())
        j["body"] = QString::fromUtf8(body).toStdString();
    return j;
}

void FaultScript::add(const QString &path, const Fault &fault)
{
    QMutexLocker lock(&m_mutex);
    // Paths are stored in RoutePath form so "/api/x?y" and "api/x" name the same entry; take()
    // compares against this stored form directly.
    const QString p = path == QLatin1String("*") ? path : RoutePath(path.toUtf8());
    m_entries.append({p, fault});
}

void FaultScript::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

void FaultScript::clear(const QString &path)
{
    // Normalised before locking the same way add() does, so a path clears exactly the entries it
    // added.
    const QString p = path == QLatin1String("*") ? path : RoutePath(path.toUtf8());
    QMutexLocker lock(&m_mutex);
    m_entries.removeIf([&](const Entry &e) { return e.path == p; });
}

std::optional<Fault> FaultScript::take(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    // Scans in insertion order and returns the first entry for this path or "*", so a "*" entry
    // added earlier wins over a later path-specific one.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        Entry &e = m_entries[i];
        if (e.path != path && e.path != QLatin1String("*"))
            continue;
        // The copy keeps the count before decrementing: an entry added with times 2 is returned
        // with 2, then with 1, and removed on that second take.
        const Fault f = e.fault;
        // times -1 never counts down, so such an entry stays until cleared.
        if (e.fault.times > 0 && --e.fault.times == 0)
            m_entries.removeAt(i);
        return f;
    }
    return std::nullopt;
}

int FaultScript::pending() const
{
    QMutexLocker lock(&m_mutex);
    // Counts entries, not remaining uses; an unlimited entry counts as one.
    return int(m_entries.size());
}

ojson FaultScript::toJson() const
{
    QMutexLocker lock(&m_mutex);
    ojson list = ojson::array();
    for (const Entry &e : m_entries) {
        ojson j = e.fault.toJson();
        // The path is added beside the fault's own fields, giving the shape that fromJson
        // documents.
        j["path"] = e.path.toStdString();
        list.push_back(j);
    }
    return list;
}

} // namespace sim
