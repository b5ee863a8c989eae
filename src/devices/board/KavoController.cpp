/*
 * Implements the board's commands on top of the shared TCP link. Each command goes through
 * command, which frames the request, runs Exchange with a 100 ms read timeout and no fixed reply
 * length, then parses the answer and, where asked, checks its status. Light writes remember the
 * last confirmed level so that an unchanged level is skipped, and forgetOutputs clears that memory
 * on Connect, CheckOnline and Release. The belt-scale type takes a separate Modbus path in
 * CheckDevice, and the caption methods format its stored values.
 */
#include "devices/board/KavoController.h"

#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/Log.h"
#include "core/TextCodec.h"
#include "devices/board/ModbusTcpFrames.h"
#include "devices/common/Bytes.h"
#include "devices/common/Ieee754.h"

#include <QThread>

namespace st {

namespace {

constexpr int kBoardReadTimeoutMs = 100;
constexpr int kLine1DelayMs = 60;

} // namespace

bool TKavoController::CheckDevice()
{
    // The belt-scale type reads two holding registers that hold one 32-bit float; a read timeout
    // of -1 keeps the current one.
    if (serverType() == kTypePdc) {
        const QByteArray request =
            mbtcp::ReadRequest(serverSite(), mbtcp::kReadHoldingRegisters, mbtcp::kSetupFlowRegister, 2);
        QByteArray reply;
        if (!Exchange(request, -1, mbtcp::kSetupFlowReplyLength, reply))
            return false;
        // Offset 9 skips the 7-byte MBAP header, the function code and the byte count of a Modbus
        // TCP reply.
        const quint32 bits = Read32BE(reply, 9);
        setupFlowValue = static_cast<float>(DecodeIeee754(bits));
        Log::LogCategory(Ieee754Trace(setupFlowValue, bits), kFrameLogStream, Log::debugEnabled());
        setDataAny(setupFlowCaption());
        return true;
    }
    board::BoardReply reply;
    if (!command(board::DeviceCheck, {}, &reply, false))
        return false;
    // For the board, the device check's reply data is stored as text, which Connect logs as the
    // MAC address.
    setDataAny(DecodeGbk(reply.data));
    return true;
}

bool TKavoController::command(quint8 code, const QByteArray &data, board::BoardReply *reply, bool needsStatus)
{
    if (!isBoard())
        return false;
    QByteArray raw;
    // An expected length of -1 makes Exchange read one board frame by its length field and skip
    // the online check; the 100 ms timeout stays in effect for later exchanges that pass -1.
    if (!Exchange(board::BuildFrame(serverSite(), code, data), kBoardReadTimeoutMs, -1, raw))
        return false;
    const std::optional<board::BoardReply> parsed = board::ParseBoardReply(raw);
    if (!parsed)
        return false;
    if (needsStatus && !board::IsSuccess(*parsed)) {
        log(prefix() + QStringLiteral(" 命令") + HexBytes(QByteArray(1, static_cast<char>(code))) +
            QStringLiteral("执行失败：") + board::ErrorText(*parsed));
        return false;
    }
    // reply may be null when the caller only needs success.
    if (reply)
        *reply = *parsed;
    return true;
}

bool TKavoController::ReadInputs()
{
    board::BoardReply reply;
    if (!command(board::ReadInputs, {}, &reply, false))
        return false;
    const std::optional<board::BoardInputs> in = board::ParseInputs(reply);
    if (!in) {
        log(prefix() + QStringLiteral(" 输入应答过短：") + HexBytes(reply.data));
        return false;
    }
    leftRaster = in->leftRaster;
    rightRaster = in->rightRaster;
    leftSignalLight = in->leftSignalLight;
    rightSignalLight = in->rightSignalLight;
    return true;
}

bool TKavoController::setLight(quint8 code, int level, std::optional<quint8> &written)
{
    const quint8 value = board::LightLevel(level);
    // Unknown until the board confirms, so that a failed write is retried.
    written.reset();
    if (!command(code, QByteArray(1, static_cast<char>(value)), nullptr, true))
        return false;
    written = value;
    return true;
}

bool TKavoController::SetLeftLight(int level)
{
    return setLight(board::SetLeftLight, level, m_writtenLeft);
}

bool TKavoController::SetRightLight(int level)
{
    return setLight(board::SetRightLight, level, m_writtenRight);
}

bool TKavoController::SetLeftLightIfChanged(int level)
{
    // The clamped level is compared, so 0 and 300 both match a written 0.
    if (m_writtenLeft && *m_writtenLeft == board::LightLevel(level))
        return true;
    return SetLeftLight(level);
}

bool TKavoController::SetRightLightIfChanged(int level)
{
    if (m_writtenRight && *m_writtenRight == board::LightLevel(level))
        return true;
    return SetRightLight(level);
}

void TKavoController::forgetOutputs()
{
    m_writtenLeft.reset();
    m_writtenRight.reset();
}

bool TKavoController::SpeakText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The text is trimmed first; a blank text sends nothing and returns false.
    if (trimmed.isEmpty() || !isBoard())
        return false;
    return command(board::SpeakText, EncodeGbk(trimmed), nullptr, true);
}

bool TKavoController::WriteLedText(int line, bool secondForm, const QString &text, int p1, int p2)
{
    if (!isBoard())
        return false;
    const quint8 code = secondForm ? board::LedTextSecondForm : board::LedTextPermanent;
    const QByteArray request = board::BuildFrame(serverSite(), code, board::LedTextData(line, secondForm, text, p1, p2));
    // This does not go through command: the request is logged in hex to the frame stream, and a
    // failure names the LED line in the device log.
    Log::LogCategory(HexBytes(request), kFrameLogStream, Log::debugEnabled());
    QByteArray raw;
    if (!Exchange(request, kBoardReadTimeoutMs, -1, raw)) {
        Log::LogCategory(QStringLiteral("【设备LED文本】写入失败！"), kFrameLogStream, Log::debugEnabled());
        return false;
    }
    const std::optional<board::BoardReply> reply = board::ParseBoardReply(raw);
    if (!reply || !board::IsSuccess(*reply)) {
        log(prefix() + QStringLiteral(" LED第%1行写入失败：").arg(line) + (reply ? board::ErrorText(*reply) : QString()));
        return false;
    }
    return true;
}

bool TKavoController::ShowLine1(const QString &text, bool secondForm)
{
    const QString shown = text.isEmpty() ? clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : text;
    return WriteLedText(1, secondForm, shown, 0, 1);
}

bool TKavoController::showLine(int line, const QString &text, const QString &line1Text, bool secondForm)
{
    bool ok = WriteLedText(line, secondForm, text, 0, 2);
    const QString second = line1Text.trimmed();
    if (!second.isEmpty()) {
        // The sleep blocks the calling thread, and ok then holds only the line-1 result.
        QThread::msleep(kLine1DelayMs); // line 1 follows after a short pause
        ok = WriteLedText(1, secondForm, second, 0, 1);
    }
    return ok;
}

bool TKavoController::ShowLine2(const QString &text, const QString &line1Text, bool secondForm)
{
    return showLine(2, text, line1Text, secondForm);
}

bool TKavoController::ShowLine3(const QString &text, const QString &line1Text, bool secondForm)
{
    return showLine(3, text, line1Text, secondForm);
}

bool TKavoController::ShowLine4(const QString &text, const QString &line1Text, bool secondForm)
{
    return showLine(4, text, line1Text, secondForm);
}

bool TKavoController::SetClock(const QDateTime &at)
{
    const QDateTime when = at.isValid() ? at : clock().now();
    // The weekday byte comes from the Chinese day name of the same date; a time of 13:45:09 is
    // sent as the BCD bytes 13 45 09.
    return command(board::SetClock, board::ClockData(when, board::ChineseDayName(when.date())), nullptr, true);
}

QString TKavoController::pdcCaption(float value, double scale) const
{
    if (serverType() != kTypePdc)
        return {};
    // Example: a flow of 12345 with scale 0.001 is formatted from 12.345.
    return FormatDecimal(double(value) * scale, QStringLiteral("0.###"));
}

QString TKavoController::flowCaption() const { return pdcCaption(flowValue, 0.001); }
QString TKavoController::setupFlowCaption() const { return pdcCaption(setupFlowValue, 0.001); }
QString TKavoController::totalCaption() const { return pdcCaption(totalValue, 0.001); }
QString TKavoController::totalCaption2() const { return pdcCaption(totalValue2, 0.001); }
QString TKavoController::speedCaption() const { return pdcCaption(speedValue, 0.001); }
QString TKavoController::controlTargetCaption() const { return pdcCaption(controlTargetValue, 1); }

QString TKavoController::startStopCaption() const
{
    if (serverType() != kTypePdc)
        return {};
    // Any value other than 1 reads as stopped.
    return startStop == 1 ? QStringLiteral("运行中") : QStringLiteral("已停止");
}

} // namespace st
