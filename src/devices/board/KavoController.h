#pragma once

#include "devices/board/BoardFrames.h"
#include "devices/board/KavoModbusTcp.h"

#include <QDateTime>

#include <optional>

namespace st {

// Commands of the KeLiDB-D1 controller board at a lane end: curtain and light
// inputs, the two light outputs, four LED lines, speech and the clock. The
// belt-scale controller (PDC6000) only answers the device check.
class TKavoController : public TKavoModbusTcp {
public:
    static inline const QString kFrameLogStream = QStringLiteral("kavoCRC16");

    using TKavoModbusTcp::TKavoModbusTcp;

    bool CheckDevice() override;
    bool ReadInputs();
    // The board's answer must carry status F0 for any of these to succeed.
    bool SetLeftLight(int level);
    bool SetRightLight(int level);
    // Write only when the level differs from the last write that succeeded;
    // after a failed write the next call writes again.
    bool SetLeftLightIfChanged(int level);
    bool SetRightLightIfChanged(int level);
    std::optional<quint8> writtenLeftLight() const { return m_writtenLeft; }
    std::optional<quint8> writtenRightLight() const { return m_writtenRight; }
    bool SpeakText(const QString &text);
    bool WriteLedText(int line, bool secondForm, const QString &text, int p1, int p2);
    // An empty text shows the current time.
    bool ShowLine1(const QString &text, bool secondForm = false);
    // A non-blank `line1Text` follows on line 1 after 60 ms; the result is
    // that of the last write.
    bool ShowLine2(const QString &text, const QString &line1Text = {}, bool secondForm = false);
    bool ShowLine3(const QString &text, const QString &line1Text = {}, bool secondForm = false);
    bool ShowLine4(const QString &text, const QString &line1Text = {}, bool secondForm = false);
    // An invalid date-time means now.
    bool SetClock(const QDateTime &at = {});

    // From the last input read (1 = curtain interrupted / output on).
    int leftRaster = 0;
    int rightRaster = 0;
    int leftSignalLight = 0;
    int rightSignalLight = 0;

    // Belt-scale values; only setupFlowValue is ever read from a device.
    float flowValue = 0;
    float setupFlowValue = 0;
    quint8 startStop = 0;
    float totalValue = 0;
    float totalValue2 = 0;
    float speedValue = 0;
    float controlTargetValue = 0;
    QString flowCaption() const;
    QString setupFlowCaption() const;
    QString totalCaption() const;
    QString totalCaption2() const;
    QString speedCaption() const;
    QString controlTargetCaption() const;
    QString startStopCaption() const;

protected:
    void forgetOutputs() override;

private:
    bool command(quint8 code, const QByteArray &data, board::BoardReply *reply, bool needsStatus);
    bool setLight(quint8 code, int level, std::optional<quint8> &written);
    bool showLine(int line, const QString &text, const QString &line1Text, bool secondForm);
    QString pdcCaption(float value, double scale) const;

    std::optional<quint8> m_writtenLeft;
    std::optional<quint8> m_writtenRight;
};

} // namespace st
