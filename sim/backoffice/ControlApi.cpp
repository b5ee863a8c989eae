// The simulator's own paths under /sim/: scripts, recordings, clock, state.

#include "BackOfficeSim.h"

#include "RecordFamilies.h"

namespace sim {

namespace {

// Same compact serialisation as the API answers, with invalid UTF-8 replaced.
HttpResponse answer(const ojson &j, int status = 200)
{
    return HttpResponse::json(QByteArray::fromStdString(j.dump(-1, ' ', false, ojson::error_handler_t::replace)), status);
}

HttpResponse done(const ojson &data = nullptr)
{
    return answer({{"code", 0}, {"msg", "ok"}, {"data", data}});
}

// Control refusals use code 1 and status 400 unless a status is given.
HttpResponse refused(const QString &why, int status = 400)
{
    return answer({{"code", 1}, {"msg", S(why)}}, status);
}

} // namespace

HttpResponse BackOfficeSim::handleControl(const HttpRequest &request, const QString &path, const QString &baseUrl)
{
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";
    ojson body = ojson::object();
    // Unlike the API, any JSON is accepted here, arrays included. The body is read only for POST;
    // GET bodies are ignored.
    if (post && !request.body.trimmed().isEmpty()) {
        body = ojson::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (body.is_discarded())
            return refused(QStringLiteral("the body is not JSON"));
    }
    const QUrlQuery query = request.query();

    if (path == QLatin1String("sim/status") && get) {
        return done({{"peer", "backoffice"},
                     {"started", S(TimeText(m_started))},
                     {"now", S(nowText())},
                     {"clockOffset", m_clockOffset.load()},
                     {"baseUrl", S(baseUrl)},
                     {"database", S(databaseFile())},
                     {"deviceId", S(demoDeviceId())},
                     {"requests", m_requests.count()},
                     {"scripted", m_script.pending()}});
    }
    if (path == QLatin1String("sim/script") && get)
        return done(m_script.toJson());
    if (path == QLatin1String("sim/script") && post) {
        // Takes one entry object or an array of them. A bad entry stops the loop with a refusal,
        // but the entries added before it stay scripted.
        const ojson list = body.is_array() ? body : ojson::array({body});
        int added = 0;
        for (const ojson &entry : list) {
            QString error;
            const auto fault = Fault::fromJson(entry, &error);
            if (!fault)
                return refused(error);
            const QString target = Member(entry, "path");
            if (target.isEmpty())
                return refused(QStringLiteral("a script entry needs \"path\" (or \"*\")"));
            m_script.add(target, *fault);
            ++added;
        }
        return done({{"added", added}, {"pending", m_script.pending()}});
    }
    if (path == QLatin1String("sim/script/clear") && post) {
        // Without "path" every scripted fault is dropped; with one, only that path's faults are
        // dropped.
        const QString target = Member(body, "path");
        if (target.isEmpty())
            m_script.clear();
        else
            m_script.clear(target);
        return done();
    }
    if (path == QLatin1String("sim/requests") && get) {
        // The filter is normalised with RoutePath before comparing, so it matches the way request
        // paths were recorded.
        const QString only = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        // A missing or non-numeric "since" becomes 0.
        const qint64 since = query.queryItemValue(QStringLiteral("since")).toLongLong();
        ojson list = ojson::array();
        for (const RecordedRequest &r : m_requests.since(since))
            if (only.isEmpty() || r.path() == RoutePath(only.toUtf8()))
                list.push_back(r.toJson());
        return done(list);
    }
    if (path == QLatin1String("sim/requests/clear") && post) {
        m_requests.clear();
        return done();
    }
    if (path == QLatin1String("sim/reset") && post) {
        resetToDemo();
        return done({{"deviceId", S(demoDeviceId())}});
    }
    if (path == QLatin1String("sim/clock") && post) {
        // Each key is applied on its own, in this order: offsetSeconds 60 with advanceSeconds 30
        // in one body leaves an offset of 90.
        if (body.contains("offsetSeconds"))
            setClockOffset(Member(body, "offsetSeconds").toLongLong());
        if (body.contains("advanceSeconds"))
            advanceClock(Member(body, "advanceSeconds").toLongLong());
        if (body.contains("tokenLifetimeSeconds"))
            setTokenLifetime(Member(body, "tokenLifetimeSeconds").toInt());
        return done({{"now", S(nowText())}, {"clockOffset", m_clockOffset.load()}});
    }
    if (path == QLatin1String("sim/tokens/expire") && post) {
        expireTokens();
        return done();
    }
    if (path == QLatin1String("sim/config") && post) {
        const QString configNo = Member(body, "configNo");
        if (configNo.isEmpty())
            return refused(QStringLiteral("\"configNo\" is needed"));
        // The whole body, "configNo" included, is passed on as the item's members.
        setConfigItem(configNo, body);
        return done();
    }
    if (path == QLatin1String("sim/archive") && post) {
        const QString deviceId = Member(body, "deviceId");
        if (deviceId.isEmpty())
            return refused(QStringLiteral("\"deviceId\" is needed"));
        if (!setArchiveMembers(deviceId, body))
            return refused(QStringLiteral("unknown station: ") + deviceId);
        // The answer shows the archive after the merge.
        return done({{"archive", deviceArchive(deviceId).value_or(nullptr)}});
    }
    if (path == QLatin1String("sim/devices") && post) {
        const QString deviceId = Member(body, "deviceId");
        if (deviceId.isEmpty())
            return refused(QStringLiteral("\"deviceId\" is needed"));
        const bool added = registerDevice(deviceId, Member(body, "deviceName"), Member(body, "loadometerNo"));
        return done({{"added", added}, {"archive", deviceArchive(deviceId).value_or(nullptr)}});
    }
    if (path == QLatin1String("sim/records") && get) {
        const QString family = query.queryItemValue(QStringLiteral("family"));
        // Only families that families::byName knows can be listed, so token records are not served
        // here.
        if (!families::byName(family))
            return refused(QStringLiteral("unknown family: ") + family);
        ojson list = ojson::array();
        for (const ojson &r : records(family))
            list.push_back(r);
        return done(list);
    }
    // Both an unknown control path and a known one with the wrong method end here with 404.
    return answer({{"code", 404}, {"msg", S(QStringLiteral("no such control path: ") + path)}}, 404);
}

} // namespace sim
