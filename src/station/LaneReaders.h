#pragma once

#include "devices/scanner/KavoScanner.h"
#include "devices/serial/LaneSerialReceiver.h"

#include <QObject>
#include <QString>

#include <functional>

namespace st {

class KavoScanners;
class MessageLog;
class StationSettings;
namespace serial {
class SerialPortSet;
}

// Lane A's code readers: the two network scanners (left 301, right 302) and
// the serial scanner or IC-card reader on port position 3. It connects them
// from the settings, turns scanner messages into operator lines and hands
// every scanned code to the lane. Runs on the station's thread; the scanner
// messages are queued to this object.
class LaneReaders : public QObject {
    Q_OBJECT
public:
    static inline const QString kScannerStream = QStringLiteral("tkavoScanner");
    static inline const QString kLeftIpKey = QStringLiteral("scanner_aLeftIp");
    static inline const QString kRightIpKey = QStringLiteral("scanner_aRightIp");
    static inline const QString kEnabledKey = QStringLiteral("ExternalCode_aEnabled");
    static inline const QString kLeftPrefix = QStringLiteral("扫码平台A 左设备IP=");
    static inline const QString kRightPrefix = QStringLiteral("扫码平台A 右设备IP=");
    // Set-up modes.
    static constexpr int kModeStart = 0;
    static constexpr int kModeRefresh = 1;
    static constexpr int kModePeriodic = 2;
    // The poll runs the restart on this tick after admission or reset, then
    // on every 11th.
    static constexpr int kPollTicks = 10;

    LaneReaders(StationSettings &settings, MessageLog &messages, KavoScanners &scanners, QObject *parent = nullptr);
    // Closes Lane A's serial port when this object opened it, so no port
    // event reaches a receiver that is gone.
    ~LaneReaders() override;

    // The station's serial ports while they exist (null before start and
    // after release: no serial readers then).
    std::function<serial::SerialPortSet *()> serialPorts;
    // The lane's seams; unset ones are skipped.
    std::function<QString()> laneAPlate;                // edt_carNo_input
    std::function<void(const QString &)> scanWaybillA;  // scanned code (network or serial scanner)
    std::function<void(const QString &)> takeVoucherA;  // card number from the serial IC-card reader

    // The scanner message (window message 1357) of any scanner.
    void OnScannerMessage(const ScannerMessage &message);

    // Lane A reader set-up; does nothing unless waybill scanning is on for
    // Lane A. `restartOnly` only re-opens configured scanners whose link is
    // down (and only when no serial reader is set for Lane A).
    void SetupLaneA(int mode, bool restartOnly = false);

    // A configured Lane A scanner has its link down and its socket inactive.
    bool ScannerRestartDue() const;
    // Light-curtain timer tick: counts towards the periodic restart.
    void ScannerPollTick();
    void ResetScannerPoll() { m_poll = 0; }
    int scannerPoll() const { return m_poll; }
    // Admission: restart the poll and open the configured scanners' links.
    void ArmScanners();
    // Lane reset: close the links of the connected scanners.
    void DisconnectScanners();

    serial::LaneSerialReceiver &serialReceiverA() { return m_serialA; }

private:
    bool enabled() const;
    bool hasPlate() const;
    QString leftIp() const;
    QString rightIp() const;
    bool rightDiffers() const;
    bool serialConfigured() const;
    void setupScanner(TKavoScanner *scanner, const QString &address, const QString &prefix, int mode);
    bool listen(TKavoScanner *scanner);
    void setupSerial(int mode, bool networkConfigured);
    serial::KavoSerialPort *serialPortA() const;
    void show(const QString &text);

    StationSettings &m_settings;
    MessageLog &m_messages;
    KavoScanners &m_scanners;
    serial::LaneSerialReceiver m_serialA;
    bool m_serialOpened = false;
    int m_poll = 0;
};

} // namespace st
