#pragma once

#include <QHash>
#include <QSerialPort>
#include <QString>
#include <QStringList>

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

// How a port position reaches its device besides its number.
struct SerialDeviceChoice {
    bool usbVirtual = false; // mscommN_usbVirtualize: a USB adapter, not an on-board UART
    QString path;            // mscommN_device: the device itself; wins when set
};

// The USB serial devices present: /dev/ttyUSB*, then /dev/ttyACM*, each in number order.
QStringList UsbSerialDevices();

// The rule, free of the machine: a set device path (under /dev, or COM<n> on
// Windows); else COM<n> on Windows; else the on-board UART /dev/ttyS<n-1>
// unless the port is a USB one or that UART does not exist; else
// /dev/ttyUSB<n-1> or /dev/ttyACM<n-1>, or the only USB serial device there is;
// else the UART's name, so that the open error names what was tried.
QString ResolveSerialDevice(int portNumber, const SerialDeviceChoice &choice, const QStringList &usbDevices,
                            bool onboardExists);

// A device path setting that may be used: a device node, nothing else.
bool IsSerialDevicePath(const QString &path);

// The device a port number (1 = COM1) stands for: STATION_SERIAL_MAP (see
// ParseSerialMap) wins, for tests; otherwise ResolveSerialDevice on this machine.
QString SerialDevicePath(int portNumber, const SerialDeviceChoice &choice = {});

} // namespace st::serial
