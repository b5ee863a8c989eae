/*
 * Fetches this station's device archive from the back office into a TPWBaseLoadometer record,
 * saves edits back, reads the meter configuration table and fetches report template files. Each
 * exchange builds a JSON body, posts it with the session token through the process-wide backend()
 * session, and reads the answer with ReadOutcome, except the configuration answer, which is parsed
 * here directly. The archive record carries lastMessage and resultCode from its latest call, and
 * readBytes derived from commReadByte. BackOfficeRegistration wraps the free functions around its
 * own archive member.
 */
#include "backend/DeviceArchive.h"

#include "backend/BackendClient.h"
#include "backend/SecondaryClient.h"
#include "core/Address.h"
#include "core/Download.h"
#include "core/HomePaths.h"
#include "core/JsonValues.h"
#include "core/Log.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace st {

using nlohmann::json;

ST_KEY_RECORD_SCHEMA(TPWBaseLoadometer, ST_LOADOMETER_MEMBERS)

namespace {

// Fixed at program start: this station is neither a gate post nor a belt scale.
const char *const kGateFlag = "0";
// Both flags go out as text: kGateFlag as "flag" in the archive query and as "doorFlag" in the
// reprint-password save, kBeltFlag as "type".
const char *const kBeltFlag = "0";

// Compact dump without indentation; non-ASCII stays UTF-8 instead of being escaped, and invalid
// UTF-8 is replaced rather than throwing.
QString dump(const json &j) { return QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

// Trims first, so request bodies never carry surrounding whitespace.
std::string text(const QString &s) { return s.trimmed().toStdString(); }

// Members from id to commReadByte in table order.
void emptyIdThroughReadByte(TPWBaseLoadometer &a)
{
    using M = TPWBaseLoadometer::M;
    // The bound is inclusive, so commReadByte itself is cleared too.
    for (int i = int(M::id); i <= int(M::commReadByte); ++i)
        a.ref(i).clear();
}

void defaultSwitches(TPWBaseLoadometer &a)
{
    // Every switch defaults to "0"; a switch is any schema member whose name starts with
    // "enabled".
    for (const QString &s : TPWBaseLoadometer::enabledSwitches())
        a.setValue(s, QStringLiteral("0"));
}

} // namespace

// Rebuilt on each call from the schema names, in schema order.
QStringList TPWBaseLoadometer::enabledSwitches()
{
    QStringList out;
    for (const QString &n : Schema().names())
        if (n.startsWith(QLatin1String("enabled")))
            out << n;
    return out;
}

// Unlike the reset inside LoadDeviceArchive, this leaves idMedFactoryArea empty instead of "1" and
// does not touch resultCode.
void TPWBaseLoadometer::ResetDeviceArchive()
{
    id().clear();
    loadometerNo().clear();
    loadometerName().clear();
    loadometerPhone().clear();
    loadometerAllName().clear();
    loadometerPrefix() = QStringLiteral("-");
    for (int i = int(M::reprintPassword); i <= int(M::commReadByte); ++i)
        ref(i).clear();
    idMedFactoryArea().clear();
    doorInside() = QStringLiteral("0");
    defaultSwitches(*this);
    loadometerNoCopy().clear();
    readBytes.clear();
}

// An unlisted or empty tMark falls back to the general label. With doorFlag "1" the door prefix is
// added: tMark " 2 " with doorFlag "1" gives "小车门禁 采购计量", and tMark "7" with doorFlag "0" gives
// "通用计量".
QString MeteringKindText(const QString &tMark, const QString &doorFlag)
{
    static const QHash<QString, QString> kinds = {
        {QStringLiteral("1"), QStringLiteral("销售计量")},          {QStringLiteral("2"), QStringLiteral("采购计量")},
        {QStringLiteral("3"), QStringLiteral("仓库调拨")},          {QStringLiteral("4"), QStringLiteral("调拨计量(运单优先)")},
        {QStringLiteral("98"), QStringLiteral("门禁进厂打印")},     {QStringLiteral("99"), QStringLiteral("小车门禁白名单")}};
    const QString kind = kinds.value(tMark.trimmed(), QStringLiteral("通用计量"));
    return doorFlag.trimmed() == QLatin1String("1") ? QStringLiteral("小车门禁 ") + kind : kind;
}

// The record is reset before any request, so a failed load leaves defaults instead of stale data.
// Because commReadByte is cleared here and only readRecord refills it, readBytes stays empty on a
// refusal.
bool LoadDeviceArchive(TPWBaseLoadometer &a)
{
    emptyIdThroughReadByte(a);
    a.loadometerPrefix() = QStringLiteral("-");
    a.idMedFactoryArea() = QStringLiteral("1");
    a.doorInside() = QStringLiteral("0");
    defaultSwitches(a);
    a.loadometerNoCopy().clear();
    a.readBytes.clear();
    // Stays -1 when no request is sent or no answer can be read.
    a.resultCode = -1;
    if (a.deviceId().trimmed().isEmpty()) {
        a.lastMessage() = QStringLiteral("设备编号为空");
        return false;
    }
    json body = json::object();
    body["flag"] = kGateFlag;
    body["type"] = kBeltFlag;
    body["code"] = text(a.deviceId());
    const QString result = backend().PostJson(QStringLiteral("api/sys/meter/loadometer/getMeterLoadometerDeliver"),
                                              dump(body), true);
    // ReadOutcome already logs refusals and unreadable answers, so only the missing-data case
    // below logs on its own.
    const Outcome o = ReadOutcome(QStringLiteral("设备档案"), result);
    a.resultCode = o.code;
    bool ok = false;
    if (!o.ok) {
        a.lastMessage() = o.message;
    } else if (!o.data().is_object()) {
        a.lastMessage() = QStringLiteral("设备档案应答缺少data");
        a.resultCode = -1;
        Log::LogError(QStringLiteral("设备档案接口报错") + a.lastMessage());
        return false;
    } else {
        const json &data = o.data();
        a.readRecord(data);
        // doorFlag comes straight from the answer, not from the record. tMarkName is derived
        // before the empty-tMark default below, but an empty tMark and "0" give the same label.
        a.tMarkName() = MeteringKindText(a.tMark(), GetJsonText(data, QStringLiteral("doorFlag"), QString()));
        // Missing full name is built from number and name, e.g. "01" and "North" give "01North".
        if (a.loadometerAllName().isEmpty())
            a.loadometerAllName() = a.loadometerNo() + a.loadometerName();
        if (a.loadometerPrefix().isEmpty())
            a.loadometerPrefix() = QStringLiteral("-");
        if (a.tFlag().isEmpty())
            a.tFlag() = QStringLiteral("0");
        if (a.tMark().isEmpty())
            a.tMark() = QStringLiteral("0");
        if (a.doorInside().isEmpty())
            a.doorInside() = QStringLiteral("0");
        if (a.idMedFactoryArea().isEmpty())
            a.idMedFactoryArea() = QStringLiteral("1");
        for (const QString &s : TPWBaseLoadometer::enabledSwitches())
            if (a.value(s).isEmpty())
                a.setValue(s, QStringLiteral("0"));
        // Keeps the number as loaded.
        a.loadometerNoCopy() = a.loadometerNo();
        a.lastMessage().clear();
        ok = true;
    }
    // Splits on commas and whitespace and keeps at most the first eight tokens: "01, 03 00\t02"
    // gives ["01","03","00","02"].
    const QString bytes = a.commReadByte().trimmed();
    if (!bytes.isEmpty()) {
        static const QRegularExpression sep(QStringLiteral("[,\\s]+"));
        a.readBytes = bytes.split(sep, Qt::SkipEmptyParts).mid(0, 8);
    }
    return ok;
}

// With an empty deviceId nothing is sent and lastMessage and resultCode keep their earlier values.
// The record id is cleared before posting.
bool SaveDeviceArchive(TPWBaseLoadometer &a)
{
    if (a.deviceId().trimmed().isEmpty())
        return false;
    a.lastMessage().clear();
    a.id().clear();
    a.resultCode = -1;
    json body = json::object();
    for (const char *k : {"deviceType", "doorFlag", "doorInside", "deviceId", "idMedFactoryArea", "loadometerNo",
                          "loadometerName", "loadometerPhone", "reprintPassword", "tMark", "commPort",
                          "commParity", "commStopBits"})
        body[k] = text(a.value(QLatin1String(k)));
    // Switches whose value is blank are left out of the body, not sent as empty text.
    for (const QString &s : TPWBaseLoadometer::enabledSwitches())
        if (!a.value(s).trimmed().isEmpty())
            body[s.toStdString()] = text(a.value(s));
    const QString result =
        backend().PostJson(QStringLiteral("api/sys/meter/loadometer/saveMeterLoadometerDevice"), dump(body), true);
    // The success title is empty and logSuccess is left false, so a success is not logged.
    const Outcome o = ReadOutcome(
        OutcomeTitles{QStringLiteral("设备档案接口修改失败"), QStringLiteral("设备档案接口修改报错"), {}}, result);
    a.resultCode = o.code;
    if (!o.ok)
        a.lastMessage() = o.message;
    return o.ok;
}

// Posts to the same save endpoint as SaveDeviceArchive, but with only the identity members and the
// new digest. The record is not updated, and doorFlag is kGateFlag rather than the record's own
// value.
bool SaveReprintPassword(const TPWBaseLoadometer &a, const QString &newDigest)
{
    if (newDigest.trimmed().isEmpty())
        return false;
    json body = json::object();
    body["doorFlag"] = kGateFlag;
    body["doorInside"] = text(a.doorInside());
    body["deviceId"] = text(a.deviceId());
    body["deviceType"] = text(a.deviceType());
    body["loadometerNo"] = text(a.loadometerNo());
    body["reprintPassword"] = text(newDigest);
    const QString result =
        backend().PostJson(QStringLiteral("api/sys/meter/loadometer/saveMeterLoadometerDevice"), dump(body), true);
    return ReadOutcome(OutcomeTitles{QStringLiteral("设备档案接口【修改补打密码】失败"),
                                     QStringLiteral("设备档案接口【修改补打密码】报错"), {}},
                       result)
        .ok;
}

// Every log line goes to the "PWBaseConfig" category. The items are changed only once a non-empty
// list arrives, so any failure keeps the previous configuration.
bool LoadMeterConfig(MeterConfig &config)
{
    const QString result = backend().PostJson(QStringLiteral("api/sys/meter/config/getMeterConfigPage"),
                                              QStringLiteral(R"({"pageSize":"0","pageNum":"0"})"), true);
    const QString stream = QStringLiteral("PWBaseConfig");
    bool ok = false;
    const QByteArray utf8 = result.toUtf8();
    // Parsing without exceptions gives a discarded value on bad text, which fails the object
    // check.
    const json answer = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (!answer.is_object()) {
        Log::LogCategory(QStringLiteral("应答不是JSON对象"), stream);
    } else if (GetJsonText(answer, QStringLiteral("code"), QString()) != QLatin1String("0")) {
        Log::LogCategory(GetJsonText(answer, QStringLiteral("msg"), QString()), stream);
    } else {
        const json *list = nullptr;
        if (answer.contains("data") && answer["data"].is_object() && answer["data"].contains("list")
            && answer["data"]["list"].is_array())
            list = &answer["data"]["list"];
        if (!list || list->empty()) {
            Log::LogCategory(GetJsonText(answer, QStringLiteral("msg"), QString()), stream);
        } else {
            ok = true;
            // First pass: cleared kinds are emptied whether or not the list mentions them. The
            // second pass then fills only ClearedFilled and Filled items, so ClearedOnly items end
            // empty. Filled items not in the list keep their old values.
            for (TPWBaseConfig &item : config.items()) {
                const ConfigLoad kind = config.loadKind(item.configNo);
                if (kind == ConfigLoad::ClearedFilled || kind == ConfigLoad::ClearedOnly)
                    item.clear();
            }
            for (const json &e : *list) {
                if (!e.is_object())
                    continue;
                // Entries whose configNo matches no item are skipped. If a configNo repeats, the
                // later entry overwrites the earlier one.
                const QString key = GetJsonText(e, QStringLiteral("configNo"), QString()).trimmed();
                TPWBaseConfig *item = config.find(key);
                if (!item)
                    continue;
                const ConfigLoad kind = config.loadKind(item->configNo);
                if (kind != ConfigLoad::ClearedFilled && kind != ConfigLoad::Filled)
                    continue;
                auto raw = [&](const char *k) { return GetJsonText(e, QLatin1String(k), QString()); };
                item->id = raw("id");
                item->configName = raw("configName");
                item->configValueMin = raw("configValueMin");
                item->configValueMax = raw("configValueMax");
                item->configValue2 = raw("configValue2");
                item->configValue3 = raw("configValue3");
                item->configValue4 = raw("configValue4");
                item->note = raw("note");
                item->tFlag = raw("tFlag");
                item->tMark = raw("tMark");
                // Only these three values are trimmed; the rest are stored as received.
                item->createTime = raw("createTime").trimmed();
                item->preset = raw("preset").trimmed();
                item->showStatus = raw("showStatus").trimmed();
            }
        }
    }
    // The whole answer is logged on every path, with secrets masked.
    Log::LogCategory(MaskSecrets(result), stream);
    return ok;
}

// Rejects empty, ".", any "..", slashes, backslashes, colons and control characters. For example,
// "a..b.xlsx" fails because it contains "..".
bool IsBareFileName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty() || n == QLatin1String(".") || n.contains(QLatin1String("..")))
        return false;
    for (QChar c : n)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

// A file already in the local excel folder counts as fetched without any download. Success is
// judged only by the file existing afterwards.
bool FetchTemplate(const QString &fileName, const MeterConfig &config, const QString &platformUrl)
{
    const QString name = fileName.trimmed();
    if (!IsBareFileName(name)) {
        // A blank name fails silently; only a non-empty, rejected name is logged.
        if (!name.isEmpty())
            Log::LogError(QStringLiteral("模板文件名不合法 ") + name);
        return false;
    }
    const QString local = home().excel() + QLatin1Char('/') + name;
    if (QFileInfo::exists(local))
        return true;
    const TPWBaseConfig &download = config.item(QStringLiteral("Download"));
    QString url = download.configName.trimmed() + QStringLiteral("excel/") + name;
    // The Download item's configName is the base by default. configValue2 replaces it only when
    // the platform address is not private and configValue2 is set.
    if (!IsPrivateAddress(platformUrl) && !download.configValue2.trimmed().isEmpty())
        url = download.configValue2.trimmed() + QStringLiteral("excel/") + name;
    DownloadToFile(url, local, true);
    return QFileInfo::exists(local);
}

// deviceId stays set on the archive even when the load fails.
bool BackOfficeRegistration::LoadDeviceArchive(const QString &deviceId)
{
    archive.deviceId() = deviceId;
    return st::LoadDeviceArchive(archive);
}

bool BackOfficeRegistration::LoadMeterConfig(MeterConfig &config) { return st::LoadMeterConfig(config); }

void BackOfficeRegistration::ConfigureSecondarySessions(const MeterConfig &config)
{
    // The secondary sessions take their credentials from the loaded archive and their platform
    // address from the main session.
    st::ConfigureSecondarySessions(config, archive.loginUser(), archive.loginPassword(), backend().platformUrl);
}

} // namespace st
