/*
 * Sets up and watches Lane A's code readers: up to two network scanners addressed from settings
 * and one serial reader on port position 3. SetupLaneA connects them by mode (0 start, 1 refresh,
 * 2 periodic) and starts listening only while the lane has a plate in its entry field. Scanner
 * messages come back through OnScannerMessage, and serial codes and cards through m_serialA. The
 * light-curtain poll, ArmScanners and DisconnectScanners share the m_poll counter and re-listen or
 * close links around admission and reset.
 */
#include "station/LaneReaders.h"

#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "devices/scanner/KavoScanners.h"
#include "devices/serial/KavoSerialPort.h"

#include <exception>

namespace st {

namespace {

// Lane A's serial readers share port position 3; 5 is the IC-card reader's setting.
constexpr int kLaneAPortPosition = 3;

bool usableAddress(const QString &address)
{
    // Only the dot is checked, not the form of the address.
    return !address.isEmpty() && address.contains(QLatin1Char('.'));
}

bool isScannerNumber(int hint)
{
    // OnScannerMessage ignores hints outside these two ranges.
    return (hint >= 301 && hint <= 305) || (hint >= 311 && hint <= 315);
}

} // namespace

LaneReaders::LaneReaders(StationSettings &settings, MessageLog &messages, KavoScanners &scanners, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_messages(messages)
    , m_scanners(scanners)
    , m_serialA(serial::LaneSerialRoleA())
{
    // Serial events use the same seams as network scans, so the lane receives a serial code
    // exactly like a network one.
    m_serialA.onCodeScanned = [this](const QString &code) {
        if (scanWaybillA)
            scanWaybillA(code);
    };
    m_serialA.onCardRead = [this](const QString &card) {
        if (takeVoucherA)
            takeVoucherA(card);
    };
}

LaneReaders::~LaneReaders()
{
    // If the port set is gone by now, nothing is closed.
    if (!m_serialOpened)
        return;
    if (serial::KavoSerialPort *port = serialPortA())
        port->ClosePort();
}

serial::KavoSerialPort *LaneReaders::serialPortA() const
{
    serial::SerialPortSet *ports = serialPorts ? serialPorts() : nullptr;
    return ports ? ports->port(kLaneAPortPosition) : nullptr;
}

bool LaneReaders::enabled() const
{
    return m_settings.flag(kEnabledKey);
}

bool LaneReaders::hasPlate() const
{
    // An unset laneAPlate or a whitespace-only entry counts as no plate, which keeps the scanners
    // from listening.
    return laneAPlate && !laneAPlate().trimmed().isEmpty();
}

QString LaneReaders::leftIp() const
{
    return m_settings.value(kLeftIpKey).trimmed();
}

QString LaneReaders::rightIp() const
{
    return m_settings.value(kRightIpKey).trimmed();
}

bool LaneReaders::rightDiffers() const
{
    // Both addresses are trimmed, so the same address with different spacing counts as one device
    // and the right scanner is skipped.
    return rightIp() != leftIp();
}

bool LaneReaders::serialConfigured() const
{
    // A port setting of 1 or more at position 3 or position 5 enables the serial path; missing
    // settings read as 0.
    return m_settings.number(QStringLiteral("mscomm3_port"), 0) >= 1 ||
           m_settings.number(QStringLiteral("mscomm5_port"), 0) >= 1;
}

void LaneReaders::show(const QString &text)
{
    m_messages.ShowMessageLine(text, 0);
}

bool LaneReaders::listen(TKavoScanner *scanner)
{
    return scanner->StartListening(
        this, [this](const ScannerMessage &m) { OnScannerMessage(m); }, TKavoScanner::kEncodingUtf8, true);
}

void LaneReaders::OnScannerMessage(const ScannerMessage &message)
{
    Log::LogCategory(QStringLiteral("扫码器消息接受-") + QString::number(message.hint), kScannerStream,
                     Log::debugEnabled());
    // Scanners in these ranges other than Lane A's left and right pass this check but return at
    // the left/right test below.
    if (!isScannerNumber(message.hint))
        return;
    TKavoScanner *scanner = m_scanners.byHint(message.hint);
    if (!scanner)
        return;
    const bool left = message.hint == KavoScanners::kLaneALeft;
    const bool right = message.hint == KavoScanners::kLaneARight;
    if (!left && !right)
        return;
    // Link changes are announced only while a plate is waiting, and the text follows barcodeStatus
    // at that moment, not the message kind.
    if (message.kind == ScannerMessage::LinkUp || message.kind == ScannerMessage::LinkDown) {
        if (!hasPlate())
            return;
        show((left ? kLeftPrefix : kRightPrefix) + scanner->serverIpAddr() +
             (scanner->barcodeStatus() ? QStringLiteral("连接成功！请扫码")
                                       : QStringLiteral("连接断开！请恢复后扫码 或 人工输入")));
    } else if (message.kind == ScannerMessage::Code) {
        // Codes are forwarded whether or not the lane has a plate.
        if (scanWaybillA)
            scanWaybillA(message.code);
    }
}

void LaneReaders::setupScanner(TKavoScanner *scanner, const QString &address, const QString &prefix, int mode)
{
    if (!scanner)
        return;
    // Start and refresh reconnect even a connected scanner; periodic mode reconnects only a
    // dropped one, and otherwise re-listens when a plate waits and barcodeStatus is false.
    if (mode == kModeStart || mode == kModeRefresh || !scanner->connected()) {
        if (scanner->Connect(address, TKavoModbusTcp::kTypeScanner, 0)) {
            show(prefix + address + QStringLiteral("配置成功！"));
            if (hasPlate())
                listen(scanner);
        } else {
            show(prefix + address + QStringLiteral("连接失败！"));
        }
    } else if (mode == kModePeriodic && hasPlate() && !scanner->barcodeStatus()) {
        listen(scanner);
    }
}

void LaneReaders::setupSerial(int mode, bool networkConfigured)
{
    if (!serialConfigured()) {
        // The not-configured line appears only when no network address is usable either, so a lane
        // that uses only network scanners stays quiet.
        if (!networkConfigured)
            show(serial::LaneSerialRoleA().notConfigured);
        return;
    }
    serial::KavoSerialPort *port = serialPortA();
    if (!port)
        return;
    // Periodic mode leaves an open port alone; start and refresh reopen it.
    if (mode != kModeStart && mode != kModeRefresh && port->IsPortOpen())
        return;
    try {
        m_serialOpened = true; // the port now calls into m_serialA
        const serial::LaneReaderOpen opened = serial::OpenLaneReader(*port, m_settings, m_serialA);
        if (!opened.message.isEmpty())
            show(opened.message);
    } catch (const std::exception &e) {
        show(QStringLiteral("扫码平台A 串口COM未合并注册表项！") + QString::fromLocal8Bit(e.what()));
    }
}

void LaneReaders::SetupLaneA(int mode, bool restartOnly)
{
    if (!enabled())
        return;
    const QString left = leftIp();
    const QString right = rightIp();
    const bool leftUsable = usableAddress(left);
    // The right scanner is used only when its address differs from the left one, so the same
    // address in both keys gives a single scanner.
    const bool rightUsable = usableAddress(right) && rightDiffers();
    // The restart path never reconnects: it only re-listens on scanners that are already
    // connected, and does nothing when a serial reader is configured.
    if (restartOnly) {
        if (serialConfigured())
            return;
        for (TKavoScanner *s : {leftUsable ? m_scanners.laneALeft() : nullptr,
                                rightUsable ? m_scanners.laneARight() : nullptr}) {
            if (s && s->connected() && !s->barcodeStatus())
                listen(s);
        }
        return;
    }
    if (leftUsable)
        setupScanner(m_scanners.laneALeft(), left, kLeftPrefix, mode);
    if (rightUsable)
        setupScanner(m_scanners.laneARight(), right, kRightPrefix, mode);
    // Here the right address counts even when it equals the left one, because it only decides
    // whether the not-configured line is needed.
    setupSerial(mode, usableAddress(left) || usableAddress(right));
}

bool LaneReaders::ScannerRestartDue() const
{
    const auto due = [](const TKavoScanner *s) {
        return s && s->connected() && !s->barcodeStatus() && !s->socketActive();
    };
    // The right scanner is checked whenever its address differs from the left one, without the dot
    // test that SetupLaneA applies.
    return due(m_scanners.laneALeft()) || (rightDiffers() && due(m_scanners.laneARight()));
}

void LaneReaders::ScannerPollTick()
{
    if (!enabled() || !hasPlate() || (leftIp().isEmpty() && rightIp().isEmpty()))
        return;
    // After a reset m_poll is 0, so ticks 1 to 9 return and the 10th reaches 10 and runs the
    // check. Setting m_poll to -1 then makes the next run wait 11 ticks.
    if (++m_poll < kPollTicks)
        return;
    m_poll = -1;
    if (ScannerRestartDue())
        SetupLaneA(kModePeriodic, true);
}

void LaneReaders::ArmScanners()
{
    // The poll is reset even when the lane is disabled or has no plate.
    ResetScannerPoll();
    if (!enabled() || !hasPlate())
        return;
    TKavoScanner *left = m_scanners.laneALeft();
    if (left && left->connected() && !left->barcodeStatus())
        listen(left);
    TKavoScanner *right = m_scanners.laneARight();
    if (right && rightDiffers() && right->connected() && !right->barcodeStatus())
        listen(right);
}

void LaneReaders::DisconnectScanners()
{
    if (!enabled())
        return;
    for (TKavoScanner *s : {m_scanners.laneALeft(), m_scanners.laneARight()}) {
        if (s && s->connected())
            s->Disconnect(0);
    }
    ResetScannerPoll();
}

} // namespace st
