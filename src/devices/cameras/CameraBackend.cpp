/*
 * Maps camera type codes to families and their log names, and keeps the listener list through
 * which a backend's threads deliver plate, connection and snapshot events. Deliveries and list
 * changes share one mutex, so each delivery walks a stable list and removing a listener waits for
 * a delivery in progress.
 */
#include "devices/cameras/CameraBackend.h"

#include <algorithm>

namespace st {

CameraFamily FamilyOfType(int typeCode)
{
    if (typeCode == 1)
        return CameraFamily::Ice;
    // Codes between the ranges, such as 13, 20 or 24, fall through to None.
    if (typeCode == 11 || typeCode == 12)
        return CameraFamily::VisionZenith;
    if (typeCode >= 21 && typeCode <= 23)
        return CameraFamily::Dahua;
    if (typeCode >= 31 && typeCode <= 33)
        return CameraFamily::HikVision;
    return CameraFamily::None;
}

QString FamilyName(CameraFamily family)
{
    switch (family) {
    case CameraFamily::Ice:
        return QStringLiteral("华夏智信");
    case CameraFamily::VisionZenith:
        return QStringLiteral("臻识科技");
    case CameraFamily::Dahua:
        return QStringLiteral("大华股份");
    case CameraFamily::HikVision:
        return QStringLiteral("海康威视");
    case CameraFamily::None:
        break;
    }
    return {};
}

void CameraBackend::addListener(CameraEventListener *listener)
{
    std::lock_guard lock(m_listenersMutex);
    // Adding the same listener twice keeps one entry, so it is called once per event.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CameraBackend::removeListener(CameraEventListener *listener)
{
    std::lock_guard lock(m_listenersMutex);
    // Erases every entry of that pointer; an unknown pointer leaves the list unchanged.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

namespace {

// A listener's fault must not reach the library's thread.
template <typename Call>
void each(std::mutex &mutex, const std::vector<CameraEventListener *> &listeners, Call call)
{
    // The mutex is held for the whole walk, and std::mutex is not recursive, so a listener must
    // not add or remove listeners from inside its callback.
    std::lock_guard lock(mutex);
    for (CameraEventListener *l : listeners) {
        try {
            // Swallowing each listener's exception lets the following listeners still get the
            // event.
            call(l);
        } catch (...) {
        }
    }
}

} // namespace

void CameraBackend::deliverPlate(const CameraPlateEvent &event)
{
    each(m_listenersMutex, m_listeners, [&](CameraEventListener *l) { l->onPlateEvent(event); });
}

void CameraBackend::deliverConnection(const CameraConnectionEvent &event)
{
    each(m_listenersMutex, m_listeners, [&](CameraEventListener *l) { l->onConnectionEvent(event); });
}

void CameraBackend::deliverSnapshot(const CameraSnapshotEvent &event)
{
    each(m_listenersMutex, m_listeners, [&](CameraEventListener *l) { l->onSnapshotEvent(event); });
}

} // namespace st
