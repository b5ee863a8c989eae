/*
 * Drives TKVCamera logins, plate pushes and outgoing commands against a CameraSimulator peer
 * reached over loopback TCP, then checks the static parsers SimulatedCameraBackend uses for peer
 * lines and login answers. Each CameraPeer test starts the simulator in SetUp and points the
 * fixture's backend at it, so every camera the fixture creates talks to that peer. Results reach
 * the test only through the main thread's event queue, so each wait runs
 * QCoreApplication::processEvents until a count or condition is met or a deadline passes.
 */
#include "CameraSimulator.h"
#include "CameraTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

class CameraPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // StartOnLoopback can fall back to a free port when the default one cannot be bound, so
        // the backend is given the peer's real address and port rather than the default.
        ASSERT_TRUE(StartOnLoopback(peer, sim::CameraSimulator::kDefaultPort)) << peer.error().toStdString();
        f.backend.setRemotePeer(peer.address() + QLatin1Char(':') + QString::number(peer.port()));
    }
    // Polls pred while processing events in 10 ms slices; the final call after the loop lets a
    // condition that became true during the last slice still count.
    template <typename Pred>
    bool eventually(Pred pred, int ms = 3000)
    {
        QDeadlineTimer deadline(ms);
        while (!pred() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return pred();
    }
    CameraFixture f;
    sim::CameraSimulator peer;
    const QString cameraAddress = QStringLiteral("10.1.1.21");
};

// A wrong password against a camera allowing 5 attempts is refused and the log shows 4 left; the
// right one is then accepted, the peer records both outcomes in order and counts a single link. A
// camera set to refuse puts its error code 7 into that camera's log.
TEST_F(CameraPeer, DecidesLoginsByPasswordDigest)
{
    sim::CameraSimulator::Camera c;
    c.password = QStringLiteral("right-pw");
    c.remainingAttempts = 5;
    peer.setCamera(cameraAddress, c);
    st::TKVCamera &cam = f.camera(21);
    EXPECT_FALSE(cam.Login(&f.collector.sink, 23, false, 1, 0, QStringLiteral("wrong"), {}, cameraAddress));
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("登录失败 密码不正确,剩余登录次数4")));
    EXPECT_TRUE(cam.Login(&f.collector.sink, 23, false, 1, 0, QStringLiteral("right-pw"), {}, cameraAddress));
    EXPECT_EQ(peer.logins(), (QStringList{QStringLiteral("dahua 10.1.1.21 refused"),
                                          QStringLiteral("dahua 10.1.1.21 accepted")}));
    EXPECT_EQ(peer.links(cameraAddress), 1);

    sim::CameraSimulator::Camera refusing;
    refusing.refuse = true;
    refusing.error = 7;
    peer.setCamera(QStringLiteral("10.1.1.31"), refusing);
    EXPECT_FALSE(f.camera(31).Login(&f.collector.sink, 33, false, 1, 0, {}, {}, QStringLiteral("10.1.1.31")));
    EXPECT_TRUE(f.log(31).contains(QStringLiteral("登录失败 海康威视 - 错误代码7")));
}

TEST_F(CameraPeer, PushedPlatesArriveWithPicturesAndCommandsGoBack)
{
    // pushPlate returns how many links received the plate, and the one logged-in camera makes it
    // 1.
    st::TKVCamera &cam = f.loggedIn(21, 1, cameraAddress);
    ASSERT_TRUE(cam.loggedIn());
    EXPECT_EQ(peer.pushPlate(cameraAddress, QStringLiteral("闽Z99999"), QStringLiteral("黄色")), 1);
    ASSERT_TRUE(f.collector.waitFor(1));
    const st::PlateResult r = f.collector.results.first();
    EXPECT_EQ(r.cameraNumber, 21);
    EXPECT_EQ(r.plate, QStringLiteral("闽Z99999"));
    EXPECT_EQ(r.colour, QStringLiteral("黄色"));
    EXPECT_FALSE(r.closeUpPath.isEmpty());
    // A JPEG stream starts with the bytes FF D8, so this checks that the full picture holds image
    // data.
    EXPECT_TRUE(r.fullPicture.startsWith("\xFF\xD8")) << "a JPEG picture";

    EXPECT_TRUE(cam.OpenGate());
    EXPECT_TRUE(cam.SayText(QStringLiteral("ab")));
    // Commands reach the peer asynchronously, so wait for both; the ASSERT below keeps at(1) from
    // running if the wait timed out.
    EXPECT_TRUE(eventually([&] { return peer.commands().size() >= 2; }));
    const auto commands = peer.commands();
    ASSERT_GE(commands.size(), 2);
    EXPECT_EQ(commands.at(0).what, QStringLiteral("gate"));
    EXPECT_EQ(commands.at(1).what, QStringLiteral("serial"));
    EXPECT_EQ(commands.at(1).bytes.toHex(), QByteArray("0064ffff3003016162afd2"));
}

TEST_F(CameraPeer, ControlRequestPushesAPlateToTheCamerasLinks)
{
    f.loggedIn(21, 12, cameraAddress);
    QTcpSocket control;
    control.connectToHost(peer.address(), peer.port());
    ASSERT_TRUE(control.waitForConnected(2000));
    // The trailing newline ends the request, and the reply is read back as a single line of JSON.
    control.write(R"({"op":"push","address":"10.1.1.21","plate":"粤B12345","colour":"蓝色"})" "\n");
    ASSERT_TRUE(control.waitForReadyRead(3000));
    const QJsonObject reply = QJsonDocument::fromJson(control.readLine()).object();
    EXPECT_EQ(reply.value(QStringLiteral("delivered")).toInt(), 1);
    ASSERT_TRUE(f.collector.waitFor(1));
    EXPECT_EQ(f.collector.results.first().plate, QStringLiteral("粤B12345"));
    EXPECT_FALSE(f.collector.results.first().fullPicturePath.isEmpty());
}

TEST_F(CameraPeer, AutomaticPlatesRepeat)
{
    f.loggedIn(21, 33, cameraAddress);
    // With two plates the results run A1, A2, A1: the list starts over after its last entry.
    peer.setAutoPlates(cameraAddress, {QStringLiteral("闽A1"), QStringLiteral("闽A2")}, 50);
    ASSERT_TRUE(f.collector.waitFor(3));
    peer.setAutoPlates(cameraAddress, {}, 0);
    EXPECT_EQ(f.collector.results.at(0).plate, QStringLiteral("闽A1"));
    EXPECT_EQ(f.collector.results.at(1).plate, QStringLiteral("闽A2"));
    EXPECT_EQ(f.collector.results.at(2).plate, QStringLiteral("闽A1"));
}

TEST_F(CameraPeer, AnUnreachablePeerMeansTheLoginFails)
{
    // With the peer stopped no connection is made, and the log carries code 3, the same error
    // ParsePeerLoginAnswer gives for unreadable answers below.
    peer.stop();
    EXPECT_FALSE(f.camera(21).Login(&f.collector.sink, 21, false, 1, 0, {}, {}, cameraAddress));
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("登录失败3")));
}

// What the station makes of each line a camera peer may send.
struct PeerLineCase {
    const char *line;
    st::SimulatedCameraBackend::PeerMessage::Kind kind;
    const char *plate;
    // Decoded bytes of the closeUp field; empty when the field is missing, not a string or not
    // clean base64.
    QByteArray closeUp;
    // Only set for a Connection message whose state is "back"; "lost" and every other case leave
    // it false.
    bool back;
};

class PeerLines : public ::testing::TestWithParam<PeerLineCase> {};

// Each case calls the static parser directly with no simulator; fields a case's kind does not fill
// are expected at their defaults: empty plate, empty closeUp, back false.
TEST_P(PeerLines, OnlyWellFormedPlatesAndConnectionChangesCount)
{
    const PeerLineCase &c = GetParam();
    const auto m = st::SimulatedCameraBackend::ParsePeerLine(QByteArray(c.line));
    EXPECT_EQ(m.kind, c.kind) << c.line;
    EXPECT_EQ(m.plate.plate, QString::fromUtf8(c.plate)) << c.line;
    EXPECT_EQ(m.plate.closeUp, c.closeUp) << c.line;
    EXPECT_EQ(m.back, c.back) << c.line;
}

using PeerKind = st::SimulatedCameraBackend::PeerMessage;
// Malformed input, whether truncated JSON, a top-level array, stray binary bytes or an empty line,
// gives Ignored rather than an error, while a plate event whose plate or closeUp has the wrong
// JSON type still counts with those fields left empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, PeerLines,
    ::testing::Values(
        PeerLineCase{R"({"op":"plate","plate":"闽Z99999","colour":"蓝色","closeUp":"/9j/","scene":""})",
                     PeerKind::PlateEvent, "闽Z99999", QByteArray("\xFF\xD8\xFF"), false},
        // A picture that is not clean base64 is dropped, the plate still counts.
        PeerLineCase{R"({"op":"plate","plate":"A1","closeUp":"/9j/*!"})", PeerKind::PlateEvent, "A1", {}, false},
        PeerLineCase{R"({"op":"plate","plate":7,"closeUp":["/9j/"]})", PeerKind::PlateEvent, "", {}, false},
        PeerLineCase{R"({"op":"connection","state":"back"})", PeerKind::Connection, "", {}, true},
        PeerLineCase{R"({"op":"connection","state":"lost"})", PeerKind::Connection, "", {}, false},
        // An unknown state must not take the camera offline.
        PeerLineCase{R"({"op":"connection","state":"bogus"})", PeerKind::Ignored, "", {}, false},
        PeerLineCase{R"({"op":"connection"})", PeerKind::Ignored, "", {}, false},
        PeerLineCase{R"({"op":"plate","plate":"A1")", PeerKind::Ignored, "", {}, false},
        PeerLineCase{R"(["op","plate"])", PeerKind::Ignored, "", {}, false},
        PeerLineCase{"\xFF\xFE\x00garbage", PeerKind::Ignored, "", {}, false},
        PeerLineCase{"", PeerKind::Ignored, "", {}, false}));

TEST(PeerLoginAnswers, AnythingButOkTrueRefusesTheLogin)
{
    using Backend = st::SimulatedCameraBackend;
    // An accepted answer carries its channel count, and its error stays 0.
    const Backend::PeerLoginAnswer accepted = Backend::ParsePeerLoginAnswer(R"({"op":"login","ok":true,"channels":4})");
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.error, 0);
    EXPECT_EQ(accepted.channels, 4);
    const Backend::PeerLoginAnswer refused =
        Backend::ParsePeerLoginAnswer(R"({"op":"login","ok":false,"error":1,"remaining":2})" "\r\n");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, 1);
    EXPECT_EQ(refused.remaining, 2);
    // Only a JSON boolean true in "ok" accepts: the string "true" and the number 1 are refused,
    // and each unreadable answer reports error 3. The CRLF on the refused answer above shows a
    // line ending is tolerated.
    for (const char *garbage : {"", "not json", R"({"ok":"true"})", R"({"ok":1})", "[true]", R"({"op":"login")"}) {
        const Backend::PeerLoginAnswer a = Backend::ParsePeerLoginAnswer(garbage);
        EXPECT_FALSE(a.ok) << garbage;
        EXPECT_EQ(a.error, 3) << garbage; // as a connection that failed
    }
}

} // namespace
