#pragma once

#include "core/Download.h"

#include <QDateTime>
#include <QString>

namespace st {

class MeterConfig;
class StationSettings;

// What tells the two secondary back offices apart: their address, login
// exchange, token headers, expiring code and log streams.
struct SecondaryProfile {
    QString secretName;      // names the session's secrets for the log scrubber
    QString defaultUrl;
    QString loginPath;
    QString userMember;      // login body member carrying the user
    QString answerRoot;      // object of the login answer holding the session
    QString userNameMember;  // member of <answerRoot>.user read at login
    QString clientMember;    // <answerRoot> member with the client id; empty: none
    QString tokenMember;     // <answerRoot> member with the token
    QString expiringCode;    // answer "code" that expires the token
    QString refusedStream;   // requests the service refused
    QString failedStream;    // exchanges that failed
    QString logPrefix;       // before the login log texts
    bool logsExchangeDetail; // a failed exchange also logs request and answer
    bool logsLoginAnswer;    // the login success line carries the answer
    QString userSettingKey;  // settings holding the delivered login
    QString pwdSettingKey;
};

const SecondaryProfile &InternalTransferProfile();
const SecondaryProfile &PortelProfile();

// A session with one secondary back office and its transport. Like the
// metering session: synchronous, and every call answers with a JSON object
// text (the service's own answer or the local envelope), never an error.
class SecondaryClient {
public:
    static constexpr int kTimeoutMs = 5000;  // connect and read, login included
    static constexpr int kDefaultLifetime = 30; // minutes

    explicit SecondaryClient(const SecondaryProfile &profile);

    // Session; never persisted.
    QString serviceUrl;
    QString loginUser;
    QString loginPwd; // MD5 digest, sent as is
    QString clientId;
    QString token;
    QDateTime tokenExpiry; // invalid means expired
    int tokenLifetime = kDefaultLifetime;
    TlsOptions tls;

    QString Post(const QString &path, const QString &body, bool withToken);
    bool Login(const QString &url, const QString &user, const QString &pwd);
    void SetSession(const QString &url, const QString &user, const QString &pwd, const QString &lifetime);
    QString JoinUrl(const QString &path) const;
    bool tokenValid() const;

    const SecondaryProfile &profile() const { return *m_profile; }
    // Exchanges actually sent (tests read it).
    int requestsSent = 0;

private:
    void noteSecrets() const;
    const SecondaryProfile *m_profile;
};

// The two process-wide sessions.
SecondaryClient &InternalTransferClient();
SecondaryClient &PortelClient();

// Both sessions back to their start values: the delivered address, the
// login from the settings, no token, a 30-minute lifetime, and the
// station's https options.
void ResetSecondarySessions(const StationSettings &settings);

// Both sessions from the remote configuration items "internalTransfer" and
// "Portel2" (their "...External" twins when the platform is not on a private
// network). The device archive's login wins when both of its values are set.
// No login is made.
void ConfigureSecondarySessions(const MeterConfig &config, const QString &archiveUser, const QString &archivePwd,
                                const QString &platformUrl);

} // namespace st
