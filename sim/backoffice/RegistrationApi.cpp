// Station device archives and the remote configuration.

#include "BackOfficeSim.h"

#include "RecordFamilies.h"

namespace sim {

namespace {

// Member name of the digest inside the stored archive document.
const char *const kDigest = "reprintDigest"; // the stored operation-password digest, never answered

// A shallow merge: each top-level member of from overwrites the one in into, and nested objects
// are replaced whole.
void merge(ojson &into, const ojson &from)
{
    for (auto it = from.begin(); it != from.end(); ++it)
        into[it.key()] = it.value();
}

// Configured addresses name the simulator itself, whatever host and port it runs on.
ojson expandBase(ojson value, const QString &baseUrl)
{
    // Only strings and objects are rewritten; arrays and other values pass through unchanged. A
    // value of "{base}/upload" becomes baseUrl followed by "/upload".
    if (value.is_string()) {
        QString t = QString::fromStdString(value.get<std::string>());
        if (t.contains(QLatin1String("{base}")))
            return S(t.replace(QLatin1String("{base}"), baseUrl));
        return value;
    }
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            it.value() = expandBase(it.value(), baseUrl);
    return value;
}

} // namespace

ojson BackOfficeSim::getDeviceArchive(Call &call)
{
    const QString deviceId = Member(call.body, "code");
    if (deviceId.isEmpty())
        return fail(1, QStringLiteral("设备编码不能为空"));
    // Archives are keyed by device id, which is the code member of the request.
    const auto archive = m_store->findByKey(families::loadometer().name, deviceId);
    if (!archive)
        return fail(1, QStringLiteral("设备未登记，请在后台登记设备编码：") + deviceId);
    ojson out = Present(families::loadometer(), *archive);
    const QString digest = Member(archive->doc, kDigest);
    // The digest is removed from the answer only; the stored document keeps it.
    out.erase(kDigest);
    // The station compares typed passwords with the digest of the digest it sent.
    out["reprintPassword"] = digest.isEmpty() ? ojson("") : ojson(S(Md5Hex(digest)));
    return ok(out);
}

ojson BackOfficeSim::saveDeviceArchive(Call &call)
{
    const Family &family = families::loadometer();
    const QString deviceId = Member(call.body, "deviceId");
    if (deviceId.isEmpty())
        return fail(1, QStringLiteral("设备编码不能为空"));
    // These are excluded so the client cannot set timestamps directly, and the password is kept
    // only as kDigest.
    const ojson fields = TakeMembers(family, call.body, {QStringLiteral("reprintPassword"), QStringLiteral("createTime"),
                                                         QStringLiteral("updateTime")});
    auto existing = m_store->findByKey(family.name, deviceId);
    ojson doc;
    // An existing archive starts from its stored document, so members left out of the request
    // survive. A new archive needs loadometerNo and starts from defaults.
    if (existing) {
        doc = existing->doc;
    } else {
        const QString no = Member(call.body, "loadometerNo");
        if (no.isEmpty())
            return fail(1, QStringLiteral("地磅编号不能为空"));
        doc = {{"deviceType", "0"}, {"tFlag", "0"}, {"tMark", "0"}, {"loadometerPrefix", S(no)},
               {"doorFlag", "0"}, {"doorInside", "0"}, {"idMedFactoryArea", "1"}, {"commPort", "0"},
               {"commParity", "0.02"}, {"commStopBits", "0"}, {"createTime", S(nowText())}};
    }
    merge(doc, fields);
    const QString digest = Member(call.body, "reprintPassword");
    // The digest is stored in lower case. An empty value keeps the previous digest.
    if (!digest.isEmpty())
        doc[kDigest] = S(digest.toLower());
    doc["updateTime"] = S(nowText());
    qint64 id = 0;
    if (existing) {
        id = existing->id;
        m_store->update(family.name, id, doc);
    } else {
        id = m_store->insert(family.name, doc, deviceId);
    }
    // The result of update is not checked, and a failed insert answers id 0.
    return ok({{"id", id}}, QStringLiteral("保存成功"));
}

std::optional<ojson> BackOfficeSim::deviceArchive(const QString &deviceId) const
{
    const auto archive = m_store->findByKey(families::loadometer().name, deviceId);
    if (!archive)
        return std::nullopt;
    return Present(families::loadometer(), *archive);
}

ojson BackOfficeSim::configPage(Call &call)
{
    const Family &family = families::config();
    const QList<StoredRecord> matched = Filter(family, m_store->all(family.name), call.body);
    // The {base} substitution applies to answered copies only; the stored documents keep the
    // placeholder.
    return ok(Page(family, matched, call.body,
                   [&](const StoredRecord &r) { return expandBase(Present(family, r), call.baseUrl); }));
}

void BackOfficeSim::setConfigItem(const QString &configNo, const ojson &members)
{
    const Family &family = families::config();
    const ojson fields = TakeMembers(family, members, {QStringLiteral("configNo")});
    for (StoredRecord &r : m_store->all(family.name)) {
        // Matches the stored key case-insensitively, with a full scan. New items are stored under
        // configNo as their key.
        if (r.key.compare(configNo, Qt::CaseInsensitive) == 0) {
            merge(r.doc, fields);
            m_store->update(family.name, r.id, r.doc);
            return;
        }
    }
    // Defaults for a new item, which the supplied members then override.
    ojson doc{{"configNo", S(configNo)}, {"tFlag", "0"}, {"tMark", "0"}, {"preset", "1"}, {"showStatus", "1"},
              {"createTime", S(nowText())}};
    merge(doc, fields);
    m_store->insert(family.name, doc, configNo);
}

bool BackOfficeSim::setArchiveMembers(const QString &deviceId, const ojson &members)
{
    const Family &family = families::loadometer();
    // The device id is trimmed before lookup. The result is false when there is no archive or when
    // the update fails.
    auto archive = m_store->findByKey(family.name, deviceId.trimmed());
    if (!archive)
        return false;
    merge(archive->doc, TakeMembers(family, members, {QStringLiteral("deviceId")}));
    archive->doc["updateTime"] = S(nowText());
    return m_store->update(family.name, archive->id, archive->doc);
}

} // namespace sim
