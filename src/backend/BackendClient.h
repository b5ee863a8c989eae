#pragma once

#include "core/Download.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace st {

// Time-outs of one exchange (connect and read alike).
enum class TransportProfile {
    Standard,     // 15000 ms: every data call
    Quick,        // 8000 ms: login
    Long,         // 30000 ms: image upload
    LocalService, // 1500 ms: the local weight service
};
int ProfileTimeoutMs(TransportProfile profile);

// The one session with the metering back office and its transports. Every
// call is synchronous and answers with a JSON object text: the back office's
// own answer, or the local envelope {"code", "msg", "_COMMON_CODE_"}.
class BackendClient {
public:
    BackendClient();

    // Session.
    QString platformUrl = QStringLiteral("http://127.0.0.1:26350/");
    QString loginUser = QStringLiteral("default");
    QString loginTissueId;
    QString loginTissueName;
    QString loginPwd; // MD5 digest of the password, sent as is
    QString token;
    QDateTime tokenExpiry; // invalid means expired
    QString loginMessage;
    QString nickName;
    TlsOptions tls;

    QString PostJson(const QString &path, const QString &body, bool withToken, bool quick = false);
    QString PostJsonLong(const QString &path, const QString &body, bool withToken);
    QString PostLocalService(const QString &url);
    QString JoinUrl(const QString &path) const;

    bool Login(const QString &url, const QString &user, const QString &tissueId, bool store, const QString &pwd);
    bool SetSession(const QString &url, const QString &user, const QString &tissueId, bool loginNow,
                    const QString &pwd);
    QString GetUserTissueList(const QString &url, const QString &user);
    QString GetPrintTime();
    QString UploadImage64(const QString &imageBase64, const QString &imageName);

    // Counts of exchanges actually sent (tests and benchmarks read them).
    int requestsSent = 0;

private:
    // Hands the session's password digest and token to the log scrubber.
    void noteSecrets() const;
    QString post(const QString &path, const QString &body, bool withToken, TransportProfile profile);
};

// The process-wide session.
BackendClient &backend();

// The standard reading of a back-office answer.
struct Outcome {
    bool ok = false;      // "code" reads as 0 and the answer is a JSON object
    int code = -1;        // "code" as an integer (-1 when unreadable)
    QString message;      // trimmed "msg" (or the error text when reading failed)
    nlohmann::json answer; // the parsed answer (an object, or null)
    const nlohmann::json &data() const;
};

// Parses `resultText`; logs "<title>接口失败" + answer to the failure log on a
// non-zero code, "<title>接口报错" + error to the error log when the text
// cannot be read, and "<title>接口成功" + answer to the success log when
// `logSuccess` is set. Secrets are masked in every logged text.
Outcome ReadOutcome(const QString &title, const QString &resultText, bool logSuccess = false);

// The three log titles of an outcome, for operations whose titles do not
// follow the "<title>接口失败" pattern.
struct OutcomeTitles {
    QString failed;    // before the answer of a refusal
    QString error;     // before the reason an answer could not be read
    QString succeeded; // before the answer of a success
};
Outcome ReadOutcome(const OutcomeTitles &titles, const QString &resultText, bool logSuccess = false);

// "code" of an answer as an integer: a number or a numeric text; nullopt otherwise.
std::optional<int> ReadCode(const nlohmann::json &answer);

// The text with the values of secret members ("password", "reprintPassword",
// "token", "devicePassword", ...) replaced by "***".
QString MaskSecrets(const QString &text);

} // namespace st
