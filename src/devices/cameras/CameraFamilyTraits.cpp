#include "devices/cameras/CameraFamilyTraits.h"

namespace st {

namespace {

constexpr CameraFamilyTraits kNone{};

constexpr CameraFamilyTraits kIce{
    CameraFamily::Ice, 8000, 0, 0, 0, 0, false, false, false,
    /*localSnapshotNeedsPreview*/ false, /*deviceControl*/ false, /*softwareTrigger*/ false, /*deviceClock*/ false,
    "【华夏智信】"};

constexpr CameraFamilyTraits kVisionZenith{
    CameraFamily::VisionZenith, 80, 0, 100, 12, 0, /*subscribeBeforePreview*/ true, false, false,
    true, false, true, true, "【臻识科技】"};

constexpr CameraFamilyTraits kDahua{
    CameraFamily::Dahua, 37777, 0, 200, 23, 1, false, false, false,
    true, true, false, true, ""};

constexpr CameraFamilyTraits kHikVision{
    CameraFamily::HikVision, 8000, -1, 200, 33, 1, false, /*alarmCallbackFirst*/ true, /*errorCodesInLog*/ true,
    true, true, true, true, "【海康威视】"};

} // namespace

const CameraFamilyTraits &TraitsOf(CameraFamily family)
{
    switch (family) {
    case CameraFamily::Ice:
        return kIce;
    case CameraFamily::VisionZenith:
        return kVisionZenith;
    case CameraFamily::Dahua:
        return kDahua;
    case CameraFamily::HikVision:
        return kHikVision;
    case CameraFamily::None:
        break;
    }
    return kNone;
}

} // namespace st
