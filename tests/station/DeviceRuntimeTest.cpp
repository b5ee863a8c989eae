// The station with its camera, scanner, serial and ID-card units: the device
// check logs the configured cameras in, a plate raised on a camera library's
// thread reaches the lane seam on the station's thread, and a station whose
// camera libraries are missing still starts.
#include "SerialDeviceSimulator.h"
#include "TempHome.h"
#include "support/Fakes.h"

#include "core/Log.h"
#include "core/SettingsStore.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/PluginCameraBackend.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "devices/speech/RecordingSpeechEngine.h"
#include "station/DeviceRuntime.h"
#include "station/Station.h"
#include "station/StationDevices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Concatenates every log file under the home's Log folder, searching subfolders too, whose name
// matches the wildcard pattern, so a test can look for a line without knowing which dated file or
// folder holds it. Files that fail to open are skipped, and no match yields an empty string.
QString LogText(const QString &home, const QString &pattern)
{
    QString out;
    QDirIterator it(home + QStringLiteral("/Log"), {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll());
    }
    return out;
}

// Each test gets a fresh temporary home, a scripted prompter, a fake back office and a recording
// speech engine. SetUp writes two enabled left-side cameras into the settings before any station
// reads them.
class DeviceRuntimeTest : public ::testing::Test {
protected:
    TempHome home;
    ScriptedPrompter prompter;
    FakeRegistration backOffice;
    st::RecordingSpeechEngine silent;

    void SetUp() override
    {
        // Marking the speech engine unavailable keeps announcements from speaking during the
        // tests. TearDown detaches it again, so no later test sees a pointer to this destroyed
        // fixture member.
        silent.unavailable = QStringLiteral("no speech attached");
        st::setSpeechEngine(&silent);
        store("aLeftIP", "127.0.0.21");
        store("aLeftType", "12");
        store("aLeftEnabled", "1");
        store("bLeftIP", "127.0.0.22");
        store("bLeftType", "33");
        store("bLeftEnabled", "1");
    }
    void TearDown() override { st::setSpeechEngine(nullptr); }
    // Writes one key into the FrmMain_publicWeight section through IniAccess. It copies the value
    // first because IniAccess takes the value by non-const reference.
    void store(const QString &key, const QString &value)
    {
        QString v = value;
        st::IniAccess(QStringLiteral("FrmMain_publicWeight"), key, v, st::IniWrite);
    }
};

// Builds a station with its four device units. The runtime is wired to the station and the units,
// and every plate arrival is recorded in arrivals. Members are built in declaration order, so
// cameras and station exist before runtime takes references to them.
struct Rig {
    st::SerialPortsUnit serial;
    st::CamerasUnit cameras;
    st::ScannersUnit scanners;
    st::IdCardReadersUnit idCards;
    st::Station station;
    st::DeviceRuntime runtime;
    QList<st::PlateArrival> arrivals;

    Rig(ScriptedPrompter &prompter, st::Registration &registration, std::unique_ptr<st::CameraBackend> backend)
        : cameras(std::move(backend))
        , station(prompter)
        , runtime(station, cameras, scanners, serial, idCards)
    {
        station.setRegistration(&registration);
        // The units are added in this order: serial, cameras, scanners, ID cards.
        for (st::DeviceUnit *u : std::initializer_list<st::DeviceUnit *>{&serial, &cameras, &scanners, &idCards})
            station.addDeviceUnit(u);
        // Replaces the camera set's pause with a no-op so the device check does not wait between
        // cameras.
        cameras.cameras().setPause([](int) {});
        runtime.plateArrived = [this](const st::PlateArrival &a) { arrivals << a; };
    }
    // Tearing the station down here runs before the members are destroyed, while runtime and the
    // units still exist.
    ~Rig() { station.Destroy(); }

    // Pumps the Qt event loop in 10 ms slices for up to five seconds, because arrivals raised on
    // other threads only land once this thread processes events. It returns whether at least count
    // arrivals came in.
    bool waitForArrivals(int count)
    {
        QDeadlineTimer deadline(5000);
        while (arrivals.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return arrivals.size() >= count;
    }
};

TEST_F(DeviceRuntimeTest, PlatesFromCameraThreadsReachTheirLanes)
{
    auto backend = std::make_unique<st::SimulatedCameraBackend>();
    st::SimulatedCameraBackend &sim = *backend;
    Rig rig(prompter, backOffice, std::move(backend));
    // Show runs the device check that logs the configured cameras in.
    rig.station.Create();
    rig.station.Show(); // the device check logs the configured cameras in

    // The cameras are looked up by numbers matching the last part of the stored addresses. In this
    // test nothing is stored for camera 31.
    st::TKVCamera *laneA = rig.cameras.cameras().find(21);
    st::TKVCamera *laneB = rig.cameras.cameras().find(22);
    ASSERT_TRUE(laneA && laneB);
    EXPECT_TRUE(laneA->status());
    EXPECT_TRUE(laneB->status());
    EXPECT_EQ(laneA->msgType(), 12);
    EXPECT_EQ(laneB->msgType(), 33);
    EXPECT_FALSE(rig.cameras.cameras().find(31)->status()) << "no address, no log-in";

    // The plate is raised with a lower-case z, and the arrival is expected to carry the upper-case
    // form.
    ASSERT_TRUE(sim.raisePlate(QStringLiteral("127.0.0.21"), {QStringLiteral("闽z99999"), QStringLiteral("蓝色"), {}, {}, -1}));
    ASSERT_TRUE(sim.raisePlate(QStringLiteral("127.0.0.22"), {QStringLiteral("闽A12345"), QStringLiteral("黄色"), {}, {}, -1}));
    ASSERT_TRUE(rig.waitForArrivals(2));
    // One more event pass after the wait lets any surplus queued delivery land, so the exact size
    // check would catch a duplicate.
    QCoreApplication::processEvents();
    ASSERT_EQ(rig.arrivals.size(), 2);
    // Each camera raises on a thread of its own: the two may arrive in either order.
    std::sort(rig.arrivals.begin(), rig.arrivals.end(), [](const auto &x, const auto &y) { return x.lane < y.lane; });
    EXPECT_EQ(rig.arrivals[0].lane, 0);
    EXPECT_EQ(rig.arrivals[0].plate, QStringLiteral("闽Z99999"));
    EXPECT_EQ(rig.arrivals[0].camera, laneA);
    EXPECT_EQ(rig.arrivals[1].lane, 1);
    EXPECT_EQ(rig.arrivals[1].plate, QStringLiteral("闽A12345"));
    EXPECT_EQ(rig.arrivals[1].colour, QStringLiteral("黄色"));
    EXPECT_EQ(rig.arrivals[1].camera, laneB);
    // Besides the seam callback, each lane's recognised plate must also be updated.
    EXPECT_EQ(rig.station.lane(0).recognisedPlate, QStringLiteral("闽Z99999"));
    EXPECT_EQ(rig.station.lane(1).recognisedPlate, QStringLiteral("闽A12345"));
    EXPECT_TRUE(LogText(home.paths().home(), "*akavoCamera*").contains(QStringLiteral("连接左边摄像头成功(离场重连) 地磅A")));
    EXPECT_TRUE(LogText(home.paths().home(), "*bkavoCamera*").contains(QStringLiteral("连接左边摄像头成功(离场重连) 地磅B")));
}

TEST_F(DeviceRuntimeTest, AThousandPlatesFromFourCamerasEachArriveOnceAtTheirLane)
{
    // This test adds the two right-side cameras, so each lane has two cameras feeding it.
    store("aRightIP", "127.0.0.31");
    store("aRightType", "23"); // a 华夏智信 camera reports plates only into a video panel
    store("aRightEnabled", "1");
    store("bRightIP", "127.0.0.32");
    store("bRightType", "12");
    store("bRightEnabled", "1");
    auto backend = std::make_unique<st::SimulatedCameraBackend>();
    st::SimulatedCameraBackend &sim = *backend;
    Rig rig(prompter, backOffice, std::move(backend));
    rig.station.Create();
    rig.station.Show();

    // These three arrays are parallel, indexed by c: address, camera number, expected lane.
    const QStringList addresses = {"127.0.0.21", "127.0.0.31", "127.0.0.22", "127.0.0.32"};
    const int cameraNumbers[4] = {21, 31, 22, 32};
    const int lanes[4] = {0, 0, 1, 1};
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(rig.cameras.cameras().find(cameraNumbers[c])->status()) << cameraNumbers[c];
    // Four feeders at once; each camera's events come from its own session thread.
    constexpr int kEach = 250;
    std::vector<std::thread> feeders;
    // Counts the raises the simulator accepted. It is atomic because four feeder threads add to it
    // at once.
    std::atomic<int> raised{0};
    for (int c = 0; c < 4; ++c)
        feeders.emplace_back([&, c] {
            for (int i = 0; i < kEach; ++i)
                raised += sim.raisePlate(addresses[c], {QStringLiteral("闽%1%2").arg(QChar(u'A' + c)).arg(i, 5, 10, QLatin1Char('0')),
                                              QStringLiteral("蓝色"), {}, {}, -1});
        });
    for (auto &f : feeders)
        f.join();
    ASSERT_EQ(raised.load(), 4 * kEach);
    // All feeders have returned, but the simulator may still be delivering. Waiting for it to go
    // idle comes before counting arrivals on this thread.
    ASSERT_TRUE(sim.waitIdle());
    ASSERT_TRUE(rig.waitForArrivals(4 * kEach));
    QCoreApplication::processEvents();
    ASSERT_EQ(rig.arrivals.size(), 4 * kEach);

    QSet<QString> seen;
    for (const st::PlateArrival &a : rig.arrivals) {
        // Recovers the feeder index from the plate's letter. For example, 'C' minus 'A' gives 2,
        // which means camera 22 on lane 1.
        const int c = a.plate.at(1).unicode() - u'A';
        ASSERT_GE(c, 0);
        ASSERT_LT(c, 4);
        EXPECT_FALSE(seen.contains(a.plate)) << "delivered twice: " << a.plate.toStdString();
        seen.insert(a.plate);
        EXPECT_EQ(a.camera->msgHint(), cameraNumbers[c]) << a.plate.toStdString();
        EXPECT_EQ(a.lane, lanes[c]) << a.plate.toStdString();
    }
    EXPECT_EQ(seen.size(), 4 * kEach);
}

TEST_F(DeviceRuntimeTest, StationWithoutCameraLibrariesStartsAndKeepsEveryCameraOffline)
{
    // An empty folder: none of the makers' plug-ins can be found.
    const QString empty = home.paths().home() + QStringLiteral("/no-plugins");
    QDir().mkpath(empty);
    // The plug-in backend is pointed at an empty folder, so every camera library load finds
    // nothing.
    Rig rig(prompter, backOffice, std::make_unique<st::PluginCameraBackend>(empty));
    rig.station.Create();
    rig.station.Show();
    // A second device check and a camera timer tick must not bring a camera online or raise a
    // plate either.
    rig.runtime.CheckDevices(1);
    rig.station.tick(QStringLiteral("cameraTimer"));

    // Every camera action must fail cleanly, not crash, while no library is loaded.
    for (const auto &camera : rig.cameras.cameras().cameras()) {
        EXPECT_FALSE(camera->status()) << camera->msgHint();
        EXPECT_FALSE(camera->IsOnline()) << camera->msgHint();
        EXPECT_FALSE(camera->OpenGate());
        EXPECT_FALSE(camera->Snapshot(QStringLiteral("闽Z99999")));
        EXPECT_FALSE(camera->SayText(QStringLiteral("请上磅")));
    }
    // The failed log-in must still be written to lane A's camera log.
    EXPECT_TRUE(LogText(home.paths().home(), "*akavoCamera*").contains(QStringLiteral("连接左边摄像头失败！地磅A")));
    EXPECT_TRUE(rig.arrivals.isEmpty());
}

// The Lane A ID-card reader's start is announced on all lanes through the
// lanes' Announce; only without it does it fall back to a message line.
TEST_F(DeviceRuntimeTest, IdCardReaderStartIsAnnouncedOnAllLanes)
{
    // Both branches run in one test. With the announce hook set, the reader line goes to it;
    // without the hook, it goes to the message lines.
    for (const bool withAnnounce : {true, false}) {
        SCOPED_TRACE(withAnnounce);
        Rig rig(prompter, backOffice, std::make_unique<st::SimulatedCameraBackend>());
        QList<QPair<QString, int>> announced;
        if (withAnnounce)
            rig.runtime.announce = [&](const QString &text, int lane) { announced.append({text, lane}); };
        rig.station.Create();
        rig.station.Show();
        rig.station.idcardAEnabled = true; // switched on by hand: a reload turns it off
        // Matches a line that names the reader and ends with the connection-failure suffix.
        const auto isReaderLine = [](const QString &l) {
            return l.contains(QStringLiteral("刷卡器")) && l.endsWith(QStringLiteral(" 连接失败！"));
        };
        // The line must not exist before the check. Otherwise its presence afterwards would prove
        // nothing.
        ASSERT_FALSE(std::any_of(rig.station.messages().lines().begin(), rig.station.messages().lines().end(),
                                 isReaderLine));
        rig.runtime.CheckDevices(1);
        const QStringList lines = rig.station.messages().lines();
        if (withAnnounce) {
            ASSERT_EQ(announced.size(), 1);
            // Exactly one announcement, tagged lane 0, stands for announcing on all lanes.
            EXPECT_EQ(announced.first().second, 0);
            EXPECT_TRUE(isReaderLine(announced.first().first)) << announced.first().first.toStdString();
            EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), isReaderLine)) << lines.join('\n').toStdString();
        } else {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), isReaderLine)) << lines.join('\n').toStdString();
        }
        rig.station.Destroy();
    }
}

TEST_F(DeviceRuntimeTest, LaneBSerialScannerLineEndsAtCrAndReachesTheLane)
{
    // A pseudo-serial device stands in for the scanner. STATION_SERIAL_MAP sends port number 4 to
    // its slave path, and the previous value is saved so it can be restored.
    sim::SerialDeviceSimulator device;
    ASSERT_TRUE(device.open()) << device.error().toStdString();
    const QByteArray savedMap = qgetenv("STATION_SERIAL_MAP");
    qputenv("STATION_SERIAL_MAP", (QStringLiteral("4=") + device.slavePath()).toUtf8());
    // Lane B and its external code scanner are enabled on mscomm4, matching the port the map
    // redirects.
    store("bEnabled", "1");
    store("ExternalCode_bEnabled", "1");
    store("mscomm4_port", "4");
    {
        Rig rig(prompter, backOffice, std::make_unique<st::SimulatedCameraBackend>());
        QStringList scanned;
        rig.runtime.scanWaybillB = [&](const QString &c) { scanned << c; };
        rig.station.Create();
        rig.station.Show();
        // The station reports a successful COM4 connection for lane B's scanner as a message line.
        const QStringList &lines = rig.station.messages().lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const QString &l) { return l.endsWith(QStringLiteral("扫码平台B 连接串口COM4成功！")); }))
            << lines.join('\n').toStdString();

        // Lane B takes a line at a CR alone.
        ASSERT_TRUE(device.write("YD-B-0001\r"));
        // Waits up to three seconds for the read on the serial port to reach the lane B waybill
        // seam.
        QDeadlineTimer deadline(3000);
        while (scanned.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(scanned, QStringList{QStringLiteral("YD-B-0001")});
        rig.station.Destroy();
    }
    // The inner scope has already destroyed the Rig, so the port is closed before the environment
    // variable is restored or removed.
    if (savedMap.isNull())
        qunsetenv("STATION_SERIAL_MAP");
    else
        qputenv("STATION_SERIAL_MAP", savedMap);
}

} // namespace
