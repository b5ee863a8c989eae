// What each camera family is told for its screen and its voice, checked
// against fixed vectors worked out by hand from the frame layouts (CRC
// included), never against the encoder that builds them.
#include "CameraTestSupport.h"
#include "devices/common/Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The simulated cameras, remembering every request exactly as the camera
// object handed it over.
class RecordingBackend : public st::SimulatedCameraBackend {
public:
    st::CameraResult controlDevice(st::CameraFamily family, qint64 handle, int code,
                                   const st::CameraControlRequest &request) override
    {
        controls.append({code, request});
        return SimulatedCameraBackend::controlDevice(family, handle, code, request);
    }
    st::CameraResult sendSerial(st::CameraFamily family, qint64 handle, const QByteArray &bytes) override
    {
        serial.append(bytes);
        return SimulatedCameraBackend::sendSerial(family, handle, bytes);
    }
    st::CameraResult playVoice(st::CameraFamily family, qint64 handle, const QString &text) override
    {
        voices.append(text);
        return SimulatedCameraBackend::playVoice(family, handle, text);
    }

    QList<QPair<int, st::CameraControlRequest>> controls;
    QList<QByteArray> serial;
    QStringList voices;
};

class CameraFrames : public ::testing::Test {
protected:
    CameraFrames() { st::setClock(&clock); }
    ~CameraFrames() override
    {
        cameras.clear();
        st::setClock(nullptr);
    }
    st::TKVCamera &loggedIn(int type)
    {
        auto c = std::make_unique<st::TKVCamera>(backend, 21, &collector.sink);
        c->setPause([](int) {});
        EXPECT_TRUE(c->Login(&collector.sink, type, true, 1, 0x100, {}, QStringLiteral("admin"),
                             QStringLiteral("127.0.0.21")));
        cameras.push_back(std::move(c));
        // Only what the test sends afterwards counts.
        backend.controls.clear();
        backend.serial.clear();
        backend.voices.clear();
        return *cameras.back();
    }
    bool nothingSent() const { return backend.controls.isEmpty() && backend.serial.isEmpty() && backend.voices.isEmpty(); }

    TempHome home;
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))};
    RecordingBackend backend;
    PlateCollector collector;
    std::vector<std::unique_ptr<st::TKVCamera>> cameras;
};

// 华夏智信: the LED controller's frames through the camera's serial port.
// Voice: 00 64 FF FF 30, text length + 1, parameter (the line 0..2, else 01),
// GBK text, CRC-16/MODBUS low byte first. Screen: 00 64 FF FF 62, text
// length + 19, line 15 01 00 3C 15 01 03 00 FF, seven 00, text length, 00,
// GBK text, CRC.
struct IceCase {
    const char *name;
    QString text;
    int command;
    int line;
    const char *frame;
};

void PrintTo(const IceCase &c, std::ostream *os) { *os << c.name; }

class IceFrames : public CameraFrames, public ::testing::WithParamInterface<IceCase> {};

TEST_P(IceFrames, GoOutAsTheFixedBytes)
{
    const IceCase &c = GetParam();
    st::TKVCamera &cam = loggedIn(1);
    ASSERT_TRUE(cam.ShowText(c.text, c.command, c.line));
    ASSERT_EQ(backend.serial.size(), 1);
    EXPECT_EQ(st::HexBytes(backend.serial.first()), QString::fromLatin1(c.frame));
    EXPECT_TRUE(backend.controls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, IceFrames,
    ::testing::Values(
        IceCase{"VoiceAb", QStringLiteral("ab"), 48, 1, "00 64 FF FF 30 03 01 61 62 AF D2"},
        IceCase{"VoiceLineZero", QStringLiteral("ab"), 48, 0, "00 64 FF FF 30 03 00 61 62 FE 12"},
        IceCase{"VoiceChineseOddLine", QStringLiteral("请上磅"), 48, 5,
                "00 64 FF FF 30 07 01 C7 EB C9 CF B0 F5 FF E3"},
        IceCase{"ScreenPlateOnLineOne", QStringLiteral("闽Z99999"), 98, 1,
                "00 64 FF FF 62 1B 01 15 01 00 3C 15 01 03 00 FF 00 00 00 00 00 00 00 08 00 "
                "C3 F6 5A 39 39 39 39 39 24 47"},
        IceCase{"ScreenDateOnLineThree", QStringLiteral("2025-03-05"), 98, 3,
                "00 64 FF FF 62 1D 03 15 01 00 3C 15 01 03 00 FF 00 00 00 00 00 00 00 0A 00 "
                "32 30 32 35 2D 30 33 2D 30 35 8B A5"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CameraFrames, IceSaysTextAsTheVoiceFrameOnLineOne)
{
    st::TKVCamera &cam = loggedIn(1);
    ASSERT_TRUE(cam.SayText(QStringLiteral("ab")));
    ASSERT_EQ(backend.serial.size(), 1);
    EXPECT_EQ(st::HexBytes(backend.serial.first()), QStringLiteral("00 64 FF FF 30 03 01 61 62 AF D2"));
}

// Dahua: one screen and voice request (control code 65568). A screen line
// slot is the line number, the text and the settings 0 1 1 3 (lines 0, 2, 3)
// or 0 0 1 3 (line 1), mode 4 and no voice parts; a voice request is mode 0
// with the text in parts of 250 characters.
TEST_F(CameraFrames, DahuaScreenLinesCarryTheirFixedSettings)
{
    st::TKVCamera &cam = loggedIn(23);
    const struct {
        int line;
        QString text;
        int settings[4];
    } lines[] = {
        {1, QStringLiteral(" 闽Z99999 "), {0, 0, 1, 3}},
        {0, QStringLiteral("请上磅"), {0, 1, 1, 3}},
        {2, QStringLiteral("35.78吨"), {0, 1, 1, 3}},
        {3, QStringLiteral("2025-03-05"), {0, 1, 1, 3}},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.line);
        backend.controls.clear();
        ASSERT_TRUE(cam.ShowText(l.text, 98, l.line));
        ASSERT_EQ(backend.controls.size(), 1);
        const auto &[code, request] = backend.controls.first();
        EXPECT_EQ(code, 65568);
        EXPECT_EQ(request.mode, 4);
        EXPECT_TRUE(request.voiceParts.isEmpty());
        const auto slot = std::find_if(request.lines.begin(), request.lines.end(),
                                       [&](const auto &s) { return s.line == l.line; });
        ASSERT_NE(slot, request.lines.end());
        EXPECT_EQ(slot->text, l.text.trimmed());
        EXPECT_EQ(QList<int>(std::begin(slot->settings), std::end(slot->settings)),
                  QList<int>(std::begin(l.settings), std::end(l.settings)));
    }
    EXPECT_FALSE(cam.ShowText(QStringLiteral("x"), 98, 4));
}

TEST_F(CameraFrames, DahuaScreenTextIsCutAt250Characters)
{
    st::TKVCamera &cam = loggedIn(23);
    ASSERT_TRUE(cam.ShowText(QString(300, QChar(0x95FD)), 98, 1));
    ASSERT_EQ(backend.controls.size(), 1);
    const auto &request = backend.controls.first().second;
    const auto slot = std::find_if(request.lines.begin(), request.lines.end(), [](const auto &s) { return s.line == 1; });
    ASSERT_NE(slot, request.lines.end());
    EXPECT_EQ(slot->text, QString(250, QChar(0x95FD)));
}

TEST_F(CameraFrames, DahuaVoiceIsModeZeroInPartsOf250)
{
    st::TKVCamera &cam = loggedIn(23);
    const QString text = QString(250, QLatin1Char('a')) + QString(250, QLatin1Char('b')) + QStringLiteral("请上磅");
    ASSERT_TRUE(cam.SayText(QStringLiteral("  ") + text + QStringLiteral("  ")));
    ASSERT_EQ(backend.controls.size(), 1);
    const auto &[code, request] = backend.controls.first();
    EXPECT_EQ(code, 65568);
    EXPECT_EQ(request.mode, 0);
    EXPECT_EQ(request.voiceParts, (QStringList{QString(250, QLatin1Char('a')), QString(250, QLatin1Char('b')),
                                               QStringLiteral("请上磅")}));
    EXPECT_TRUE(backend.serial.isEmpty());
}

// VisionZenith speaks the text as it is and has no screen; HikVision has neither.
TEST_F(CameraFrames, VisionZenithVoiceOnlyAndHikVisionNothing)
{
    st::TKVCamera &vz = loggedIn(12);
    ASSERT_TRUE(vz.SayText(QStringLiteral("请上磅")));
    EXPECT_EQ(backend.voices, QStringList{QStringLiteral("请上磅")});
    EXPECT_FALSE(vz.ShowText(QStringLiteral("闽Z99999"), 98, 1));
    EXPECT_EQ(backend.voices.size(), 1);
    EXPECT_TRUE(backend.controls.isEmpty());
    EXPECT_TRUE(backend.serial.isEmpty());

    cameras.clear();
    st::TKVCamera &hik = loggedIn(33);
    EXPECT_FALSE(hik.SayText(QStringLiteral("请上磅")));
    EXPECT_FALSE(hik.ShowText(QStringLiteral("闽Z99999"), 98, 1));
    EXPECT_TRUE(nothingSent());
}

} // namespace
