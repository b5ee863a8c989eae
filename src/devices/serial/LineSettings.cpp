/*
 * Parses the station's serial line-settings text and works out which device node a numbered port
 * stands for. ParseLineSettings checks the four comma-separated fields in order and gives nullopt
 * at the first bad one. SerialDevicePath first looks in the STATION_SERIAL_MAP environment map.
 * Otherwise it gathers facts about the machine, namely whether the on-board UART node exists and
 * which USB serial devices are present. It hands them to ResolveSerialDevice, which applies the
 * rule without touching the file system; IsSerialDevicePath and UsbSerialDevices feed both.
 */
#include "devices/serial/LineSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace st::serial {

std::optional<LineSettings> ParseLineSettings(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Exactly four fields: "9600,n,8" or "9600,n,8,1," both give nullopt.
    if (parts.size() != 4)
        return std::nullopt;
    LineSettings s;

    bool ok = false;
    // Read as 64 bits so an oversized number fails the range check instead of wrapping; the 50 to
    // 4000000 bound makes the qint32 cast exact.
    const qint64 baud = parts[0].trimmed().toLongLong(&ok);
    if (!ok || baud < 50 || baud > 4000000)
        return std::nullopt;
    s.baudRate = qint32(baud);

    static const QHash<QString, QSerialPort::Parity> parities = {
        {QStringLiteral("n"), QSerialPort::NoParity},   {QStringLiteral("e"), QSerialPort::EvenParity},
        {QStringLiteral("o"), QSerialPort::OddParity},  {QStringLiteral("m"), QSerialPort::MarkParity},
        {QStringLiteral("s"), QSerialPort::SpaceParity},
    };
    // The field is trimmed and lowercased first, so "N" and " n " both give NoParity.
    const auto parity = parities.constFind(parts[1].trimmed().toLower());
    if (parity == parities.constEnd())
        return std::nullopt;
    s.parity = *parity;

    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return std::nullopt;
    // The QSerialPort::DataBits enumerators carry the values 5 to 8, so the checked number casts
    // directly.
    s.dataBits = QSerialPort::DataBits(bits);

    static const QHash<QString, QSerialPort::StopBits> stops = {
        {QStringLiteral("1"), QSerialPort::OneStop},
        {QStringLiteral("1.5"), QSerialPort::OneAndHalfStop},
        {QStringLiteral("2"), QSerialPort::TwoStop},
    };
    // Stop bits are compared as text after trimming, so "1.0" or "2.0" is rejected.
    const auto stop = stops.constFind(parts[3].trimmed());
    if (stop == stops.constEnd())
        return std::nullopt;
    s.stopBits = *stop;
    return s;
}

QHash<int, QString> ParseSerialMap(const QString &text)
{
    QHash<int, QString> map;
    // Empty entries from ",," are skipped; for a repeated port number the later entry wins because
    // insert replaces the earlier one.
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // No '=', or '=' in first position, leaves no port number.
        if (eq <= 0)
            continue;
        bool ok = false;
        const int port = entry.left(eq).trimmed().toInt(&ok);
        const QString path = entry.mid(eq + 1).trimmed();
        // E.g. " 3 = /dev/pts/7 " maps 3 to "/dev/pts/7"; "0=/dev/x" and "3=" are dropped.
        if (ok && port >= 1 && !path.isEmpty())
            map.insert(port, path);
    }
    return map;
}

QStringList UsbSerialDevices()
{
    QStringList out;
#ifndef Q_OS_WIN
    // On Windows nothing is listed and the result is empty.
    for (const char *family : {"ttyUSB", "ttyACM"}) {
        QStringList names = QDir(QStringLiteral("/dev")).entryList({QLatin1String(family) + QLatin1Char('*')},
                                                                   QDir::System | QDir::Files);
        // Sorted by the number after the family name, so ttyUSB10 follows ttyUSB2; equal numbers,
        // including names without a number that read as 0, fall back to text order.
        std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
            const int na = a.mid(int(qstrlen(family))).toInt(), nb = b.mid(int(qstrlen(family))).toInt();
            return na != nb ? na < nb : a < b;
        });
        for (const QString &n : names)
            out << QStringLiteral("/dev/") + n;
    }
#endif
    return out;
}

bool IsSerialDevicePath(const QString &path)
{
    const QString p = path.trimmed();
#ifdef Q_OS_WIN
    static const QRegularExpression com(QStringLiteral(R"(^(\\\\\.\\)?COM[1-9][0-9]{0,2}$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    return com.match(p).hasMatch();
#else
    // Any node path under /dev with something after the slash, unless a ".." component leads out
    // of it.
    return p.startsWith(QLatin1String("/dev/")) && p.size() > 5 && !p.contains(QLatin1String("/../")) &&
           !p.endsWith(QLatin1String("/.."));
#endif
}

QString ResolveSerialDevice(int portNumber, const SerialDeviceChoice &choice, const QStringList &usbDevices,
                            bool onboardExists)
{
    // An explicit device path beats every other rule and is returned trimmed.
    if (IsSerialDevicePath(choice.path))
        return choice.path.trimmed();
#ifdef Q_OS_WIN
    Q_UNUSED(usbDevices);
    Q_UNUSED(onboardExists);
    return QStringLiteral("COM%1").arg(portNumber);
#else
    // Port numbers are one-based and device numbers zero-based: port 3 is /dev/ttyS2.
    const QString onboard = QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
    // The UART is taken only for a port not marked USB whose node exists.
    if (!choice.usbVirtual && onboardExists)
        return onboard;
    // Next, the USB node with the same zero-based number, ttyUSB before ttyACM: port 2 tries
    // /dev/ttyUSB1, then /dev/ttyACM1.
    for (const char *family : {"/dev/ttyUSB", "/dev/ttyACM"}) {
        const QString numbered = QLatin1String(family) + QString::number(portNumber - 1);
        if (usbDevices.contains(numbered))
            return numbered;
    }
    // One adapter is the common case: whatever its number, it is the one.
    if (usbDevices.size() == 1)
        return usbDevices.first();
    return onboard;
#endif
}

QString SerialDevicePath(int portNumber, const SerialDeviceChoice &choice)
{
    // The map is read again on every call; a port number it lacks falls through to the normal
    // rules.
    const QString mapText = qEnvironmentVariable("STATION_SERIAL_MAP");
    if (!mapText.isEmpty()) {
        const QHash<int, QString> map = ParseSerialMap(mapText);
        if (const auto it = map.constFind(portNumber); it != map.constEnd())
            return *it;
    }
#ifdef Q_OS_WIN
    return ResolveSerialDevice(portNumber, choice, {}, true);
#else
    // Existence is checked here so that ResolveSerialDevice stays free of the file system.
    const bool onboardExists = QFile::exists(QStringLiteral("/dev/ttyS%1").arg(portNumber - 1));
    // /dev is listed only when the UART is not the answer.
    const bool needUsb = !IsSerialDevicePath(choice.path) && (choice.usbVirtual || !onboardExists);
    return ResolveSerialDevice(portNumber, choice, needUsb ? UsbSerialDevices() : QStringList(), onboardExists);
#endif
}

} // namespace st::serial
