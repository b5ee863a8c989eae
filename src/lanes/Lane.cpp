/*
 * Implements the lane's small shared helpers: its scale readings, curtain and camera lookups by
 * side, prompt and log forwarding, and a back-office context that journals each commit request.
 * The constructor wires both timers to InputTick and LikeTick. bindCurtains must be called before
 * any curtain accessor or rasterState, because they index the bound array by the traits' curtain
 * numbers.
 */
#include "lanes/Lane.h"

#include "core/DecimalFormat.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/LaneSignals.h"
#include "lanes/WeighingJournal.h"

namespace st {

Lane::Lane(const LaneTraits &traits, LaneEnvironment &env, LaneSignals &laneSignals, QObject *parent)
    : QObject(parent)
    , m_traits(traits)
    , m_env(env)
    , m_signals(laneSignals)
{
    // The model keeps one image slot for each image the traits list.
    m_model.images.resize(traits.images.size());
    inputTimer.setInterval(10000);
    likeTimer.setInterval(10000);
    connect(&inputTimer, &QTimer::timeout, this, [this] { InputTick(); });
    connect(&likeTimer, &QTimer::timeout, this, [this] { LikeTick(); });
}

WeighbridgeReading Lane::reading() const
{
    // Without a reading function the lane sees an empty reading, and current() then yields 0.
    return m_env.reading ? m_env.reading(m_traits.index) : WeighbridgeReading{};
}

double Lane::current() const
{
    // A reading that doesn't parse as a decimal counts as 0, so an empty display value never reads
    // as a load.
    return ParseDecimal(reading().current).value_or(0.0);
}

Curtain &Lane::leftCurtain()
{
    return m_curtains[m_traits.leftCurtain];
}

Curtain &Lane::rightCurtain()
{
    return m_curtains[m_traits.rightCurtain];
}

int Lane::cameraNumber(Side side) const
{
    return side == Side::Left ? m_traits.leftCamera : side == Side::Right ? m_traits.rightCamera : 0;
}

Side Lane::sideOfCamera(int number) const
{
    // Camera number 0 means no camera, so 0 never matches a side even when a camera trait is
    // unset.
    if (number != 0 && number == m_traits.leftCamera)
        return Side::Left;
    if (number != 0 && number == m_traits.rightCamera)
        return Side::Right;
    return Side::None;
}

int Lane::cameraUse(Side side) const
{
    const QString &key = side == Side::Left ? m_traits.leftUseKey : m_traits.rightUseKey;
    // Side::None has no use key and gives 0; an unset key also gives 0.
    return side == Side::None ? 0 : m_env.settings.number(key, 0);
}

void Lane::announce(const QString &text)
{
    m_signals.Announce(text, m_traits.laneNo);
}

void Lane::speak(const QString &text)
{
    m_signals.Speak(text, m_traits.laneNo);
}

void Lane::log(const QString &stream, const QString &text) const
{
    Log::LogCategory(text, stream);
}

QString Lane::rasterState() const
{
    auto bit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    const Curtain &l = m_curtains[m_traits.leftCurtain];
    const Curtain &r = m_curtains[m_traits.rightCurtain];
    return QStringLiteral(" 读取光栅: ") + m_traits.leftCurtainName + QLatin1Char('=') + bit(l.current) +
           QLatin1Char(',') + m_traits.rightCurtainName + QLatin1Char('=') + bit(r.current) +
           QStringLiteral("-历史光栅: ") + m_traits.leftCurtainName + QLatin1Char('=') + bit(l.latched) +
           QLatin1Char(',') + m_traits.rightCurtainName + QLatin1Char('=') + bit(r.latched);
}

ApiContext Lane::CommitContext(const QString &kind)
{
    ApiContext ctx = m_env.backOffice.context();
    WeighingJournal *journal = m_env.journal;
    // Without a journal the plain context is returned and nothing is recorded.
    if (!journal)
        return ctx;
    QStringList photos;
    for (const ImageSlot &slot : m_model.images)
        if (!slot.picture.isEmpty())
            photos << slot.picture;
    JournalAttempt attempt;
    attempt.lane = m_traits.direction;
    attempt.plate = m_model.admittedPlate;
    attempt.weight = m_model.capturedWeight;
    attempt.kind = kind;
    attempt.photos = photos.join(QLatin1Char(','));
    const ApiContext inner = ctx;
    // The attempt is copied into the closure when the context is made, so plate, weight, kind and
    // photos are those at this call; path and request are filled in per request. The lambda sends
    // through the copy taken before post was replaced, so it never calls itself. An answer that
    // never arrived is finished as "无应答".
    ctx.post = [journal, attempt, inner](const QString &path, const QString &body) {
        JournalAttempt a = attempt;
        a.path = path;
        a.request = body;
        const qint64 id = journal->Begin(a);
        const QString text = inner.send(path, body);
        const Answer answer = ReadAnswer(text);
        journal->Finish(id, answer.ok(), answer.code(),
                        answer.arrived() ? answer.message() : QStringLiteral("无应答"));
        return text;
    };
    return ctx;
}

} // namespace st
