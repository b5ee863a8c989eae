#include "devices/serial/LineSettings.h"

#include <QStringList>

namespace st::serial {

std::optional<LineSettings> ParseLineSettings(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    LineSettings s;

    bool ok = false;
    const qint64 baud = parts[0].trimmed().toLongLong(&ok);
    if (!ok || baud < 50 || baud > 4000000)
        return std::nullopt;
    s.baudRate = qint32(baud);

    static const QHash<QString, QSerialPort::Parity> parities = {
        {QStringLiteral("n"), QSerialPort::NoParity},   {QStringLiteral("e"), QSerialPort::EvenParity},
        {QStringLiteral("o"), QSerialPort::OddParity},  {QStringLiteral("m"), QSerialPort::MarkParity},
        {QStringLiteral("s"), QSerialPort::SpaceParity},
    };
    const auto parity = parities.constFind(parts[1].trimmed().toLower());
    if (parity == parities.constEnd())
        return std::nullopt;
    s.parity = *parity;

    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return std::nullopt;
    s.dataBits = QSerialPort::DataBits(bits);

    static const QHash<QString, QSerialPort::StopBits> stops = {
        {QStringLiteral("1"), QSerialPort::OneStop},
        {QStringLiteral("1.5"), QSerialPort::OneAndHalfStop},
        {QStringLiteral("2"), QSerialPort::TwoStop},
    };
    const auto stop = stops.constFind(parts[3].trimmed());
    if (stop == stops.constEnd())
        return std::nullopt;
    s.stopBits = *stop;
    return s;
}

QHash<int, QString> ParseSerialMap(const QString &text)
{
    QHash<int, QString> map;
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        bool ok = false;
        const int port = entry.left(eq).trimmed().toInt(&ok);
        const QString path = entry.mid(eq + 1).trimmed();
        if (ok && port >= 1 && !path.isEmpty())
            map.insert(port, path);
    }
    return map;
}

QString SerialDevicePath(int portNumber)
{
    const QString mapText = qEnvironmentVariable("STATION_SERIAL_MAP");
    if (!mapText.isEmpty()) {
        const QHash<int, QString> map = ParseSerialMap(mapText);
        if (const auto it = map.constFind(portNumber); it != map.constEnd())
            return *it;
    }
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

} // namespace st::serial
