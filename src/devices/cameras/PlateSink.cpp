#include "devices/cameras/PlateSink.h"

#include <QMetaObject>

namespace st {

PlateSink::PlateSink(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<st::PlateResult>();
}

void PlateSink::Post(PlateSink *sink, const PlateResult &result)
{
    if (!sink)
        return;
    // The event belongs to the sink: Qt discards it if the sink goes first.
    QMetaObject::invokeMethod(
        sink, [sink, result] { emit sink->plateArrived(result); }, Qt::QueuedConnection);
}

} // namespace st
