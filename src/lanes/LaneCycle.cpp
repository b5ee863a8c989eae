/*
 * Drives each lane's timer-based work: automatic weighing once a truck is on the scale, retrying
 * the arrival of a plate that was refused, and tracking the light curtains around the scale.
 * Lanes::RasterTick clears every curtain's current state, refreshes it from the control boards or
 * the PLC in readCurtains, then runs each lane's RasterSteps. RasterSteps reads the current and
 * latched curtain flags to prompt the driver, time out an idle plate, or reset the lane once the
 * truck has gone. The timer handlers share the lane model's busy flags and emptyTicks counter, and
 * each one skips its work while another is still running.
 */
#include "core/DecimalFormat.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/LaneSignals.h"
#include "lanes/Lanes.h"

namespace st {

namespace {

const QString kAutoWeight = QStringLiteral("AutoWeight");

} // namespace

// --- inputTimer / outputTimer: automatic weighing ---

void Lane::InputTick()
{
    // Automatic weighing is allowed in three modes. With the card and card-number flags it needs
    // an open lane. With auto-weigh or the card flag alone it also needs an admitted plate. With
    // none of these flags it never runs.
    const StationSettings &s = m_env.settings;
    const bool idcard = s.flag(m_traits.idcardKey);
    const bool onScale = current() >= m_env.weights.onScaleThreshold;
    const bool open = !m_model.finished && m_model.status != LaneStatus::Done && onScale;
    if (idcard && s.flag(m_traits.idcardCarNoKey)) {
        if (!open)
            return;
    } else if (s.flag(kAutoWeight) || idcard) {
        if (!open || !m_model.hasPlate())
            return;
    } else {
        return;
    }
    // A manual or earlier automatic weigh still in progress blocks this tick. timerBusy also stops
    // RasterSteps from resetting the lane during the weigh.
    if (m_model.weighBusy || m_model.timerBusy)
        return;
    m_model.timerBusy = true;
    try {
        // Without an enabled reader there is no card to wait for: the truck
        // is weighed on its plate alone.
        if (idcard && m_env.idCards && m_env.idCards->exists(m_traits.index)) {
            QString number, name, message;
            // A successful read stores the card number, and the name only on lanes with boards. A
            // failed read with no card on record prompts the driver and ends this tick without
            // weighing.
            if (m_env.idCards->read(m_traits.index, number, name, message)) {
                m_model.idCard = number;
                if (m_traits.hasBoards)
                    m_model.idCardName = name;
                emit changed();
            } else if (m_model.idCard.isEmpty()) {
                // Lane A says a reader message once; Lane B every time.
                if (current() > 0 && (!m_traits.hasBoards || message != m_model.lastIdPrompt)) {
                    m_signals.Announce(message, 0);
                    if (m_traits.hasBoards)
                        m_model.lastIdPrompt = message;
                }
                // Cleared here because the early return skips the reset at the end.
                m_model.timerBusy = false;
                return;
            }
        }
        if (m_model.hasPlate())
            Weigh(WeighFlags{false, false, true});
    } catch (const std::exception &e) {
        // A throw is logged and the busy flag below is still cleared, so the next tick can run.
        Log::LogError(m_traits.displayName + QStringLiteral(" 自动称重异常 ") + QString::fromLocal8Bit(e.what()));
    }
    m_model.timerBusy = false;
}

// --- inputLikeTimer / outputLikeTimer: retries of a refused plate ---

void Lane::LikeTick()
{
    // With the default of 0, the condition below always fails, so the timer stops on its first
    // tick.
    const int maxLike = m_env.settings.number(m_traits.maxLikeKey, 0);
    const QString plate = m_model.recognised.plate;
    // A retry runs only while no plate is admitted, a plate was recognised, a refused plate is
    // pending and retries remain.
    if (!m_model.hasPlate() && !plate.isEmpty() && !m_model.likePlate.isEmpty() && m_model.likeRetries < maxLike) {
        if (m_model.likeRunning)
            return;
        m_model.likeRunning = true;
        // The count goes up before Arrive runs, so a throwing attempt still uses up one retry.
        ++m_model.likeRetries;
        Arrival a;
        a.plate = plate;
        a.colour = m_model.recognisedColour;
        a.camera = sideOfCamera(m_model.recognised.currentCamera);
        a.image = m_model.recognised.plateImage;
        try {
            Arrive(a);
        } catch (const std::exception &e) {
            Log::LogError(m_traits.displayName + QStringLiteral(" 重复识别异常 ") + QString::fromLocal8Bit(e.what()));
        }
        m_model.likeRunning = false;
        return;
    }
    // Any failed condition ends the retries: the plate was admitted, the retries ran out, or
    // nothing is pending.
    likeTimer.stop();
    m_model.likeTimerOn = false;
    m_model.likeRetries = 0;
    m_model.likePlate.clear();
}

// --- light curtains ---

QString Lane::CurtainPromptText() const
{
    const bool left = m_curtains[m_traits.leftCurtain].current;
    const bool right = m_curtains[m_traits.rightCurtain].current;
    const QString tail = QStringLiteral("车尾未通过光栅，请向前一点");
    const QString head = QStringLiteral("车头超出光栅，请向后一点");
    // The prompt depends on the camera that read the plate. For a Left read, only the left curtain
    // broken means the tail has not cleared it, and only the right one broken means the head is
    // past the far end.
    switch (m_model.plateCamera) {
    case Side::Left:
        return left && !right ? tail : right && !left ? head : QString();
    case Side::Right:
        return right && !left ? tail : left && !right ? head : QString();
    case Side::None:
        // With no reading camera, only an unequal pair says the truck sticks out, without saying
        // which way.
        return left != right ? QStringLiteral("车超出地磅范围，请核对下") : QString();
    }
    return QString();
}

bool Lane::RasterSteps()
{
    if (!m_model.hasPlate())
        return false;
    const QString plate = m_model.admittedPlate;
    const QString reading = this->reading().current;
    const double weight = current();
    const double tolerance = m_env.weights.archiveTolerance;
    const Curtain &left = m_curtains[m_traits.leftCurtain];
    const Curtain &right = m_curtains[m_traits.rightCurtain];
    log(m_traits.rasterLog, plate + QStringLiteral(" 重量值为") + reading + rasterState());

    // A commit under way may pump events: its own lane is never reset under it.
    const bool mayReset = !m_model.weighBusy && !m_model.timerBusy;
    bool reset = false;

    // The truck left through the far curtain: it was broken and is clear now.
    auto passedFarCurtain = [&] {
        return (m_model.plateCamera == Side::Left && !right.current && right.latched) ||
               (m_model.plateCamera == Side::Right && !left.current && left.latched);
    };
    auto countEmpty = [&] {
        // With no reading camera and a latched curtain, each tick adds 5 instead of 1. emptyTicks
        // then passes 9 on the 2nd tick instead of the 10th.
        if (m_model.plateCamera == Side::None && (left.latched || right.latched))
            m_model.emptyTicks += 4;
        ++m_model.emptyTicks;
    };

    // Weighing is done and the scale is back within tolerance. The lane resets as soon as the far
    // curtain shows the truck has passed, or after enough empty ticks.
    if (m_model.finished && weight >= 0 && weight <= tolerance) {
        if (passedFarCurtain()) {
            if (mayReset) {
                ResetAfterLeave();
                reset = true;
            }
        } else {
            countEmpty();
            log(m_traits.rasterLog, plate + QStringLiteral(" 称重完成 重量为0 光栅次数=") +
                                        QString::number(m_model.emptyTicks) + rasterState());
            if (m_model.emptyTicks > 9 && mayReset) {
                ResetAfterLeave();
                reset = true;
            }
        }
    }

    // The prompt needs a truck on the scale, a broken curtain, the curtain flag and prompting
    // enabled.
    if (!reset && !m_model.finished && weight >= m_env.weights.onScaleThreshold && (left.current || right.current) &&
        m_env.settings.flag(m_traits.rasterKey) && m_model.curtainPrompt) {
        ++m_model.curtainHits;
        const QString text = CurtainPromptText();
        // Only every second hit is spoken, so the prompt is heard on alternate ticks at most.
        if (!text.isEmpty() && m_model.curtainHits % 2 == 0) {
            m_env.cameras.sayText(m_traits.leftCamera, text);
            m_env.cameras.sayText(m_traits.rightCamera, text);
        }
    }

    // The plate is admitted but the scale is empty and both curtains are clear. emptyTicks counts
    // up to a reminder at 90 and a reset at maxCount, which defaults to 180.
    if (!reset && !m_model.finished && !left.current && !right.current && weight <= tolerance) {
        ++m_model.emptyTicks;
        const int maxCount = m_env.settings.number(QStringLiteral("rasterIPRateMaxCount"), 180);
        if (m_model.emptyTicks == 90)
            announce(QStringLiteral("车号:") + plate + QStringLiteral(", 请快上磅称重"));
        if (m_model.emptyTicks >= maxCount && mayReset) {
            // Any maxCount up to 180 is reported as "3". Above that the text is maxCount / 60, so
            // 300 gives "5".
            const QString minutes = maxCount <= 180 ? QStringLiteral("3") : QString::number(maxCount / 60);
            announce(QStringLiteral("车号:") + plate + QStringLiteral("超过") + minutes +
                     QStringLiteral("分钟未上磅,请后退重新识别车牌"));
            ResetAfterLeave();
            reset = true;
        }
        log(m_traits.rasterLog, plate + m_traits.notWeighedLog + rasterState());
    }

    // A leaving truck uses the same far-curtain or empty-tick rule as a finished one.
    if (!reset && m_model.leaving && m_model.hasPlate() && weight <= tolerance) {
        if (passedFarCurtain()) {
            if (mayReset) {
                ResetAfterLeave();
                reset = true;
            }
        } else {
            countEmpty();
            if (m_model.emptyTicks > 9 && mayReset) {
                ResetAfterLeave();
                reset = true;
            }
        }
    }
    if (!reset)
        emit changed();
    return reset;
}

void Lanes::readCurtains()
{
    const StationSettings &s = m_env.settings;
    const double tolerance = m_env.weights.archiveTolerance;
    const bool rasterA = s.flag(QStringLiteral("raster_aenabled"));
    const bool rasterB = s.flag(QStringLiteral("raster_benabled"));
    // Latching marks the pair of curtains starting at the given index: 0 marks curtains 0 and 1.
    auto latch = [this](int first) {
        curtains[size_t(first)].latched = true;
        curtains[size_t(first + 1)].latched = true;
    };
    if (rasterA || rasterB) {
        const bool boards = s.flag(QStringLiteral("control_aEnabled"));
        if (boards && rasterA) {
            // Each end's board: its curtain on the board's left ("1") or right ("2") input.
            const struct {
                Side board;
                QString key;
                int curtain;
            } ends[] = {{Side::Left, QStringLiteral("control_aLeftRaster"), 0},
                        {Side::Right, QStringLiteral("control_aRightRaster"), 1}};
            for (const auto &e : ends) {
                // A board that is not connected leaves its curtain at false, the value RasterTick
                // set.
                if (!m_env.boards.connected(e.board))
                    continue;
                const std::optional<std::array<bool, 2>> inputs = m_env.boards.readInputs(e.board);
                const int which = s.number(e.key, 0);
                // Only a setting of 1 or 2 picks a board input. Any other value leaves the curtain
                // unread.
                if (inputs && (which == 1 || which == 2))
                    curtains[size_t(e.curtain)].current = (*inputs)[size_t(which - 1)];
            }
        } else if (boards && m_a->current() >= tolerance) {
            latch(0);
        }
        // The PLC is read only when rasterIP is set and the input read succeeds. An input text of
        // "1" means the curtain is broken.
        if (!s.value(QStringLiteral("rasterIP")).trimmed().isEmpty() && m_env.plc.readInputs()) {
            const struct {
                Lane *lane;
                bool on;
            } lanes[] = {{m_a.get(), rasterA}, {m_b.get(), rasterB}};
            for (const auto &l : lanes) {
                const LaneTraits &t = l.lane->traits();
                if (l.on) {
                    curtains[size_t(t.leftCurtain)].current =
                        m_env.plc.input(s.value(t.leftRasterCaptionKey).trimmed()) == QLatin1String("1");
                    curtains[size_t(t.rightCurtain)].current =
                        m_env.plc.input(s.value(t.rightRasterCaptionKey).trimmed()) == QLatin1String("1");
                } else if (l.lane->current() >= tolerance) {
                    latch(t.leftCurtain);
                }
            }
        }
    } else {
        // Without curtains an empty scale counts as a truck that has passed.
        if (m_a->current() <= tolerance)
            latch(0);
        if (m_b->current() <= tolerance)
            latch(2);
    }
    // Any curtain broken on this tick becomes latched. Nothing in this function clears latched.
    for (Curtain &c : curtains)
        if (c.current)
            c.latched = true;
}

void Lanes::RasterTick()
{
    if (scannerPollDue())
        m_env.readers->pollTick();
    // Current states start each tick as clear. A curtain that is not read again below stays
    // unbroken.
    for (Curtain &c : curtains)
        c.current = false;
    // With no plate on either lane, only the cleared curtains are published.
    if (!anyPlate()) {
        emit curtainsChanged();
        return;
    }
    // A tick that arrives while the previous one is still running is dropped.
    if (m_rasterRunning)
        return;
    m_rasterRunning = true;
    try {
        readCurtains();
        emit curtainsChanged();
        // Lane A is processed before lane B on every tick, and both see the same curtain readings.
        m_a->RasterSteps();
        m_b->RasterSteps();
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("光栅定时器异常 ") + QString::fromLocal8Bit(e.what()));
    }
    m_rasterRunning = false;
}

bool Lanes::scannerPollDue() const
{
    // Polling needs a reader set, the external-code flag on, and a plate admitted on lane A.
    return m_env.readers && m_env.settings.flag(QStringLiteral("ExternalCode_aEnabled")) && m_a->model().hasPlate();
}

} // namespace st
