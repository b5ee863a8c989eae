/*
 * Converts between nlohmann ordered_json values and the Qt strings, numbers, ids and dates that
 * the back office compares and stores. Text is the base of the rest: Member trims its result, and
 * Decimal and IdOf accept numeric text as well as numbers.
 */
#include "JsonText.h"

#include <QCryptographicHash>

#include <cmath>

namespace sim {

QString Text(const ojson &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<quint64>())
                                          : QString::number(value.get<qint64>());
    if (value.is_number_float()) {
        // Six fixed places, then trailing zeros and a bare dot are chopped off. 2.5 becomes
        // "2.500000" and then "2.5"; 3.0 becomes "3". The '.' check stops the chop from eating
        // zeros in the integer part, as in "100".
        QString t = QString::number(value.get<double>(), 'f', 6);
        while (t.contains(u'.') && (t.endsWith(u'0') || t.endsWith(u'.')))
            t.chop(1);
        // A tiny negative value rounds to "-0.000000" and chops to "-0". It is reported as "0".
        return t == QLatin1String("-0") ? QStringLiteral("0") : t;
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null())
        return {};
    // Arrays and objects come back as their compact JSON text.
    return QString::fromStdString(value.dump());
}

QString Member(const ojson &obj, const char *key)
{
    if (!obj.is_object())
        return {};
    const auto it = obj.find(key);
    return it == obj.end() ? QString() : Text(*it).trimmed();
}

QString Member(const ojson &obj, const QString &key)
{
    return Member(obj, key.toStdString().c_str());
}

std::string S(const QString &text)
{
    return text.toStdString();
}

std::optional<double> Decimal(const ojson &value)
{
    // JSON numbers are taken directly. Text is trimmed and parsed, so "" or "abc" gives nullopt,
    // and any non-finite result is rejected.
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    bool ok = false;
    const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

ojson Number(double value, int places)
{
    // Example: Number(2.34567, 4) gives round(23456.7) / 10^4 = 2.3457. Number(3.00001, 4) gives
    // 3.0, which is returned as the integer 3. The 9e15 bound keeps the cast below 2^53, where
    // doubles still hold every integer exactly.
    const double scale = std::pow(10.0, places);
    const double r = std::round(value * scale) / scale;
    if (std::fabs(r) < 9e15 && r == std::floor(r))
        return static_cast<qint64>(r);
    return r;
}

qint64 IdOf(const ojson &value)
{
    // Only integer JSON values and integer text count. A float such as 5.0, or any other type,
    // gives 0.
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_string()) {
        bool ok = false;
        const qint64 id = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? id : 0;
    }
    return 0;
}

QDateTime LooseDateTime(const QString &text, bool endOfDay)
{
    const QString t = text.trimmed();
    // Formats are tried from most to least precise. If neither full format fits, the first ten
    // characters are read as a plain date, so a date followed by unparsable text still yields that
    // date. endOfDay affects only that date-only case.
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (dt.isValid())
        return dt;
    dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (dt.isValid())
        return dt;
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    return endOfDay ? QDateTime(d, QTime(23, 59, 59)) : QDateTime(d, QTime(0, 0));
}

QString TimeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DateText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd"));
}

QString Md5Hex(const QString &text)
{
    // The hash is taken over the text's UTF-8 bytes and returned as lowercase hex.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace sim
