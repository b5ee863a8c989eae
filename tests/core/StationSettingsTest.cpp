/*
 * Tests how station settings travel between memory and the settings file. A parameterised suite
 * writes one raw value by hand and checks the value that reading produces. Other tests write every
 * default and compare the file against a pinned list that is kept apart from the list under test.
 * They also check the key order in StationSettingDefs, a write/read round trip, delete mode, and a
 * settings file that exists but cannot be read. Each test gets a fresh TempHome, so the file
 * starts absent. The tests always work the same way: they construct StationSettings and then call
 * TransferSettings with a mode.
 */
#include "TempHome.h"
#include "support/FileModes.h"

#include "core/IniFile.h"
#include "core/SettingsStore.h"
#include "core/StationSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// One value written to the file by hand, then read through the whole list.
struct RuleCase {
    // Key name as it appears in StationSettingDefs; the test looks its section up there rather
    // than storing it here.
    const char *key;
    // Raw text placed in the file, including surrounding spaces, so trimming and parsing rules are
    // exercised.
    const char *fileText;
    // String value() must return after a full read, i.e. after the key's rule has been applied.
    const char *expected;
};

// Each parameter gets its own TempHome, so a value written for one case never reaches the next.
class ReadRules : public ::testing::TestWithParam<RuleCase> {
protected:
    TempHome home;
};

TEST_P(ReadRules, FileTextBecomesTheValueInMemory)
{
    const RuleCase &c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    // The section comes from the definition list by linear scan. A key missing from that list
    // leaves it empty, and the assertion below stops the case instead of writing into an unnamed
    // section.
    QString section;
    for (const auto &d : st::StationSettingDefs())
        if (d.key == key)
            section = d.section;
    ASSERT_FALSE(section.isEmpty()) << c.key;

    QString text = QString::fromUtf8(c.fileText);
    // Writes through the low-level accessor, bypassing StationSettings, so the read rule sees
    // exactly what a hand edit would leave in the file.
    st::IniAccess(section, key, text, st::IniWrite);
    st::StationSettings s;
    // Reads the whole list, not just this key, so the value is checked as the normal startup path
    // would produce it.
    ASSERT_TRUE(s.TransferSettings(st::IniRead));
    EXPECT_EQ(s.value(key).toStdString(), c.expected) << c.key << " read from \"" << c.fileText << "\"";
}

// The cases pin each rule by example. Empty text keeps "vizi" for printCompany but clears
// loadometerNameAlias. exportWps turns "yes" into "0", while aLeftPassage turns "2" and empty into
// "1". inputOpenGate takes "yes" as "1" and outputOpenGate takes it as "0". diskMin falls back to
// 3000 on "abc". mscomm3_port turns "2.5" into "0" and "07" into "7". Copies below 1 become 1.
// aLeftType turns "abc" into "1". weightIPRate lifts 300 to 700 but keeps 1500.
// rasterIPRateMaxCount lifts -1 to 180.
INSTANTIATE_TEST_SUITE_P(EveryRule, ReadRules, ::testing::Values(
    // S: empty keeps the default
    RuleCase{"printCompany", "", "vizi"}, RuleCase{"printCompany", " ACME ", "ACME"},
    // SA: empty clears
    RuleCase{"loadometerNameAlias", "", ""}, RuleCase{"loadometerNameAlias", "北门", "北门"},
    // B1 / B0
    RuleCase{"exportWps", "0", "0"}, RuleCase{"exportWps", "yes", "0"}, RuleCase{"logDebug", "1", "1"},
    RuleCase{"aLeftPassage", "2", "1"}, RuleCase{"aLeftPassage", "", "1"}, RuleCase{"aLeftPassage", "0", "0"},
    // T1 / T0
    RuleCase{"inputOpenGate", "yes", "1"}, RuleCase{"inputOpenGate", "0", "0"},
    RuleCase{"outputOpenGate", "yes", "0"}, RuleCase{"outputOpenGate", "1", "1"},
    // N with its own fallbacks
    RuleCase{"diskMin", "abc", "3000"}, RuleCase{"diskMin", "500", "500"}, RuleCase{"diskCount", "x", "6"},
    RuleCase{"printZoom", "1", "1"}, RuleCase{"mscomm3_port", "2.5", "0"}, RuleCase{"mscomm3_port", "07", "7"},
    // C
    RuleCase{"inputPrintCopies", "0", "1"}, RuleCase{"inputPrintCopies", "x", "1"},
    RuleCase{"inputPrintCopies", "3", "3"}, RuleCase{"outputPrintCopies", "-4", "1"},
    // K
    RuleCase{"aLeftType", "abc", "1"}, RuleCase{"aMidType2", "", "21"}, RuleCase{"bRightType", "05", "5"},
    RuleCase{"bMidtMainStream4", "0", "0"},
    // R700 / R800 / R180
    RuleCase{"weightIPRate", "300", "700"}, RuleCase{"weightIPRate", "abc", "700"},
    RuleCase{"weightIPRate", "1500", "1500"}, RuleCase{"weightIPRate", "", "700"},
    RuleCase{"rasterIPRate", "100", "800"}, RuleCase{"rasterIPRate", "900", "900"},
    RuleCase{"rasterIPRateMaxCount", "-1", "180"}, RuleCase{"rasterIPRateMaxCount", "200", "200"}));

// Fixture for whole-file tests; the temporary home gives each test an empty settings location.
class TransferSettingsTest : public ::testing::Test {
protected:
    TempHome home;
    // Loads a new IniFile on every call, so each assertion sees what is on disk at that moment
    // rather than an earlier snapshot.
    st::IniFile file()
    {
        st::IniFile f;
        f.load(home.paths().settingsFile());
        return f;
    }
};

// The defaults as the station's documentation gives them, kept apart from the
// list under test so that a wrong default there cannot pass unnoticed.
struct PinnedDefault {
    // Section name in its mixed-case form; the writer is expected to store it upper-cased.
    QString section;
    QString key;
    // Expected default text exactly as written to the file.
    QString value;
};

// Builds the expected full set of keys. The fixed entries come first, followed by generated
// families: mid main streams, six serial ports and the camera positions.
QList<PinnedDefault> pinnedDefaults()
{
    // The three section names every entry below uses.
    const QString machine = "KavoMachine", login = "KavoLoginUser", main = "FrmMain_publicWeight";
    QList<PinnedDefault> t = {
        {machine, "MachineCode", ""},
        {login, "PW_PlatformUrl", "http://127.0.0.1:26350/"},
        {login, "PW_LoginUser", "default"},
        {login, "PW_LoginTissueId", ""},
        {login, "PW_LoginTissueName", ""},
        {login, "PW_LoginPwd", ""},
        {login, "PW_WeightUrl1", ""}, {login, "PW_WeightUrl2", ""}, {login, "PW_WeightUrl3", ""},
        {login, "PW_WeightUrl4", ""},
        {login, "PW_WeightUrlNet1", ""}, {login, "PW_WeightUrlNet2", ""}, {login, "PW_WeightUrlNet3", ""},
        {login, "PW_WeightUrlNet4", ""},
        {main, "loadometerNameAlias", ""},
        {main, "weightMessage", "0"},
        {main, "exportWps", "1"},
        {main, "printZoom", "0"},
        {main, "aShowSignalLight", "0"},
        {main, "aLeftPassage", "1"},
        {main, "aRightPassage", "1"},
        {main, "weightEmployeeNo", ""},
        {main, "weightEmployeeName", ""},
        {main, "weightEmployeeTime", ""},
        {main, "printCompany", "vizi"},
        {main, "inputPrinter", ""},
        {main, "outputPrinter", ""},
        {main, "inputPrintCopies", "1"},
        {main, "outputPrintCopies", "1"},
        {main, "inputPrintOut", "1"},
        {main, "outputPrintOut", "1"},
        {main, "inputAutoArrive", "1"},
        {main, "inputOpenGate", "1"},
        {main, "outputOpenGate", "0"},
        {main, "outputOpenGateWeight", "0"},
        {main, "openGatePassword", "0"},
        {main, "printUnit", "吨"},
        {main, "displayUnit", "吨"},
        {main, "HandInput", "0"}, {main, "AutoWeight", "0"},
        {main, "Idcard_aEnabled", "0"}, {main, "Idcard_bEnabled", "0"},
        {main, "Idcard_aEqual", "0"}, {main, "Idcard_bEqual", "0"},
        {main, "Idcard_aCarNo", "0"}, {main, "Idcard_bCarNo", "0"},
        {main, "ExternalCode_aEnabled", "0"}, {main, "ExternalCode_bEnabled", "0"},
        {main, "LocalDeviceTime", "0"}, {main, "finishWeightAutoClear", "0"},
        {main, "weightIP", ""},
        {main, "weightIPRate", "700"},
        {main, "aEnabled", "0"}, {main, "bEnabled", "0"},
        {main, "aCaption", ""}, {main, "bCaption", ""},
        {main, "aInterval", "10000"}, {main, "bInterval", "10000"},
        {main, "aMaxLike", "60"}, {main, "bMaxLike", "60"},
        {main, "aLimit", "0"}, {main, "bLimit", "0"},
        {main, "aLeftMainStream", "1"}, {main, "aRightMainStream", "1"},
        {main, "bLeftMainStream", "1"}, {main, "bRightMainStream", "1"},
        {main, "aMidtMainStream", "1"}, {main, "bMidtMainStream", "1"},
        {main, "bMidtMainStream2", "1"}, {main, "bMidtMainStream3", "1"}, {main, "bMidtMainStream4", "1"},
        {main, "man_aLeftIP", ""}, {main, "man_aRightIP", ""}, {main, "man_bLeftIP", ""}, {main, "man_bRightIP", ""},
        {main, "rasterIP", ""},
        {main, "rasterIPRate", "800"},
        {main, "rasterIPRateMaxCount", "180"},
        {main, "raster_aenabled", "0"}, {main, "raster_benabled", "0"},
        {main, "raster1_caption", ""}, {main, "raster2_caption", ""}, {main, "raster3_caption", ""},
        {main, "raster4_caption", ""},
        {main, "signalLight01_caption", ""}, {main, "signalLight23_caption", ""},
        {main, "signalLight45_caption", ""}, {main, "signalLight67_caption", ""},
        {main, "control_aEnabled", "0"},
        {main, "control_aLeftIp", ""}, {main, "control_aRightIp", ""},
        {main, "control_aLeftRaster", "0"}, {main, "control_aRightRaster", "0"},
        {main, "control_aLeftSignalLight", "0"}, {main, "control_aRightSignalLight", "0"},
        {main, "scanner_aLeftIp", ""}, {main, "scanner_aRightIp", ""},
        {main, "diskMin", "3000"},
        {main, "diskCount", "6"},
        {main, "logDebug", "1"},
        // The station's own additions: the operation password (digest of
        // "123456"), the https options and the camera families' factory passwords.
        {login, "PW_OperatePwdDigest", "14e1b600b1fd579f47433b88e8d85291"},
        {login, "PW_TlsCaFile", ""},
        {login, "PW_TlsInsecure", "0"},
        // The secondary back offices' delivered login.
        {login, "internalTransferLoginUser", "Admin"},
        {login, "internalTransferLoginPwd", "7c2f91d0b4e85a63f0d1c97b2a4e6f18"},
        {login, "portel2LoginUser", "Admin"},
        {login, "portel2LoginPwd", "7c2f91d0b4e85a63f0d1c97b2a4e6f18"},
        {main, "cameraPwdIce", "907318"},
        {main, "cameraPwdVisionZenith", "qelvo"},
        {main, "cameraPwdDahua", "qmtx408719"},
        {main, "cameraPwdHikVision", "58062"},
        // A weighbridge's capacity, beyond which a reading is a fault, and
        // the interval of the registration retries.
        {main, "weightMaxKg", "200000"},
        {main, "registrationRetrySeconds", "60"},
        // The gate-post variant, off unless a site switches it on.
        {main, "gateMode", "0"},
        // Its manual buttons act without a password unless the site asks.
        {main, "gateButtonPassword", "0"},
    };
    // Adds aMidtMainStream2 to aMidtMainStream9, which join the unnumbered aMidtMainStream already
    // listed; all default to "1".
    for (int i = 2; i <= 9; ++i)
        t.append({main, QString("aMidtMainStream%1").arg(i), "1"});
    // Serial ports 1 to 6, each with port, settings, virtualisation flag and device node.
    for (int n = 1; n <= 6; ++n) {
        t.append({main, QString("mscomm%1_port").arg(n), "0"});
        t.append({main, QString("mscomm%1_settings").arg(n), "9600,n,8,1"});
        t.append({main, QString("mscomm%1_usbVirtualize").arg(n), "0"});
        t.append({main, QString("mscomm%1_device").arg(n), ""}); // a USB adapter's device node
    }
    // Cameras: position + attribute (+ number for the numbered siblings).
    struct Position {
        // Key prefix naming the camera position, such as "aLeft" or "bMid".
        const char *prefix;
        // Empty for the first camera at a position, otherwise its number as text.
        QString number;
        // Default for the position's Type key.
        const char *kind;
    };
    // The six unnumbered positions: left cameras default to type 23, right to 1 and middle to 21.
    QList<Position> positions = {{"aLeft", "", "23"}, {"aRight", "", "1"}, {"aMid", "", "21"},
                                 {"bLeft", "", "23"}, {"bRight", "", "1"}, {"bMid", "", "21"}};
    // Numbered middle positions exist only as aMid2 to aMid9 and bMid2 to bMid3; this is why
    // bMid4IP must be absent from the definition list.
    for (int i = 2; i <= 9; ++i)
        positions.append({"aMid", QString::number(i), "21"});
    for (int i = 2; i <= 3; ++i)
        positions.append({"bMid", QString::number(i), "21"});
    for (const Position &p : positions) {
        // Number goes after the attribute: prefix "aMid", attribute "IP" and number "2" give
        // "aMid2IP".
        auto key = [&](const char *attribute) { return QString(p.prefix) + attribute + p.number; };
        t.append({main, key("IP"), ""});
        t.append({main, key("Screen"), "0"});
        t.append({main, key("Enabled"), "0"});
        t.append({main, key("Refresh"), "0"});
        t.append({main, key("Type"), p.kind});
        // bLeftPwd is the one camera password with a non-empty default; another test checks the
        // same value through StationSettings.
        t.append({main, key("Pwd"), key("Pwd") == "bLeftPwd" ? "qmtx408719" : ""});
    }
    return t;
}

// Writes a default-constructed StationSettings and requires the file to match the pinned list
// exactly, with nothing extra or missing.
TEST_F(TransferSettingsTest, WriteStoresEveryKeyWithItsDefaultUpperCased)
{
    st::StationSettings s;
    ASSERT_TRUE(s.TransferSettings(st::IniWrite));
    const st::IniFile f = file();
    const QList<PinnedDefault> pinned = pinnedDefaults();
    QSet<QString> expected;
    for (const PinnedDefault &d : pinned) {
        // The comparison key is fully upper-cased. The lookups just after use the mixed-case
        // names, so they rely on IniFile finding upper-cased entries by mixed-case names.
        expected.insert(d.section.toUpper() + "/" + d.key.toUpper());
        EXPECT_TRUE(f.hasKey(d.section, d.key)) << d.key.toStdString();
        EXPECT_EQ(f.value(d.section, d.key), d.value) << d.key.toStdString();
    }
    QSet<QString> written;
    for (const QString &section : f.sections())
        for (const QString &key : f.keys(section)) {
            // Every stored key must already be upper case; only the section is upper-cased here,
            // for comparison.
            EXPECT_EQ(key, key.toUpper()) << "written upper-cased";
            written.insert(section.toUpper() + "/" + key);
        }
    // expected is a set built from the pinned list. Equal sizes plus the two empty differences
    // below therefore also prove pinnedDefaults itself repeats no key.
    EXPECT_EQ(written.size(), pinned.size()) << "no key twice";
    EXPECT_EQ(written - expected, QSet<QString>()) << "written but not documented";
    EXPECT_EQ(expected - written, QSet<QString>()) << "documented but not written";
    EXPECT_TRUE(f.sections().contains("KAVOMACHINE"));
    EXPECT_TRUE(f.keys("FRMMAIN_PUBLICWEIGHT").contains("WEIGHTIPRATE"));
}

// Checks the definition list directly, without writing a file.
TEST_F(TransferSettingsTest, KeysAreUniqueAndListedInTheFixedOrder)
{
    QSet<QString> seen;
    QStringList order;
    for (const auto &d : st::StationSettingDefs()) {
        // Uniqueness is checked on upper-cased keys because the file stores them that way; two
        // keys differing only in case would land on one entry.
        EXPECT_FALSE(seen.contains(d.key.toUpper())) << d.key.toStdString();
        seen.insert(d.key.toUpper());
        order << d.key;
    }
    // Compares positions with indexOf; every pair below checks a group boundary in the fixed
    // order.
    auto before = [&](const char *a, const char *b) { return order.indexOf(a) < order.indexOf(b); };
    EXPECT_EQ(order.first(), "MachineCode");
    EXPECT_TRUE(before("PW_WeightUrlNet4", "loadometerNameAlias"));
    EXPECT_TRUE(before("finishWeightAutoClear", "diskMin"));
    EXPECT_TRUE(before("displayUnit", "weightIP"));
    // All Refresh keys of every position precede any Type key, so the list is grouped by
    // attribute, not by camera.
    EXPECT_TRUE(before("bMid3Refresh", "aLeftType")) << "kinds follow all refreshes";
    EXPECT_TRUE(before("bMid3Pwd", "aLeftMainStream"));
    EXPECT_TRUE(before("bMidtMainStream4", "man_aLeftIP"));
    EXPECT_TRUE(before("mscomm6_usbVirtualize", "logDebug"));
    EXPECT_TRUE(order.contains("aMidtMainStream9"));
    EXPECT_FALSE(order.contains("bMid4IP"));
    // A freshly constructed object already holds defaults without reading any file.
    EXPECT_EQ(st::StationSettings().value("bLeftPwd"), "qmtx408719");
}

TEST_F(TransferSettingsTest, RoundTripAndModesThatLeaveMemoryAlone)
{
    // setValue and setFlag change memory only; nothing reaches the file until the transfer below.
    st::StationSettings s;
    s.setValue("weightIP", "192.168.1.20");
    s.setFlag("AutoWeight", true);
    s.setValue("diskCount", "12");
    ASSERT_TRUE(s.TransferSettings(4)); // alias of write

    st::StationSettings back;
    ASSERT_TRUE(back.TransferSettings(3)); // alias of read
    // A second object reads back what the first wrote, proving the values passed through the file,
    // not shared memory.
    EXPECT_EQ(back.value("weightIP"), "192.168.1.20");
    EXPECT_TRUE(back.flag("AutoWeight"));
    // 0 is the fallback number() would return if the stored text did not parse.
    EXPECT_EQ(back.number("diskCount", 0), 12);

    // Delete mode acts on the file side only; the object keeps its values.
    ASSERT_TRUE(back.TransferSettings(st::IniDelete));
    EXPECT_EQ(back.value("weightIP"), "192.168.1.20") << "delete mode keeps memory";
    st::StationSettings afterDelete;
    afterDelete.TransferSettings(st::IniRead);
    // A fresh read after the delete yields empty and false, both matching the defaults of these
    // two keys.
    EXPECT_EQ(afterDelete.value("weightIP"), "");
    EXPECT_FALSE(afterDelete.flag("AutoWeight"));
    EXPECT_FALSE(file().hasSection("FrmMain_publicWeight")) << "marked sections are erased on read";
    // Mode 9 is not a known mode, so the transfer reports failure.
    EXPECT_FALSE(s.TransferSettings(9));
}

// ---- a settings file that is there but cannot be read

QString errorLogText(const TempHome &home)
{
    QString out;
    QDirIterator it(home.path("Log"), {"ErrorLog_*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll());
    }
    return out;
}

// Empty array when the path cannot be opened; used to compare the file before and after.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct UnreadableCase {
    // Label added to assertion messages so a failure names its case.
    const char *what;
    // Makes the settings file unreadable; `undo` lets the test look again.
    void (*make)(const QString &path);
    void (*undo)(const QString &path);
};

// Two ways to make an existing settings path unreadable: clear all permissions, or replace the
// file with a folder.
const UnreadableCase kUnreadable[] = {
    {"no read permission",
     [](const QString &p) { QFile::setPermissions(p, {}); },
     [](const QString &p) { QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }},
    {"a folder in its place",
     [](const QString &p) {
         // The file must move away before a folder can take its path. The kept copy lets undo
         // restore the original bytes for the comparison.
         QFile::rename(p, p + ".kept");
         QDir().mkpath(p);
     },
     [](const QString &p) {
         // The folder goes first so the rename back has a free path.
         QDir(p).removeRecursively();
         QFile::rename(p + ".kept", p);
     }},
};

TEST(UnreadableSettings, DefaultsApplyTheErrorLogSaysSoAndTheFileIsNeverOverwritten)
{
    // Each case gets its own TempHome, so one case's damage cannot affect the next.
    for (const UnreadableCase &c : kUnreadable) {
        TempHome home;
        const QString path = home.paths().settingsFile();
        {
            st::StationSettings stored;
            stored.setValue("weightIP", "10.0.0.9");
            stored.setValue("diskCount", "12");
            // Stores non-default values first, so there is real content the failing transfers must
            // not overwrite.
            ASSERT_TRUE(stored.TransferSettings(st::IniWrite));
        }
        const QByteArray before = bytesOf(path);
        // From here on the file exists but cannot be read.
        c.make(path);

        st::StationSettings s;
        QString single = "caller's";
        bool read = true, written = true;
        {
            // The unreadable state is exercised only while this binding lives; undo runs after it
            // ends.
            FileModesBind modesBind; // root too
            read = s.TransferSettings(st::IniRead);
            s.setValue("weightIP", "10.0.0.77");
            written = s.TransferSettings(st::IniWrite);
            // The single-key write and delete must also leave the file untouched, as the byte
            // comparison after undo shows.
            st::IniAccess("FrmMain_publicWeight", "weightIP", single, st::IniWrite); // answers true, as writes do
            st::IniAccess("FrmMain_publicWeight", "weightIP", single, st::IniDelete);
        }
        c.undo(path);

        EXPECT_TRUE(read) << c.what << ": reading changes nothing, so there is nothing to refuse";
        EXPECT_FALSE(written) << c.what;
        // 6 is the diskCount default, not the stored 12, proving the failed read fell back to
        // defaults.
        EXPECT_EQ(s.number("diskCount", 0), 6) << c.what << ": the defaults apply";
        EXPECT_FALSE(s.readError().isEmpty()) << c.what;
        // The error names the path in the platform's separator style.
        EXPECT_TRUE(s.readError().contains(QDir::toNativeSeparators(path))) << s.readError().toStdString();
        EXPECT_EQ(bytesOf(path), before) << c.what << ": the file was overwritten";
        const QString errors = errorLogText(home);
        // Two separate log lines are required: one from the failed read and one from the refused
        // write.
        EXPECT_TRUE(errors.contains("设置文件无法读取,按默认设置运行")) << c.what << "\n" << errors.toStdString();
        EXPECT_TRUE(errors.contains("设置文件无法读取,未写入设置")) << c.what;

        // Readable again: read as stored, and nothing is reported.
        st::StationSettings back;
        ASSERT_TRUE(back.TransferSettings(st::IniRead));
        EXPECT_EQ(back.value("weightIP"), "10.0.0.9") << c.what;
        EXPECT_TRUE(back.readError().isEmpty());
    }
}

// A missing file is not treated as unreadable: reading succeeds with no error, writing creates the
// file and nothing is logged.
TEST(UnreadableSettings, AMissingFileIsNoFault)
{
    TempHome home;
    st::StationSettings s;
    EXPECT_TRUE(s.TransferSettings(st::IniRead));
    EXPECT_TRUE(s.readError().isEmpty());
    EXPECT_TRUE(s.TransferSettings(st::IniWrite));
    EXPECT_TRUE(QFile::exists(home.paths().settingsFile()));
    EXPECT_TRUE(errorLogText(home).isEmpty());
}

} // namespace
