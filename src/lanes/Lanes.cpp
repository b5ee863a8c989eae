/*
 * Builds Lane A and Lane B over one environment and one signals object, binds both lanes to the
 * four shared curtains and the signals to both lanes, and routes rasterTimer timeouts to
 * RasterTick.
 */
#include "lanes/Lanes.h"

namespace st {

Lanes::Lanes(LaneEnvironment &env, QObject *parent)
    : QObject(parent)
    , m_env(env)
    , m_signals(env)
    , m_a(std::make_unique<Lane>(LaneTraits::A(), env, m_signals, this))
    , m_b(std::make_unique<Lane>(LaneTraits::B(), env, m_signals, this))
{
    m_a->bindCurtains(curtains.data());
    m_b->bindCurtains(curtains.data());
    m_signals.bindLanes(m_a.get(), m_b.get());
    connect(&rasterTimer, &QTimer::timeout, this, [this] { RasterTick(); });
    // 800 ms is also the RasterIPRate default that rearmTimers and ApplyLayout fall back on.
    rasterTimer.setInterval(800); // until the settings give their rate
}

Lanes::~Lanes() = default;

void Lanes::setLayout(const Layout &layout)
{
    m_layout = layout;
    emit layoutChanged();
}

bool Lanes::anyPlate() const
{
    return m_a->model().hasPlate() || m_b->model().hasPlate();
}


} // namespace st
