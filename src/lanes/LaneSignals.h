#pragma once

#include <QString>

#include <array>

namespace st {

class Lane;
struct LaneEnvironment;

// What the driver sees and hears on the lanes: computer speech, the Lane A
// boards' speech and LED, the plate cameras' voices, and the traffic lights.
class LaneSignals {
public:
    explicit LaneSignals(LaneEnvironment &env);
    void bindLanes(Lane *a, Lane *b)
    {
        m_lanes[0] = a;
        m_lanes[1] = b;
    }

    // lane: 0 all lanes, 1 Lane A, 2 Lane B.
    bool Speak(const QString &text, int lane);
    void Announce(const QString &text, int lane);
    // The weight with its unit, converted to the display unit.
    QString FormatWeightText(const QString &weight) const;
    // Computes all light states and drives the lights that changed.
    void RefreshSignalLights();
    // The last states written: lights 1..4 (index 0..3): 0 none, 1 red, 2 green.
    const std::array<int, 4> &lightStates() const { return m_written; }
    bool lightsWritten() const { return m_everWritten; }

private:
    void speakOnBoards(const QString &text);

    LaneEnvironment &m_env;
    Lane *m_lanes[2] = {nullptr, nullptr};
    std::array<int, 4> m_written{0, 0, 0, 0};
    bool m_everWritten = false;
};

} // namespace st
