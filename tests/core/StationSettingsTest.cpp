#include "TempHome.h"

#include "core/IniFile.h"
#include "core/SettingsStore.h"
#include "core/StationSettings.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// One value written to the file by hand, then read through the whole list.
struct RuleCase {
    const char *key;
    const char *fileText;
    const char *expected;
};

class ReadRules : public ::testing::TestWithParam<RuleCase> {
protected:
    TempHome home;
};

TEST_P(ReadRules, FileTextBecomesTheValueInMemory)
{
    const RuleCase &c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    QString section;
    for (const auto &d : st::StationSettingDefs())
        if (d.key == key)
            section = d.section;
    ASSERT_FALSE(section.isEmpty()) << c.key;

    QString text = QString::fromUtf8(c.fileText);
    st::IniAccess(section, key, text, st::IniWrite);
    st::StationSettings s;
    ASSERT_TRUE(s.TransferSettings(st::IniRead));
    EXPECT_EQ(s.value(key).toStdString(), c.expected) << c.key << " read from \"" << c.fileText << "\"";
}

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

class TransferSettingsTest : public ::testing::Test {
protected:
    TempHome home;
    st::IniFile file()
    {
        st::IniFile f;
        f.load(home.paths().settingsFile());
        return f;
    }
};

TEST_F(TransferSettingsTest, WriteStoresEveryKeyWithItsDefaultUpperCased)
{
    st::StationSettings s;
    ASSERT_TRUE(s.TransferSettings(st::IniWrite));
    const st::IniFile f = file();
    for (const auto &d : st::StationSettingDefs()) {
        EXPECT_TRUE(f.hasKey(d.section, d.key)) << d.key.toStdString();
        EXPECT_EQ(f.value(d.section, d.key), d.defaultValue) << d.key.toStdString();
    }
    EXPECT_TRUE(f.sections().contains("KAVOMACHINE"));
    EXPECT_TRUE(f.keys("FRMMAIN_PUBLICWEIGHT").contains("WEIGHTIPRATE"));
}

TEST_F(TransferSettingsTest, KeysAreUniqueAndListedInTheFixedOrder)
{
    QSet<QString> seen;
    QStringList order;
    for (const auto &d : st::StationSettingDefs()) {
        EXPECT_FALSE(seen.contains(d.key.toUpper())) << d.key.toStdString();
        seen.insert(d.key.toUpper());
        order << d.key;
    }
    auto before = [&](const char *a, const char *b) { return order.indexOf(a) < order.indexOf(b); };
    EXPECT_EQ(order.first(), "MachineCode");
    EXPECT_TRUE(before("PW_WeightUrlNet4", "loadometerNameAlias"));
    EXPECT_TRUE(before("finishWeightAutoClear", "diskMin"));
    EXPECT_TRUE(before("displayUnit", "weightIP"));
    EXPECT_TRUE(before("bMid3Refresh", "aLeftType")) << "kinds follow all refreshes";
    EXPECT_TRUE(before("bMid3Pwd", "aLeftMainStream"));
    EXPECT_TRUE(before("bMidtMainStream4", "man_aLeftIP"));
    EXPECT_TRUE(before("mscomm6_usbVirtualize", "logDebug"));
    EXPECT_TRUE(order.contains("aMidtMainStream9"));
    EXPECT_FALSE(order.contains("bMid4IP"));
    EXPECT_EQ(st::StationSettings().value("bLeftPwd"), "qmtx408719");
}

TEST_F(TransferSettingsTest, RoundTripAndModesThatLeaveMemoryAlone)
{
    st::StationSettings s;
    s.setValue("weightIP", "192.168.1.20");
    s.setFlag("AutoWeight", true);
    s.setValue("diskCount", "12");
    ASSERT_TRUE(s.TransferSettings(4)); // alias of write

    st::StationSettings back;
    ASSERT_TRUE(back.TransferSettings(3)); // alias of read
    EXPECT_EQ(back.value("weightIP"), "192.168.1.20");
    EXPECT_TRUE(back.flag("AutoWeight"));
    EXPECT_EQ(back.number("diskCount", 0), 12);

    ASSERT_TRUE(back.TransferSettings(st::IniDelete));
    EXPECT_EQ(back.value("weightIP"), "192.168.1.20") << "delete mode keeps memory";
    st::StationSettings afterDelete;
    afterDelete.TransferSettings(st::IniRead);
    EXPECT_EQ(afterDelete.value("weightIP"), "");
    EXPECT_FALSE(afterDelete.flag("AutoWeight"));
    EXPECT_FALSE(file().hasSection("FrmMain_publicWeight")) << "marked sections are erased on read";
    EXPECT_FALSE(s.TransferSettings(9));
}

} // namespace
