/* The entry table a camera plug-in exports. One plug-in per family, loaded at
 * run time: "station-camera-ice", "station-camera-vz", "station-camera-dahua",
 * "station-camera-hik" (platform prefix and suffix added by the loader).
 * The plug-in exports `station_camera_plugin`, which returns its table.
 * Plain C so that a plug-in can be built with any compiler against its
 * maker's library. Texts the station sends are UTF-8 and zero-terminated;
 * byte fields the plug-in reports are (pointer, length) pairs, valid only
 * during the event call. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STATION_CAMERA_PLUGIN_ABI 1
#define STATION_CAMERA_PLUGIN_ENTRY "station_camera_plugin"

enum StationCameraOp {
    STATION_CAMERA_LOGOUT = 1,
    STATION_CAMERA_START_PREVIEW,
    STATION_CAMERA_STOP_PREVIEW,
    STATION_CAMERA_ALARM_CALLBACK,
    STATION_CAMERA_SUBSCRIBE,
    STATION_CAMERA_UNSUBSCRIBE,
    STATION_CAMERA_SNAPSHOT,
    STATION_CAMERA_OPEN_GATE,
    STATION_CAMERA_SET_IO,
    STATION_CAMERA_CONTROL,
    STATION_CAMERA_SERIAL,
    STATION_CAMERA_VOICE,
    STATION_CAMERA_TRIGGER,
    STATION_CAMERA_GET_CLOCK,
    STATION_CAMERA_SET_CLOCK,
    STATION_CAMERA_STATUS
};

typedef struct StationCameraOptions {
    int32_t connectionBufferBytes, connectionInfoTimeMs, networkType, playbackBuffer, pictureBufferBytes;
    int32_t connectTimeMs, connectAttempts, reconnectIntervalMs, reconnectEnabled;
} StationCameraOptions;

typedef struct StationCameraLogin {
    const char *address;
    uint16_t port;
    const char *user;
    const char *password;
    uintptr_t window;
    int32_t streamMode;
    int32_t plateEvents;
    uintptr_t userValue;
} StationCameraLogin;

typedef struct StationCameraLoginReply {
    int32_t error, remaining, channels, firstChannel, loginLimit;
} StationCameraLoginReply;

/* Arguments of one call; the op decides which members are read. */
typedef struct StationCameraCall {
    int64_t handle;     /* login handle, play handle for preview stop and local snapshots */
    int64_t handle2;    /* subscription (unsubscribe), play handle (snapshot) */
    int32_t channel;
    int32_t code;       /* control code, IO output, event type */
    int32_t args[4];    /* snapshot: remote, kind, mode, size; set IO: value; preview: stream type */
    int32_t quality;
    uintptr_t window;
    uintptr_t userValue;
    const char *text;   /* path, voice text, plate (UTF-8) */
    const uint8_t *bytes;
    size_t length;
    const char *lines[4];  /* Dahua screen lines, by line number */
    int32_t lineSettings[4][4];
    const char *parts[4];  /* Dahua voice parts */
    int32_t partCount;
    int32_t mode;
    int32_t gateCommand;
    int32_t time[6];    /* year, month, day, hour, minute, second */
} StationCameraCall;

typedef struct StationCameraReply {
    int32_t ok;
    int32_t error;
    int64_t value;
    uint8_t *buffer;    /* supplied by the station for snapshots into memory */
    size_t capacity;
    size_t length;      /* bytes written into buffer */
    int32_t time[6];
} StationCameraReply;

typedef struct StationCameraPicture {
    int32_t type;
    const uint8_t *data;
    size_t length;
} StationCameraPicture;

enum StationCameraEventKind { STATION_CAMERA_EVENT_PLATE = 1, STATION_CAMERA_EVENT_CONNECTION, STATION_CAMERA_EVENT_SNAPSHOT };

typedef struct StationCameraEvent {
    int32_t what;        /* StationCameraEventKind */
    int64_t handle;      /* the sender, as for CameraPlateEvent */
    uintptr_t userValue;
    int32_t kind;        /* event type, alarm command, result type */
    int32_t connection;  /* 0 lost, 1 back, 2 sub-connection */
    const uint8_t *address; size_t addressLength;
    const uint8_t *plate; size_t plateLength;
    const uint8_t *colour; size_t colourLength;
    const uint8_t *objectType; size_t objectTypeLength;
    const uint8_t *objectText; size_t objectTextLength;
    uint32_t rgba;
    int32_t hasRgba;
    int32_t colourCode;
    const uint8_t *closeUp; size_t closeUpLength;
    const uint8_t *scene; size_t sceneLength;
    const uint8_t *extra; size_t extraLength;
    const uint8_t *buffer; size_t bufferLength;
    int64_t sceneOffset, sceneBytes, closeUpOffset, closeUpBytes;
    const StationCameraPicture *pictures;
    int32_t pictureCount;
} StationCameraEvent;

typedef void (*StationCameraEventFn)(void *context, const StationCameraEvent *event);

typedef struct StationCameraPluginApi {
    uint32_t abi;  /* STATION_CAMERA_PLUGIN_ABI */
    uint32_t size; /* sizeof(StationCameraPluginApi) */
    int32_t (*start)(const StationCameraOptions *options, StationCameraEventFn events, void *context);
    void (*stop)(void);
    int64_t (*login)(const StationCameraLogin *login, StationCameraLoginReply *reply);
    int32_t (*call)(int32_t op, const StationCameraCall *call, StationCameraReply *reply);
} StationCameraPluginApi;

typedef const StationCameraPluginApi *(*StationCameraPluginEntry)(void);

#ifdef __cplusplus
}
#endif
