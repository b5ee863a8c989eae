/*
 * Checks that sim::ParseOptions turns a command line into sim::Options and reports bad input
 * through the error field. It also checks how sim::SeedDeviceId chooses a device id: an explicit
 * id first, then the machine code from the station's settings file, then the built-in demo id.
 */
#include "SimOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts a program name before the given words, so each list reads like a full command line. Each
// word is decoded as UTF-8, which the non-ASCII device name needs.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out{QStringLiteral("station-sim")};
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}

TEST(SimOptions, ReadsPeersAndOptions)
{
    // Options with values come first and the bare word comes last; the bare word is expected to
    // end up in peers.
    const sim::Options o = sim::ParseOptions(
        args({"--home", "/h", "--address", "127.0.0.5", "--backoffice-port", "26351", "--device-id", "D1",
              "--device-name", "2号地磅", "backoffice"}));
    EXPECT_TRUE(o.error.isEmpty());
    EXPECT_EQ(o.home, QStringLiteral("/h"));
    EXPECT_EQ(o.address, QHostAddress(QStringLiteral("127.0.0.5")));
    EXPECT_EQ(o.backOfficePort, 26351);
    EXPECT_EQ(o.deviceId, QStringLiteral("D1"));
    EXPECT_EQ(o.deviceName, QStringLiteral("2号地磅"));
    EXPECT_EQ(o.peers, QStringList{QStringLiteral("backoffice")});
}

// Each parameter is one whole command line, and every one of them must leave a non-empty error.
class BadOption : public ::testing::TestWithParam<QStringList> {};


TEST_P(BadOption, IsReported)
{
    EXPECT_FALSE(sim::ParseOptions(GetParam()).error.isEmpty());
}

// The cases are a zero port, a non-numeric port, an unparseable address, two options with no value
// and one unknown option. The name generator numbers them because test names cannot be built from
// raw command lines.
INSTANTIATE_TEST_SUITE_P(Arguments, BadOption,
                         ::testing::Values(args({"--backoffice-port", "0"}), args({"--backoffice-port", "x"}),
                                           args({"--address", "not-an-address"}), args({"--device-id"}),
                                           args({"--station-home"}), args({"--frobnicate"})),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(SeedDeviceId, PrefersTheGivenIdThenTheStationsMachineCodeThenTheDemoId)
{
    QTemporaryDir station;
    ASSERT_TRUE(station.isValid());
    sim::Options o;
    o.stationHome = station.path();
    EXPECT_EQ(sim::SeedDeviceId(o), QString::fromLatin1(sim::kDemoDeviceId)); // no settings yet

    ASSERT_TRUE(QDir().mkpath(station.path() + "/bin"));
    QFile ini(station.path() + "/bin/FormLayout.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The machine code is written with spaces around it and with CRLF line ends; the check below
    // expects it back trimmed.
    ini.write("[KAVOMACHINE]\r\nMACHINECODE= 9A8B7C6D-0000-4000-8000-0000000000AA \r\n");
    ini.close();
    EXPECT_EQ(sim::SeedDeviceId(o), QStringLiteral("9A8B7C6D-0000-4000-8000-0000000000AA"));

    // An explicit id wins even though the settings file now supplies a machine code.
    o.deviceId = QStringLiteral("given");
    EXPECT_EQ(sim::SeedDeviceId(o), QStringLiteral("given"));
}

} // namespace
