#pragma once

#include <QByteArray>
#include <QString>

namespace st {

// How https is secured. Peers are verified by default; a CA file adds a
// trust anchor; `allowInsecure` is the explicit opt-out for a site that
// cannot present a verifiable certificate.
struct TlsOptions {
    QString caFile;
    bool allowInsecure = false;
};

// The station's TLS settings for the downloads below (templates, the logo,
// remote pictures), so that a site on its own CA reaches its files the way
// it reaches its back office.
void SetDownloadTls(const TlsOptions &tls);
TlsOptions DownloadTls();

// Applies `tls` to a libcurl easy handle.
void ApplyTlsOptions(void *curlHandle, const TlsOptions &tls);

// An address made safe to request: spaces, control and non-ASCII characters
// (as UTF-8) and the few characters no URL may carry are percent-encoded;
// reserved characters and existing "%XX" escapes stay as they are.
QString EncodeRequestUrl(const QString &address);

// HTTP(S) GET of `address` (encoded with EncodeRequestUrl) into `out`. False
// when the address is empty or "null", and on any error or HTTP error status.
// Blocks for at most 30 s (5 s to connect).
bool FetchToMemory(const QString &address, QByteArray &out);

// Downloads `address` into `fileName`, creating its folder. The body goes to
// a temporary file first, so a failed download never leaves a partial file.
// With `encode` the address is passed through EncodeRequestUrl. Failures are
// logged to the stream "kavoToolUnit_Image". True when the file exists
// afterwards (an older copy counts).
bool DownloadToFile(const QString &address, const QString &fileName, bool encode);

} // namespace st
