/*
 * Tests TKVIdcard, the identity card reader, against ScriptedIdCardLibrary, which answers with
 * scripted result codes, records every call it receives and writes the card's text file into a
 * temporary home. The reader scans ports 1001 to 1016 to connect, maps each library result to a
 * message and to its connect, authenticate and read flags, and connects again by itself when a
 * call finds the reader gone. Readers built on one library share its connection, so closing
 * through one closes it for all. The last tests cover parsing that text file, a missing plugin
 * library and IdCardReaders owning two lanes.
 */
#include "TempHome.h"
#include "core/TextCodec.h"
#include "devices/idcard/KVIdcard.h"
#include "devices/idcard/ScriptedIdCardLibrary.h"

#include <QFile>

#include <gtest/gtest.h>

using st::ScriptedIdCardLibrary;
using st::TKVIdcard;

namespace {

// The lines the scripted library writes for a card; the tests read the first as the name, the
// fifth as the address, the sixth as the id number, the seventh as the issuing department and the
// eighth as a validity range split at its dash.
const QStringList kCardLines = {
    QStringLiteral("张三"),       QStringLiteral("男"),
    QStringLiteral("汉"),         QStringLiteral("19900101"),
    QStringLiteral("福建省福州市鼓楼区"), QStringLiteral("350102199001011234"),
    QStringLiteral("福州市公安局鼓楼分局"), QStringLiteral("20200101-20400101"),
};

class IdCard : public ::testing::Test {
protected:
    // Each test starts with a card whose file would be written from these lines.
    void SetUp() override { lib.wzLines = kCardLines; }

    TempHome home;
    // The library writes its file into the temporary home, where the read test later looks for
    // wz.txt.
    ScriptedIdCardLibrary lib{home.paths().home()};
    TKVIdcard reader{lib, 1};
};

QList<int> AllPorts()
{
    // Ports 1001 to 1016, sixteen in scan order.
    QList<int> ports;
    for (int p = 1001; p <= 1016; ++p)
        ports << p;
    return ports;
}

TEST_F(IdCard, WithoutAReaderAllSixteenPortsAreTriedEachTime)
{
    // Port 0 matches none of the sixteen, so no port answers.
    lib.readerPort = 0;
    // Two rounds show that a failed scan is not remembered: the second connect tries all sixteen
    // ports again.
    for (int round = 0; round < 2; ++round) {
        lib.clearCalls();
        EXPECT_FALSE(reader.ConnectReader(1, QStringLiteral("USB")));
        EXPECT_EQ(lib.initPorts(), AllPorts());
        EXPECT_EQ(reader.msg(), QStringLiteral("刷卡器未连接 或 端口打开失败！（安装的USB口）"));
        EXPECT_FALSE(reader.connectStatus());
        EXPECT_EQ(reader.msgType(), 0);
        EXPECT_EQ(reader.portNumber(), QStringLiteral("0"));
    }
}

TEST_F(IdCard, FirstAnsweringPortWins)
{
    // The scan stops at the first port that answers, so only 1001 to 1005 are tried.
    lib.readerPort = 1005;
    ASSERT_TRUE(reader.ConnectReader(1, QStringLiteral("usb"))); // any case
    EXPECT_EQ(lib.initPorts(), AllPorts().mid(0, 5));
    EXPECT_EQ(reader.msg(), QStringLiteral("刷卡器 连接成功！"));
    EXPECT_EQ(reader.portNumber(), QStringLiteral("1005"));
    EXPECT_EQ(reader.msgType(), 1);
    EXPECT_TRUE(reader.connectStatus());

    // Connecting again closes the open connection first.
    lib.clearCalls();
    // Reconnecting calls CVR_CloseComm before anything else.
    ASSERT_TRUE(reader.ConnectReader(1));
    EXPECT_EQ(lib.calls().first(), QStringLiteral("CVR_CloseComm"));
}

TEST_F(IdCard, SerialPortKindAndOtherKindsDoNothing)
{
    // A serial kind makes no library call and leaves the message empty, but the kind is stored.
    EXPECT_FALSE(reader.ConnectReader(1, QStringLiteral("COMM")));
    EXPECT_TRUE(lib.calls().isEmpty());
    EXPECT_TRUE(reader.msg().isEmpty());
    EXPECT_EQ(reader.portKind(), QStringLiteral("COMM"));
    // The stored kind is used by the next read as well.
    EXPECT_FALSE(reader.ReadIdentity(1));
    EXPECT_TRUE(lib.calls().isEmpty());

    TKVIdcard other(lib, 2);
    // A first argument of 2 with the USB kind makes no library call either.
    EXPECT_FALSE(other.ConnectReader(2, QStringLiteral("USB")));
    EXPECT_TRUE(lib.calls().isEmpty());
}

struct ResultCase {
    int result;
    bool ok;
    const char16_t *msg;
    bool stillConnected;
};

class IdCardAuthenticate : public IdCard, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(IdCardAuthenticate, ResultGivesMessageAndFlags)
{
    // Connect first so that the result code alone decides the outcome.
    ASSERT_TRUE(reader.ConnectReader(1));
    lib.authenticateResult = GetParam().result;
    EXPECT_EQ(reader.AuthenticateCard(1), GetParam().ok);
    EXPECT_EQ(reader.msg(), QString::fromUtf16(GetParam().msg));
    EXPECT_EQ(reader.authStatus(), GetParam().ok);
    // Only result 4 also clears the connect flag; the other failures keep it.
    EXPECT_EQ(reader.connectStatus(), GetParam().stillConnected);
}

INSTANTIATE_TEST_SUITE_P(IdCard, IdCardAuthenticate,
                         ::testing::Values(ResultCase{1, true, u"认证成功", true},
                                           ResultCase{0, false, u"认证失败！动态库未加载", true},
                                           ResultCase{2, false, u"认证失败！找卡失败", true},
                                           ResultCase{3, false, u"认证失败！选卡失败，请移走重新放置", true},
                                           ResultCase{4, false, u"认证失败！未连接读卡器", false},
                                           ResultCase{-7, false, u"认证失败！", true}),
                         [](const auto &info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so -7 becomes ResultMinus7.
                             const int r = info.param.result;
                             return (r < 0 ? "ResultMinus" : "Result") + std::to_string(r < 0 ? -r : r);
                         });

class IdCardRead : public IdCard, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(IdCardRead, ResultGivesMessageAndFlags)
{
    // No ConnectReader here: ReadCard connects by itself, as the connect flag after a success
    // shows.
    lib.readResult = GetParam().result;
    EXPECT_EQ(reader.ReadCard(1), GetParam().ok);
    EXPECT_EQ(reader.msg(), QString::fromUtf16(GetParam().msg));
    EXPECT_EQ(reader.readStatus(), GetParam().ok);
    EXPECT_EQ(reader.authStatus(), GetParam().ok) << "a failed read drops the authentication";
    EXPECT_EQ(reader.connectStatus(), GetParam().stillConnected);
    // Every case expects CVR_Read_Content to be called with 4.
    EXPECT_TRUE(lib.calls().contains(QStringLiteral("CVR_Read_Content 4")));
}

INSTANTIATE_TEST_SUITE_P(IdCard, IdCardRead,
                         ::testing::Values(ResultCase{1, true, u"读卡成功", true},
                                           ResultCase{0, false, u"读身份证失败,请重放身份证", true},
                                           ResultCase{99, false, u"读卡失败！动态库未加载", true},
                                           ResultCase{4, false, u"读卡失败！未连接读卡器", false},
                                           ResultCase{5, false, u"读卡失败！", true}),
                         [](const auto &info) { return "Result" + std::to_string(info.param.result); });

TEST_F(IdCard, ReadIdentityFillsNumberAndName)
{
    // The number and name come back, and the rest of the person data is filled too, as the address
    // shows.
    ASSERT_TRUE(reader.ReadIdentity(1));
    EXPECT_EQ(reader.msg(), QStringLiteral("读取身份证号成功"));
    EXPECT_EQ(reader.idNumber(), QStringLiteral("350102199001011234"));
    EXPECT_EQ(reader.idName(), QStringLiteral("张三"));
    EXPECT_EQ(reader.psnMsg().address, QStringLiteral("福建省福州市鼓楼区"));

    // A failed name read never leaves the previous holder's name.
    lib.cardIdNumber = QStringLiteral("11010519491231002X");
    // A new id number with a name result of 0 still succeeds, but the name is cleared rather than
    // kept from the earlier card.
    lib.nameResult = 0;
    ASSERT_TRUE(reader.ReadIdentity(1));
    EXPECT_EQ(reader.idNumber(), QStringLiteral("11010519491231002X"));
    EXPECT_TRUE(reader.idName().isEmpty());

    // When the id code call fails the whole read fails, and both the read and the authenticated
    // flags drop.
    lib.idCodeResult = 0;
    EXPECT_FALSE(reader.ReadIdentity(1));
    EXPECT_EQ(reader.msg(), QStringLiteral("读取身份证号失败"));
    EXPECT_FALSE(reader.readStatus());
    EXPECT_FALSE(reader.authStatus());
}

TEST_F(IdCard, FailedReadKeepsItsOwnMessageForTheDriver)
{
    // The content read's own failure message stays in msg instead of the id-number failure
    // message.
    lib.readResult = 0;
    EXPECT_FALSE(reader.ReadIdentity(1));
    EXPECT_EQ(reader.msg(), QStringLiteral("读身份证失败,请重放身份证"));
}

TEST_F(IdCard, ReconnectsAfterTheReaderWasLost)
{
    ASSERT_TRUE(reader.ConnectReader(1));
    // The queue hands out 4 once; the next authenticate then succeeds.
    lib.authenticateQueue = {4};
    EXPECT_FALSE(reader.AuthenticateCard(1));
    EXPECT_FALSE(reader.connectStatus());

    lib.clearCalls();
    ASSERT_TRUE(reader.AuthenticateCard(1));
    // Recovery closes the stale connection, reopens at 1001, the first port that answers here, and
    // only then authenticates.
    EXPECT_EQ(lib.calls(), (QStringList{QStringLiteral("CVR_CloseComm"), QStringLiteral("CVR_InitComm 1001"),
                                        QStringLiteral("CVR_Authenticate")}));
    EXPECT_TRUE(reader.connectStatus());
}

TEST_F(IdCard, BothReadersShareTheOneLibraryConnection)
{
    TKVIdcard laneB(lib, 2);
    ASSERT_TRUE(reader.ConnectReader(1));
    ASSERT_TRUE(laneB.ConnectReader(1));
    ASSERT_TRUE(laneB.CloseReader()); // closes the process's connection
    EXPECT_FALSE(lib.open());

    // The first reader was never told of the close: its authenticate fails with the not-connected
    // message, and its ReadIdentity then opens the connection again.
    EXPECT_FALSE(reader.AuthenticateCard(1));
    EXPECT_EQ(reader.msg(), QStringLiteral("认证失败！未连接读卡器"));
    ASSERT_TRUE(reader.ReadIdentity(1)) << reader.msg().toStdString();
    EXPECT_TRUE(lib.open());
}

TEST_F(IdCard, CloseResetsThePortAndDestructionCloses)
{
    ASSERT_TRUE(reader.ConnectReader(1));
    ASSERT_TRUE(reader.AuthenticateCard(1));
    // closeResult 0 makes the library report failure, yet the reader still resets: message type 0,
    // no authentication, port "0", while the kind stays USB.
    lib.closeResult = 0;
    EXPECT_FALSE(reader.CloseReader()) << "the library's answer is the result";
    EXPECT_EQ(reader.msgType(), 0);
    EXPECT_FALSE(reader.authStatus());
    EXPECT_EQ(reader.portNumber(), QStringLiteral("0"));
    EXPECT_EQ(reader.portKind(), QStringLiteral("USB"));
    lib.clearCalls();
    // With the port already reset, a second close makes no library call.
    EXPECT_FALSE(reader.CloseReader());
    EXPECT_TRUE(lib.calls().isEmpty()) << "nothing to close";

    {
        // Destroying a connected reader closes the library's connection.
        TKVIdcard temporary(lib, 2);
        ASSERT_TRUE(temporary.ConnectReader(1));
    }
    EXPECT_FALSE(lib.open());
}

struct WzCase {
    const char *name;
    QString eighthLine;
    QString from, to;
};

TEST(IdCardWz, EighthLineSplitsAtTheFirstDash)
{
    const WzCase cases[] = {
        {"Range", QStringLiteral("20200101-20400101"), QStringLiteral("20200101"), QStringLiteral("20400101")},
        {"NoDash", QStringLiteral("20200101长期"), QStringLiteral("20200101长期"), QString()},
        {"TwoDashes", QStringLiteral("2020.01.01-2040-01-01"), QStringLiteral("2020.01.01"),
         QStringLiteral("2040-01-01")},
    };
    // Each case keeps the first seven card lines, appends its own eighth line and parses the lines
    // joined with CRLF and encoded as GBK.
    for (const auto &c : cases) {
        QStringList lines = kCardLines.mid(0, 7);
        lines << c.eighthLine;
        const st::TPsnMsg p = st::ParseWzText(st::EncodeGbk(lines.join(QStringLiteral("\r\n"))));
        EXPECT_EQ(p.name, QStringLiteral("张三")) << c.name;
        EXPECT_EQ(p.department, QStringLiteral("福州市公安局鼓楼分局")) << c.name;
        // Without a dash the whole line goes to validFrom and validTo stays empty; with two dashes
        // only the first one splits, so the later dash stays in validTo.
        EXPECT_EQ(p.validFrom, c.from) << c.name;
        EXPECT_EQ(p.validTo, c.to) << c.name;
    }
    // A two-line UTF-8 file still yields its name and sex, and each later field stays empty.
    const st::TPsnMsg shortFile = st::ParseWzText(QStringLiteral("李四\n女\n").toUtf8());
    EXPECT_EQ(shortFile.name, QStringLiteral("李四"));
    EXPECT_EQ(shortFile.sex, QStringLiteral("女"));
    EXPECT_TRUE(shortFile.address.isEmpty());
    EXPECT_TRUE(shortFile.validFrom.isEmpty());
}

TEST_F(IdCard, ReadTakesTheFileTheLibraryWroteAndOnlyThat)
{
    ASSERT_TRUE(reader.ReadCard(1));
    EXPECT_EQ(reader.psnMsg().idNumber, QStringLiteral("350102199001011234"));
    EXPECT_EQ(reader.psnMsg().validFrom, QStringLiteral("20200101"));
    EXPECT_EQ(reader.psnMsg().validTo, QStringLiteral("20400101"));
    // After a successful read the library's wz.txt is still in the home.
    EXPECT_TRUE(QFile::exists(home.path(QStringLiteral("wz.txt"))));

    // The next read writes no file: the person data stays as it was, and
    // the old file is not read again as if it were this card's.
    lib.wzLines.clear();
    reader.CloseReader();
    ASSERT_TRUE(reader.ReadCard(1));
    EXPECT_EQ(reader.psnMsg().name, QStringLiteral("张三"));
    // The second read, with no file written for it, keeps the earlier person data, and no wz.txt
    // is left behind to be taken as this card's.
    EXPECT_FALSE(QFile::exists(home.path(QStringLiteral("wz.txt"))));
}

TEST(IdCardPlugin, MissingLibraryBehavesAsNoReader)
{
    TempHome home;
    // No plugin exists at that path, so nothing is loaded.
    st::PluginIdCardLibrary missing(home.path(QStringLiteral("no-such-reader-library")));
    EXPECT_FALSE(missing.loaded());
    // Library calls answer 0 when nothing is loaded, so the reader fails as it does with no reader
    // attached.
    EXPECT_EQ(missing.CVR_Authenticate(), 0);
    EXPECT_EQ(missing.CVR_Read_Content(4), 0);
    TKVIdcard reader(missing, 1);
    EXPECT_FALSE(reader.ReadIdentity(1));
    EXPECT_EQ(reader.msg(), QStringLiteral("刷卡器未连接 或 端口打开失败！（安装的USB口）"));
}

TEST(IdCardReadersOwner, TwoReadersAndTheDeviceCheckAnnouncement)
{
    TempHome home;
    auto owned = std::make_unique<ScriptedIdCardLibrary>(home.paths().home());
    ScriptedIdCardLibrary &lib = *owned;
    lib.readerPort = 0;
    // The owner takes the library; lib still refers to it, since moving the unique_ptr moves
    // ownership, not the object.
    st::IdCardReaders readers(std::move(owned));
    // Lane A carries hint 1 and lane B hint 2, and reader(2) is lane B.
    EXPECT_EQ(readers.laneA().msgHint(), 1);
    EXPECT_EQ(readers.laneB().msgHint(), 2);
    EXPECT_EQ(&readers.reader(2), &readers.laneB());

    // On failure StartLaneA appends " 连接失败！" to the reader's message; once a port answers it
    // returns its own success text.
    EXPECT_EQ(readers.StartLaneA(), QStringLiteral("刷卡器未连接 或 端口打开失败！（安装的USB口） 连接失败！"));
    lib.readerPort = 1002;
    EXPECT_EQ(readers.StartLaneA(), QStringLiteral("成功启动刷卡器 连接成功！"));
    lib.clearCalls();
    // A reader that is already connected is skipped: the result is empty and no library call is
    // made.
    EXPECT_TRUE(readers.StartLaneA().isEmpty()) << "a connected reader is left alone";
    EXPECT_TRUE(lib.calls().isEmpty());
    EXPECT_FALSE(readers.laneB().connectStatus()) << "Lane B connects on its first read";
}

} // namespace
