/*
 * Checks three registration helpers on their own: IsBareFileName accepts only a plain file name
 * with no path parts, MeteringKindText builds a label from a kind code and a flag, and
 * ResetDeviceArchive returns a TPWBaseLoadometer to its unloaded defaults.
 */
#include "support/QtPrinters.h"

#include "backend/DeviceArchive.h"

#include <gtest/gtest.h>

namespace {

TEST(RegistrationRules, RemoteFileNamesMustBeBare)
{
    struct Case {
        const char *name;
        bool bare;
    };
    // Rejects empty and blank names, either slash, a drive prefix, "." and "..", any embedded
    // "..", and a line break.
    const Case cases[] = {
        {"销售过磅单.xlsx", true}, {"ticket.xls", true},     {"", false},           {"  ", false},
        {"../bin/FormLayout.ini", false}, {"a/b.xlsx", false}, {"a\\b.xlsx", false}, {"C:x.xlsx", false},
        {"..", false},           {"x..y.xlsx", false},      {".", false},          {"a\nb", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(st::IsBareFileName(QString::fromUtf8(c.name)), c.bare) << c.name;
}

TEST(RegistrationRules, MeteringKindText)
{
    EXPECT_EQ(st::MeteringKindText("4", "1"), "小车门禁 调拨计量(运单优先)");
    // Both arguments are compared after trimming, as " 2 " and " 1 " show.
    EXPECT_EQ(st::MeteringKindText(" 2 ", "0"), "采购计量");
    EXPECT_EQ(st::MeteringKindText("7", ""), "通用计量");
    EXPECT_EQ(st::MeteringKindText("99", " 1 "), "小车门禁 小车门禁白名单");
}

TEST(RegistrationRules, ResetLeavesTheUnloadedState)
{
    st::TPWBaseLoadometer a;
    a.loadometerNo() = "01";
    a.reprintPassword() = "x";
    a.enabledCarLog() = "1";
    a.readBytes = {"02"};
    // The reset must clear readBytes as well as the named members, and restore the non-empty
    // defaults "-" and "0" instead of blanking them.
    a.ResetDeviceArchive();
    EXPECT_TRUE(a.loadometerNo().isEmpty());
    EXPECT_TRUE(a.reprintPassword().isEmpty());
    EXPECT_EQ(a.loadometerPrefix(), "-");
    EXPECT_EQ(a.doorInside(), "0");
    EXPECT_EQ(a.enabledCarLog(), "0");
    EXPECT_TRUE(a.readBytes.isEmpty());
}

} // namespace
