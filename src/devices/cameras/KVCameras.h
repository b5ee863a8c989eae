#pragma once

#include "devices/cameras/KVCamera.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace st {

// The camera unit: the family libraries and the 31 camera objects the
// station keeps for its whole run, found by their numbers.
class KVCameras {
public:
    // Creation order of the objects: plate cameras 21, 31, 22, 32; Lane A
    // monitoring 41, 42, 51-57; Lane B monitoring 43-45; test window 91;
    // gate visitor window 93; the rest created but not assigned.
    static const QList<int> &Numbers();
    // Numbers of the objects that may report plates.
    static bool IsPlateCameraNumber(int number);

    explicit KVCameras(CameraBackend &backend);
    ~KVCameras();
    KVCameras(const KVCameras &) = delete;
    KVCameras &operator=(const KVCameras &) = delete;

    // Starts the family libraries in their order and creates the objects
    // with `owner` as their application sink. Calling again changes nothing.
    void InitCameras(PlateSink *owner, const CameraPasswords &passwords = {});
    // Logout on every object.
    void LogoutAllCameras();
    // Frees every object (each logs out), then ends the libraries.
    void ReleaseCameras();

    TKVCamera *find(int number) const;
    int size() const { return int(m_cameras.size()); }
    const std::vector<std::unique_ptr<TKVCamera>> &cameras() const { return m_cameras; }
    CameraBackend &backend() { return m_backend; }
    // Replaces the pause after logins on every object (tests).
    void setPause(const std::function<void(int)> &pause);

private:
    CameraBackend &m_backend;
    std::vector<std::unique_ptr<TKVCamera>> m_cameras;
    bool m_started = false;
};

} // namespace st
