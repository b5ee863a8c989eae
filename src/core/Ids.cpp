/*
 * Makes random GUID texts in three formats, MD5 digests of passwords and a millisecond timestamp
 * for the back office. guidText upper-cases the text of a fresh QUuid. Md5Hex picks the bytes
 * through passwordBytes and digests them with OpenSSL's EVP interface, and DoubleMd5 feeds that
 * hex text back in. UnixMillisText reads st::clock().
 */
#include "core/Ids.h"

#include "core/Clock.h"
#include "core/TextCodec.h"

#include <QByteArray>
#include <QTimeZone>
#include <QUuid>

#include <openssl/evp.h>

#include <memory>

namespace st {

namespace {

QString guidText(QUuid::StringFormat format)
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return {};
    return id.toString(format).toUpper();
}

} // namespace

QString NewGuidBraced() { return guidText(QUuid::WithBraces); }
QString NewGuid36() { return guidText(QUuid::WithoutBraces); }
QString NewGuid32() { return guidText(QUuid::Id128); }

namespace {

QByteArray passwordBytes(const QString &text)
{
    const QByteArray gbk = EncodeGbk(text);
    // This is a GBK round trip: when the decoded bytes give back the same text, GBK held every
    // character; otherwise the UTF-8 bytes are digested.
    return DecodeGbk(gbk) == text ? gbk : text.toUtf8();
}

} // namespace

QString Md5Hex(const QString &text)
{
    const QByteArray bytes = passwordBytes(text);
    // The context is freed by EVP_MD_CTX_free on every return, including each failed step.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1
        || EVP_DigestUpdate(ctx.get(), bytes.constData(), size_t(bytes.size())) != 1
        || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    // For MD5, length is 16, so toHex gives 32 lowercase digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString DoubleMd5(const QString &text) { return Md5Hex(Md5Hex(text)); }

QString UnixMillisText()
{
    constexpr qint64 eightHoursMs = 8LL * 60 * 60 * 1000;
    const QDateTime local = clock().now();
    // The wall-clock reading taken as if it were UTC, whatever the zone.
    const QDateTime asUtc(local.date(), local.time(), QTimeZone::utc());
    // For example, a wall clock reading 1970-01-01 08:00:00.000 gives 28800000 - 28800000, which
    // is "0".
    return QString::number(asUtc.toMSecsSinceEpoch() - eightHoursMs);
}

} // namespace st
