/*
 * Runs the simulated back office's request dispatch and the helpers its API handlers share. handle
 * sorts each request by route path: the control paths under "sim", the AFC proxy, the JSON API
 * route table, or plain file serving. Control paths skip the request log and the fault script.
 * Every other request is logged first, and a fault taken for its path may replace or delay the
 * answer. API calls must match a route, use POST and send a JSON object body. Where the route asks
 * for it they must pass the token check, and the handler then runs inside a store transaction that
 * is rolled back if it throws. Time comes from now(), the system clock moved by an atomic offset,
 * so token expiry, numbering and stamps all follow the moved clock.
 */
#include "BackOfficeSim.h"

#include "AfcApi.h"
#include "RecordFamilies.h"
#include "TicketPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace sim {

namespace {

// Name of the record family that holds login tokens: checkToken finds a token in it by key, and
// expireTokens removes every record in it.
const QString kTokens = QStringLiteral("token");

// Writes compact JSON (indent -1) without escaping non-ASCII text. Invalid UTF-8 in a string is
// replaced instead of throwing, so one bad stored string cannot break an answer.
QByteArray dump(const ojson &j)
{
    return QByteArray::fromStdString(j.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

// A path below `root` made only of plain segments, or empty.
QString safeFile(const QString &root, const QString &relative)
{
    // Refuses the whole path (empty result) when any segment is bad. For example "a/../b", "a//b",
    // a trailing "/" and an empty `relative` all give an empty string, while "logo.png" gives root
    // + "/logo.png".
    const QStringList parts = relative.split(u'/');
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..") || p.contains(u'\\')
            || p.contains(u':'))
            return {};
        // Control characters below 0x20, such as a tab or newline, are refused in any segment.
        for (QChar c : p)
            if (c.unicode() < 0x20)
                return {};
    }
    return root + u'/' + parts.join(u'/');
}

QByteArray contentTypeOf(const QString &file)
{
    // Only the suffix is checked, in lower case, so "A.JPG" is image/jpeg. A file with no suffix,
    // or an unlisted one, is sent as application/octet-stream.
    const QString s = QFileInfo(file).suffix().toLower();
    if (s == QLatin1String("jpg") || s == QLatin1String("jpeg"))
        return "image/jpeg";
    if (s == QLatin1String("png"))
        return "image/png";
    if (s == QLatin1String("bmp"))
        return "image/bmp";
    if (s == QLatin1String("gif"))
        return "image/gif";
    if (s == QLatin1String("pdf"))
        return "application/pdf";
    if (s == QLatin1String("xlsx"))
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (s == QLatin1String("zip"))
        return "application/zip";
    return "application/octet-stream";
}

} // namespace

// The store is only built here; open() must succeed before any request is handled. m_started
// records the real clock, not the moved one.
BackOfficeSim::BackOfficeSim(const QString &home)
    : m_home(home), m_store(std::make_unique<RecordStore>(home + QStringLiteral("/backoffice.sqlite"))),
      m_started(QDateTime::currentDateTime())
{
}

BackOfficeSim::~BackOfficeSim() = default;

bool BackOfficeSim::open(QString *error)
{
    // mkpath also creates the home folder, where the database file lives, so it has to run before
    // the store opens. Its result is not checked.
    QDir().mkpath(filesFolder());
    return m_store->open(error);
}

QString BackOfficeSim::databaseFile() const
{
    return m_store->file();
}

QString BackOfficeSim::filesFolder() const
{
    return m_home + QStringLiteral("/backoffice-files");
}

QDateTime BackOfficeSim::now() const
{
    // The offset is in seconds and may be negative. It is read atomically because other threads
    // may move it while requests are served.
    return QDateTime::currentDateTime().addSecs(m_clockOffset.load());
}

void BackOfficeSim::advanceClock(qint64 seconds)
{
    // Moves the clock relative to where it is now; setClockOffset below replaces the offset
    // outright.
    m_clockOffset.fetch_add(seconds);
}

void BackOfficeSim::setClockOffset(qint64 seconds)
{
    m_clockOffset.store(seconds);
}

void BackOfficeSim::setDefaultBaseUrl(const QString &url)
{
    // Forces a trailing slash, so callers can append paths such as "afc/" directly.
    m_defaultBaseUrl = url.endsWith(u'/') ? url : url + u'/';
}

QString BackOfficeSim::nowText() const
{
    return TimeText(now());
}

QString BackOfficeSim::nextNumber(const QString &prefix)
{
    // The day follows the moved clock. The store keeps one counter per prefix+day key, so
    // numbering starts again each back-office day.
    const QString day = now().toString(QStringLiteral("yyyyMMdd"));
    const qint64 n = m_store->nextNumber(prefix + day);
    // The counter is padded to at least four digits: counter 7 becomes prefix + day + "0007". A
    // counter of 12345 keeps all five digits, because the width is only a minimum.
    return prefix + day + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

ojson BackOfficeSim::ok(const ojson &data, const QString &msg)
{
    // Code 0 marks success; the data member is always present, null by default.
    return {{"code", 0}, {"msg", S(msg)}, {"data", data}};
}

ojson BackOfficeSim::fail(int code, const QString &msg)
{
    return {{"code", code}, {"msg", S(msg)}};
}

// Fills only members the document lacks, so values sent by the client win. Tissue and creator come
// from the session filled by checkToken, so they are skipped when it left them empty.
void BackOfficeSim::stamp(ojson &doc, const Call &call) const
{
    // tissueName is copied together with tissueId and only when tissueId is missing, so a
    // client-sent id is never paired with the session's name.
    if (!doc.contains("tissueId") && !call.session.tissueId.isEmpty()) {
        doc["tissueId"] = S(call.session.tissueId);
        doc["tissueName"] = S(call.session.tissueName);
    }
    if (!doc.contains("createTime"))
        doc["createTime"] = S(nowText());
    if (!doc.contains("createBy") && !call.session.user.isEmpty())
        doc["createBy"] = S(call.session.user);
}

std::optional<StoredRecord> BackOfficeSim::byId(const Family &family, const ojson &id) const
{
    // An id that IdOf turns into 0 counts as no record, and the store is not asked.
    const qint64 n = IdOf(id);
    return n ? m_store->get(family.name, n) : std::nullopt;
}

QList<ojson> BackOfficeSim::records(const QString &family) const
{
    QList<ojson> out;
    // Names that families::byName knows are shaped by Present. Any other family, tokens for
    // example, comes back as its raw document with the store id added as "id".
    const Family *f = families::byName(family);
    for (const StoredRecord &r : m_store->all(family)) {
        if (f) {
            out << Present(*f, r);
        } else {
            ojson j = r.doc;
            j["id"] = r.id;
            out << j;
        }
    }
    return out;
}

QString BackOfficeSim::baseUrlOf(const HttpRequest &request) const
{
    // Builds addresses from the Host the client used, so links in answers point back the way the
    // client came. Without a Host header the configured default is used. The scheme is always
    // http.
    const QByteArray host = request.header("Host").trimmed();
    if (host.isEmpty())
        return m_defaultBaseUrl;
    return QStringLiteral("http://") + QString::fromUtf8(host) + u'/';
}

HttpResponse BackOfficeSim::handle(const HttpRequest &request, const QHostAddress &peer)
{
    const QString path = request.routePath();
    const QString baseUrl = baseUrlOf(request);
    // Control paths are checked before logging and fault lookup, so they never show up in the
    // request log and scripted faults cannot hit them.
    if (path == QLatin1String("sim") || path.startsWith(QLatin1String("sim/")))
        return handleControl(request, path, baseUrl);

    // Logged with the real clock, not the moved back-office clock.
    m_requests.add(request, peer.toString(), QDateTime::currentDateTime());
    int delayMs = 0;
    // A fault taken for this path either answers in place of the simulator or only sets a delay,
    // which is carried on the normal answer below.
    if (const auto fault = m_script.take(path)) {
        if (auto scripted = fault->response())
            return *scripted;
        delayMs = fault->delayMs;
    }
    // The proxy path is tested first because it also starts with "api/" but is not in the route
    // table.
    HttpResponse response = path == QLatin1String("api/sys/proxy/proxyGetPdf") ? AfcProxy(*m_store, request, baseUrl)
                            : path.startsWith(QLatin1String("api/"))            ? handleApi(request, path, baseUrl)
                                                                                 : handleFile(request, path, baseUrl);
    response.delayMs = delayMs;
    return response;
}

std::optional<ojson> BackOfficeSim::checkToken(const HttpRequest &request, Session &session)
{
    const QString token = QString::fromUtf8(request.header("token")).trimmed();
    // Missing token and unknown token both answer code 403.
    if (token.isEmpty())
        return fail(403, QStringLiteral("未登录或登录已失效，请重新登录(缺少token)"));
    const auto stored = m_store->findByKey(kTokens, token);
    if (!stored)
        return fail(403, QStringLiteral("token无效，请重新登录"));
    const QDateTime expires = LooseDateTime(Member(stored->doc, "expires"), false);
    // A missing or unparsable expiry counts as expired and answers code 30. The moved clock is
    // used, so advancing it can expire tokens.
    if (!expires.isValid() || now() > expires)
        return fail(30, QStringLiteral("token已过期，请重新登录"));
    // The session is filled only after every check passes; a refused call leaves it untouched.
    session.token = token;
    session.user = Member(stored->doc, "user");
    session.nickName = Member(stored->doc, "nickName");
    session.tissueId = Member(stored->doc, "tissueId");
    session.tissueName = Member(stored->doc, "tissueName");
    return std::nullopt;
}

void BackOfficeSim::expireTokens()
{
    // Every token is removed, so every station has to log in again.
    for (const StoredRecord &r : m_store->all(kTokens))
        m_store->remove(kTokens, r.id);
}

HttpResponse BackOfficeSim::handleApi(const HttpRequest &request, const QString &path, const QString &baseUrl)
{
    const auto &table = routes();
    // Linear search for an exact path match. An unknown path gets a 404 body with timestamp,
    // status, error and the path with a leading slash.
    const auto route = std::find_if(table.begin(), table.end(),
                                    [&](const Route &r) { return path == QLatin1String(r.path); });
    if (route == table.end()) {
        const ojson notFound{{"timestamp", S(nowText())}, {"status", 404}, {"error", "Not Found"},
                             {"path", S(u'/' + path)}};
        return HttpResponse::json(dump(notFound), 404);
    }
    // The method is checked only after the path is matched, so an unknown path answers 404 even
    // for GET.
    if (request.method != "POST") {
        return HttpResponse::json(
            dump(fail(405, QStringLiteral("Request method '%1' not supported").arg(QString::fromLatin1(request.method)))),
            405);
    }
    Call call{request, path, ojson::object(), {}, baseUrl};
    // An empty or whitespace-only body leaves `body` as an empty object. Parsing does not throw:
    // bad JSON comes back discarded and is refused by is_object, as are arrays and plain values.
    if (!request.body.trimmed().isEmpty()) {
        call.body = ojson::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!call.body.is_object())
            return HttpResponse::json(dump(fail(400, QStringLiteral("请求参数不是JSON对象"))), 400);
    }
    if (route->needsToken) {
        if (const auto refusal = checkToken(request, call.session))
            return HttpResponse::json(dump(*refusal));
    }
    ojson answer;
    // The transaction wraps the handler, so an exception undoes whatever the handler had written.
    // The exception text goes back as code 500 in the body.
    m_store->beginTransaction();
    try {
        answer = (this->*(route->api))(call);
        m_store->commit();
    } catch (const std::exception &e) {
        m_store->rollback();
        answer = fail(500, QStringLiteral("服务器内部错误：") + QString::fromUtf8(e.what()));
    }
    return HttpResponse::json(dump(answer));
}

HttpResponse BackOfficeSim::handleFile(const HttpRequest &request, const QString &path, const QString &baseUrl)
{
    if (request.method != "GET")
        return HttpResponse::text(405, "method not allowed\n");
    const auto notFound = [] { return HttpResponse::text(404, "not found\n"); };
    if (path.startsWith(QLatin1String("files/ticket/")) && path.endsWith(QLatin1String(".pdf"))) {
        // mid(13) drops "files/ticket/" and chopped(4) drops ".pdf": "files/ticket/42.pdf" gives
        // "42". The ticket is rendered fresh from the stored weighing each time.
        const QString id = path.mid(13).chopped(4);
        const auto weighing = byId(families::weight(), S(id));
        if (!weighing)
            return notFound();
        return HttpResponse::text(200, TicketPdf(Present(families::weight(), *weighing)), "application/pdf");
    }
    if (path.startsWith(QLatin1String("afc/")))
        return AfcDocument(*m_store, path.mid(4), request.query());
    QString file;
    // Only download/ and images/ map to files on disk. Any other path leaves `file` empty and
    // answers 404, as does a path that safeFile refuses.
    if (path.startsWith(QLatin1String("download/")))
        file = safeFile(filesFolder() + QStringLiteral("/download"), path.mid(9));
    else if (path.startsWith(QLatin1String("images/")))
        file = safeFile(filesFolder() + QStringLiteral("/images"), path.mid(7));
    if (file.isEmpty())
        return notFound();
    QFile f(file);
    // isFile rules out folders, so asking for a folder answers 404 instead of an empty read.
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly))
        return notFound();
    Q_UNUSED(baseUrl);
    return HttpResponse::text(200, f.readAll(), contentTypeOf(file));
}

const std::vector<BackOfficeSim::Route> &BackOfficeSim::routes()
{
    // Built once, on the first call. Some handlers serve two paths (checkArrival, saveFirstWeight,
    // markAlarmPlayed). Only login, userTissueList and printTime answer without a token.
    static const std::vector<Route> table = {
        {"api/sys/login", &BackOfficeSim::login, false},
        {"api/sys/getUserTissueList", &BackOfficeSim::userTissueList, false},
        {"api/sys/printTime", &BackOfficeSim::printTime, false},
        {"api/sys/file/upload64Img", &BackOfficeSim::uploadImage, true},
        {"api/sys/meter/loadometer/getMeterLoadometerDeliver", &BackOfficeSim::getDeviceArchive, true},
        {"api/sys/meter/loadometer/saveMeterLoadometerDevice", &BackOfficeSim::saveDeviceArchive, true},
        {"api/sys/meter/config/getMeterConfigPage", &BackOfficeSim::configPage, true},
        {"api/sys/meter/weight/getMeterWeightPage", &BackOfficeSim::weighingPage, true},
        {"api/sys/meter/weight/getMeterWeight", &BackOfficeSim::weighingById, true},
        {"api/sys/updateExternalCode", &BackOfficeSim::updateExternalCode, true},
        {"api/sys/meter/weight/exportMeterWeightExcel", &BackOfficeSim::exportTicket, true},
        {"api/sys/getBaseWeightDetailPage", &BackOfficeSim::weighingDetailPage, true},
        {"api/sys/meter/weight/getMeterWeightByCarNo", &BackOfficeSim::checkArrival, true},
        {"api/sys/meter/weight/getIdicWeight", &BackOfficeSim::checkArrival, true},
        {"api/sys/meter/weight/getMeterWeightByArrive", &BackOfficeSim::checkLeave, true},
        {"api/sys/meter/weight/getMeterWeightByExternalCode", &BackOfficeSim::checkWaybillWeighing, true},
        {"api/sys/meter/weight/saveFirstWeight", &BackOfficeSim::saveFirstWeight, true},
        {"api/sys/meter/weight/saveIdicWeight", &BackOfficeSim::saveFirstWeight, true},
        {"api/sys/meter/weight/saveSecondWeight", &BackOfficeSim::saveSecondWeight, true},
        {"api/sys/meter/weight/saveThreeWeight", &BackOfficeSim::saveThirdWeight, true},
        {"api/sys/meter/weight/saveWeightDifferenceSubmit", &BackOfficeSim::submitWeightDifference, true},
        {"api/sys/meter/weight/deleteMeterWeights", &BackOfficeSim::deleteWeighings, true},
        {"api/sys/meter/meterWayCar/getMeterWayCarPage", &BackOfficeSim::wayCarPage, true},
        {"api/sys/meter/meterWayCar/getMeterWayCar", &BackOfficeSim::wayCarById, true},
        {"api/sys/meter/meterWayCar/getMeterWayCarByCanLeave", &BackOfficeSim::wayCarCanLeave, true},
        {"api/sys/meter/getMeterBookingCarPage", &BackOfficeSim::bookingPage, true},
        {"api/sys/meter/getMeterBookingCar", &BackOfficeSim::bookingById, true},
        {"api/sys/meter/getMeterBookingCarByNfcNo", &BackOfficeSim::bookingByNfcNo, true},
        {"api/sys/meter/enteringFactory", &BackOfficeSim::enterByBooking, true},
        {"api/sys/meter/getMeterAccessLogPage", &BackOfficeSim::accessLogPage, true},
        {"api/sys/meter/getMeterAccessLog", &BackOfficeSim::accessLogById, true},
        {"api/sys/meter/getMeterAccessLogByCanNoArrive", &BackOfficeSim::accessCanArrive, true},
        {"api/sys/meter/enterFactory", &BackOfficeSim::enterFactory, true},
        {"api/sys/meter/leaveFactory", &BackOfficeSim::leaveFactory, true},
        {"api/sys/meter/getMeterAccessLogByCanNoLeave", &BackOfficeSim::accessCanLeave, true},
        {"api/sys/getBaseCarTimeLimitByDefault", &BackOfficeSim::carTimeLimit, true},
        {"api/sys/meter/class/getMeterClassTime", &BackOfficeSim::currentShift, true},
        {"api/sys/meter/weight/record/saveMeterWeightRecord", &BackOfficeSim::saveWeightRecord, true},
        {"api/sys/meter/weight/record/getMeterWeightRecordByCarTare", &BackOfficeSim::tareByCar, true},
        {"api/sys/meter/weight/record/getMeterWeightRecordPage", &BackOfficeSim::weightRecordPage, true},
        {"api/sys/getBaseCarPage", &BackOfficeSim::carPage, true},
        {"api/sys/meter/getMeterVisitorBookingPage", &BackOfficeSim::visitorPage, true},
        {"api/sys/meter/getMeterVisitorBooking", &BackOfficeSim::visitorById, true},
        {"api/sys/iot/device/traffic/saveIotDeviceTraffic", &BackOfficeSim::saveTraffic, true},
        {"api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage", &BackOfficeSim::alarmPage, true},
        {"api/sys/iot/device/alarm/log/playIotDeviceAlarmLog", &BackOfficeSim::markAlarmPlayed, true},
        {"api/sys/iot/device/alarm/log/playIotDeviceAlarmLogMonitor", &BackOfficeSim::markAlarmPlayed, true},
        {"api/sys/iot/device/alarm/log/saveIotDeviceAlarmLog", &BackOfficeSim::saveAlarm, true},
        {"api/sys/iot/device/serverSnapshotIotDevice", &BackOfficeSim::deviceSnapshot, true},
        {"api/sys/meter/factory/area/getMeterFactoryAreaPage", &BackOfficeSim::areaPage, true},
        {"api/sys/enum/getSysEnumPage", &BackOfficeSim::enumPage, true},
        {"api/sys/base/employee/getBaseEmployeePage", &BackOfficeSim::employeePage, true},
    };
    return table;
}

ojson BackOfficeSim::present(const Family &family, const StoredRecord &r, const Call &call) const
{
    ojson out = Present(family, r);
    // The weight family is recognised by object identity, not by name.
    if (&family == &families::weight()) {
        // Minutes since arrival, as the back office works it out for open weighings.
        const QDateTime arrived = LooseDateTime(Member(r.doc, "arriveTime"), false);
        const int flag = Member(r.doc, "tFlag").toInt();
        // Only for tFlag 2 to 4 with a valid arrival time. Whole minutes are truncated: 150
        // seconds since arrival gives "2", sent as a string.
        if (arrived.isValid() && flag >= 2 && flag <= 4)
            out["arriveMinuteCount"] = S(QString::number(arrived.secsTo(now()) / 60));
    }
    Q_UNUSED(call);
    return out;
}

ojson BackOfficeSim::pageOf(const Family &family, const Call &call, const ojson &filter)
{
    // Loads every record of the family and filters it in memory; Page then takes paging from the
    // request body and shapes each record with present.
    const QList<StoredRecord> matched = Filter(family, m_store->all(family.name), filter);
    return Page(family, matched, call.body, [&](const StoredRecord &r) { return present(family, r, call); });
}

} // namespace sim
