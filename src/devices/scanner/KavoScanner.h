#pragma once

#include "devices/board/KavoModbusTcp.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <functional>

namespace st {

// What a scanner tells the main window. The code travels with the message,
// so codes that arrive back to back are each handed over once, in order.
struct ScannerMessage {
    enum Kind : int { Code = 0, LinkUp = 1, LinkDown = 2 };
    int hint = 0; // the scanner's number (msgHint)
    int kind = Code;
    QString code; // the received text, for Code
};
using ScannerNotify = std::function<void(const ScannerMessage &)>;

// Scan-NT371 network code scanner (TCP server on port 8849). The station is
// the client: Connect (base class) probes the address, StartListening opens
// the object's event-driven socket, and every received packet is one code.
// Socket events run on the owner's thread; the messages they produce are
// queued to the window, so the lane's routine runs after the event returns.
class TKavoScanner : public TKavoModbusTcp {
public:
    static constexpr int kReceiveLimit = 2048;
    static constexpr int kEncodingUtf8 = 2;

    // Error kinds of the event socket and their words in the log.
    enum ErrorKind : int {
        General = 0,
        Send = 1,
        Receive = 2,
        ConnectFailed = 3,
        Disconnected = 4,
        Accept = 5,
        Lookup = 6,
    };
    static QString ErrorKindText(int kind);
    // Qt's socket error as a kind; `wasConnected` tells a failed connection
    // attempt from a lost link.
    static int ErrorKindOf(QAbstractSocket::SocketError error, bool wasConnected);

    explicit TKavoScanner(const QString &name = {});
    ~TKavoScanner() override;

    // The scanner has no device check beyond taking the connection.
    bool CheckDevice() override { return true; }

    // Opens the event socket to the configured scanner; messages go to
    // `notify`, queued on `window`'s thread (nothing arrives once the window
    // is gone). True when the attempt was started or the socket is already
    // active; false when not configured or starting failed.
    bool StartListening(QObject *window, ScannerNotify notify, int encoding = kEncodingUtf8, bool listen = true);
    void SetCodeStatus(bool up);

    QString barcode() const { return m_barcode; }
    bool barcodeStatus() const { return m_barcodeStatus; }
    int barcodeError() const { return m_barcodeError; }
    QObject *msgHandle() const { return m_msgHandle.data(); }
    // The event socket is connecting or connected.
    bool socketActive() const;
    const QTcpSocket &clientSocket() const { return m_clientSocket; }

    // Test hook: handles `bytes` as if the socket had received them.
    void DeliverData(const QByteArray &bytes);

protected:
    void closeEventLink() override;
    void afterRelease() override;

private:
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void handleData(const QByteArray &bytes);
    void post(int kind, const QString &code = {});

    QTcpSocket m_clientSocket;
    QPointer<QObject> m_msgHandle;
    ScannerNotify m_notify;
    QString m_barcode;
    bool m_barcodeStatus = false;
    int m_barcodeError = 0;
    bool m_hooked = false;
    bool m_linkSeen = false; // the current attempt reached the scanner
};

} // namespace st
