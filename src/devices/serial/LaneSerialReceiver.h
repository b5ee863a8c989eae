#pragma once

#include "devices/serial/KavoSerialPort.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace st {
class StationSettings;
}

namespace st::serial {

// What differs between the two lanes' serial readers. One receiver class
// serves both; these are the only differences.
struct LaneSerialRole {
    QString lane;              // "A" or "B"
    int scannerPort;           // port position of the code scanner (3 / 4)
    int readerPort;            // port position of the IC-card reader (5 / 6)
    bool lineEndsAtCr;         // scanner lines end at a CR alone (Lane B) or need CR LF (Lane A)
    bool chunkLogNeedsHardUsb; // Lane B logs chunks only when its scanner is not a USB virtual port
    QString readerName;        // "IC刷卡器A"
    QString scannerName;       // "扫码平台A"
    QString notConfigured;     // shown when neither a network scanner nor a port is set
};

const LaneSerialRole &LaneSerialRoleA();
const LaneSerialRole &LaneSerialRoleB();

// The receive handler of one lane's reader port: collects chunks in a buffer
// until a frame of the port's tag parses, then hands the value to the lane.
class LaneSerialReceiver {
public:
    // A reader frame is a few dozen bytes; more than the port's own input
    // buffer without a frame is noise and is dropped.
    static constexpr qsizetype kMaxBuffer = 4096;

    explicit LaneSerialReceiver(LaneSerialRole role);

    // The lane's seams; unset ones are skipped.
    std::function<void(const QString &code)> onCodeScanned;     // tag 6
    std::function<void(const QString &cardNumber)> onCardRead;  // tags 7, 8
    std::function<void(const QString &weight, bool stable)> onIndicatorWeight; // tag 5

    // USB virtual ports deliver whole frames; their buffer is dropped after
    // every chunk instead of growing (settings mscommN_usbVirtualize).
    void setUsbVirtual(bool scanner, bool reader);
    void readUsbVirtual(const StationSettings &settings);

    // One event of the port; `port` may be null (nothing to clear then).
    void Receive(KavoSerialPort *port, CommEvent event, const QByteArray &chunk, int eventTag);
    KavoSerialPort::ReceiveHandler handler();

    const QByteArray &buffer() const { return m_buffer; }
    // The lane was reset: half a frame of the last truck belongs to no one.
    void Clear() { m_buffer.clear(); }
    const LaneSerialRole &role() const { return m_role; }

private:
    void dropBuffer(KavoSerialPort *port);
    void dropUnreadLine(int eventTag);
    void capBuffer(int eventTag);

    LaneSerialRole m_role;
    bool m_scannerUsb = false;
    bool m_readerUsb = false;
    QByteArray m_buffer;
};

struct LaneReaderOpen {
    bool configured = false; // a card reader or scanner port is set
    bool opened = false;
    QString message;         // for the operator message log; empty when not configured
};

// Opens a lane's reader port from the settings: the IC-card reader when its
// port is set (tag 8), else the scanner (tag 6). The caller decides whether
// to show role.notConfigured (a network scanner may be configured instead).
LaneReaderOpen OpenLaneReader(KavoSerialPort &port, const StationSettings &settings, LaneSerialReceiver &receiver);

} // namespace st::serial
