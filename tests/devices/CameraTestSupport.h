#pragma once

#include "DeviceTestSupport.h"
#include "TempHome.h"
#include "core/Clock.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/SimulatedCameraBackend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QRegularExpression>

#include <memory>

using Op = st::SimulatedCameraBackend::Op;

// Collects what reaches the main thread.
class PlateCollector {
public:
    PlateCollector()
    {
        QObject::connect(&sink, &st::PlateSink::plateArrived, [this](const st::PlateResult &r) { results << r; });
    }
    // Runs the main thread's queue until `count` results arrived (or the time is up).
    bool waitFor(int count, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (results.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return results.size() >= count;
    }
    // Lets everything queued so far arrive.
    void settle(st::SimulatedCameraBackend &backend)
    {
        backend.waitIdle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    st::PlateSink sink;
    QList<st::PlateResult> results;
};

// A temporary home, a manual clock, a simulated backend and cameras created on demand.
class CameraFixture {
public:
    CameraFixture() { st::setClock(&clock); }
    ~CameraFixture()
    {
        cameras.clear(); // log out while the backend still exists
        st::setClock(nullptr);
    }

    st::TKVCamera &camera(int number)
    {
        auto c = std::make_unique<st::TKVCamera>(backend, number, &collector.sink);
        c->setPause([this](int ms) { pauses << ms; });
        cameras.push_back(std::move(c));
        return *cameras.back();
    }
    // A logged-in plate camera of the type at `address` with a video window.
    st::TKVCamera &loggedIn(int number, int type, const QString &address, quintptr window = 0x100,
                            const QString &password = {})
    {
        st::TKVCamera &c = camera(number);
        c.Login(&collector.sink, type, true, 1, window, password, QStringLiteral("admin"), address);
        return c;
    }
    QString log(int number) const { return StreamLog(QStringLiteral("kvCamera") + QString::number(number)); }
    QString callbackLog() const { return StreamLog(QStringLiteral("kvCamera99")); }
    QString absolute(const QString &rel) const { return home.path(rel); }

    TempHome home;
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))};
    st::SimulatedCameraBackend backend;
    PlateCollector collector;
    QList<int> pauses;
    std::vector<std::unique_ptr<st::TKVCamera>> cameras;
};

// "Log/carImage/2025-03/05/20250305080000-<number><text>-<32 hex>[_plate].<ext>"
inline QRegularExpression PicturePattern(int number, const QString &text, bool closeUp, const QString &ext = "jpg")
{
    return QRegularExpression(QStringLiteral("^Log/carImage/2025-03/05/20250305080000-%1%2-[0-9a-f]{32}%3\\.%4$")
                                  .arg(number)
                                  .arg(QRegularExpression::escape(text))
                                  .arg(closeUp ? QStringLiteral("_plate") : QString())
                                  .arg(ext),
                              QRegularExpression::CaseInsensitiveOption);
}
