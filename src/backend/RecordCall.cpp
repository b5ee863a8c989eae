/*
 * Implements the helpers that the record calls share. ApiContext sends a request body through an
 * injected post function or through the back-office client, and falls back to static empty and
 * default objects when no archive or configuration is set. ReadAnswer parses a result text into an
 * Answer, whose accessors read code, msg and data and hand out shared null values when these are
 * absent. RequestBody collects trimmed members in insertion order. The outcome helpers set a
 * KeyRecord's resultCode: -1 while running or on error, 0 on success, and 1 when nothing was
 * found.
 */
#include "backend/RecordCall.h"

#include "backend/BackendClient.h"
#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "core/Clock.h"
#include "core/JsonValues.h"
#include "core/Log.h"

#include <QRegularExpression>

namespace st {

using json = nlohmann::json;

QString ApiContext::send(const QString &path, const QString &body) const
{
    // An injected post function takes precedence, and its text is returned as it stands; otherwise
    // the back-office client's PostJson sends the body.
    if (post)
        return post(path, body);
    return backend().PostJson(path, body, true, false);
}

const TPWBaseLoadometer &ApiContext::station() const
{
    // A function-local static keeps the returned reference valid when no archive is set; it holds
    // default-constructed values.
    static const TPWBaseLoadometer none;
    return archive ? *archive : none;
}

const MeterConfig &ApiContext::configuration() const
{
    // Without a config pointer, a MeterConfig built once by its constructor answers, so configOn
    // reads the built-in defaults.
    static const MeterConfig defaults;
    return config ? *config : defaults;
}

bool ApiContext::configOn(const QString &configNo) const
{
    // mainValue trims first, so " 1" passes, while "true" or "01" do not.
    return configuration().mainValue(configNo) == QLatin1String("1");
}

bool Answer::ok() const
{
    // When ReadCode yields nothing, the answer is not ok; only a code of 0 passes.
    const auto c = ReadCode(object);
    return c && *c == 0;
}

int Answer::code() const
{
    if (!readable())
        return -1;
    // An unreadable text, a missing code or a null code all give -1; a present code that ReadCode
    // cannot read gives 1.
    const auto it = object.find("code");
    if (it == object.end() || it->is_null())
        return -1;
    return ReadCode(object).value_or(1);
}

QString Answer::message() const
{
    // An unreadable text reports the reason ReadAnswer stored, not a msg.
    if (!readable())
        return error;
    return GetJsonText(object, QStringLiteral("msg"), QString()).trimmed();
}

const json &Answer::data() const
{
    // Returning a reference to a static null lets callers test is_null without checking a pointer.
    static const json none;
    if (!readable())
        return none;
    const auto it = object.find("data");
    return it == object.end() ? none : *it;
}

bool Answer::hasData() const
{
    const json &d = data();
    if (d.is_null())
        return false;
    if (d.is_string())
        return !QString::fromStdString(d.get<std::string>()).trimmed().isEmpty();
    if (d.is_object() || d.is_array())
        return !d.empty();
    // Numbers and booleans count as data, including 0 and false.
    return true;
}

const json *Answer::dataObject() const
{
    const json &d = data();
    return d.is_object() && !d.empty() ? &d : nullptr;
}

const json &Answer::firstListElement() const
{
    static const json none;
    const json &d = data();
    if (!d.is_object())
        return none;
    const auto it = d.find("list");
    // Non-object data, a missing list, a list that is no array and an empty list all give null.
    if (it == d.end() || !it->is_array() || it->empty())
        return none;
    return it->front();
}

Answer ReadAnswer(const QString &text)
{
    Answer a;
    a.text = text;
    const QByteArray utf8 = text.toUtf8();
    // The parse does not throw: invalid text gives a discarded value, and that value, like an
    // array or a scalar, is no object, so it falls into the error branch.
    json parsed = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (parsed.is_object())
        a.object = std::move(parsed);
    else
        a.error = text.trimmed().isEmpty() ? QStringLiteral("没有应答") : QStringLiteral("应答不是JSON对象");
    return a;
}

Answer ReadAnswerLogged(const QString &title, const QString &text)
{
    // Logs before parsing, so the raw text is recorded even when it is no JSON.
    ReadOutcome(title, text);
    return ReadAnswer(text);
}

Answer ReadLookupAnswer(const QString &title, const QString &text)
{
    Answer a = ReadAnswer(text);
    if (!a.readable())
        LogFailure(title + QStringLiteral("接口报错") + a.error);
    else if (!a.ok())
        LogFailure(title + QStringLiteral("接口失败") + a.text);
    return a;
}

bool MemberPresent(const json &obj, const QString &key)
{
    return obj.is_object() && !GetJsonText(obj, key, QString()).trimmed().isEmpty();
}

QString ExceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

RequestBody &RequestBody::text(const char *key, const QString &value)
{
    // Setting an existing key again replaces its value and keeps the key's first position in the
    // ordered body.
    m_json[key] = value.trimmed().toStdString();
    return *this;
}

RequestBody &RequestBody::textIfSet(const char *key, const QString &value)
{
    // A blank value leaves the key out of the body instead of sending an empty string.
    if (!value.trimmed().isEmpty())
        text(key, value);
    return *this;
}

RequestBody &RequestBody::number(const char *key, qint64 value)
{
    m_json[key] = value;
    return *this;
}

RequestBody &RequestBody::texts(const char *key, const QStringList &values)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString &v : values)
        list.push_back(v.trimmed().toStdString());
    m_json[key] = std::move(list);
    return *this;
}

QString RequestBody::dump() const
{
    // Compact output; invalid UTF-8 is replaced instead of throwing.
    return QString::fromStdString(m_json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void BeginCall(KeyRecord &record)
{
    // -1 with an empty message marks the record as running until one of the helpers below gives it
    // an outcome.
    record.resultCode = -1;
    record.resultMessage.clear();
}

bool FailCall(KeyRecord &record, const Answer &answer)
{
    // For an unreadable text this yields -1 and the read error as the message.
    record.resultCode = answer.code();
    record.resultMessage = answer.message();
    return false;
}

bool ErrorCall(KeyRecord &record, const QString &reason)
{
    record.resultCode = -1;
    record.resultMessage = reason;
    return false;
}

bool NotFoundCall(KeyRecord &record, const QString &reason)
{
    record.resultCode = 1;
    record.resultMessage = reason;
    return false;
}

bool SucceedCall(KeyRecord &record)
{
    // The message is left as it stands; JudgeLookup clears it before calling this.
    record.resultCode = 0;
    return true;
}

int PageNumber(int pageNum)
{
    // Page 0 or -3 becomes 1; page 4 stays 4.
    return pageNum < 1 ? 1 : pageNum;
}

int PageSize(int pageSize)
{
    // A size of 0 becomes 50; a size of 20 stays 20.
    return pageSize < 1 ? 50 : pageSize;
}

QStringList SplitList(const QString &list)
{
    // Commas and any whitespace both separate, and a run of them counts as one, so "a, b\n c,,"
    // gives a, b and c.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return list.split(separators, Qt::SkipEmptyParts);
}

void LogStream(const QString &stream, const QString &text)
{
    Log::LogCategory(MaskSecrets(text), stream);
}

void LogFailure(const QString &text)
{
    Log::LogFail(MaskSecrets(text));
}

void LogErrorText(const QString &text)
{
    Log::LogError(MaskSecrets(text));
}

QString NowText()
{
    // Local time from the shared clock, 24-hour, with seconds.
    return clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace st
