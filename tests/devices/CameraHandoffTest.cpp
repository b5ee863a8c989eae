/*
 * Tests the plate handoff through kvConfig.ini between cameras. An Ice camera writes its last
 * plate into section CAMERA or CAMERA2, with MsgHint as its camera number, CarStatus 0 and an
 * UpdateTime from the fixture clock. Another camera reads it back while the status is 0, and
 * AckHandoff sets the status to 1. The Handoff fixture reads and seeds the file directly through
 * IniFile, so each test checks the file contents as well as the camera's view.
 */
#include "CameraTestSupport.h"
#include "core/IniFile.h"
#include "core/TextCodec.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kAddress = QStringLiteral("127.0.0.21");

class Handoff : public ::testing::Test {
protected:
    QString file() const { return f.home.paths().bin() + QStringLiteral("/kvConfig.ini"); }
    // Loads a fresh copy on every call, so each check sees what is on disk at that moment.
    st::IniFile ini() const
    {
        st::IniFile i;
        i.load(file());
        return i;
    }
    // Seeds a section with a fixed plate and colour plus the given hint and status, creating the
    // bin directory first so save has a place to write.
    void writeSection(const QString &section, const QString &hint, const QString &status)
    {
        st::IniFile i = ini();
        i.setValue(section, QStringLiteral("MsgHint"), hint);
        i.setValue(section, QStringLiteral("CarNumber"), QStringLiteral("闽Z12345"));
        i.setValue(section, QStringLiteral("CarColor"), QStringLiteral("黄色"));
        i.setValue(section, QStringLiteral("CarStatus"), status);
        QDir().mkpath(f.home.paths().bin());
        ASSERT_TRUE(i.save(file()));
    }
    // Logs camera 21 in as type 1 on kAddress and waits until its plate is delivered, so the
    // camera holds a plate before any handoff is written.
    st::TKVCamera &icePlate(const char *plate)
    {
        st::TKVCamera &cam = f.loggedIn(21, 1, kAddress);
        st::SimulatedCameraBackend::Plate p;
        p.plate = QString::fromUtf8(plate);
        p.colour = QStringLiteral("蓝色");
        f.backend.raisePlate(kAddress, p);
        EXPECT_TRUE(f.collector.waitFor(1));
        return cam;
    }
    CameraFixture f;
};

TEST_F(Handoff, WriteReadAndAcknowledgeAPendingPlate)
{
    st::TKVCamera &cam = icePlate("闽Z99999");
    // Selector 2 writes section CAMERA2 only; the clock has not moved yet, so UpdateTime is
    // 08:00:00.
    ASSERT_TRUE(cam.WriteHandoff(2));
    const st::IniFile i = ini();
    EXPECT_EQ(i.value("CAMERA2", "MsgHint"), QStringLiteral("21"));
    EXPECT_EQ(i.value("CAMERA2", "CarNumber"), QStringLiteral("闽Z99999"));
    EXPECT_EQ(i.value("CAMERA2", "CarColor"), QStringLiteral("蓝色"));
    EXPECT_EQ(i.value("CAMERA2", "CarStatus"), QStringLiteral("0"));
    EXPECT_EQ(i.value("CAMERA2", "UpdateTime"), QStringLiteral("2025-03-05 08:00:00"));
    EXPECT_FALSE(i.hasSection("CAMERA"));

    // A second camera reads the section back, and handoff() then holds the writer's number, plate
    // and colour.
    st::TKVCamera &reader = f.camera(31);
    ASSERT_TRUE(reader.ReadHandoff(2));
    EXPECT_EQ(reader.handoff().cameraNumber, 21);
    EXPECT_EQ(reader.handoff().plate, QStringLiteral("闽Z99999"));
    EXPECT_EQ(reader.handoff().colour, QStringLiteral("蓝色"));
    EXPECT_FALSE(reader.ReadHandoff(1)) << "the other lane's section is empty";

    // After 5 seconds on the manual clock, the acknowledgement sets CarStatus to 1 and restamps
    // UpdateTime, so the pending read no longer succeeds.
    f.clock.advanceMs(5000);
    ASSERT_TRUE(cam.AckHandoff(2));
    EXPECT_EQ(ini().value("CAMERA2", "CarStatus"), QStringLiteral("1"));
    EXPECT_EQ(ini().value("CAMERA2", "UpdateTime"), QStringLiteral("2025-03-05 08:00:05"));
    EXPECT_FALSE(reader.ReadHandoff(2));
}

struct ReadCase {
    const char *name;
    int selector;
    const char *section;
    const char *hint;
    const char *status;
    bool expected;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class HandoffRead : public Handoff, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(HandoffRead, OnlyANonzeroCameraWithAPendingStatusCounts)
{
    const ReadCase &c = GetParam();
    writeSection(QString::fromUtf8(c.section), QString::fromUtf8(c.hint), QString::fromUtf8(c.status));
    st::TKVCamera &cam = f.camera(22);
    EXPECT_EQ(cam.ReadHandoff(c.selector), c.expected);
    EXPECT_EQ(cam.handoff().cameraNumber, c.expected ? QString::fromUtf8(c.hint).toInt() : 0);
}

// Selectors 0 and 1 read CAMERA and 2 reads CAMERA2. A read fails when CarStatus is anything but
// 0, including empty, when MsgHint parses to 0 or to no number, or when the selected section is
// absent; cameraNumber is then 0.
INSTANTIATE_TEST_SUITE_P(Cases, HandoffRead,
                         ::testing::Values(ReadCase{"Pending", 1, "CAMERA", "21", "0", true},
                                           ReadCase{"SelectorZeroIsLaneA", 0, "CAMERA", "31", "0", true},
                                           ReadCase{"LaneB", 2, "CAMERA2", "22", "0", true},
                                           ReadCase{"Taken", 1, "CAMERA", "21", "1", false},
                                           ReadCase{"CameraZero", 1, "CAMERA", "0", "0", false},
                                           ReadCase{"NotANumber", 1, "CAMERA", "abc", "0", false},
                                           ReadCase{"NoStatusMeansTaken", 1, "CAMERA", "21", "", false},
                                           ReadCase{"OtherSection", 2, "CAMERA", "21", "0", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A missing file makes ReadHandoff fail without clearing what the previous successful read stored.
TEST_F(Handoff, AMissingFileIsNothingPendingAndKeepsThePreviousPlate)
{
    writeSection(QStringLiteral("CAMERA"), QStringLiteral("21"), QStringLiteral("0"));
    st::TKVCamera &cam = f.camera(22);
    ASSERT_TRUE(cam.ReadHandoff(1));
    QFile::remove(file());
    EXPECT_FALSE(cam.ReadHandoff(1));
    EXPECT_EQ(cam.handoff().plate, QStringLiteral("闽Z12345"));
}

TEST_F(Handoff, OnlyIceCamerasWriteAndLineBreaksNeverReachTheFile)
{
    // A type 23 camera neither writes nor acknowledges and leaves no file behind.
    st::TKVCamera &dahua = f.loggedIn(31, 23, QStringLiteral("127.0.0.31"));
    EXPECT_FALSE(dahua.WriteHandoff(1));
    EXPECT_FALSE(dahua.AckHandoff(1));
    EXPECT_FALSE(QFile::exists(file()));

    // The plate holds CR LF and a section header line. Once written it must stay one value in
    // CAMERA, add no CAMERA2 section, fit in 16 GBK bytes and leave MsgHint as 21.
    st::TKVCamera &cam = icePlate("闽Z9\r\n[CAMERA2]\r\nMsgHint=99");
    ASSERT_TRUE(cam.WriteHandoff(1));
    const st::IniFile i = ini();
    EXPECT_FALSE(i.hasSection("CAMERA2"));
    const QString plate = i.value("CAMERA", "CarNumber");
    EXPECT_FALSE(plate.contains(QLatin1Char('\n')) || plate.contains(QLatin1Char('\r')));
    EXPECT_LE(st::EncodeGbk(plate).size(), 16) << "the plate field holds 16 bytes";
    EXPECT_TRUE(plate.startsWith(QStringLiteral("闽Z9")));
    EXPECT_EQ(i.value("CAMERA", "MsgHint"), QStringLiteral("21"));
}

} // namespace
