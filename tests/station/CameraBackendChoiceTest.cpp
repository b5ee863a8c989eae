// Where camera code comes from: the makers' plug-ins only from the program's
// own folder, the simulated backend only with a camera peer on this machine.
#include "TempHome.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "devices/cameras/PluginCameraBackend.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "station/StationDevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using st::CameraFamily;

// These are the four families that have a plug-in. None is checked apart from them because its
// path is empty.
const CameraFamily kFamilies[] = {CameraFamily::Ice, CameraFamily::VisionZenith, CameraFamily::Dahua,
                                  CameraFamily::HikVision};

TEST(CameraPluginPath, OnlyTheProgramsOwnFolder)
{
    TempHome home; // a home folder of its own, as --home gives one
    const QString programFolder = QCoreApplication::applicationDirPath();
    // If the program folder lay inside the temporary home, the startsWith check below would fail
    // no matter where plug-ins were looked up.
    ASSERT_FALSE(programFolder.startsWith(home.paths().home()));
    st::PluginCameraBackend backend;
    for (CameraFamily f : kFamilies) {
        const QString path = backend.pluginPath(f);
        // The expected path is the program folder, a slash, then the family's plug-in name.
        EXPECT_EQ(path, programFolder + QLatin1Char('/') + st::PluginCameraBackend::PluginName(f));
        EXPECT_FALSE(path.startsWith(home.paths().home())) << path.toStdString();
    }
}

TEST(CameraPluginPath, GivenFolderMustBeAbsolute)
{
    TempHome home;
    // A folder given to the constructor counts only when it is absolute. A relative one such as
    // plugins or ./ gives an empty path. A trailing slash is not doubled: /opt/station/plugins/
    // gives /opt/station/plugins/station-camera-ice.
    const struct {
        QString folder;
        QString ice; // empty: nothing is loaded
    } cases[] = {
        {QStringLiteral("/opt/station/plugins/"), QStringLiteral("/opt/station/plugins/station-camera-ice")},
        {QStringLiteral("plugins"), QString()},
        {QStringLiteral("./"), QString()},
    };
    for (const auto &c : cases) {
        st::PluginCameraBackend backend(c.folder);
        EXPECT_EQ(backend.pluginPath(CameraFamily::Ice), c.ice) << c.folder.toStdString();
        // Whatever the folder, the None family gets no path.
        EXPECT_TRUE(backend.pluginPath(CameraFamily::None).isEmpty());
    }
}

TEST(CameraSimPeer, OnlyLoopbackAddresses)
{
    // Accepted peers are any 127.x.y.z address, localhost and [::1], each with a port. Rejected
    // are other hosts, a missing port, port 0 or one above 65535, an IPv4-mapped non-loopback
    // address, an empty host, and a name that only starts with a loopback address.
    const struct {
        const char *peer;
        bool taken;
    } cases[] = {
        {"127.0.0.1:7130", true},  {"127.3.4.5:7130", true},  {"localhost:7130", true},
        {"[::1]:7130", true},      {"10.0.0.5:7130", false},  {"192.168.1.20:7130", false},
        {"example.com:7130", false}, {"127.0.0.1", false},    {"127.0.0.1:0", false},
        {"127.0.0.1:99999", false}, {"[::ffff:10.0.0.5]:7130", false}, {":7130", false},
        {"127.0.0.1.evil.example:7130", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(st::SimulatedCameraBackend::IsLoopbackPeer(QString::fromLatin1(c.peer)), c.taken) << c.peer;
        st::SimulatedCameraBackend backend;
        // setRemotePeer must accept exactly the peers that IsLoopbackPeer accepts.
        EXPECT_EQ(backend.setRemotePeer(QString::fromLatin1(c.peer)), c.taken) << c.peer;
    }
}

// Saves STATION_CAMERA_SIM when the fixture is built and puts it back in TearDown, so a value set
// in one test does not reach later tests.
class CameraSimEnvironment : public ::testing::Test {
protected:
    void TearDown() override
    {
        // qgetenv gives a null array for an unset variable, so null means unset rather than set to
        // an empty value.
        if (m_saved.isNull())
            qunsetenv("STATION_CAMERA_SIM");
        else
            qputenv("STATION_CAMERA_SIM", m_saved);
    }
    TempHome home;
    QByteArray m_saved = qgetenv("STATION_CAMERA_SIM");
};

TEST_F(CameraSimEnvironment, RemotePeerIsIgnoredAndLogged)
{
    qputenv("STATION_CAMERA_SIM", "10.0.0.5:7130");
    // A non-loopback peer falls back to the plug-in backend. The rejected value must appear in
    // today's kvCamera stream log under the temporary home.
    const auto backend = st::CamerasUnit::BackendFromEnvironment();
    EXPECT_NE(dynamic_cast<st::PluginCameraBackend *>(backend.get()), nullptr);
    QFile log(st::Log::streamFilePath(home.paths(), QStringLiteral("kvCamera"), st::clock().now()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("10.0.0.5:7130")));

    qputenv("STATION_CAMERA_SIM", "127.0.0.1:7130");
    EXPECT_NE(dynamic_cast<st::SimulatedCameraBackend *>(st::CamerasUnit::BackendFromEnvironment().get()), nullptr);
}

} // namespace
