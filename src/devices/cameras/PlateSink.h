#pragma once

#include "devices/cameras/CameraBackend.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace st {

// One recognition as the camera took it, copied whole when it was posted, so
// the receiver never sees a mix of two recognitions and always knows which
// camera sent it.
struct PlateResult {
    int cameraNumber = 0; // msgHint of the sending camera
    int typeCode = 0;     // its msgType
    CameraFamily family = CameraFamily::None;
    QString address;
    QString plate;            // as the camera reported it (not trimmed or normalised)
    QString colour;           // Chinese colour text, possibly empty
    QString closeUpPath;      // carImage: relative path of the saved close-up, or empty
    QString fullPicturePath;  // plateImage (VisionZenith): relative path, or empty
    QByteArray fullPicture;   // full picture bytes of the result record (华夏智信, Dahua, HikVision), or empty
    qsizetype closeUpSize = 0; // bytes of the close-up received with the event
    int eventKind = 0;        // Dahua event type, HikVision command, VisionZenith result type
};

// The receiver of plate messages, living on the main thread. Cameras post to
// it from their library threads; plateArrived is emitted on the sink's own
// thread, once per posted recognition, in the order they were posted.
class PlateSink : public QObject {
    Q_OBJECT
public:
    explicit PlateSink(QObject *parent = nullptr);

    // Queues `result` to the sink's thread. Safe from any thread; a sink
    // destroyed before delivery drops it.
    static void Post(PlateSink *sink, const PlateResult &result);

signals:
    void plateArrived(const st::PlateResult &result);
};

} // namespace st

Q_DECLARE_METATYPE(st::PlateResult)
