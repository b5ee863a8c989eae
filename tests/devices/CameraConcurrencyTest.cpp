/*
 * Checks that plates raised from several threads reach the PlateSink on the main thread exactly
 * once, under the right camera number and in order per camera. It also checks that destroying a
 * logged-in camera while its events are in flight never credits a plate to the wrong camera. With
 * no camera plugin libraries present, every camera operation must return false and the missing
 * libraries must be logged. CameraFixture and PlateCollector from the test support supply the
 * simulated backend and gather results.
 */
#include "CameraTestSupport.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/PluginCameraBackend.h"

#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(CameraConcurrency, EveryPlateReachesTheMainThreadOnceCreditedToItsCamera)
{
    CameraFixture f;
    struct Cam {
        int number;
        int type;
        QString address;
    };
    // Type numbers 1, 12, 23 and 33 give one camera of each family, each on its own loopback
    // address, so the raising address identifies the camera.
    const QList<Cam> cams = {{21, 1, QStringLiteral("127.0.0.21")},
                             {31, 12, QStringLiteral("127.0.0.31")},
                             {22, 23, QStringLiteral("127.0.0.22")},
                             {32, 33, QStringLiteral("127.0.0.32")}};
    for (const Cam &c : cams)
        ASSERT_TRUE(f.loggedIn(c.number, c.type, c.address).loggedIn());

    constexpr int kPerCamera = 250;
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    // Filled inside the plateArrived slot and checked afterwards: every entry must be the test's
    // own thread.
    QList<Qt::HANDLE> handlerThreads;
    QObject::connect(&f.collector.sink, &st::PlateSink::plateArrived,
                     [&](const st::PlateResult &) { handlerThreads << QThread::currentThreadId(); });

    std::vector<std::thread> raisers;
    for (const Cam &c : cams) {
        raisers.emplace_back([&f, c] {
            for (int i = 0; i < kPerCamera; ++i) {
                st::SimulatedCameraBackend::Plate p;
                // Plate text C<number>N<index>, for example C21N7, records the raising camera and
                // the order within it.
                p.plate = QStringLiteral("C%1N%2").arg(c.number).arg(i);
                p.colour = QStringLiteral("蓝色");
                f.backend.raisePlate(c.address, p);
            }
        });
    }
    for (auto &t : raisers)
        t.join();
    // All 1000 results must arrive before the wait gives up; the count reached is printed on
    // failure.
    ASSERT_TRUE(f.collector.waitFor(4 * kPerCamera, 20000)) << f.collector.results.size();
    f.collector.settle(f.backend);

    EXPECT_EQ(f.collector.results.size(), 4 * kPerCamera) << "no event arrives twice";
    QHash<QString, int> seen;
    for (const auto &r : f.collector.results) {
        ++seen[r.plate];
        EXPECT_TRUE(r.plate.startsWith(QStringLiteral("C%1N").arg(r.cameraNumber))) << r.plate.toStdString();
    }
    EXPECT_EQ(seen.size(), 4 * kPerCamera);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    for (Qt::HANDLE h : handlerThreads)
        ASSERT_EQ(h, mainThread);
    // Each camera's own results keep their order.
    QHash<int, int> last;
    for (const auto &r : f.collector.results) {
        // section on N takes the text after it, so C21N7 gives 7; indexes per camera number must
        // strictly increase.
        const int n = r.plate.section(QLatin1Char('N'), 1).toInt();
        EXPECT_GT(n, last.value(r.cameraNumber, -1));
        last[r.cameraNumber] = n;
    }
}

TEST(CameraConcurrency, DestroyingACameraWhileItsEventsArriveIsSafe)
{
    CameraFixture f;
    // Built directly rather than through the fixture, so the test owns it and can destroy it with
    // reset.
    auto cam = std::make_unique<st::TKVCamera>(f.backend, 21, &f.collector.sink);
    cam->setPause([](int) {});
    ASSERT_TRUE(cam->Login(&f.collector.sink, 23, false, 1, 0, {}, {}, QStringLiteral("127.0.0.21")));
    for (int i = 0; i < 200; ++i)
        f.backend.raisePlate(QStringLiteral("127.0.0.21"), {QStringLiteral("闽Z%1").arg(i), {}, {}, {}, -1});
    cam.reset(); // logs out and stops listening while events are in flight
    f.collector.settle(f.backend);
    // Events in flight at destruction may be lost, so fewer than 200 results are allowed, but each
    // one that arrives must carry camera number 21.
    EXPECT_LE(f.collector.results.size(), 200);
    for (const auto &r : f.collector.results)
        EXPECT_EQ(r.cameraNumber, 21);
}

TEST(CameraPluginMissing, EveryOperationFailsQuietly)
{
    TempHome home;
    QTemporaryDir empty;
    // Pointed at an empty temporary directory, the backend finds no library for any of the four
    // families.
    st::PluginCameraBackend backend(empty.path());
    for (auto family : {st::CameraFamily::Ice, st::CameraFamily::VisionZenith, st::CameraFamily::Dahua,
                        st::CameraFamily::HikVision})
        EXPECT_FALSE(backend.libraryReady(family));
    st::PlateSink sink;
    st::KVCameras unit(backend);
    unit.InitCameras(&sink);
    unit.setPause([](int) {});
    // The kvCamera log must name the missing library for VisionZenith and for HikVision.
    const QString log = StreamLog(QStringLiteral("kvCamera"));
    EXPECT_TRUE(log.contains(QStringLiteral("臻识科技 11【VisionZenith】引用DLL库失败-缺少对应dll")));
    EXPECT_TRUE(log.contains(QStringLiteral("海康威视 31【HikVision】引用DLL库失败-缺少对应dll")));
    // Each type number, across all families, must fail to log in, and every later call on that
    // unconnected camera returns false; only SavePicture succeeds.
    for (int type : {1, 11, 12, 21, 22, 23, 31, 32, 33}) {
        st::TKVCamera &cam = *unit.find(21);
        EXPECT_FALSE(cam.Login(&sink, type, true, 1, 0x10, QStringLiteral("pw"), {}, QStringLiteral("127.0.0.9")))
            << type;
        EXPECT_FALSE(cam.StartPreview(0, 0x10));
        EXPECT_FALSE(cam.Subscribe(0, 1));
        EXPECT_FALSE(cam.Snapshot(QStringLiteral("x")));
        EXPECT_FALSE(cam.LocalSnapshot(QStringLiteral("x"), 1));
        EXPECT_FALSE(cam.RemoteSnapshot(0, QStringLiteral("x"), 1));
        EXPECT_FALSE(cam.OpenGate());
        EXPECT_FALSE(cam.DeviceControl(263));
        EXPECT_FALSE(cam.TriggerRecognition());
        EXPECT_FALSE(cam.IsOnline());
        EXPECT_FALSE(cam.SendSerial("ab"));
        EXPECT_FALSE(cam.SayText(QStringLiteral("x")));
        EXPECT_FALSE(cam.ShowText(QStringLiteral("x"), 98, 1));
        EXPECT_FALSE(cam.SyncClock(QDateTime::currentDateTime()));
        EXPECT_FALSE(cam.WriteHandoff(1));
        EXPECT_FALSE(cam.SavePicture(QStringLiteral("x"), QByteArray("jpeg"), false).isEmpty())
            << "pictures need no library";
    }
    unit.LogoutAllCameras();
    unit.ReleaseCameras();
}

} // namespace
