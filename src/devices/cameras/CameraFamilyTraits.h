#pragma once

#include "devices/cameras/CameraBackend.h"

namespace st {

// Commands the families' libraries and LED controllers take, by name.
namespace cameracodes {
inline constexpr int kIceVoiceCommand = 48;        // LED controller frame: speak the text
inline constexpr int kIceScreenCommand = 98;       // LED controller frame: show the text on a line
inline constexpr int kIceSayLine = 1;              // the voice frame's parameter when speaking
inline constexpr int kDahuaGateControl = 263;      // barrier
inline constexpr int kDahuaScreenControl = 65568;  // screen lines and voice share one request
inline constexpr int kDahuaScreenMode = 4;         // the request shows its lines
inline constexpr int kDahuaVoiceMode = 0;          // the request speaks its parts
inline constexpr int kDahuaScreenLines = 4;
inline constexpr int kDahuaLineChars = 250;
inline constexpr int kHikGateControl = 3128;       // barrier; command 1 opens
inline constexpr int kHikGateOpen = 1;
inline constexpr int kHikStatusControl = 20005;    // user status check, also asked for by code 0
inline constexpr int kHikNotSupported = 23;        // error code: the device cannot do it
inline constexpr int kVzGateOutput = 0;            // IO output wired to the barrier
inline constexpr int kVzGatePulse = 1;
inline constexpr int kDahuaJunctionEvent = 23;     // traffic junction: plate and scene
inline constexpr int kDahuaGateEvent = 24;         // traffic gate: logged, never a plate
inline constexpr int kDahuaManualSnapEvent = 280;  // manual snapshot with plate texts
inline constexpr int kHikPlateAlarm = 10240;       // plate result
inline constexpr int kHikItsPlateAlarm = 12368;    // ITS plate result with typed pictures
} // namespace cameracodes

// What sets one camera family apart, so that the camera's operations read
// as one flow with the differences as data.
struct CameraFamilyTraits {
    CameraFamily family = CameraFamily::None;
    quint16 loginPort = 0;
    qint64 noHandle = 0;            // the library's "no handle" (HikVision uses -1)
    int settleMs = 0;               // pause after login and after starting the preview
    int plateCameraType = 0;        // the type code whose login subscribes to plates
    int plateEventType = 0;         // event type of that subscription
    bool subscribeBeforePreview = false; // VisionZenith subscribes first, the others after the preview
    bool alarmCallbackFirst = false;     // HikVision registers its alarm callback before subscribing
    bool errorCodesInLog = false;        // failures name the library's error code (HikVision)
    bool localSnapshotNeedsPreview = false;
    bool deviceControl = false;          // DeviceControl exists
    bool softwareTrigger = false;
    bool deviceClock = false;
    const char *logoutTag = "";          // appended to the logout lines
};

// The row of a family; CameraFamily::None gives a row that allows nothing.
const CameraFamilyTraits &TraitsOf(CameraFamily family);

} // namespace st
