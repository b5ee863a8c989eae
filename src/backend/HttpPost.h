#pragma once

#include "core/Download.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace st {

// One POST on a fresh libcurl handle, with the back-office transport's rules:
// HTTP/1.0, the station's User-Agent and Accept, connect and read time-outs
// of `timeoutMs` each, no redirects, no connection reuse. Headers with an
// empty value are left out; names are sent as given, duplicates included.
struct HttpPostRequest {
    QString url; // percent-encoded before sending
    QByteArray body;
    QByteArray contentType = "application/json; charset=UTF-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    int timeoutMs = 15000;
    bool keepAlive = true;
    TlsOptions tls; // https is verified unless these say otherwise
};

struct HttpPostResult {
    long status = 0;  // HTTP status, 0 when no answer arrived
    QByteArray body;  // empty unless a whole answer arrived
    QString error;    // transport error, empty when an answer arrived
};

HttpPostResult PerformHttpPost(const HttpPostRequest &request);

} // namespace st
