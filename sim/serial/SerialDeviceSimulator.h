#pragma once

#include <QByteArray>
#include <QString>

namespace sim {

// A serial device on a pseudo-terminal pair: the Station opens slavePath()
// as its port; the simulator writes the device's output into the master side
// and reads what the Station sent. The slave is held open in raw mode by the
// simulator too, so bytes written before the Station opens the port are kept
// unchanged (no CR to LF translation, no echo). Writes are non-blocking.
class SerialDeviceSimulator {
public:
    SerialDeviceSimulator() = default;
    ~SerialDeviceSimulator();
    SerialDeviceSimulator(const SerialDeviceSimulator &) = delete;
    SerialDeviceSimulator &operator=(const SerialDeviceSimulator &) = delete;

    bool open();
    void close();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    QString error() const { return m_error; }

    // Raw bytes as the device would send them.
    bool write(const QByteArray &bytes);
    // What the Station wrote to the port since the last call.
    QByteArray readSent();

    bool sendScannerLine(const QString &code) { return write(ScannerLine(code)); }
    bool sendCard(quint32 number) { return write(CardFrameForNumber(number)); }

    // Device output builders.
    // "<code>" + end (CR LF by default); text as GBK.
    static QByteArray ScannerLine(const QString &code, const QByteArray &end = "\r\n");
    // STX, the hexadecimal digits, CR LF, ETX.
    static QByteArray CardFrame(const QByteArray &hexDigits);
    // A 7-byte card whose 8-digit reading is `number`: the reader sends the
    // identifier's bytes lowest first.
    static QByteArray CardFrameForNumber(quint32 number);
    // "ST,GS,+0012.34kg" CR LF; status "ST" (stable), "US" (moving) or "ZR".
    static QByteArray IndicatorZrSt(const QString &status, double kg, int decimals = 2);
    // "+012.34" CR LF: sign and six characters.
    static QByteArray IndicatorSigned(double kg, int decimals = 2);
    // "=43.210" and "-" or "0": the six characters reversed, then the sign.
    static QByteArray IndicatorReversed(double kg, int decimals = 2);

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
};

} // namespace sim
