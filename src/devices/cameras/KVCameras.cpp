/*
 * Keeps the four family libraries and one camera object per number for the whole run. InitCameras
 * starts the libraries in the order Ice, VisionZenith, Dahua, HikVision, then builds the objects
 * in Numbers() order, each sharing the owner sink and passwords. ReleaseCameras frees the objects
 * first, then stops the libraries in the reverse order. m_started pairs the two, so each runs once
 * per cycle.
 */
#include "devices/cameras/KVCameras.h"

#include "core/Log.h"

namespace st {

const QList<int> &KVCameras::Numbers()
{
    static const QList<int> numbers = {21, 31, 22, 32, 41, 42, 51, 52, 53, 54, 55, 56, 57, 43, 44, 45,
                                       91, 93, 23, 24, 25, 33, 34, 35, 46, 58, 59, 81, 82, 83, 92};
    return numbers;
}

bool KVCameras::IsPlateCameraNumber(int n)
{
    // Sixteen numbers qualify, e.g. 23 and 92 do, while 41 and 58 do not.
    return (n >= 21 && n <= 25) || (n >= 31 && n <= 35) || (n >= 81 && n <= 83) || (n >= 91 && n <= 93);
}

KVCameras::KVCameras(CameraBackend &backend)
    : m_backend(backend)
{
}

KVCameras::~KVCameras() { ReleaseCameras(); }

void KVCameras::InitCameras(PlateSink *owner, const CameraPasswords &passwords)
{
    if (m_started)
        return;
    // Set before anything can fail, so a library that fails to start is never retried by a second
    // call.
    m_started = true;
    const QString stream = QStringLiteral("kvCamera");
    const CameraLibraryOptions options;
    try {
        if (!m_backend.startLibrary(CameraFamily::Ice, options))
            Log::LogCategory(QStringLiteral("华夏智信 1【ICE】引用DLL库失败-缺少对应dll"), stream);
        if (!m_backend.startLibrary(CameraFamily::VisionZenith, options))
            Log::LogCategory(QStringLiteral("臻识科技 11【VisionZenith】引用DLL库失败-缺少对应dll"), stream);
        if (!m_backend.startLibrary(CameraFamily::Dahua, options))
            Log::LogCategory(QStringLiteral("大华股份 21【Dahua】引用DLL库失败-缺少对应dll"), stream);
        if (!m_backend.startLibrary(CameraFamily::HikVision, options))
            Log::LogCategory(QStringLiteral("海康威视 31【HikVision】引用DLL库失败-缺少对应dll"), stream);
    } catch (const std::exception &e) {
        Log::LogCategory(QStringLiteral("摄像机库初始化报错") + QString::fromLocal8Bit(e.what()), stream);
    }
    // Objects are created even when a library failed, so find() still answers for every number.
    for (int number : Numbers()) {
        auto camera = std::make_unique<TKVCamera>(m_backend, number, owner);
        camera->setPasswords(passwords);
        m_cameras.push_back(std::move(camera));
    }
}

void KVCameras::LogoutAllCameras()
{
    for (auto &c : m_cameras) {
        // Each failure is swallowed so one camera cannot stop the others from logging out.
        try {
            c->Logout();
        } catch (...) {
        }
    }
}

void KVCameras::ReleaseCameras()
{
    if (!m_started)
        return;
    try {
        // This comes before stopping the libraries so the logouts still reach running libraries.
        m_cameras.clear(); // each object logs out
    } catch (...) {
    }
    for (CameraFamily f : {CameraFamily::HikVision, CameraFamily::Dahua, CameraFamily::VisionZenith, CameraFamily::Ice}) {
        try {
            m_backend.stopLibrary(f);
        } catch (...) {
        }
    }
    // Cleared last so a later InitCameras starts over.
    m_started = false;
}

TKVCamera *KVCameras::find(int number) const
{
    for (const auto &c : m_cameras)
        if (c->msgHint() == number)
            return c.get();
    // Also the answer before InitCameras or after ReleaseCameras.
    return nullptr;
}

void KVCameras::setPause(const std::function<void(int)> &pause)
{
    for (auto &c : m_cameras)
        c->setPause(pause);
}

} // namespace st
