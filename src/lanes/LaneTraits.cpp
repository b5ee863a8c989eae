/*
 * Builds the fixed trait sets of the two lanes, one value each, so lane code reads every per-lane
 * difference from data. makeA and makeB fill the fields by hand. A() and B() build each set once,
 * on first use, through function-local statics whose initialisation C++ makes thread-safe. They
 * return references that stay valid for the rest of the program.
 */
#include "lanes/LaneTraits.h"

namespace st {

namespace {

LaneTraits makeA()
{
    LaneTraits t;
    t.index = 0;
    // laneNo 1 is the value that Announce's lane selector and the camera hand-off match.
    t.laneNo = 1;
    t.displayName = QStringLiteral("地磅A");
    t.prefix = QString();
    t.leftCamera = 21;
    t.rightCamera = 31;
    // Curtains 0 and 1 belong to this lane; Lane B owns 2 and 3.
    t.leftCurtain = 0;
    t.rightCurtain = 1;
    t.leftCurtainName = QStringLiteral("光1");
    t.rightCurtainName = QStringLiteral("光2");
    t.rasterLog = QStringLiteral("kavoRasterLogA");
    // Only Lane A has these set. ResetLane's board and scanner steps, the passage switches in
    // LightStates and the net weight text depend on them.
    t.hasBoards = true;
    t.hasScanner = true;
    t.direction = QStringLiteral("A");
    t.readingKey = QStringLiteral("aEnabled");
    t.leftUseKey = QStringLiteral("aLeftEnabled");
    t.rightUseKey = QStringLiteral("aRightEnabled");
    t.limitKey = QStringLiteral("aLimit");
    t.maxLikeKey = QStringLiteral("aMaxLike");
    t.intervalKey = QStringLiteral("aInterval");
    t.rasterKey = QStringLiteral("raster_aenabled");
    t.leftRasterCaptionKey = QStringLiteral("raster1_caption");
    t.rightRasterCaptionKey = QStringLiteral("raster2_caption");
    t.leftLightCaptionKey = QStringLiteral("signalLight01_caption");
    t.rightLightCaptionKey = QStringLiteral("signalLight23_caption");
    t.idcardKey = QStringLiteral("Idcard_aEnabled");
    t.idcardCarNoKey = QStringLiteral("Idcard_aCarNo");
    t.idcardEqualKey = QStringLiteral("Idcard_aEqual");
    t.externalCodeKey = QStringLiteral("ExternalCode_aEnabled");
    // Slots 1..8 are filled by the monitoring cameras of the same number; the
    // ninth exists for the record and no camera fills it.
    const int cameras[] = {41, 42, 51, 52, 53, 54, 55, 56};
    const char *fields[] = {"Edt_aImageLeft",    "Edt_aImageRight",   "Edt_aImageClient",
                            "Edt_aImageClient2", "Edt_aImageClient3", "Edt_aImageClient4",
                            "Edt_aImageClient5", "Edt_aImageClient6"};
    // Slot i pairs fields[i] with cameras[i]. Its use key is aMidEnabled for the first slot and
    // aMidEnabled2 to aMidEnabled8 after it, and its number is i + 1.
    for (int i = 0; i < 8; ++i) {
        const QString use = i == 0 ? QStringLiteral("aMidEnabled") : QStringLiteral("aMidEnabled%1").arg(i + 1);
        t.images.push_back({QString::fromLatin1(fields[i]), cameras[i], use, i + 1});
    }
    // Camera 0 and an empty use key mark the ninth slot as one that no camera fills.
    t.images.push_back({QStringLiteral("Edt_aImageClient7"), 0, QString(), 9});
    t.imageLog = QStringLiteral("akavoWegihtImage");
    t.finishWeightLogSuffix = QStringLiteral("_finishWeightA");
    t.clearLog = QStringLiteral("kavoPublicWeight_finishWeightClearA");
    t.notWeighedLog = QStringLiteral(" 未称重 重量为0");
    t.clearQuestion = QStringLiteral("未过磅,确定清空车牌吗？");
    t.admittedPlateField = QStringLiteral("edt_carNo_input");
    t.recognisedPlateField = QStringLiteral("edt_inputPlate");
    t.statusField = QStringLiteral("lbl_inputPlate");
    return t;
}

LaneTraits makeB()
{
    LaneTraits t;
    t.index = 1;
    t.laneNo = 2;
    t.displayName = QStringLiteral("地磅B");
    // The prefix is appended to the drive-off texts that are shown and spoken, so they name Lane
    // B.
    t.prefix = QStringLiteral("B");
    t.leftCamera = 22;
    t.rightCamera = 32;
    t.leftCurtain = 2;
    t.rightCurtain = 3;
    t.leftCurtainName = QStringLiteral("光3");
    t.rightCurtainName = QStringLiteral("光4");
    t.rasterLog = QStringLiteral("kavoRasterLogB");
    // With no boards and no scanner, Lane B skips those steps in ResetLane, and its lights turn
    // green without passage switches.
    t.hasBoards = false;
    t.hasScanner = false;
    // Appended to each new visit GUID in ResetLane.
    t.runIdSuffix = QStringLiteral("-b");
    t.direction = QStringLiteral("B");
    t.readingKey = QStringLiteral("bEnabled");
    t.leftUseKey = QStringLiteral("bLeftEnabled");
    t.rightUseKey = QStringLiteral("bRightEnabled");
    t.limitKey = QStringLiteral("bLimit");
    t.maxLikeKey = QStringLiteral("bMaxLike");
    t.intervalKey = QStringLiteral("bInterval");
    t.rasterKey = QStringLiteral("raster_benabled");
    t.leftRasterCaptionKey = QStringLiteral("raster3_caption");
    t.rightRasterCaptionKey = QStringLiteral("raster4_caption");
    t.leftLightCaptionKey = QStringLiteral("signalLight45_caption");
    t.rightLightCaptionKey = QStringLiteral("signalLight67_caption");
    t.idcardKey = QStringLiteral("Idcard_bEnabled");
    t.idcardCarNoKey = QStringLiteral("Idcard_bCarNo");
    t.idcardEqualKey = QStringLiteral("Idcard_bEqual");
    t.externalCodeKey = QStringLiteral("ExternalCode_bEnabled");
    // Lane B's three slots are numbered 4 to 6 in texts, not 1 to 3.
    t.images.push_back({QStringLiteral("Edt_bImageLeft"), 43, QStringLiteral("bMidEnabled"), 4});
    t.images.push_back({QStringLiteral("Edt_bImageRight"), 44, QStringLiteral("bMidEnabled2"), 5});
    t.images.push_back({QStringLiteral("Edt_bImageClient"), 45, QStringLiteral("bMidEnabled3"), 6});
    t.imageLog = QStringLiteral("bkavoWegihtImage");
    t.finishWeightLogSuffix = QStringLiteral("_finishWeightB");
    t.clearLog = QStringLiteral("kavoPublicWeight_finishWeightClearB");
    t.notWeighedLog = QStringLiteral(" 未过磅");
    t.clearQuestion = QStringLiteral("未过磅B,确定清空车牌吗？");
    // Lane B keeps its recognised colour across a reset. The clear button re-admits a waiting
    // truck when the lane had finished.
    t.keepsColour = true;
    t.readmitsOnClear = true;
    t.admittedPlateField = QStringLiteral("edt_carNo_output");
    t.recognisedPlateField = QStringLiteral("edt_outputPlate");
    t.statusField = QStringLiteral("lbl_outputPlate");
    return t;
}

} // namespace

const LaneTraits &LaneTraits::A()
{
    // Built on the first call; later calls return the same object.
    static const LaneTraits a = makeA();
    return a;
}

const LaneTraits &LaneTraits::B()
{
    static const LaneTraits b = makeB();
    return b;
}

} // namespace st
