/*
 * Covers the small core helpers group by group: text decoding and GBK, character filtering, GUIDs
 * and MD5 digests, the Unix-time text, address checks and joining, browser and file-manager
 * hand-off, home folders, reading JSON fields as text or numbers, and the input key filter.
 * Several helpers read process-wide hooks (the clock, the URL opener, the item shower), so each
 * test that replaces one resets it before it finishes. The JSON tests share one parsed document
 * whose keys come in several spellings, to show which spelling wins.
 */
#include "core/Address.h"
#include "core/Clock.h"
#include "core/Ids.h"
#include "core/JsonValues.h"
#include "core/KeyFilter.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/TextCodec.h"
#include "TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// ---- Text -----------------------------------------------------------------

TEST(Utf8ToLocal, ReadsUtf8AndFallsBackToGbk)
{
    // Empty bytes give a null string, and valid UTF-8 is read as UTF-8.
    EXPECT_EQ(st::Utf8ToLocal(QByteArray()), QString());
    EXPECT_EQ(st::Utf8ToLocal(u("京A12345 过磅").toUtf8()), u("京A12345 过磅"));
    // GBK bytes are not valid UTF-8: they must still come out as the text.
    EXPECT_EQ(st::Utf8ToLocal(st::EncodeGbk(u("过磅单"))), u("过磅单"));
}

TEST(GbkText, WhatIsEncodedReadsBack)
{
    // The euro sign is the one single-byte character beyond ASCII (0x80).
    for (const char *text : {"京A12345 过磅单", "€ 12.50", "单价€/吨"})
        EXPECT_EQ(st::DecodeGbk(st::EncodeGbk(u(text))), u(text)) << text;
    EXPECT_EQ(st::EncodeGbk(u("€")), QByteArray("\x80"));
    // A sequence cut short still becomes the replacement character.
    EXPECT_EQ(st::DecodeGbk(QByteArray("A\xB9")), u("A\xEF\xBF\xBD"));
}

struct KeepCase {
    const char *text;
    int mode;
    const char *expected;
};

class KeepCharsTable : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepCharsTable, KeepsWhatTheModeAllows)
{
    const KeepCase &c = GetParam();
    EXPECT_EQ(st::KeepChars(u(c.text), c.mode), u(c.expected));
}

// Read off the table: mode 0 keeps Chinese characters, letters, digits and the middle dot but
// drops '-', '_' and spaces. Mode 1 keeps only ASCII letters and digits, mode 2 digits, and mode 3
// letters. Any other mode, such as 4 or -1, keeps nothing.
INSTANTIATE_TEST_SUITE_P(Modes, KeepCharsTable, ::testing::Values(
    KeepCase{"京A-12b3", 0, "京A12b3"},
    KeepCase{"京A-12b3", 1, "A12b3"},
    KeepCase{"京A-12b3", 2, "123"},
    KeepCase{"京A-12b3", 3, "Ab"},
    KeepCase{"京A-12b3", 4, ""},
    KeepCase{"京A-12b3", -1, ""},
    KeepCase{" 粤B·D5_8 ", 0, "粤B·D58"},
    KeepCase{"", 0, ""}));

// ---- Identifiers and digests ----------------------------------------------

TEST(NewGuid, FormsHaveTheirLengthAndShape)
{
    // 32 hex digits in groups of 8-4-4-4-12 joined by four hyphens make 36 characters; the braced
    // form adds one brace on each side for 38.
    const QRegularExpression hex36(QStringLiteral("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$"));
    const QString braced = st::NewGuidBraced();
    ASSERT_EQ(braced.size(), 38);
    EXPECT_TRUE(braced.startsWith('{') && braced.endsWith('}'));
    EXPECT_TRUE(hex36.match(braced.mid(1, 36)).hasMatch()) << braced.toStdString();

    EXPECT_TRUE(hex36.match(st::NewGuid36()).hasMatch());

    const QString plain = st::NewGuid32();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{32}$")).match(plain).hasMatch())
        << plain.toStdString();
}

TEST(NewGuid, EveryCallGivesANewOne)
{
    QSet<QString> seen;
    // 200 calls must give 200 distinct values; a single repeat would shrink the set.
    for (int i = 0; i < 200; ++i)
        seen.insert(st::NewGuid32());
    EXPECT_EQ(seen.size(), 200);
}

TEST(Md5, KnownVectors)
{
    // The first three are the standard MD5 test vectors for empty text, "abc" and the pangram.
    EXPECT_EQ(st::Md5Hex(QString()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(st::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(st::Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    // Passwords are digested from their GBK bytes, as the back office and its
    // other clients do; text GBK cannot hold keeps its UTF-8 bytes instead of
    // becoming "?" (which would let different passwords share a digest).
    EXPECT_EQ(st::Md5Hex(u("中")), "5301da37e5ffca1823a5cef67488d4bf");
    EXPECT_EQ(st::Md5Hex(u("密码123")), "023b1f07f0a78fc82f15fc1cebe93524");
    EXPECT_EQ(st::DoubleMd5(u("中")), "7dc083e481f4f97554f48e1ffa240631");
    EXPECT_EQ(st::Md5Hex(u("😀")), "2a02eac39d716a70ecf37579185927b6");
    EXPECT_NE(st::Md5Hex(u("😀")), st::Md5Hex("?"));
    // DoubleMd5 digests the lowercase hex text of the first digest: for "abc", that is Md5Hex of
    // "900150983cd24fb0d6963f7d28e17f72".
    EXPECT_EQ(st::DoubleMd5("abc"), st::Md5Hex("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(st::DoubleMd5("123456"), "14e1b600b1fd579f47433b88e8d85291");
}

TEST(UnixMillisText, LocalWallClockLessEightHours)
{
    // Whatever the machine's zone, the wall-clock reading is what counts.
    st::ManualClock clock(QDateTime(QDate(2025, 3, 5), QTime(8, 0, 0, 123)));
    st::setClock(&clock);
    // Worked example: the wall clock reads 2025-03-05 08:00:00.123. Minus eight hours that is
    // 00:00:00.123 UTC, or 1741132800123 ms. By the same rule, 1970-01-01 08:00 gives 0.
    EXPECT_EQ(st::UnixMillisText(), "1741132800123"); // 2025-03-05 00:00:00.123 UTC
    clock.set(QDateTime(QDate(1970, 1, 1), QTime(8, 0)));
    EXPECT_EQ(st::UnixMillisText(), "0");
    // The zone attached to the time is ignored: 08:00 at UTC+5 gives the same count as a plain
    // 08:00.
    clock.set(QDateTime(QDate(2025, 3, 5), QTime(8, 0), QTimeZone(3600 * 5)));
    EXPECT_EQ(st::UnixMillisText(), "1741132800000");
    // Cleared so later tests read the real clock again.
    st::setClock(nullptr);
}

// ---- Addresses --------------------------------------------------------------

struct PrivateCase {
    const char *address;
    bool expected;
};

class IsPrivateAddressTable : public ::testing::TestWithParam<PrivateCase> {};

TEST_P(IsPrivateAddressTable, Decides)
{
    EXPECT_EQ(st::IsPrivateAddress(u(GetParam().address)), GetParam().expected) << GetParam().address;
}

// The scheme is optional and read case-insensitively, and surrounding spaces are trimmed. The
// accepted hosts start with 192.168., 10., 127. or 172.; a doubled scheme still passes. An ftp
// scheme is refused, and a private-looking number later in the path does not count.
INSTANTIATE_TEST_SUITE_P(Addresses, IsPrivateAddressTable, ::testing::Values(
    PrivateCase{"HTTP://192.168.1.20:8080/api", true},
    PrivateCase{"  https://10.0.0.5/x ", true},
    PrivateCase{"127.0.0.1:9000", true},
    PrivateCase{"http://172.217.1.1", true}, // every 172.* host, public or not
    PrivateCase{"172.16.0.1", true},
    PrivateCase{"https://http://192.168.0.1", true},
    PrivateCase{"", false},
    PrivateCase{"   ", false},
    PrivateCase{"http://", false},
    PrivateCase{"http://8.8.8.8", false},
    PrivateCase{"http://192.169.1.1", false},
    PrivateCase{"http://example.com/10.1", false},
    PrivateCase{"ftp://10.0.0.1", false}));

struct JoinCase {
    const char *base;
    const char *path;
    const char *expected;
};

class JoinAddressTable : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinAddressTable, ExactlyOneSlash)
{
    EXPECT_EQ(st::JoinAddress(u(GetParam().base), u(GetParam().path)), u(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Parts, JoinAddressTable, ::testing::Values(
    JoinCase{"http://h:8080/", "/upload/a.jpg", "http://h:8080/upload/a.jpg"},
    JoinCase{"http://h:8080", "upload/a.jpg", "http://h:8080/upload/a.jpg"},
    JoinCase{"http://h:8080/", "upload/a.jpg", "http://h:8080/upload/a.jpg"},
    JoinCase{"http://h:8080", "/upload/a.jpg", "http://h:8080/upload/a.jpg"},
    JoinCase{" http://h/ ", "  /a.jpg ", "http://h/a.jpg"},
    JoinCase{"http://h//", "//a", "http://h///a"}));

TEST(EncodeUrlComponent, EncodesEveryCharacterOfAQueryValue)
{
    // Only A-Z, a-z, 0-9 and -._~ pass unchanged; everything else, including %, + and the URL
    // separators, becomes percent escapes of its UTF-8 bytes.
    EXPECT_EQ(st::EncodeUrlComponent(u("a b:c/d?e=f&g#h")), "a%20b%3Ac%2Fd%3Fe%3Df%26g%23h");
    EXPECT_EQ(st::EncodeUrlComponent(u("京A")), "%E4%BA%ACA");
    EXPECT_EQ(st::EncodeUrlComponent(u("100%+x")), "100%25%2Bx");
    EXPECT_EQ(st::EncodeUrlComponent(u("Az09-._~")), "Az09-._~");
}

class OpenInBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Replaces the browser launch with a recorder that always reports success; TearDown clears
        // the hook again with an empty function.
        st::setUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override { st::setUrlOpener({}); }
    QList<QUrl> opened;
};

TEST_F(OpenInBrowserTest, OpensAsPlainHttp)
{
    EXPECT_TRUE(st::OpenInBrowser(u("  HTTPS://X.com ")));
    EXPECT_TRUE(st::OpenInBrowser(u("shop.example.com:8080/a?b=1")));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].toString(), "http://x.com");
    EXPECT_EQ(opened[1].toString(), "http://shop.example.com:8080/a?b=1");
}

TEST_F(OpenInBrowserTest, RefusesWithoutHandingOver)
{
    // Blank text, a missing host, single-label hosts, a file: URL, a space or a line break in the
    // host, and the other listed forms are all refused, and none of them reaches the opener.
    for (const char *bad : {"", "   ", "https://", "localhost", "http://intranet", "https://httpbin.org",
                            "x.com/http", "a b.com", "file:///etc/passwd", "x.com\n.evil"}) {
        EXPECT_FALSE(st::OpenInBrowser(u(bad))) << bad;
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(OpenInBrowserTest, RevealShowsTheFileSelectedAndFallsBackToItsFolder)
{
    TempHome home;
    const QString file = home.path("report.xlsx");
    QStringList shown;
    bool fileManagerAnswers = true;
    st::setItemShower([&](const QString &path) {
        shown << path;
        return fileManagerAnswers;
    });
    // A missing file is refused before the shower is called: shown ends up holding only the one
    // later call.
    EXPECT_FALSE(st::RevealInFileManager(file)) << "no such file";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    EXPECT_TRUE(st::RevealInFileManager(file));
    EXPECT_EQ(shown, QStringList{file});
    EXPECT_TRUE(opened.isEmpty());

    // When the shower reports failure, the folder holding the file is opened through the URL
    // opener instead, and the call still returns true.
    fileManagerAnswers = false; // no file manager on the desktop bus
    EXPECT_TRUE(st::RevealInFileManager(file));
    // Cleared before the assertions so a failing ASSERT, which leaves the test at once, cannot
    // leave the hook installed for later tests.
    st::setItemShower({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(home.paths().home()));
}

TEST(ShowItemInFileManager, WithoutADesktopBusNoFileManagerTakesTheRequest)
{
    TempHome home;
    const QString file = home.path("a,b.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Points the session bus at a socket path that does not exist, so no desktop bus connection
    // can be made.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path("no-bus").toLocal8Bit());
    const bool shown = st::ShowItemInFileManager(file);
    // The previous value is put back before the expectation, so later tests see the environment
    // unchanged.
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    EXPECT_FALSE(shown);
}

TEST(HomeFolders, StartCreatesLogBinAndTheTicketTemplateFolder)
{
    TempHome home;
    // ensureFolders creates the debug log, bin and Excel folders under the temporary home.
    ASSERT_TRUE(home.paths().ensureFolders());
    for (const QString &folder : {home.paths().logDebug(), home.paths().bin(), home.paths().excel()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_TRUE(home.paths().excel().endsWith("/Excel"));
}

// ---- JSON values ----------------------------------------------------------

const nlohmann::json &answer()
{
    // Parsed once and kept for the whole run. Several keys come in more than one spelling with
    // different values (carNo, CARNO, carno; TARE and tare; gross and GROSS), so the tables can
    // tell which spelling is read. big is the largest unsigned 64-bit value, and id fits in a
    // signed 64-bit integer.
    static const nlohmann::json j = nlohmann::json::parse(R"({
        "carNo": "京A12345", "CARNO": "upper", "carno": "lower",
        "TARE": "15.2", "tare": "wrong",
        "gross": "", "GROSS": "40",
        "netweight": 24.5,
        "Remark": "null",
        "flag": true,
        "id": 1234567890123456789,
        "big": 18446744073709551615,
        "neg": -42,
        "money": 0.1,
        "zeroText": "0.000",
        "nested": {"a": [1, 2]},
        "nothing": null,
        "label": "n/a",
        "longFraction": 1.0000004999,
        "tiny": 1e-12,
        "exp": 1.5e20,
        "padded": "  12.50  "
    })");
    return j;
}

struct TextCase {
    const char *key;
    const char *def;
    const char *expected;
};

class GetJsonTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(GetJsonTextTable, Reads)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(st::GetJsonText(answer(), u(c.key), u(c.def)), u(c.expected)) << c.key;
}

// Lookup tries the key as given, then its upper-case form, then its lower-case form. It moves on
// while the value found is missing, null, the text "null", or equal to the default. So with
// default "京A12345" the carNo value matches the default, and CARNO's "upper" wins. Numbers and
// booleans come back as their JSON text, big integers without loss, 1.5e20 written out, and
// objects as compact JSON.
INSTANTIATE_TEST_SUITE_P(Keys, GetJsonTextTable, ::testing::Values(
    TextCase{"carNo", "", "京A12345"},
    TextCase{"Tare", "", "15.2"},           // only under upper case
    TextCase{"NetWeight", "", "24.5"},      // only under lower case
    TextCase{"carNo", "京A12345", "upper"}, // equal to the default: other spellings tried
    TextCase{"gross", "", "40"},            // "" equals the default "": other spellings tried
    TextCase{"gross", "x", ""},             // an empty text is a value when the default differs
    TextCase{"Remark", "def", "def"},       // the text "null"
    TextCase{"nothing", "def", "def"},
    TextCase{"absent", "def", "def"},
    TextCase{"flag", "", "true"},
    TextCase{"id", "", "1234567890123456789"},
    TextCase{"big", "", "18446744073709551615"},
    TextCase{"neg", "", "-42"},
    TextCase{"money", "", "0.1"},
    TextCase{"exp", "", "150000000000000000000"},
    TextCase{"nested", "", "{\"a\":[1,2]}"}));

TEST(GetJsonText, NotAnObjectLogsAndGivesTheDefault)
{
    TempHome home;
    st::ManualClock clock;
    st::setClock(&clock);
    // An array or a null document is not an object. The default comes back, and an error line
    // naming the key goes to the kavoSuperObject stream log, whose file name follows the manual
    // clock.
    EXPECT_EQ(st::GetJsonText(nlohmann::json::array({1, 2}), "carNo", "d"), "d");
    EXPECT_EQ(st::GetJsonText(nlohmann::json(), "carNo", "d"), "d");
    QFile log(st::Log::streamFilePath(home.paths(), "kavoSuperObject", clock.now()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(u("getJsonValue获取数据错误,字段-carNo")));
    st::setClock(nullptr);
}

struct NumberCase {
    const char *key;
    const char *def;
    bool shortForm;
    const char *expected;
};

class GetJsonNumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(GetJsonNumberTable, Formats)
{
    const NumberCase &c = GetParam();
    // Numbers are formatted to at most nine decimals with trailing zeros dropped, and text that is
    // not a number gives 0. A missing key gives the trimmed default: blank when the default is
    // blank, and 0 when the default is not a number.
    EXPECT_EQ(st::GetJsonNumber(answer(), u(c.key), u(c.def), c.shortForm), u(c.expected)) << c.key;
}

// Worked short form: 1.0000004999 first becomes 1.0000005 at nine decimals. Rounding that half
// away from zero at six decimals gives 1.000001, whereas rounding the raw value would have given
// 1.
INSTANTIATE_TEST_SUITE_P(Numbers, GetJsonNumberTable, ::testing::Values(
    NumberCase{"netweight", "", false, "24.5"},
    NumberCase{"money", "", false, "0.1"},
    NumberCase{"neg", "", false, "-42"},
    NumberCase{"TARE", "", false, "15.2"},       // a numeric string
    NumberCase{"padded", "", false, "12.5"},
    NumberCase{"zeroText", "", false, "0"},
    NumberCase{"label", "", false, "0"},         // not a number reads 0
    NumberCase{"absent", " 7 ", false, "7"},     // missing: the default, trimmed...
    NumberCase{"absent", "  ", false, ""},       // ...also when blank
    NumberCase{"absent", "abc", false, "0"},
    NumberCase{"id", "", false, "1234567890123456789"},
    NumberCase{"tiny", "", false, "0"},
    NumberCase{"exp", "", false, "150000000000000000000"},
    NumberCase{"longFraction", "", false, "1.0000005"},
    // The short form rounds the nine-decimal text again, not the raw value.
    NumberCase{"longFraction", "", true, "1.000001"},
    NumberCase{"netweight", "", true, "24.5"}));

TEST(GetJsonNumber3, QuantitiesWithThreeDecimals)
{
    const nlohmann::json j = {{"qty", 12.34567}, {"half", "0.0005"}, {"none", ""}};
    // Three decimals, rounded half away from zero: 12.34567 gives 12.346 and "0.0005" gives 0.001.
    // A missing key uses the default, reformatted (2.50000 becomes 2.5), but an empty text value
    // reads 0, not the default.
    EXPECT_EQ(st::GetJsonNumber3(j, "qty", ""), "12.346");
    EXPECT_EQ(st::GetJsonNumber3(j, "half", ""), "0.001");
    EXPECT_EQ(st::GetJsonNumber3(j, "missing", "2.50000"), "2.5");
    EXPECT_EQ(st::GetJsonNumber3(j, "none", "x"), "0");
}

// ---- Key filter -------------------------------------------------------------

struct KeyCase {
    const char *text;
    int cursor;
    int selStart;
    int selLength;
    char16_t typed;
    int type;
    bool accepted;
};

// Lets gtest print a failing row readably, with the typed character as a hex code point.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << "type " << c.type << " text \"" << c.text << "\" cursor " << c.cursor << " sel " << c.selStart << "+"
        << c.selLength << " typed U+" << std::hex << int(c.typed);
}

class FilterKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FilterKeyTable, AcceptsOrDrops)
{
    const KeyCase &c = GetParam();
    const QChar typed(c.typed);
    // FilterKey returns the typed character when it may go in and a zero character when it is
    // dropped; selStart -1 with length 0 means no selection.
    const QChar got = st::FilterKey(u(c.text), c.cursor, c.selStart, c.selLength, typed, c.type);
    EXPECT_EQ(int(got.unicode()), c.accepted ? int(typed.unicode()) : 0);
    // Masked fields (20-28) follow the same rules.
    if (c.type >= 0 && c.type <= 8) {
        const QChar masked = st::FilterKey(u(c.text), c.cursor, c.selStart, c.selLength, typed, c.type + 20);
        EXPECT_EQ(int(masked.unicode()), int(got.unicode()));
    }
}

// Backspace, Enter and Ctrl+V pass in every type tested. The apostrophe is dropped in types 8 and
// 1, while type 15 takes even '#'.
INSTANTIATE_TEST_SUITE_P(CommonRules, FilterKeyTable, ::testing::Values(
    KeyCase{"12", 2, -1, 0, u'\b', 4, true},
    KeyCase{"12", 2, -1, 0, u'\r', 0, true},
    KeyCase{"12", 2, -1, 0, 0x16, 2, true}, // Ctrl+V
    KeyCase{"ab", 2, -1, 0, u'\'', 8, false},
    KeyCase{"ab", 2, -1, 0, u'\'', 1, false},
    KeyCase{"ab", 2, -1, 0, u'x', 8, true},
    KeyCase{"", 0, -1, 0, u'.', 8, true},
    KeyCase{"", 0, -1, 0, u'#', 15, true}));

// Type 0 takes ASCII letters, digits, '-' and '_', but not '-' or '_' at the start; a selection
// covering the whole text counts as the start. It refuses '.', spaces and Chinese characters. Type
// 1 takes Chinese characters and allows '.' and spaces after the first character, but not '_' at
// the start.
INSTANTIATE_TEST_SUITE_P(Codes, FilterKeyTable, ::testing::Values(
    KeyCase{"", 0, -1, 0, u'.', 0, false},
    KeyCase{"", 0, -1, 0, u'-', 0, false},
    KeyCase{"", 0, -1, 0, u'_', 0, false},
    KeyCase{"AB", 0, -1, 0, u'-', 0, false},
    KeyCase{"AB", 1, -1, 0, u'-', 0, true},
    KeyCase{"AB", 2, -1, 0, u'_', 0, true},
    KeyCase{"AB", 2, -1, 0, u'.', 0, false},
    KeyCase{"AB", 2, -1, 0, u'z', 0, true},
    KeyCase{"AB", 2, -1, 0, u'7', 0, true},
    KeyCase{"AB", 2, -1, 0, u' ', 0, false},
    KeyCase{"AB", 2, -1, 0, 0x4EAC, 0, false}, // 京
    KeyCase{"AB", 0, 0, 2, u'-', 0, false},    // replacing everything is the start too
    KeyCase{"", 0, -1, 0, 0x4EAC, 1, true},
    KeyCase{"", 0, -1, 0, u'.', 1, false},
    KeyCase{"A", 1, -1, 0, u'.', 1, true},
    KeyCase{"A", 0, -1, 0, u'_', 1, false},
    KeyCase{"A", 1, -1, 0, u' ', 1, true}));

// Type 2 takes digits, and a '-' only at the start and only when no '-' stays outside the
// selection. The text is trimmed first, so cursor 2 in "  12" is the start.
INSTANTIATE_TEST_SUITE_P(Integers, FilterKeyTable, ::testing::Values(
    KeyCase{"12", 2, -1, 0, u'3', 2, true},
    KeyCase{"12", 2, -1, 0, u'.', 2, false},
    KeyCase{"", 0, -1, 0, u'.', 2, false},
    KeyCase{"12", 2, -1, 0, u'a', 2, false},
    KeyCase{"12", 0, -1, 0, u'-', 2, true},
    KeyCase{"12", 1, -1, 0, u'-', 2, false},
    KeyCase{"-12", 0, -1, 0, u'-', 2, false},
    KeyCase{"-12", 0, 0, 1, u'-', 2, true}, // the selection covers the old "-"
    KeyCase{"-12", 0, 0, 3, u'-', 2, true},
    KeyCase{"  12", 2, -1, 0, u'-', 2, true} // the text is read trimmed
));

// Type 4 allows two decimals and type 3 one; types 7 and 5 are bounded as their rows show. A point
// is refused when it would be a second one, when it would stand before a leading '-', or when it
// would leave too many decimals behind it (cursor 1 in "1234" leaves three). A digit is refused
// when it adds a decimal beyond the limit. A selection covering the point or a decimal lifts these
// checks, and 24 is the masked form of type 4.
INSTANTIATE_TEST_SUITE_P(Decimals, FilterKeyTable, ::testing::Values(
    KeyCase{"12.3", 4, -1, 0, u'4', 4, true},
    KeyCase{"12.34", 5, -1, 0, u'5', 4, false},   // a third decimal
    KeyCase{"12.34", 0, -1, 0, u'5', 4, true},    // in front of the point
    KeyCase{"12.34", 4, 4, 1, u'5', 4, true},     // replaces a decimal
    KeyCase{"12.34", 3, -1, 0, u'0', 4, false},
    KeyCase{"1.2", 3, -1, 0, u'.', 4, false},     // a second point
    KeyCase{"1.2", 1, 1, 1, u'.', 4, true},       // the selection covers the point
    KeyCase{"1234", 1, -1, 0, u'.', 4, false},    // three digits would follow
    KeyCase{"1234", 2, -1, 0, u'.', 4, true},
    KeyCase{"-12", 0, -1, 0, u'.', 4, false},     // in front of the leading "-"
    KeyCase{"-12", 1, -1, 0, u'.', 4, true},
    KeyCase{"12", 2, -1, 0, u'-', 4, false},
    KeyCase{"12", 0, -1, 0, u'-', 4, true},
    KeyCase{"12.3", 4, -1, 0, u'4', 3, false},    // one decimal
    KeyCase{"12", 2, -1, 0, u'.', 3, true},
    KeyCase{"1.23456", 7, -1, 0, u'7', 7, false}, // five decimals
    KeyCase{"1.234", 5, -1, 0, u'5', 7, true},
    KeyCase{"1.234", 5, -1, 0, u'5', 5, false},
    KeyCase{"12", 2, -1, 0, u'e', 4, false},
    KeyCase{"12", 2, -1, 0, u',', 4, false},
    KeyCase{"12.", 3, -1, 0, u'5', 24, true}));

} // namespace
