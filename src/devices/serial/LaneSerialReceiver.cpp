/*
 * Turns one lane's raw serial chunks into scanned codes, card numbers and indicator weights.
 * Receive appends each chunk to m_buffer and waits for a line end suited to the event tag. It then
 * parses with ParseFrameBytes; on success it clears the buffer and the port's input before calling
 * the matching callback. A complete line that does not parse is cut off by dropUnreadLine, and
 * capBuffer bounds the buffer. The two LaneSerialRole constants supply each lane's port positions,
 * line-end rule and names. OpenLaneReader refreshes the receiver's USB flags from the settings,
 * then opens either the card-reader port or the scanner port with the receiver's handler.
 */
#include "devices/serial/LaneSerialReceiver.h"

#include "core/Log.h"
#include "core/StationSettings.h"
#include "core/TextCodec.h"
#include "devices/serial/SerialFrames.h"

namespace st::serial {

namespace {

// Log stream name for an event tag, e.g. tag 6 gives "kavoMsComm6".
QString streamFor(int tag) { return QStringLiteral("kavoMsComm%1").arg(tag); }

QString portKey(int position, const char *suffix)
{
    // Settings key for a port position and suffix: position 5 with "port" gives "mscomm5_port".
    return QStringLiteral("mscomm%1_%2").arg(position).arg(QLatin1String(suffix));
}

// End of the last complete line in `buffer` (after its CR LF, or its CR when
// a CR alone ends a line, and after a card frame's ETX), or -1 without one.
qsizetype endOfLastLine(const QByteArray &buffer, bool crAlone)
{
    // Example: "AB\r\nC" without crAlone finds "\r\n" at 2, so end becomes 3, then 4 after the LF;
    // "AB\r\n" is complete and "C" stays as a started frame.
    qsizetype end = crAlone ? buffer.lastIndexOf('\r') : buffer.lastIndexOf("\r\n");
    if (end < 0)
        return -1;
    end += 1;
    if (end < buffer.size() && buffer.at(end) == '\n')
        ++end;
    if (end < buffer.size() && buffer.at(end) == kEtx)
        ++end;
    return end;
}

// The USB flag and the explicit device path for one port position, handed to the port before it
// opens.
SerialDeviceChoice deviceChoice(const StationSettings &settings, int position)
{
    return {settings.flag(portKey(position, "usbVirtualize")), settings.value(portKey(position, "device"))};
}

} // namespace

const LaneSerialRole &LaneSerialRoleA()
{
    // Built once on first call; a receiver keeps its own copy. Lane A: scanner at position 3,
    // reader at 5, scanner lines need CR LF, chunks always logged.
    static const LaneSerialRole role{QStringLiteral("A"), 3, 5, false, false, QStringLiteral("IC刷卡器A"),
                                     QStringLiteral("扫码平台A"), QStringLiteral("扫码平台A 扫描器未配置！")};
    return role;
}

const LaneSerialRole &LaneSerialRoleB()
{
    // Lane B: scanner at position 4, reader at 6, a CR alone ends a scanner line, chunks logged
    // only when the scanner is not USB virtual.
    static const LaneSerialRole role{QStringLiteral("B"), 4, 6, true, true, QStringLiteral("IC刷卡器B"),
                                     QStringLiteral("扫码平台B"), QStringLiteral("扫码平台B 扫码器未配置！")};
    return role;
}

LaneSerialReceiver::LaneSerialReceiver(LaneSerialRole role)
    : m_role(std::move(role))
{
}

void LaneSerialReceiver::setUsbVirtual(bool scanner, bool reader)
{
    m_scannerUsb = scanner;
    m_readerUsb = reader;
}

void LaneSerialReceiver::readUsbVirtual(const StationSettings &settings)
{
    // Reads the usbVirtualize flag of the role's scanner and reader positions; OpenLaneReader
    // calls this before opening so the flags match the current settings.
    setUsbVirtual(settings.flag(portKey(m_role.scannerPort, "usbVirtualize")),
                  settings.flag(portKey(m_role.readerPort, "usbVirtualize")));
}

void LaneSerialReceiver::dropBuffer(KavoSerialPort *port)
{
    // Both the receiver's buffer and the driver's pending input go, so bytes that arrived after
    // the parsed frame are discarded as well.
    m_buffer.clear();
    if (port)
        port->ClearInput();
}

// A complete line that does not parse would otherwise stay in front of every
// later frame and spoil it; only a started next frame after it is kept.
void LaneSerialReceiver::dropUnreadLine(int eventTag)
{
    // Only the scanner tag follows the role's CR-alone rule here; card tags and the ZR/ST tag
    // always look for CR LF.
    const bool crAlone = eventTag == TagScannerLine && m_role.lineEndsAtCr;
    const qsizetype end = endOfLastLine(m_buffer, crAlone);
    if (end < 0)
        return;
    Log::LogCategory(QStringLiteral("无法解析，丢弃: ") + DecodeGbk(m_buffer.left(end)), streamFor(eventTag));
    m_buffer.remove(0, end);
}

void LaneSerialReceiver::capBuffer(int eventTag)
{
    // Runs after every received chunk, so the buffer never stays above kMaxBuffer between events;
    // the whole buffer is dropped, not just its oldest part.
    if (m_buffer.size() <= kMaxBuffer)
        return;
    Log::LogCategory(QStringLiteral("接收缓冲区溢出，丢弃%1字节").arg(m_buffer.size()), streamFor(eventTag));
    m_buffer.clear();
}

void LaneSerialReceiver::Receive(KavoSerialPort *port, CommEvent event, const QByteArray &chunk, int eventTag)
{
    // An overflow event carries no usable data: only the driver's input is flushed, and m_buffer
    // keeps what it had.
    if (event == CommEvent::Overflow) {
        if (port)
            port->ClearInput();
        return;
    }
    if (event != CommEvent::Receive)
        return;
    m_buffer.append(chunk);

    // Line-based tags: a frame is tried only once the buffer holds a line end, and the whole
    // buffer, including any earlier lines, goes to the parser.
    if (eventTag == TagIndicatorZrSt || eventTag == TagScannerLine) {
        const bool lineEnded = m_role.lineEndsAtCr ? m_buffer.contains('\r') : m_buffer.contains("\r\n");
        if (lineEnded) {
            Log::LogCategory(DecodeGbk(m_buffer), streamFor(eventTag));
            const FrameValue v = ParseFrameBytes(m_buffer, eventTag);
            // The buffer and port input are cleared before the callback runs, so the next chunk
            // starts a fresh frame.
            if (v.taken) {
                dropBuffer(port);
                // Tag 6 reports a code; tag 5 reports a weight with its stable flag.
                if (eventTag == TagScannerLine) {
                    if (onCodeScanned)
                        onCodeScanned(v.value);
                } else if (onIndicatorWeight) {
                    onIndicatorWeight(v.value, v.stable);
                }
            } else {
                dropUnreadLine(eventTag);
            }
        }
        // With a USB virtual scanner the buffer is dropped after every chunk whether or not a line
        // was found, so a partial line is never joined with the next chunk.
        if (m_scannerUsb)
            dropBuffer(port);
    } else if (eventTag == TagCardFull || eventTag == TagCard8Hex) {
        // Any CR LF in the buffer triggers a parse; the card parser removes the markers itself.
        if (m_buffer.endsWith("\r\n\x03") || m_buffer.contains("\r\n")) {
            Log::LogCategory(DecodeGbk(m_buffer), streamFor(eventTag));
            const FrameValue v = ParseFrameBytes(m_buffer, eventTag);
            if (v.taken) {
                dropBuffer(port);
                if (onCardRead)
                    onCardRead(v.value);
            } else {
                dropUnreadLine(eventTag);
            }
        }
        // The same per-chunk drop for a USB virtual card reader.
        if (m_readerUsb)
            dropBuffer(port);
    }
    // Chunks of other tags are appended but never parsed in this method, so only this cap bounds
    // their buffer.
    capBuffer(eventTag);

    // Lane B with a USB virtual scanner clears the port input instead of logging; Lane A, or a
    // Lane B scanner that is not USB virtual, logs every raw chunk.
    if (m_role.chunkLogNeedsHardUsb && m_scannerUsb) {
        if (port)
            port->ClearInput();
    } else {
        Log::LogCategory(DecodeGbk(chunk), streamFor(eventTag));
    }
}

KavoSerialPort::ReceiveHandler LaneSerialReceiver::handler()
{
    // The lambda captures this, so the receiver must stay alive for as long as the port may call
    // the handler.
    return [this](KavoSerialPort &port, CommEvent event, const QByteArray &chunk, int tag) {
        Receive(&port, event, chunk, tag);
    };
}

LaneReaderOpen OpenLaneReader(KavoSerialPort &port, const StationSettings &settings, LaneSerialReceiver &receiver)
{
    const LaneSerialRole &role = receiver.role();
    // Flags are refreshed first so that the first chunk is handled with the current USB setting.
    receiver.readUsbVirtual(settings);
    // A missing port setting reads as 0; any number below 1 means that device is not configured.
    const int readerPort = settings.number(portKey(role.readerPort, "port"), 0);
    const int scannerPort = settings.number(portKey(role.scannerPort, "port"), 0);
    LaneReaderOpen result;
    // The card reader wins: when both ports are set, only the reader opens, with tag 8, and the
    // scanner setting is not used.
    if (readerPort >= 1) {
        result.configured = true;
        port.setDeviceChoice(deviceChoice(settings, role.readerPort));
        result.opened = port.OpenPort(readerPort, settings.value(portKey(role.readerPort, "settings")), TagCard8Hex,
                                      receiver.handler());
        result.message = QStringLiteral("%1 连接串口COM%2%3")
                             .arg(role.readerName)
                             .arg(readerPort)
                             .arg(result.opened ? QStringLiteral("成功！") : QStringLiteral("失败！"));
    } else if (scannerPort >= 1) {
        result.configured = true;
        port.setDeviceChoice(deviceChoice(settings, role.scannerPort));
        result.opened = port.OpenPort(scannerPort, settings.value(portKey(role.scannerPort, "settings")),
                                      TagScannerLine, receiver.handler());
        result.message = QStringLiteral("%1 连接串口COM%2%3")
                             .arg(role.scannerName)
                             .arg(scannerPort)
                             .arg(result.opened ? QStringLiteral("成功！") : QStringLiteral("失败！"));
    }
    // With neither port set, the result stays not configured, not opened and with an empty
    // message.
    return result;
}

} // namespace st::serial
