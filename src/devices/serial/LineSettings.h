#pragma once

#include <QHash>
#include <QSerialPort>
#include <QString>

#include <optional>

namespace st::serial {

// Line settings as the station writes them: "baud,parity,data bits,stop bits",
// e.g. "9600,n,8,1". Parity is one of n, e, o, m, s (any case); data bits 5
// to 8; stop bits 1, 1.5 or 2. Blanks around the parts are allowed.
struct LineSettings {
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

inline const QString kDefaultLineSettings = QStringLiteral("9600,n,8,1");

// nullopt for a text that is not such settings (the port then is not opened).
std::optional<LineSettings> ParseLineSettings(const QString &text);

// "3=/dev/pts/7,4=/dev/ttyUSB0": port numbers mapped to device paths. Entries
// that are not "number=path" are skipped.
QHash<int, QString> ParseSerialMap(const QString &text);

// The device a port number (1 = COM1) stands for. The environment variable
// STATION_SERIAL_MAP (see ParseSerialMap) wins; otherwise Windows uses
// "COM<n>" and other systems the on-board UART "/dev/ttyS<n-1>" (COM1 is
// ttyS0). USB adapters (/dev/ttyUSB*, /dev/ttyACM*) are reached through the map.
QString SerialDevicePath(int portNumber);

} // namespace st::serial
