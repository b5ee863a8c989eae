/*
 * Exercises what a logged-in camera does after login: opening the barrier, showing text and
 * speaking, syncing the clock, taking snapshots, triggering recognition, reporting whether it is
 * online, and surviving library exceptions. Each test logs cameras in through the fixture and
 * reads the simulated backend's records, filtered by operation kind. It then compares the codes,
 * modes, text parts and file names each family must send. Failures are injected with failNext and
 * throwNext for a given operation kind and checked through the return value and the camera's log.
 */
#include "CameraTestSupport.h"
#include "devices/common/Bytes.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kAddress = QStringLiteral("127.0.0.21");

// One barrier row: op is the record kind the backend must receive and count how many. code is
// compared only when op is Control.
struct GateCase {
    const char *name;
    int type;
    Op op;       // what the device receives
    int count;   // how many of them
    int code;    // control code where one is sent
};

void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }

class OpenGate : public ::testing::TestWithParam<GateCase> {
protected:
    CameraFixture f;
};

// The Dahua row raises a plate first and waits for it to be delivered, because its barrier request
// must carry the last plate seen.
TEST_P(OpenGate, SendsTheFamilysBarrierCommand)
{
    const GateCase &c = GetParam();
    st::TKVCamera &cam = f.loggedIn(21, c.type, kAddress);
    if (c.type == 23) {
        f.backend.raisePlate(kAddress, {QStringLiteral("闽Z99999"), QStringLiteral("蓝色"), {}, {}, -1});
        ASSERT_TRUE(f.collector.waitFor(1));
    }
    // Clearing here keeps calls made during login out of the counts below.
    f.backend.clearRecords();
    EXPECT_TRUE(cam.OpenGate());
    const auto sent = f.backend.records(c.op);
    ASSERT_EQ(sent.size(), c.count);
    if (c.op == Op::Control) {
        EXPECT_EQ(sent.first().code, c.code);
        if (c.type == 23) {
            EXPECT_EQ(sent.first().text, QStringLiteral("闽Z99999")) << "the barrier request carries the plate";
        }
    }
    // Every output call VisionZenith sends must use code 0 and mode 1.
    if (c.op == Op::SetIoOutput) {
        for (const auto &r : sent)
            EXPECT_TRUE(r.code == 0 && r.mode == 1);
    }
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("手动开启道闸成功！")));
}

// Ice has its own gate operation and VisionZenith drives two outputs. Dahua and HikVision send a
// control request, each with its own code.
INSTANTIATE_TEST_SUITE_P(Families, OpenGate,
                         ::testing::Values(GateCase{"Ice", 1, Op::OpenGate, 1, 0},
                                           GateCase{"VisionZenith", 12, Op::SetIoOutput, 2, 0},
                                           GateCase{"Dahua", 23, Op::Control, 1, 263},
                                           GateCase{"HikVision", 33, Op::Control, 1, 3128}),
                         [](const auto &info) { return std::string(info.param.name); });

// Type 41 is unknown, so both login and OpenGate fail and the failure line is logged. With
// VisionZenith, failing both output calls gives false, while failing only the first still gives
// true, because the result follows the second call.
TEST(OpenGateFailures, UnknownTypeOrRefusedSecondOutputFail)
{
    CameraFixture f;
    st::TKVCamera &unknown = f.camera(41);
    EXPECT_FALSE(unknown.Login(&f.collector.sink, 41, true, 1, 0, {}, {}, kAddress));
    EXPECT_FALSE(unknown.OpenGate());
    EXPECT_TRUE(f.log(41).contains(QStringLiteral("手动开启道闸失败！")));

    st::TKVCamera &vz = f.loggedIn(21, 12, kAddress);
    f.backend.clearRecords();
    f.backend.failNext(Op::SetIoOutput, 2);
    EXPECT_FALSE(vz.OpenGate());
    f.backend.failNext(Op::SetIoOutput, 1); // only the first output call fails: the second decides
    EXPECT_TRUE(vz.OpenGate());
}

// Ice sends text as serial frames. ShowText succeeds with 98 as its second argument and fails with
// 50 without sending anything, so only two frames exist. The first frame is compared byte for byte
// with the expected frame. A serial failure makes SayText return false.
TEST(CameraText, IceFramesGoThroughTheSerialPort)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 1, kAddress);
    EXPECT_TRUE(cam.SayText(QStringLiteral("ab")));
    EXPECT_TRUE(cam.ShowText(QStringLiteral("闽Z99999"), 98, 1));
    EXPECT_FALSE(cam.ShowText(QStringLiteral("x"), 50, 1));
    const auto frames = f.backend.records(Op::Serial);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(st::HexBytes(frames.at(0).bytes), QStringLiteral("00 64 FF FF 30 03 01 61 62 AF D2"));
    EXPECT_EQ(quint8(frames.at(1).bytes.at(4)), 0x62);
    f.backend.failNext(Op::Serial);
    EXPECT_FALSE(cam.SayText(QStringLiteral("ab")));
}

TEST(CameraText, DahuaScreenLinesAndVoiceParts)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 23, kAddress);
    EXPECT_TRUE(cam.ShowText(QStringLiteral(" 闽Z99999 "), 98, 1));
    EXPECT_TRUE(cam.ShowText(QStringLiteral("2025-03-05"), 98, 3));
    EXPECT_FALSE(cam.ShowText(QStringLiteral("x"), 98, 4));
    EXPECT_TRUE(cam.SayText(QString(600, QLatin1Char('v'))));
    const auto sent = f.backend.records(Op::Control);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.at(0).code, 65568);
    EXPECT_EQ(sent.at(0).mode, 4);
    EXPECT_EQ(sent.at(0).parts, QStringList{QStringLiteral("1:闽Z99999")});
    EXPECT_EQ(sent.at(1).parts, (QStringList{QStringLiteral("1:闽Z99999"), QStringLiteral("3:2025-03-05")}));
    EXPECT_EQ(sent.at(2).mode, 0);
    ASSERT_EQ(sent.at(2).parts.size(), 3);
    EXPECT_EQ(sent.at(2).parts.at(0).size(), 250);
    EXPECT_EQ(sent.at(2).parts.at(1).size(), 250);
    EXPECT_EQ(sent.at(2).parts.at(2).size(), 100);
}

// Exactly one voice record must exist, so only VisionZenith's SayText reached the backend.
TEST(CameraText, VisionZenithSpeaksButShowsNothingAndHikVisionDoesNeither)
{
    CameraFixture f;
    st::TKVCamera &vz = f.loggedIn(21, 12, kAddress);
    st::TKVCamera &hik = f.loggedIn(31, 33, QStringLiteral("127.0.0.31"));
    EXPECT_TRUE(vz.SayText(QStringLiteral("请上磅")));
    EXPECT_FALSE(vz.ShowText(QStringLiteral("x"), 98, 1));
    EXPECT_FALSE(hik.SayText(QStringLiteral("x")));
    EXPECT_FALSE(hik.ShowText(QStringLiteral("x"), 98, 1));
    ASSERT_EQ(f.backend.records(Op::Voice).size(), 1);
    EXPECT_EQ(f.backend.records(Op::Voice).first().text, QStringLiteral("请上磅"));
}

// offsetSecs shifts the simulated device clock from the fixture clock, and expectSet says whether
// a write must follow.
struct ClockCase {
    const char *name;
    int type;
    qint64 offsetSecs;
    bool expectSet;
};

void PrintTo(const ClockCase &c, std::ostream *os) { *os << c.name; }

class SyncClock : public ::testing::TestWithParam<ClockCase> {
protected:
    CameraFixture f;
};

// SyncClock always reads the device time and logs the read with the family name, but writes only
// when the date differs. For example, 25 minutes off gives no write, while 86400 seconds behind
// writes the reference time.
TEST_P(SyncClock, WritesOnlyWhenTheDatesDiffer)
{
    const ClockCase &c = GetParam();
    st::SimulatedCameraBackend::Device d;
    d.clockOffsetSecs = c.offsetSecs;
    f.backend.setDevice(kAddress, d);
    st::TKVCamera &cam = f.loggedIn(21, c.type, kAddress);
    const QDateTime reference = f.clock.now();
    EXPECT_TRUE(cam.SyncClock(reference));
    const auto sets = f.backend.records(Op::SetClock);
    EXPECT_EQ(sets.size(), c.expectSet ? 1 : 0);
    if (c.expectSet) {
        EXPECT_EQ(sets.first().time, reference);
        EXPECT_TRUE(f.log(21).contains(QStringLiteral("设置设备时间成功 ")));
    }
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("获取设备时间成功 ") + st::FamilyName(cam.family())));
}

INSTANTIATE_TEST_SUITE_P(Families, SyncClock,
                         ::testing::Values(ClockCase{"DahuaMinutesOffSameDate", 23, 25 * 60, false},
                                           ClockCase{"DahuaDayBehind", 23, -86400, true},
                                           ClockCase{"VisionZenithSameDate", 12, -7 * 60, false},
                                           ClockCase{"VisionZenithNextDay", 12, 86400 * 3, true},
                                           ClockCase{"HikVisionSameDate", 31, 3600, false},
                                           ClockCase{"HikVisionYearOff", 31, -86400 * 365, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Ice has no clock, so SyncClock fails. A read failing with code 29 writes nothing, even with a
// reference four days ahead. A thrown library error becomes false and a log line carrying the
// exception text.
TEST(SyncClockFailures, IceHasNoClockAndAFailedReadWritesNothing)
{
    CameraFixture f;
    st::TKVCamera &ice = f.loggedIn(21, 1, kAddress);
    EXPECT_FALSE(ice.SyncClock(f.clock.now()));
    st::TKVCamera &hik = f.loggedIn(31, 31, QStringLiteral("127.0.0.31"));
    f.backend.failNext(Op::GetClock, 1, 29);
    EXPECT_FALSE(hik.SyncClock(f.clock.now().addDays(4)));
    EXPECT_TRUE(f.backend.records(Op::SetClock).isEmpty());
    EXPECT_TRUE(f.log(31).contains(QStringLiteral("获取设备时间失败 错误代码=29")));
    f.backend.throwNext(Op::GetClock);
    EXPECT_FALSE(hik.SyncClock(f.clock.now()));
    EXPECT_TRUE(f.log(31).contains(QStringLiteral("校对设备时间simulated library fault")));
}

// Snapshot records the plate and a file name that fits the camera-21 non-close-up pattern, and the
// file must exist under the fixture's directory.
TEST(CameraSnapshots, RemoteSnapshotNamesTheNewPicture)
{
    CameraFixture f;
    st::TKVCamera &ice = f.loggedIn(21, 1, kAddress);
    ASSERT_TRUE(ice.Snapshot(QStringLiteral("闽Z99999")));
    EXPECT_EQ(ice.snapCarNumber(), QStringLiteral("闽Z99999"));
    EXPECT_TRUE(PicturePattern(21, QStringLiteral("闽Z99999"), false).match(ice.snapFileName()).hasMatch())
        << ice.snapFileName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(f.absolute(ice.snapFileName())));
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("远程抓图成功") + ice.snapFileName()));
}

// A failed capture must clear snapFileName, so callers never pick up the earlier truck's picture.
TEST(CameraSnapshots, AFailedCaptureNeverLeavesThePreviousPicture)
{
    CameraFixture f;
    st::TKVCamera &hik = f.loggedIn(31, 33, kAddress);
    ASSERT_TRUE(hik.RemoteSnapshot(1, QStringLiteral("闽A11111"), 0));
    ASSERT_FALSE(hik.snapFileName().isEmpty());
    f.backend.failNext(Op::Snapshot, 1, 34);
    EXPECT_FALSE(hik.RemoteSnapshot(1, QStringLiteral("闽B22222"), 0));
    EXPECT_TRUE(hik.snapFileName().isEmpty());
    EXPECT_TRUE(f.log(31).contains(QStringLiteral("远程抓图失败 错误代码=34")));
}

// Dahua completes the snapshot in a callback, so waitIdle must run before checking. The old name
// is replaced, the "../" prefix does not survive into the file name, and the record's code equals
// the third argument.
TEST(CameraSnapshots, DahuaRemoteSnapshotCompletesThroughTheCallback)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 23, kAddress);
    cam.setSnapFileName(QStringLiteral("Log/old.jpg"));
    ASSERT_TRUE(cam.RemoteSnapshot(0, QStringLiteral("../闽Z99999"), 1));
    f.backend.waitIdle();
    EXPECT_EQ(f.backend.records(Op::Snapshot).last().code, 1);
    EXPECT_TRUE(PicturePattern(21, QStringLiteral("闽Z99999"), false).match(cam.snapFileName()).hasMatch())
        << cam.snapFileName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(f.absolute(cam.snapFileName())));
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("远程抓图jpg保存成功")));
}

struct LocalCase {
    const char *name;
    int type;
    int kind;
    const char *extension;
    int quality;
    int mode;
};

void PrintTo(const LocalCase &c, std::ostream *os) { *os << c.name; }

class LocalSnapshot : public ::testing::TestWithParam<LocalCase> {
protected:
    CameraFixture f;
};

// A camera logged in without a video window cannot take a local snapshot. With a window, the
// extension follows the kind: kind 0 gives bmp for Dahua and HikVision, and the other rows give
// jpg.
TEST_P(LocalSnapshot, NeedsAPreviewAndUsesTheKindsFormat)
{
    const LocalCase &c = GetParam();
    st::TKVCamera &noVideo = f.loggedIn(22, c.type, QStringLiteral("127.0.0.22"), 0);
    EXPECT_FALSE(noVideo.LocalSnapshot(QStringLiteral("x"), c.kind));

    st::TKVCamera &cam = f.loggedIn(21, c.type, kAddress);
    f.backend.clearRecords();
    ASSERT_TRUE(cam.LocalSnapshot(QStringLiteral("闽Z99999"), c.kind));
    EXPECT_TRUE(PicturePattern(21, QStringLiteral("闽Z99999"), false, c.extension).match(cam.snapFileName()).hasMatch())
        << cam.snapFileName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(f.absolute(cam.snapFileName())));
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("本地抓图成功")));
    Q_UNUSED(c.quality)
    Q_UNUSED(c.mode)
}

// One row per family and kind, with the extension the saved file must have.
INSTANTIATE_TEST_SUITE_P(Families, LocalSnapshot,
                         ::testing::Values(LocalCase{"VisionZenithKind1", 12, 1, "jpg", 90, 0},
                                           LocalCase{"DahuaKind0IsBitmap", 23, 0, "bmp", 0, 0},
                                           LocalCase{"DahuaKind2", 21, 2, "jpg", 0, 0},
                                           LocalCase{"HikVisionKind0IsBitmap", 31, 0, "bmp", 0, 0},
                                           LocalCase{"HikVisionKind1", 33, 1, "jpg", 0, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Only VisionZenith can trigger recognition here. A HikVision device without trigger support fails
// and logs error code 23, and Dahua and Ice return false.
TEST(CameraTrigger, VisionZenithAndHikVisionOnly)
{
    CameraFixture f;
    st::SimulatedCameraBackend::Device noTrigger;
    noTrigger.triggerSupported = false;
    f.backend.setDevice(QStringLiteral("127.0.0.31"), noTrigger);
    EXPECT_TRUE(f.loggedIn(21, 12, kAddress).TriggerRecognition());
    EXPECT_FALSE(f.loggedIn(31, 33, QStringLiteral("127.0.0.31")).TriggerRecognition());
    EXPECT_TRUE(f.log(31).contains(QStringLiteral("网络触发抓拍 海康威视 失败, 错误代码=23 设备不支持。")));
    EXPECT_FALSE(f.loggedIn(22, 23, QStringLiteral("127.0.0.22")).TriggerRecognition());
    EXPECT_FALSE(f.loggedIn(32, 1, QStringLiteral("127.0.0.32")).TriggerRecognition());
}

// An offline HikVision camera fails the check, clears its status and logs the control attempt with
// error 7. An offline Ice camera and a camera that never logged in also report offline.
TEST(CameraStatus, EachFamilyAsksItsOwnWay)
{
    CameraFixture f;
    st::SimulatedCameraBackend::Device offline;
    offline.online = false;
    f.backend.setDevice(QStringLiteral("127.0.0.31"), offline);
    f.backend.setDevice(QStringLiteral("127.0.0.22"), offline);
    st::TKVCamera &ice = f.loggedIn(21, 1, kAddress);
    st::TKVCamera &hikOff = f.loggedIn(31, 31, QStringLiteral("127.0.0.31"));
    st::TKVCamera &iceOff = f.loggedIn(22, 1, QStringLiteral("127.0.0.22"));
    EXPECT_TRUE(ice.IsOnline());
    EXPECT_FALSE(hikOff.IsOnline());
    EXPECT_FALSE(hikOff.status());
    EXPECT_TRUE(f.log(31).contains(QStringLiteral("设备控制失败 海康威视 控制代码=20005 错误代码=7")));
    EXPECT_FALSE(iceOff.IsOnline());
    EXPECT_FALSE(f.camera(41).IsOnline()) << "never logged in";
}

// A library exception in device control, remote snapshot or login is caught and turned into false
// plus a log line carrying the exception text.
TEST(CameraFaults, LibraryExceptionsBecomeFalseAndALogLine)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 23, kAddress);
    f.backend.throwNext(Op::Control);
    EXPECT_FALSE(cam.DeviceControl(263));
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("设备控制报错simulated library fault")));
    f.backend.throwNext(Op::Snapshot);
    EXPECT_FALSE(cam.RemoteSnapshot(0, QStringLiteral("x"), 0));
    f.backend.throwNext(Op::Login);
    EXPECT_FALSE(cam.Login(&f.collector.sink, 23, false, 1, 0, {}, {}, kAddress));
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("登录失败simulated library fault")));
}

} // namespace
