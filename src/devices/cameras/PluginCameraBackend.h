#pragma once

#include "devices/cameras/CameraBackend.h"

#include <QString>

#include <memory>

struct StationCameraPluginApi;
class QLibrary;

namespace st {

// The camera families through plug-ins loaded at run time (CameraPlugin.h).
// A family whose plug-in is missing behaves like a missing library: its
// operations answer false and nothing of it is called.
class PluginCameraBackend : public CameraBackend {
public:
    // Plug-ins are loaded from `folder` only (default: the program's own
    // plug-in folder). Never from the home folder or the library search path:
    // whoever may write there could run code in the Station.
    explicit PluginCameraBackend(const QString &folder = {});
    ~PluginCameraBackend() override;

    static QString PluginName(CameraFamily family);
    // The executable's folder; empty before the application object exists.
    static QString ProgramPluginFolder();
    // The one file a family's plug-in is loaded from (without the platform's
    // prefix and suffix); empty when there is no folder.
    QString pluginPath(CameraFamily family) const;

    bool startLibrary(CameraFamily family, const CameraLibraryOptions &options) override;
    void stopLibrary(CameraFamily family) override;
    bool libraryReady(CameraFamily family) const override;
    qint64 login(const CameraLoginRequest &request, CameraLoginReply &reply) override;
    CameraResult logout(CameraFamily family, qint64 handle) override;
    CameraResult startPreview(CameraFamily family, qint64 handle, int channel, quintptr window, int streamType) override;
    CameraResult stopPreview(CameraFamily family, qint64 playHandle) override;
    CameraResult setAlarmCallback(CameraFamily family, quintptr userValue) override;
    CameraResult subscribe(CameraFamily family, qint64 handle, int channel, int eventType, quintptr userValue) override;
    CameraResult unsubscribe(CameraFamily family, qint64 handle, qint64 subscription) override;
    CameraResult snapshot(CameraFamily family, const CameraSnapshotRequest &request, QByteArray *bytes) override;
    CameraResult openGate(CameraFamily family, qint64 handle) override;
    CameraResult setIoOutput(CameraFamily family, qint64 handle, int output, int value) override;
    CameraResult controlDevice(CameraFamily family, qint64 handle, int code,
                               const CameraControlRequest &request) override;
    CameraResult sendSerial(CameraFamily family, qint64 handle, const QByteArray &bytes) override;
    CameraResult playVoice(CameraFamily family, qint64 handle, const QString &text) override;
    CameraResult trigger(CameraFamily family, qint64 handle, int channel) override;
    CameraResult getClock(CameraFamily family, qint64 handle, int channel, QDateTime &time) override;
    CameraResult setClock(CameraFamily family, qint64 handle, int channel, const QDateTime &time) override;
    CameraResult queryStatus(CameraFamily family, qint64 handle) override;

    // Entry point of the plug-ins' event callbacks.
    void dispatch(CameraFamily family, const void *event);
    struct Plugin; // one loaded plug-in

private:
    Plugin *plugin(CameraFamily family) const;
    CameraResult call(CameraFamily family, int op, const void *call, void *reply = nullptr);

    QString m_folder;
    std::unique_ptr<Plugin> m_plugins[5];
};

} // namespace st
