#pragma once

#include "lanes/Lane.h"
#include "lanes/LaneSignals.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

namespace st {

// Lane A and Lane B with what they share: the four light curtains, the
// light-curtain timer and the signals.
class Lanes : public QObject {
    Q_OBJECT
public:
    explicit Lanes(LaneEnvironment &env, QObject *parent = nullptr);
    ~Lanes() override;

    Lane &lane(int index) { return index == 0 ? *m_a : *m_b; }
    Lane &a() { return *m_a; }
    Lane &b() { return *m_b; }
    LaneSignals &out() { return m_signals; }
    LaneEnvironment &env() { return m_env; }
    bool anyPlate() const;

    // What the device check decided the window shows of the lanes.
    struct Layout {
        bool laneBVisible = true;        // RzPanel_MidRight: something of Lane B is configured
        bool idCardA = false, idCardB = false;           // edt_idcard_input, BtnIdcardA ...
        bool waybillA = false, waybillB = false;         // edt_externalCode_input, BtnExternalCodeA ...
        bool reprint = true;             // BtnPrintBDA, BtnPrintBDB
        bool boardSpeech = false;        // BtnTTSA
        // The weighing layout, once the configuration is loaded.
        bool weighingLayout = false;
        bool listButton = false;         // BtnList: queryWeightList "1"
        bool passwordWeighing = false;   // BtnWeightPasswordA/B: meterWeightPasswordButton "1"
        bool tareButton = false;         // BtnTareWeightA: enabledTareMetering "1"
    };
    const Layout &layout() const { return m_layout; }
    void setLayout(const Layout &layout);

    // Curtains 1..4 at index 0..3.
    std::array<Curtain, 4> curtains;

    QTimer rasterTimer;
    // The light-curtain tick (rasterTimer).
    void RasterTick();
    bool rasterRunning() const { return m_rasterRunning; }

signals:
    void curtainsChanged();
    void layoutChanged();

private:
    void readCurtains();
    bool scannerPollDue() const;

    LaneEnvironment &m_env;
    LaneSignals m_signals;
    std::unique_ptr<Lane> m_a;
    std::unique_ptr<Lane> m_b;
    bool m_rasterRunning = false;
    Layout m_layout;
};

} // namespace st
