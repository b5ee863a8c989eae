#pragma once

#include "backend/KeyRecord.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>

namespace st {

class MeterConfig;
class TPWBaseLoadometer;

// Sends one request body to an API path and answers with the result text.
using PostFunction = std::function<QString(const QString &path, const QString &body)>;

// What the record calls need besides their record: the road to the back
// office, the station's device archive and the remote configuration.
struct ApiContext {
    PostFunction post; // empty: the session, with its token, standard profile
    const TPWBaseLoadometer *archive = nullptr; // empty values when absent
    const MeterConfig *config = nullptr; // the defaults when absent

    QString send(const QString &path, const QString &body) const;
    const TPWBaseLoadometer &station() const;
    const MeterConfig &configuration() const;
    // The trimmed main value of a configuration item is "1".
    bool configOn(const QString &configNo) const;
};

// A result text as the record calls read it.
struct Answer {
    QString text;
    nlohmann::json object; // the answer, or null when the text is none
    QString error; // why the text could not be read

    bool arrived() const { return !text.trimmed().isEmpty(); }
    bool readable() const { return object.is_object(); }
    // "code" reads as the integer 0.
    bool ok() const;
    // 0, the back office's code, 1 for a code that is no number, -1 when the
    // text is no answer at all.
    int code() const;
    QString message() const; // "msg", trimmed
    const nlohmann::json &data() const;
    // "data" is there and holds something: not null, not blank text, not {} or [].
    bool hasData() const;
    // The first element of data.list, or null.
    const nlohmann::json &firstListElement() const;
    // "data" when it is an object with members, else null. Code 0 with data
    // of another kind (a text such as "保存成功", a number, an array) is
    // still an acceptance: there is only nothing to copy.
    const nlohmann::json *dataObject() const;
};

// Reads a result text without logging.
Answer ReadAnswer(const QString &text);
// Reads a result text with the standard outcome logging under `title`.
Answer ReadAnswerLogged(const QString &title, const QString &text);
// Reads the answer of a lookup: a refusal (title + "接口失败" + answer) and an
// answer that cannot be read (title + "接口报错" + reason) each go to the
// failure log once; nothing goes to the error log.
Answer ReadLookupAnswer(const QString &title, const QString &text);

// The text of a failure, for records and logs.
QString ExceptionText(const std::exception &e);

// Builds a request body; every text is trimmed.
class RequestBody {
public:
    RequestBody &text(const char *key, const QString &value);
    RequestBody &textIfSet(const char *key, const QString &value);
    RequestBody &number(const char *key, qint64 value);
    RequestBody &texts(const char *key, const QStringList &values);

    template <class R> RequestBody &put(const R &record, typename R::M member)
    {
        return text(R::Schema().name(int(member)).toUtf8().constData(), record[member]);
    }
    template <class R> RequestBody &putIfSet(const R &record, typename R::M member)
    {
        return textIfSet(R::Schema().name(int(member)).toUtf8().constData(), record[member]);
    }
    template <class R> RequestBody &putAll(const R &record, std::initializer_list<typename R::M> members)
    {
        for (auto m : members)
            put(record, m);
        return *this;
    }
    template <class R> RequestBody &putAllIfSet(const R &record, std::initializer_list<typename R::M> members)
    {
        for (auto m : members)
            putIfSet(record, m);
        return *this;
    }

    QString dump() const;
    const nlohmann::ordered_json &json() const { return m_json; }

private:
    nlohmann::ordered_json m_json = nlohmann::ordered_json::object();
};

// When an answer member is copied into a record member of the same name.
enum class When {
    Always,
    IfSet, // only when the answer's value is not empty
    IntoEmpty, // only into an empty member, and only when the answer's value is not empty
};

template <class R> struct Copy {
    typename R::M member;
    Read rule = Read::Raw;
    When when = When::Always;
};

// The answer member holds something (before any number rule turns nothing into 0).
bool MemberPresent(const nlohmann::json &obj, const QString &key);

template <class R> void CopyMembers(R &record, const nlohmann::json &obj, std::initializer_list<Copy<R>> copies)
{
    for (const Copy<R> &c : copies) {
        const QString key = R::Schema().name(int(c.member));
        QString &target = record[c.member];
        if (c.when == When::IntoEmpty && !target.isEmpty())
            continue;
        if (c.when != When::Always && !MemberPresent(obj, key))
            continue;
        target = ReadMember(obj, key, c.rule);
    }
}

// The record is running a call: no outcome yet.
void BeginCall(KeyRecord &record);
// The back office refused, or the text was no answer: the record carries the
// code and the reason. Returns false.
bool FailCall(KeyRecord &record, const Answer &answer);
// An error while reading. Returns false.
bool ErrorCall(KeyRecord &record, const QString &reason);
// Code 0 without a matching record. Returns false.
bool NotFoundCall(KeyRecord &record, const QString &reason);
bool SucceedCall(KeyRecord &record);

// Page numbers as the back office wants them: below 1 becomes 1 and 50.
int PageNumber(int pageNum);
int PageSize(int pageSize);

// A comma- or blank-separated list, without empty entries.
QStringList SplitList(const QString &list);

// Writes to a log stream with secrets masked.
void LogStream(const QString &stream, const QString &text);
void LogFailure(const QString &text);
void LogErrorText(const QString &text);

// The local time as the back office writes it.
QString NowText();

// A single-record lookup: the record is read from data, or from the first
// element of data.list. Log lines, each once: title + "接口失败" + answer or
// title + "接口报错" + error to the failure log, the error also to the
// stream, and title + "接口" + answer to the stream (without "接口" when
// plainTitles).
struct Lookup {
    QString title;
    QString stream;
    QString notFound; // reason when the back office has no such record (resultCode 1)
    bool fromList = false;
    bool plainTitles = false;
};

template <class R> void ReadWhole(R &record, const nlohmann::json &obj)
{
    record.readRecord(obj);
}

// Judges the answer of a lookup and reads the record with `read`.
template <class R, class Reader> bool JudgeLookup(R &r, const QString &text, const Lookup &l, Reader read)
{
    const QString api = l.plainTitles ? QString() : QStringLiteral("接口");
    const Answer a = ReadAnswer(text);
    if (!a.readable()) {
        const QString m = l.title + api + QStringLiteral("报错") + a.error;
        LogFailure(m);
        LogStream(l.stream, m);
        return ErrorCall(r, m);
    }
    bool result = false;
    if (!a.ok()) {
        LogFailure(l.title + api + QStringLiteral("失败") + a.text);
        result = FailCall(r, a);
    } else {
        static const nlohmann::json none;
        const nlohmann::json &obj = l.fromList ? a.firstListElement() : (a.hasData() ? a.data() : none);
        if (obj.is_object() && !obj.empty()) {
            read(r, obj);
            r.resultMessage.clear();
            result = SucceedCall(r);
        } else if (obj.is_null() || obj.empty()) {
            result = NotFoundCall(r, l.notFound);
        } else {
            const QString m = l.title + api + QStringLiteral("报错") + QStringLiteral("应答的data不是对象");
            LogFailure(m);
            result = ErrorCall(r, m);
        }
    }
    LogStream(l.stream, l.title + api + a.text);
    return result;
}

} // namespace st
