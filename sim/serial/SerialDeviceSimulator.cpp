/*
 * Presents a serial device on a pseudo-terminal pair and builds the byte frames such devices send:
 * scanner lines, card frames and three weight-indicator formats. open() must succeed before
 * write() or readSent() do anything, and both work on the non-blocking master end while the
 * Station uses the slave path. The builders are static and keep no state; sendScannerLine and
 * sendCard pass their output to write().
 */
#include "SerialDeviceSimulator.h"

#include "core/TextCodec.h"

#include <QThread>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

QString systemError(const char *what)
{
    // Reads errno when called, so it must run straight after the failing system call and before
    // close() or anything else can change errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Six characters, zero-padded: 12.34 with 2 decimals -> "012.34".
QByteArray sixCharacters(double kg, int decimals)
{
    // The sign is dropped, and the text is padded or cut to its last six characters: 1234.56 with
    // 2 decimals is "1234.56", of which right(6) keeps "234.56".
    return QByteArray::number(std::fabs(kg), 'f', decimals).rightJustified(6, '0').right(6);
}

} // namespace

SerialDeviceSimulator::~SerialDeviceSimulator()
{
    close();
}

bool SerialDeviceSimulator::open()
{
    // Closing first lets open() be called again, and the earlier pair is released.
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        m_error = systemError("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = systemError("pseudo-terminal setup");
        close();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0) {
        m_error = systemError("open slave");
        close();
        return false;
    }
    // The raw settings are applied only if the current ones could be read, and a failing tcsetattr
    // is not reported.
    termios raw{};
    if (::tcgetattr(m_slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

void SerialDeviceSimulator::close()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    // Both descriptors are reset to -1, so a second close() does nothing and isOpen() reports
    // false.
    m_slave = m_master = -1;
}

bool SerialDeviceSimulator::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    // Retries at most 200 times, 5 ms apart, which is about one second of a full queue. If bytes
    // are still left after that, the loop ends and false comes back without a new error().
    for (int waits = 0; done < bytes.size() && waits < 200;) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            ++waits;
            QThread::msleep(5); // the pty queue is full until the Station reads
        } else {
            m_error = systemError("write");
            return false;
        }
    }
    return done == bytes.size();
}

QByteArray SerialDeviceSimulator::readSent()
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        // The master is non-blocking, so an empty queue ends the loop with -1 instead of waiting.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray SerialDeviceSimulator::ScannerLine(const QString &code, const QByteArray &end)
{
    return st::EncodeGbk(code) + end;
}

QByteArray SerialDeviceSimulator::CardFrame(const QByteArray &hexDigits)
{
    return '\x02' + hexDigits + "\r\n\x03";
}

QByteArray SerialDeviceSimulator::CardFrameForNumber(quint32 number)
{
    // Bytes of the identifier lowest first; the 8-digit reading takes the
    // last four of the reversed order, i.e. the number's bytes high first.
    QByteArray id = QByteArrayLiteral("\x90\x19\x21");
    for (int shift = 24; shift >= 0; shift -= 8)
        id.append(char((number >> shift) & 0xFF));
    QByteArray lowestFirst;
    for (qsizetype i = id.size() - 1; i >= 0; --i)
        lowestFirst.append(id.at(i));
    return CardFrame(lowestFirst.toHex().toUpper());
}

QByteArray SerialDeviceSimulator::IndicatorZrSt(const QString &status, double kg, int decimals)
{
    const QByteArray value = QByteArray::number(std::fabs(kg), 'f', decimals).rightJustified(7, '0');
    return status.toLatin1() + ",GS," + (kg < 0 ? '-' : '+') + value + "kg\r\n";
}

QByteArray SerialDeviceSimulator::IndicatorSigned(double kg, int decimals)
{
    return (kg < 0 ? '-' : '+') + sixCharacters(kg, decimals) + "\r\n";
}

QByteArray SerialDeviceSimulator::IndicatorReversed(double kg, int decimals)
{
    QByteArray six = sixCharacters(kg, decimals);
    std::reverse(six.begin(), six.end());
    return '=' + six + (kg < 0 ? '-' : '0');
}

} // namespace sim
