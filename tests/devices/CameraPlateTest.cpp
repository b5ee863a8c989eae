/*
 * Feeds raw plate events from the simulated backend into logged-in cameras and checks what reaches
 * the plate sink. It covers which events are posted and how plate text and colour are normalised
 * per family. It also covers which pictures are saved as files or carried as bytes, and how bad
 * offsets and oversized pictures are handled. raw builds a family-specific event, which the tests
 * raise at a device address before settling or waiting on the collector and reading its results
 * and the camera's last-plate fields. The last tests cover crediting each plate to the camera that
 * sent it, silence after logout, and Dahua connection callbacks switching the online flag.
 */
#include "CameraTestSupport.h"
#include "core/TextCodec.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using st::CameraPlateEvent;
using Sim = st::SimulatedCameraBackend;

const QString kAddress = QStringLiteral("127.0.0.21");

// The two samples differ in size and content, so comparing bytes tells the close-up apart from the
// scene picture.
QByteArray closeUpBytes() { return Sim::SamplePicture(32, 16, 1); }
QByteArray sceneBytes() { return Sim::SamplePicture(64, 48, 2); }

// When pictures is false, both picture fields stay empty. kind is passed unchanged, and -1 is the
// value rows use when the family has no event kind to test.
CameraPlateEvent raw(st::CameraFamily family, const char *plate, const char *colour, int kind = -1, bool pictures = true)
{
    Sim::Plate p;
    p.plate = QString::fromUtf8(plate);
    p.colour = QString::fromUtf8(colour);
    p.kind = kind;
    if (pictures) {
        p.closeUp = closeUpBytes();
        p.scene = sceneBytes();
    }
    return Sim::RawEvent(family, p);
}

// event is a function so each row builds a fresh event. When posted is false, the sink must stay
// empty and the remaining fields are not checked.
struct PlateCase {
    const char *name;
    int type;
    CameraPlateEvent (*event)();
    bool posted;
    const char *plate;
    const char *colour;
    bool closeUp;      // a close-up file is saved and named
    bool fullPicture;  // full picture bytes travel with the result
    bool plateImage;   // VisionZenith full-picture file
};

void PrintTo(const PlateCase &c, std::ostream *os) { *os << c.name; }

class PlateEvents : public ::testing::TestWithParam<PlateCase> {
protected:
    CameraFixture f;
};

TEST_P(PlateEvents, PostWhatTheFamilyReportsAndIgnoreTheRest)
{
    const PlateCase &c = GetParam();
    st::TKVCamera &cam = f.loggedIn(21, c.type, kAddress);
    ASSERT_TRUE(cam.loggedIn());
    ASSERT_TRUE(f.backend.raiseRawPlate(kAddress, c.event()));
    // The collector is settled before results are read, so the rows that expect nothing can check
    // that the list is empty.
    f.collector.settle(f.backend);
    if (!c.posted) {
        EXPECT_TRUE(f.collector.results.isEmpty());
        return;
    }
    ASSERT_EQ(f.collector.results.size(), 1);
    const st::PlateResult &r = f.collector.results.first();
    EXPECT_EQ(r.cameraNumber, 21);
    EXPECT_EQ(r.typeCode, c.type);
    EXPECT_EQ(r.plate.toStdString(), c.plate);
    EXPECT_EQ(r.colour.toStdString(), c.colour);
    EXPECT_EQ(cam.carNumber(), r.plate);
    EXPECT_EQ(cam.carColor(), r.colour);
    // The camera's last-plate fields must match the posted result, including an empty close-up
    // path.
    EXPECT_EQ(cam.carImage(), r.closeUpPath);
    if (c.closeUp) {
        EXPECT_TRUE(PicturePattern(21, r.plate, true).match(r.closeUpPath).hasMatch()) << r.closeUpPath.toStdString();
        QFile file(f.absolute(r.closeUpPath));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), closeUpBytes());
    } else {
        EXPECT_TRUE(r.closeUpPath.isEmpty());
    }
    EXPECT_EQ(r.fullPicture == sceneBytes(), c.fullPicture);
    // Only the VisionZenith stable result with a real plate saves a full-picture file.
    EXPECT_EQ(!r.fullPicturePath.isEmpty(), c.plateImage);
    EXPECT_EQ(cam.plateImage(), r.fullPicturePath);
    if (c.plateImage) {
        EXPECT_TRUE(PicturePattern(21, r.plate, false).match(r.fullPicturePath).hasMatch());
    }
}

using F = st::CameraFamily;

// VisionZenith posts only kind 1, not kind 0. Dahua drops plates marked as no plate, empty plates
// and kind 24. Dahua kind 280 keeps its colour as given and carries no full picture.
INSTANTIATE_TEST_SUITE_P(
    Families, PlateEvents,
    ::testing::Values(
        PlateCase{"IcePlate", 1, [] { return raw(F::Ice, "闽Z99999", "蓝色"); }, true, "闽Z99999", "蓝色", true, true, false},
        PlateCase{"IceNoPlateIsStillPosted", 1, [] { return raw(F::Ice, "无牌", "", -1, false); }, true, "无牌", "", false,
                  false, false},
        PlateCase{"VzRealTimeResultIgnored", 12, [] { return raw(F::VisionZenith, "闽Z99999", "蓝色", 0); }, false, "", "",
                  false, false, false},
        PlateCase{"VzStableResult", 12, [] { return raw(F::VisionZenith, "闽Z99999", "黄色", 1); }, true, "闽Z99999",
                  "黄色", true, true, true},
        PlateCase{"VzNoPlateKeepsNoFullPicture", 12, [] { return raw(F::VisionZenith, "_无_", "", 1); }, true, "_无_", "",
                  true, true, false},
        PlateCase{"DahuaJunctionWordColour", 23, [] { return raw(F::Dahua, "闽Z99999", "黄色"); }, true, "闽Z99999",
                  "黄色", true, true, false},
        PlateCase{"DahuaJunctionLowerCaseWord",
                  23,
                  [] {
                      // The colour is left empty here so that the English word set below is the
                      // only colour source. It must come out as "黄色".
                      auto e = raw(F::Dahua, "闽Z99999", "");
                      e.colour = "yellow";
                      return e;
                  },
                  true, "闽Z99999", "黄色", true, true, false},
        PlateCase{"DahuaPlateObjectRgba",
                  23,
                  [] {
                      // The plate and colour given here must both lose: a Plate object takes its
                      // text from the GBK-encoded objectText and its colour from the rgba value,
                      // which must yield "蓝色".
                      auto e = raw(F::Dahua, "ignored", "Red");
                      e.objectType = "Plate";
                      e.objectText = st::EncodeGbk(QStringLiteral("粤B12345"));
                      e.rgba = 0x0000FF00u;
                      e.hasRgba = true;
                      return e;
                  },
                  true, "粤B12345", "蓝色", true, true, false},
        PlateCase{"DahuaNoPlateCarNotPosted", 23, [] { return raw(F::Dahua, "无牌车", "Blue"); }, false, "", "", false,
                  false, false},
        PlateCase{"DahuaNoPlateNotPosted", 23, [] { return raw(F::Dahua, "无牌", "Blue"); }, false, "", "", false, false,
                  false},
        PlateCase{"DahuaEmptyPlateNotPosted", 23, [] { return raw(F::Dahua, "", "Blue"); }, false, "", "", false, false,
                  false},
        PlateCase{"DahuaGateEventNeverPosted", 23, [] { return raw(F::Dahua, "闽Z99999", "Blue", 24); }, false, "", "",
                  false, false, false},
        PlateCase{"DahuaManualSnapshotUntranslated", 23, [] { return raw(F::Dahua, "闽Z99999", "蓝色", 280); }, true,
                  "闽Z99999", "蓝色", true, false, false},
        PlateCase{"HikPlateCodeYellow", 33, [] { return raw(F::HikVision, "闽Z99999", "黄色"); }, true, "闽Z99999", "黄色",
                  true, true, false},
        PlateCase{"HikColourCodeSevenIsEmpty",
                  33,
                  [] {
                      // Colour code 7 must produce an empty colour rather than a word.
                      auto e = raw(F::HikVision, "闽Z99999", "");
                      e.colourCode = 7;
                      return e;
                  },
                  true, "闽Z99999", "", true, true, false},
        PlateCase{"HikItsPicturesByType",
                  33,
                  [] {
                      // With no default pictures, only the typed list supplies them. The close-up
                      // must come from type 0 and the scene from type 2, not from the type 1 entry
                      // listed first.
                      auto e = raw(F::HikVision, "闽Z99999", "白色", 12368, false);
                      e.pictures = {{1, QByteArray("first scene")}, {0, closeUpBytes()}, {2, sceneBytes()}};
                      return e;
                  },
                  true, "闽Z99999", "白色", true, true, false},
        PlateCase{"HikOtherCommandIgnored", 33, [] { return raw(F::HikVision, "闽Z99999", "蓝色", 4352); }, false, "", "",
                  false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Dahua and HikVision callbacks write their own lines to the callback log, even for the Dahua kind
// 24 event that is never posted. The plates are sorted before comparison, so the test does not
// rely on delivery order.
TEST(PlateEventLogs, DahuaAndHikVisionCallbacksLogToTheCallbackStream)
{
    CameraFixture f;
    f.loggedIn(21, 23, QStringLiteral("127.0.0.21"));
    f.loggedIn(31, 33, QStringLiteral("127.0.0.31"));
    f.backend.raiseRawPlate(QStringLiteral("127.0.0.21"), raw(F::Dahua, "闽Z99999", "Blue", 24));
    f.backend.raiseRawPlate(QStringLiteral("127.0.0.21"), raw(F::Dahua, "闽Z88888", "Blue", 23));
    f.backend.raiseRawPlate(QStringLiteral("127.0.0.31"), raw(F::HikVision, "闽Z77777", "蓝色"));
    f.collector.settle(f.backend);
    const QString log = f.callbackLog();
    for (const char *line : {"智能图片报警回调成功24", "交通卡口赋值成功", "智能图片报警回调成功23", "交通路口回调成功",
                             "交通路口全景图成功", "【海康威视】布放报警回调成功10240"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    ASSERT_EQ(f.collector.results.size(), 2) << "the gate event is not among them";
    QStringList plates;
    for (const auto &r : f.collector.results)
        plates << r.plate;
    plates.sort();
    EXPECT_EQ(plates, (QStringList{QStringLiteral("闽Z77777"), QStringLiteral("闽Z88888")}));
}

// A scene offset near the end, a huge close-up length, a negative offset and an offset past the
// buffer must all still post the plate. No picture bytes, path or close-up size is kept.
TEST(PlateEventBounds, OffsetsAndLengthsBeyondTheReceivedBytesGiveNoPicture)
{
    CameraFixture f;
    f.loggedIn(21, 23, kAddress);
    CameraPlateEvent e = raw(F::Dahua, "闽Z99999", "Blue");
    e.sceneOffset = e.buffer.size() - 4;   // runs past the end
    e.closeUpLength = qint64(1) << 40;     // absurd length
    ASSERT_TRUE(f.backend.raiseRawPlate(kAddress, e));
    CameraPlateEvent negative = raw(F::Dahua, "闽Z11111", "Blue");
    negative.sceneOffset = -10;
    negative.closeUpOffset = negative.buffer.size() + 1;
    ASSERT_TRUE(f.backend.raiseRawPlate(kAddress, negative));
    f.collector.settle(f.backend);
    ASSERT_EQ(f.collector.results.size(), 2);
    for (const auto &r : f.collector.results) {
        EXPECT_TRUE(r.fullPicture.isEmpty());
        EXPECT_TRUE(r.closeUpPath.isEmpty());
        EXPECT_EQ(r.closeUpSize, 0);
    }
    EXPECT_TRUE(f.callbackLog().contains(QStringLiteral("交通路口全景图失败")));
}

// A picture one byte over the limit is dropped whole, not truncated, while the plate itself is
// still posted.
TEST(PlateEventBounds, PicturesAboveOneMebibyteAreDroppedWhole)
{
    CameraFixture f;
    f.loggedIn(21, 1, kAddress);
    CameraPlateEvent e = raw(F::Ice, "闽Z99999", "蓝色");
    e.closeUp = QByteArray(st::kMaxPictureBytes + 1, 'x');
    e.scene = QByteArray(st::kMaxPictureBytes + 1, 'y');
    ASSERT_TRUE(f.backend.raiseRawPlate(kAddress, e));
    ASSERT_TRUE(f.collector.waitFor(1));
    const st::PlateResult r = f.collector.results.first();
    EXPECT_EQ(r.plate, QStringLiteral("闽Z99999"));
    EXPECT_TRUE(r.closeUpPath.isEmpty());
    EXPECT_TRUE(r.fullPicture.isEmpty());
}

// After a plate with a close-up, a plate without one must leave both the result path and carImage
// empty.
TEST(PlateEventBounds, AnIcePlateWithoutCloseUpNeverCarriesThePreviousTrucksCloseUp)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 1, kAddress);
    f.backend.raiseRawPlate(kAddress, raw(F::Ice, "闽Z11111", "蓝色"));
    ASSERT_TRUE(f.collector.waitFor(1));
    ASSERT_FALSE(cam.carImage().isEmpty());
    f.backend.raiseRawPlate(kAddress, raw(F::Ice, "闽Z22222", "蓝色", -1, false));
    ASSERT_TRUE(f.collector.waitFor(2));
    EXPECT_TRUE(f.collector.results.at(1).closeUpPath.isEmpty());
    EXPECT_TRUE(cam.carImage().isEmpty());
}

// Without a video window, an Ice camera accepts no plates: the raise returns false and the last
// plate stays empty.
TEST(IceWithoutVideoWindow, ReportsNoPlates)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 1, kAddress, 0);
    ASSERT_TRUE(cam.loggedIn());
    EXPECT_FALSE(f.backend.raisePlate(kAddress, {QStringLiteral("闽Z99999"), QStringLiteral("蓝色"), {}, {}, -1}));
    f.collector.settle(f.backend);
    EXPECT_TRUE(f.collector.results.isEmpty());
    EXPECT_TRUE(cam.carNumber().isEmpty());
}

TEST(PlateCredit, EachPlateGoesToTheCameraThatSentIt)
{
    // Two HikVision plate cameras: the alarm callback registration of the
    // second replaces the first's, yet each plate is credited to its sender.
    CameraFixture f;
    f.loggedIn(21, 33, QStringLiteral("127.0.0.21"));
    f.loggedIn(31, 33, QStringLiteral("127.0.0.31"));
    f.loggedIn(22, 23, QStringLiteral("127.0.0.22"));
    ASSERT_TRUE(f.backend.raisePlate(QStringLiteral("127.0.0.21"), {QStringLiteral("闽A00021"), QStringLiteral("蓝色"), {}, {}, -1}));
    ASSERT_TRUE(f.collector.waitFor(1));
    ASSERT_TRUE(f.backend.raisePlate(QStringLiteral("127.0.0.31"), {QStringLiteral("闽A00031"), QStringLiteral("蓝色"), {}, {}, -1}));
    ASSERT_TRUE(f.collector.waitFor(2));
    ASSERT_TRUE(f.backend.raisePlate(QStringLiteral("127.0.0.22"), {QStringLiteral("闽A00022"), QStringLiteral("蓝色"), {}, {}, -1}));
    ASSERT_TRUE(f.collector.waitFor(3));
    for (const auto &r : f.collector.results)
        EXPECT_EQ(QStringLiteral("闽A000") + QString::number(r.cameraNumber), r.plate);
    // Indexes 0 and 1 are expected to be cameras 21 and 31, the first two logged in.
    EXPECT_EQ(f.cameras[0]->carNumber(), QStringLiteral("闽A00021"));
    EXPECT_EQ(f.cameras[1]->carNumber(), QStringLiteral("闽A00031"));
}

// After Logout, the backend has no one to deliver to, so raisePlate returns false and the sink
// stays empty.
TEST(PlateCredit, NothingReachesTheSinkAfterLogout)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 23, kAddress);
    cam.Logout();
    EXPECT_FALSE(f.backend.raisePlate(kAddress, {QStringLiteral("闽Z99999"), QStringLiteral("蓝色"), {}, {}, -1}));
    f.collector.settle(f.backend);
    EXPECT_TRUE(f.collector.results.isEmpty());
}

// A disconnect clears only the matching camera's online flag and a reconnect sets it again. A
// sub-connection event is logged without any online check here, and camera 22 logs none of the
// first camera's events.
TEST(DahuaConnection, CallbacksKeepTheOnlineFlag)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 21, kAddress);
    st::TKVCamera &other = f.loggedIn(22, 21, QStringLiteral("127.0.0.22"));
    ASSERT_TRUE(cam.IsOnline());
    f.backend.raiseConnection(kAddress, st::CameraConnectionEvent::Disconnected);
    f.backend.waitIdle();
    EXPECT_FALSE(cam.IsOnline());
    EXPECT_TRUE(other.IsOnline()) << "only the camera with that login";
    f.backend.raiseConnection(kAddress, st::CameraConnectionEvent::Reconnected);
    f.backend.waitIdle();
    EXPECT_TRUE(cam.IsOnline());
    f.backend.raiseConnection(kAddress, st::CameraConnectionEvent::SubConnection);
    f.backend.waitIdle();
    const QString log = f.log(21);
    EXPECT_TRUE(log.contains(QStringLiteral("连接断开")));
    EXPECT_TRUE(log.contains(QStringLiteral("自动重连成功")));
    EXPECT_TRUE(log.contains(QStringLiteral("子链接断开")));
    EXPECT_FALSE(f.log(22).contains(QStringLiteral("连接断开")));
}

} // namespace
