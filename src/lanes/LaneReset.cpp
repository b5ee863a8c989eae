/*
 * Returns a lane to its idle state and handles the operator's clear, reprint, ID-card and
 * curtain-test buttons. ResetLane is the shared core: it wipes the lane model, zeroes the manual
 * weight, drops the scanner connection and rewrites the far-end boards, then emits changed.
 * ResetAfterLeave and ClearButton compare the recognised plate with the admitted plate before
 * calling it, because the reset clears the admitted plate. On a match the recognised plate is
 * forgotten. Otherwise it is sent again through Arrive as a new arrival; after a clear, this
 * happens only on lanes that readmit and only if the lane had finished.
 */
#include "backend/DeviceArchive.h"
#include "core/Ids.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/Lane.h"
#include "lanes/LaneSignals.h"
#include "station/Prompter.h"
#include "station/StationConstants.h"

#include <QThread>

namespace st {

void Lane::ResetLane()
{
    LaneModel &m = m_model;
    m.finished = false;
    m.leaving = false;
    m.onScaleAnnounced = false;
    if (m_env.readers)
        m_env.readers->clearSerialBuffer(m_traits.index);

    m.nfcNo.clear();
    m.externalCode.clear();
    m.lastIdPrompt.clear();
    m.admittedPlate.clear();
    m.idCard.clear();
    m.idCardName.clear();
    m.plateImage.clear();
    m.plateImageUrl.clear();
    // Each reset starts a new visit id: a fresh GUID plus the lane's run suffix, so the two lanes'
    // ids differ in their tail.
    m.recognised.visitUuid = NewGuid32() + m_traits.runIdSuffix;

    m.status = LaneStatus::None;
    m.record = LaneRecordCopy{};
    m.driverText.clear();
    m.waybillSummary.clear();

    m.insideTempButton = false;
    m.overWeightButton = false;
    m.plateCamera = Side::None;
    m.capturedWeight.clear();
    // The weight service keeps a manual weight per lane index; it is set back to zero text instead
    // of keeping the last truck's value.
    if (m_env.weightService)
        m_env.weightService->SetManualWeight(m_traits.index, QStringLiteral("0.00"));

    for (ImageSlot &slot : m.images)
        slot = ImageSlot{};
    m.weighing.clearAll();
    // -1 marks that the new visit has no weighing result yet.
    m.weighing.resultCode = -1;
    m.weighing.resultMessage.clear();

    m.emptyTicks = 0;
    leftCurtain() = Curtain{};
    rightCurtain() = Curtain{};
    m.curtainHits = 0;

    m.weighBusy = false;
    m.driveOffSucceeded = false;
    m.likeRetries = 0;
    m.likePlate.clear();

    // The scanner is disconnected only on scanner lanes with external codes enabled. An exception
    // is swallowed so the rest of the reset still runs.
    if (m_traits.hasScanner && m_env.settings.flag(m_traits.externalCodeKey) && m_env.readers) {
        try {
            m_env.readers->disconnect();
        } catch (const std::exception &) {
            // A scanner that will not close is closed again at the next reset.
        }
    }
    if (m_traits.hasBoards && m_env.settings.flag(QStringLiteral("control_aEnabled"))) {
        LaneBoardPort &boards = m_env.boards;
        // Both boards may share one address; then only the left one is written, so a single board
        // does not get the text twice.
        const bool sameAddress = boards.address(Side::Left) == boards.address(Side::Right);
        for (Side s : {Side::Left, Side::Right}) {
            if ((s == Side::Right && sameAddress) || boards.address(s).isEmpty() || !boards.connected(s))
                continue;
            boards.showLine(s, 3, QStringLiteral("   "));
            // The 55 ms gap between the two line writes uses the injected pause when one is set;
            // otherwise it blocks this thread.
            if (m_env.pause)
                m_env.pause(55);
            else
                QThread::msleep(55);
            boards.showLine(s, 4, QStringLiteral("欢迎光临"));
        }
    }
    m.farBoard = Side::None;
    emit changed();
}

void Lane::forgetRecognised()
{
    m_model.recognised.plate.clear();
    if (!m_traits.keepsColour)
        m_model.recognisedColour.clear();
    m_model.recognised.plateImage.clear();
    m_model.recognised.plateLast.clear();
    m_model.recognised.currentCamera = 0;
}

void Lane::readmitRecognised()
{
    // A typed plate leaves no recognised plate: nothing to send again.
    if (m_model.recognised.plate.trimmed().isEmpty())
        return;
    Arrival a;
    a.plate = m_model.recognised.plate;
    a.colour = m_model.recognisedColour;
    a.image = m_model.recognised.plateImage;
    a.camera = sideOfCamera(m_model.recognised.currentCamera);
    a.openEntryBarrier = true;
    a.typed = false;
    Arrive(a);
}

void Lane::ResetAfterLeave()
{
    // Taken before ResetLane, which clears admittedPlate; afterwards the comparison would match
    // only an empty recognised plate.
    const bool samePlate =
        m_model.recognised.plate.compare(m_model.admittedPlate, Qt::CaseInsensitive) == 0;
    if (m_model.hasPlate())
        log(m_traits.rasterLog, m_model.admittedPlate + QStringLiteral(" 清空开始") + rasterState());
    // An exception anywhere in the reset is logged to the lane's finish-weight stream, and changed
    // is still emitted.
    try {
        ResetLane();
        if (samePlate)
            forgetRecognised();
        else
            readmitRecognised();
    } catch (const std::exception &e) {
        log(ProgramTag + m_traits.finishWeightLogSuffix, QString::fromLocal8Bit(e.what()));
    }
    emit changed();
}

void Lane::ClearButton()
{
    try {
        // Confirmation is asked only for an unfinished lane that holds a plate; a refusal leaves
        // the lane untouched.
        if (!m_model.finished && m_model.hasPlate() && !m_env.prompter.askConfirm(m_traits.clearQuestion, false))
            return;
        const bool samePlate =
            m_model.recognised.plate.compare(m_model.admittedPlate, Qt::CaseInsensitive) == 0;
        // Saved before the reset, which sets finished to false.
        const bool wasFinished = m_model.finished;
        ResetLane();
        // Example: on Lane B, a finished lane whose recognised plate differs from the admitted one
        // re-arrives with it; on Lane A that differing plate is simply kept.
        if (samePlate)
            forgetRecognised();
        else if (m_traits.readmitsOnClear && wasFinished)
            readmitRecognised();
    } catch (const std::exception &e) {
        log(m_traits.clearLog, QString::fromLocal8Bit(e.what()));
    }
    emit changed();
}

void Lane::ReprintButton()
{
    if (m_model.status != LaneStatus::Done || m_model.weighing.arriveNo().trimmed().isEmpty()) {
        m_signals.Announce(QStringLiteral("未过磅,无法补打"), 1);
        return;
    }
    // When the station's comm port setting is not "0", a reprint needs the operation password;
    // with no password callback the reprint is refused.
    if (m_env.backOffice.context().station().commPort() != QLatin1String("0") &&
        !(m_env.askOperationPassword && m_env.askOperationPassword()))
        return;
    try {
        if (!m_env.printer.PrintAfterWeighing(m_model.weighing))
            m_signals.Announce(m_model.weighing.arriveNo() + QStringLiteral("补打失败"), 1);
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("补打异常 ") + QString::fromLocal8Bit(e.what()));
    }
}

void Lane::IdCardButton()
{
    if (m_model.done()) {
        m_signals.Announce(QStringLiteral("过磅已完成,不能修改证件号.建议称重前改"), 1);
        return;
    }
    QString number = m_model.idCard;
    // The dialog opens on the current number; cancelling keeps that number unchanged.
    if (!m_env.prompter.askText(QStringLiteral("输入身份证"), QStringLiteral("身份证号"), number))
        return;
    m_model.idCard = number.trimmed();
    emit changed();
}

void Lane::TestCurtain(Side side)
{
    // Both current and latched are set, so the chosen curtain reads as hit now and as remembered.
    Curtain &c = side == Side::Left ? leftCurtain() : rightCurtain();
    c.current = true;
    c.latched = true;
    emit changed();
}

} // namespace st
