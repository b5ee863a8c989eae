#pragma once

#include "devices/cameras/CameraBackend.h"
#include "devices/cameras/PlateSink.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>

namespace st {

class StationSettings;

// The families' factory passwords, taken where a camera's password is empty
// (华夏智信 records its own always). Kept in the settings, never logged.
struct CameraPasswords {
    QString ice = QStringLiteral("907318");
    QString visionZenith = QStringLiteral("qelvo");
    QString dahua = QStringLiteral("qmtx408719");
    QString hikVision = QStringLiteral("58062");
    static CameraPasswords FromSettings(const StationSettings &settings);
};

// One camera position: a plate or monitoring camera of any of the four
// families behind one set of operations. The type code chosen at login
// selects the family; any other code leaves every operation alone (false).
//
// Every operation runs on the main thread and may block while the library
// works. The library's events arrive on its own threads; they only fill this
// object and post a copy of the recognition to the notified PlateSink.
// No operation throws; failures are logged to "kvCamera" + number.
class TKVCamera : public CameraEventListener {
public:
    TKVCamera(CameraBackend &backend, int number, PlateSink *applicationSink = nullptr);
    ~TKVCamera() override;
    TKVCamera(const TKVCamera &) = delete;
    TKVCamera &operator=(const TKVCamera &) = delete;

    // Published properties.
    PlateSink *msgHandle() const;
    QString msgRandom() const { return m_msgRandom; }
    int msgHint() const { return m_number; }
    int msgType() const { return m_type; }
    QString ip() const;
    QString userName() const;
    QString password() const; // the secret itself: never log it
    quintptr videoHwnd() const;
    int mainStream() const;
    QString carNumber() const;
    QString carColor() const;
    QString carImage() const;
    QString plateImage() const;
    bool status() const;
    void setStatus(bool on);
    QString snapCarNumber() const;
    void setSnapCarNumber(const QString &text);
    QString snapFileName() const;
    void setSnapFileName(const QString &path);
    QString mp4FileName() const;
    void setMp4FileName(const QString &name);

    // Internal state worth seeing.
    CameraFamily family() const { return FamilyOfType(m_type); }
    QString port() const;
    int channel() const { return m_channel; }
    bool loggedIn() const;
    bool previewing() const;
    bool subscribed() const;
    int lastHikError() const { return m_hikError; }
    // A copy of the last recognition as it was posted.
    PlateResult lastResult() const;
    struct Handoff {
        int cameraNumber = 0;
        QString plate;
        QString colour;
    };
    Handoff handoff() const { return m_handoff; }

    // Operations.
    bool Login(PlateSink *notify, int type, bool preview, int stream, quintptr videoWindow, const QString &password,
               const QString &user, const QString &address);
    bool Logout();
    bool StartPreview(int channel, quintptr window);
    bool StopPreview();
    bool Snapshot(const QString &text);
    bool LocalSnapshot(const QString &text, int kind);
    bool RemoteSnapshot(int channel, const QString &text, int kind);
    // Relative path of the new picture file, empty on failure.
    QString SavePicture(const QString &text, const QByteArray &bytes, bool closeUp);
    bool Subscribe(int channel, int eventType);
    bool Unsubscribe();
    bool DeviceControl(int code);
    bool TriggerRecognition();
    bool IsOnline();
    bool OpenGate();
    bool SendSerial(const QByteArray &bytes);
    bool SayText(const QString &text);
    bool ShowText(const QString &text, int command, int line);
    bool SyncClock(const QDateTime &reference);
    // The hand-off file bin/kvConfig.ini: selector 1 or less "CAMERA", 2 "CAMERA2".
    bool ReadHandoff(int selector);
    bool WriteHandoff(int selector);
    bool AckHandoff(int selector);

    // Seams.
    void setApplicationSink(PlateSink *sink);
    void setPasswords(const CameraPasswords &passwords) { m_passwords = passwords; }
    // The pauses after a login (100 ms, 200 ms); QThread::msleep unless replaced.
    void setPause(std::function<void(int ms)> pause) { m_pause = std::move(pause); }
    // The application's identity in the subscription log.
    static QString ApplicationIdentity();

    // Library events (backend threads).
    void onPlateEvent(const CameraPlateEvent &event) override;
    void onConnectionEvent(const CameraConnectionEvent &event) override;
    void onSnapshotEvent(const CameraSnapshotEvent &event) override;

    static constexpr const char *kCallbackStream = "kvCamera99";

private:
    QString stream() const;
    void log(const QString &text) const;
    void pause(int ms);
    bool isMyEvent(const CameraPlateEvent &e) const;
    QString newPicturePath(const QString &text, bool closeUp, const QString &extension, QString *full) const;
    QString writePicture(const QString &text, const QByteArray &bytes, bool closeUp, const QString &extension);
    void post(const PlateResult &result);
    void handleIce(const CameraPlateEvent &e);
    void handleVisionZenith(const CameraPlateEvent &e);
    void handleDahua(const CameraPlateEvent &e);
    void handleHikVision(const CameraPlateEvent &e);
    struct LoginArgs {
        PlateSink *notify;
        int type;
        bool preview;
        int stream;
        quintptr window;
    };
    bool loginIce(CameraLoginRequest request, const LoginArgs &args);
    void settleAfterLogin(const LoginArgs &a);
    bool loginVisionZenith(CameraLoginRequest request, const LoginArgs &args);
    bool loginDahua(CameraLoginRequest request, const LoginArgs &args);
    bool loginHikVision(CameraLoginRequest request, const LoginArgs &args);
    void recordLogin(const LoginArgs &args, const QString &address, const QString &port, const QString &password,
                     qint64 handle);
    PlateResult baseResult(const CameraPlateEvent &e) const;
    void clearSession();
    bool snapshotResult(bool remote, bool ok, const QString &path, int error);
    bool handoffSection(int selector, QString &section) const;

    CameraBackend &m_backend;
    const int m_number;
    const QString m_msgRandom;
    CameraPasswords m_passwords;
    std::function<void(int)> m_pause;

    // Identity: written on the main thread under m_mutex, read there freely;
    // the library threads read it under m_mutex.
    mutable std::mutex m_mutex;
    PlateSink *m_appSink = nullptr;
    PlateSink *m_msgHandle = nullptr;
    int m_type = 0;
    QString m_ip, m_userName, m_password, m_port;
    quintptr m_videoHwnd = 0;
    int m_mainStream = 0;
    int m_channel = 0;
    qint64 m_handle = 0;      // 华夏智信 device, VisionZenith login, Dahua login, HikVision user (-1 none)
    qint64 m_playHandle = 0;  // HikVision -1 none
    qint64 m_eventHandle = 0; // Dahua subscription, HikVision alarm (-1 none)
    bool m_previewing = false;
    bool m_eventActive = false; // plate callback, Dahua subscription or HikVision alarm channel
    bool m_icePlateEvents = false;
    bool m_loggedIn = false;
    int m_hikError = 0;
    CameraControlRequest m_dahuaScreen; // prepared once; lines stay filled

    // Results: written by either side under m_mutex.
    QString m_carNumber, m_carColor, m_carImage, m_plateImage;
    bool m_status = false;
    QString m_snapCarNumber, m_snapFileName, m_mp4FileName;
    PlateResult m_result;
    Handoff m_handoff;
};

} // namespace st
