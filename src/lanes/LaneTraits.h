#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace st {

// A weighing photo position: its slot names, the monitoring camera that fills
// it and the camera's use setting.
struct ImageSlotTraits {
    QString field;     // "Edt_aImageLeft"; the address field adds "Url"
    int camera = 0;    // monitoring camera object (41, 42, 51..57 / 43..45); 0 none
    QString useKey;    // "aMidEnabled", "aMidEnabled2", ...; empty: no camera fills it
    int number = 0;    // image number in texts ("图片1", "上传图片4")
};

// Everything in which Lane A and Lane B differ, as data: one instance each.
// Texts are the lanes' own, byte for byte, even where they differ only a
// little between the lanes.
struct LaneTraits {
    int index = 0;         // 0 Lane A, 1 Lane B
    int laneNo = 1;        // the lane selector of Speak/Announce and the hand-off (1 A, 2 B)
    QString displayName;   // "地磅A"
    QString prefix;        // lanePrefixA "" / lanePrefixB "B"
    int leftCamera = 0;    // plate cameras 21/31, 22/32
    int rightCamera = 0;
    int leftCurtain = 0;   // curtain index 0..3 (curtains 1..4)
    int rightCurtain = 0;
    QString leftCurtainName;  // "光1" / "光3"
    QString rightCurtainName; // "光2" / "光4"
    QString rasterLog;        // "kavoRasterLogA"
    bool hasBoards = false;   // far-end controller boards (Lane A only)
    bool hasScanner = false;  // network waybill scanners (Lane A only)
    QString runIdSuffix;      // "" / "-b"
    QString direction;        // "A" / "B" in logs such as "(A)"

    // Settings.
    QString readingKey;       // aEnabled / bEnabled
    QString leftUseKey;       // aLeftEnabled
    QString rightUseKey;      // aRightEnabled
    QString limitKey;         // aLimit
    QString maxLikeKey;       // aMaxLike
    QString intervalKey;      // aInterval
    QString rasterKey;        // raster_aenabled
    QString leftRasterCaptionKey;  // raster1_caption / raster3_caption
    QString rightRasterCaptionKey; // raster2_caption / raster4_caption
    QString leftLightCaptionKey;   // signalLight01_caption / signalLight45_caption
    QString rightLightCaptionKey;  // signalLight23_caption / signalLight67_caption
    QString idcardKey;        // Idcard_aEnabled
    QString idcardCarNoKey;   // Idcard_aCarNo
    QString idcardEqualKey;   // Idcard_aEqual
    QString externalCodeKey;  // ExternalCode_aEnabled

    std::vector<ImageSlotTraits> images;
    QString imageLog;         // "akavoWegihtImage"

    // Log streams of the reset paths.
    QString finishWeightLogSuffix; // programTag + "_finishWeightA"
    QString clearLog;              // "kavoPublicWeight_finishWeightClearA"

    // Texts of the light-curtain tick.
    QString notWeighedLog;    // " 未称重 重量为0" / " 未过磅"

    // Reset.
    QString clearQuestion;    // "未过磅,确定清空车牌吗？" / "未过磅B,..."
    bool keepsColour = false;     // a reset forgets the recognised colour only on Lane A
    bool readmitsOnClear = false; // the clear button re-admits a waiting truck (Lane B)

    // Control names (for the window and tests).
    QString admittedPlateField; // edt_carNo_input / edt_carNo_output
    QString recognisedPlateField; // edt_inputPlate / edt_outputPlate
    QString statusField;        // lbl_inputPlate / lbl_outputPlate

    static const LaneTraits &A();
    static const LaneTraits &B();
    static const LaneTraits &of(int index) { return index == 0 ? A() : B(); }
};

} // namespace st
