/*
 * Holds one constant traits row per camera family and returns the row for a family. Members a row
 * leaves out keep the struct's defaults of zero, false or an empty tag.
 */
#include "devices/cameras/CameraFamilyTraits.h"

namespace st {

namespace {

// All defaults: no port and no features, so this row permits nothing.
constexpr CameraFamilyTraits kNone{};

constexpr CameraFamilyTraits kIce{
    .family = CameraFamily::Ice,
    .loginPort = 8000,
    .logoutTag = "【华夏智信】",
};

constexpr CameraFamilyTraits kVisionZenith{
    .family = CameraFamily::VisionZenith,
    .loginPort = 80,
    .settleMs = 100,
    .plateCameraType = 12,
    .plateEventType = 0,
    .subscribeBeforePreview = true,
    .localSnapshotNeedsPreview = true,
    .softwareTrigger = true,
    .deviceClock = true,
    .logoutTag = "【臻识科技】",
};

// Dahua gives no logoutTag, so its logout lines get the empty default.
constexpr CameraFamilyTraits kDahua{
    .family = CameraFamily::Dahua,
    .loginPort = 37777,
    .settleMs = 200,
    .plateCameraType = 23,
    .plateEventType = 1,
    .localSnapshotNeedsPreview = true,
    .deviceControl = true,
    .deviceClock = true,
};

// plateCameraType 33 is the last HikVision code of 31-33, so only a type-33 login subscribes to
// plates.
constexpr CameraFamilyTraits kHikVision{
    .family = CameraFamily::HikVision,
    .loginPort = 8000,
    .noHandle = -1,
    .settleMs = 200,
    .plateCameraType = 33,
    .plateEventType = 1,
    .alarmCallbackFirst = true,
    .errorCodesInLog = true,
    .localSnapshotNeedsPreview = true,
    .deviceControl = true,
    .softwareTrigger = true,
    .deviceClock = true,
    .logoutTag = "【海康威视】",
};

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
    // Rows have static storage, so the returned reference stays valid.
    return kNone;
}

} // namespace st
