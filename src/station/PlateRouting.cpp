/*
 * Turns each camera plate result into a lane plate. NormalizePlate cleans the text, and
 * PlateRouter checks the camera, picks the lane by camera number and settings, saves the full
 * picture and writes the lane's plate fields. Those fields belong to the router until bindLane
 * points them at a lane's state. When the confirmation flag is "1", a first recognition is held in
 * plateLast while the camera is triggered again. Only the following recognition is passed on
 * through arrive.
 */
#include "station/PlateRouting.h"

#include "core/Ids.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "core/TextCodec.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/KVCameras.h"

#include <exception>

namespace st {

namespace {

const QString kStream = QStringLiteral("tkavoCamera");

bool IsLatinLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Keeps only ASCII digits and/or Latin letters; for example, "AB-12" with digits only gives "12".
QString Keep(const QString &text, bool digits, bool letters)
{
    QString out;
    for (QChar c : text)
        if ((digits && IsDigit(c)) || (letters && IsLatinLetter(c)))
            out += c;
    return out;
}

} // namespace

QString NormalizePlate(const QString &plate, const QString &colour, const QString &carNoEng)
{
    QString p = plate.trimmed().toUpper();
    const QString mode = carNoEng.trimmed();
    // A carNoEng of "1" keeps letters and digits, "2" only digits and "3" only letters; any other
    // value leaves the upper-cased text as it is. For example, " ab-12 " under "1" becomes "AB12".
    if (mode == QLatin1String("1"))
        p = Keep(p, true, true);
    else if (mode == QLatin1String("2"))
        p = Keep(p, true, false);
    else if (mode == QLatin1String("3"))
        p = Keep(p, false, true);
    if (p.contains(QStringLiteral("闽PT")))
        p.replace(u'D', u'0');
    if (colour.trimmed() == QStringLiteral("黄色")) {
        // Yellow plates are seven characters; a ninth GBK byte "1" is the
        // camera's stray mark, not part of the plate.
        const QByteArray local = EncodeGbk(p);
        // A Chinese character takes two GBK bytes, so a seven-character yellow plate with one such
        // character is 8 bytes. With a trailing "1" it is 9 bytes, and that last character is
        // dropped.
        if (local.size() == 9 && local.endsWith('1'))
            p.chop(1);
    }
    return p;
}

PlateRouter::PlateRouter(const StationSettings &settings, CameraLookup cameras)
    : m_settings(settings)
    , m_cameras(std::move(cameras))
{
}

bool PlateRouter::IsPlateCamera(int n) { return KVCameras::IsPlateCameraNumber(n); }

bool PlateRouter::IsNoPlate(const QString &plate)
{
    // The comparison is exact; handle trims the plate before route calls this.
    return plate.isEmpty() || plate == QStringLiteral("无牌车") || plate == QStringLiteral("无牌") ||
           plate == QStringLiteral("_无_");
}

void PlateRouter::log(int laneIndex, const QString &text) const
{
    Log::LogCategory(text, laneIndex == 0 ? QStringLiteral("akavoCamera") : QStringLiteral("bkavoCamera"));
}

void PlateRouter::HandlePlate(const PlateResult &result)
{
    try {
        handle(result);
    } catch (const std::exception &e) {
        // A failing result is only logged, so later plate messages are still handled.
        Log::LogCategory(QStringLiteral("车牌自动识别报错！") + QString::fromLocal8Bit(e.what()), kStream);
    }
}

void PlateRouter::handle(const PlateResult &result)
{
    const int number = result.cameraNumber;
    Log::LogCategory(QStringLiteral("车牌号消息接受-%1").arg(number), kStream);
    if (!IsPlateCamera(number))
        return;
    TKVCamera *camera = m_cameras ? m_cameras(number) : nullptr;
    // Unknown or offline cameras are dropped after the receipt log line.
    if (!camera || !camera->IsOnline())
        return;
    // The posted copy is the one recognition this message stands for; the
    // camera's own fields may already hold the next one.
    const QString plate = result.plate.trimmed();
    const QString colour = result.colour.trimmed();
    Log::LogCategory(plate + u'-' + colour + u'-' + result.closeUpPath, kStream);

    auto enabled = [this](const char *key) { return m_settings.number(QLatin1String(key), 0) > 0; };
    auto open = [this](const char *key) { return m_settings.flag(QLatin1String(key)); };
    // Cameras 21 and 31 feed lane 0 only when their number setting is above 0 and their passage
    // flag is on. Cameras 22 and 32 feed lane 1 on the number setting alone, and any other plate
    // camera reaches no lane.
    if ((number == 21 && enabled("aLeftEnabled") && open("aLeftPassage")) ||
        (number == 31 && enabled("aRightEnabled") && open("aRightPassage")))
        route(0, result, *camera, plate, colour);
    if ((number == 22 && enabled("bLeftEnabled")) || (number == 32 && enabled("bRightEnabled")))
        route(1, result, *camera, plate, colour);
}

QString PlateRouter::fullPicture(const PlateResult &result, TKVCamera &camera, const QString &plate) const
{
    switch (result.family) {
    case CameraFamily::Ice:
        // Only the Dahua and HikVision case also needs a positive close-up size; VisionZenith
        // returns the path it already carries and saves nothing.
        return result.fullPicture.isEmpty() ? QString() : camera.SavePicture(plate, result.fullPicture, false);
    case CameraFamily::Dahua:
    case CameraFamily::HikVision:
        if (result.closeUpSize > 0 && !result.fullPicture.isEmpty())
            return camera.SavePicture(plate, result.fullPicture, false);
        return {};
    case CameraFamily::VisionZenith:
        return result.fullPicturePath;
    case CameraFamily::None:
        break;
    }
    return {};
}

void PlateRouter::route(int laneIndex, const PlateResult &result, TKVCamera &camera, const QString &rawPlate,
                        const QString &colour)
{
    LanePlateFields &lane = *m_fields[laneIndex];
    // The picture is saved and logged before the no-plate test, so no-plate results still leave a
    // saved picture.
    const QString picture = fullPicture(result, camera, rawPlate);
    log(laneIndex, QStringLiteral("车牌识别 %1 %2 %3").arg(rawPlate, colour, picture));
    if (IsNoPlate(rawPlate))
        return;
    const QString plate = NormalizePlate(rawPlate, colour, carNoEng ? carNoEng() : QString());
    if (plate.isEmpty())
        return;

    // A second recognition confirms the first: only the held-back plate is
    // kept until the triggered one arrives. The cheap checks come first so the
    // confirming recognition does not fire yet another trigger.
    const bool confirm = tFlag && tFlag() == QLatin1String("1");
    // The trigger call comes last, so the camera is re-triggered only when no plate is held and
    // the handoff plate differs. If the trigger fails, the plate goes straight on; the confirming
    // recognition finds plateLast set and falls through.
    if (confirm && lane.plateLast.isEmpty() && camera.handoff().plate != plate && camera.TriggerRecognition()) {
        lane.plateLast = plate;
        log(laneIndex, QStringLiteral("等待二次识别 ") + plate);
        return;
    }
    lane.plateLast.clear();
    // A new visit id is made only when nothing is being weighed and the lane already held a
    // different plate; lane 1's id ends in "-b".
    if (lane.weighingPlate.isEmpty() && !lane.plate.isEmpty() && lane.plate != plate)
        lane.visitUuid = NewGuid32() + (laneIndex == 0 ? QString() : QStringLiteral("-b"));
    lane.plate = plate;
    lane.plateImage = picture;
    lane.currentCamera = camera.msgHint();
    camera.ShowText(plate, 98, 1);
    if (resetSimilarity)
        resetSimilarity(laneIndex);

    PlateArrival a;
    a.lane = laneIndex;
    a.plate = plate;
    a.colour = colour;
    a.camera = &camera;
    a.picturePath = picture;
    if (gateMode && laneIndex == 0) {
        // A value of exactly "0" turns these off, and anything else, including empty, keeps them
        // on. Outside gate mode, and for lane 1, both stay at their default of true.
        a.openGate = m_settings.value(QStringLiteral("inputOpenGate")) != QLatin1String("0");
        a.autoArrive = m_settings.value(QStringLiteral("inputAutoArrive")) != QLatin1String("0");
    }
    if (arrive)
        arrive(a);
}

} // namespace st
