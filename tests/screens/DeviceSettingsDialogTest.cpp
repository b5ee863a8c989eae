// The system settings dialog driven as the operator does: its refusals in
// their order, its silent corrections, and what it saves to FormLayout.ini.

#include "TempHome.h"

#include "core/Address.h"
#include "core/SettingsStore.h"
#include "core/StationSettings.h"
#include "screens/DeviceSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <functional>
#include <gtest/gtest.h>

namespace {

using st::TFrmConfig_carCamera;

// Fixture for the settings dialog tests. Members are destroyed in reverse order, so dlg goes
// before told and settings, and the tell lambda that captures this never outlives the list it
// appends to.
class DeviceSettingsDialogTest : public ::testing::Test {
public:
    // Declared first, so it is built before every other member and destroyed after all of them.
    TempHome home;
    st::StationSettings settings;
    // Every text the dialog hands to its tell option, in order. A successful confirmation leaves
    // this empty, and a refusal adds exactly one entry.
    QStringList told;
    std::unique_ptr<TFrmConfig_carCamera> dlg;

    // Builds a fresh dialog and loads settings into it before showing it, so a test must put any
    // stored values into settings before calling open. The default "1" keeps lane B available, and
    // the test with "0" shows lane B's tab hidden. Printers always offers the same two names.
    void open(const QString &doubleWeight = QStringLiteral("1"))
    {
        TFrmConfig_carCamera::Options o;
        o.doubleWeight = doubleWeight;
        o.tell = [this](const QString &t) { told << t; };
        o.printers = [] { return QStringList{QStringLiteral("票据机"), QStringLiteral("A4激光")}; };
        dlg = std::make_unique<TFrmConfig_carCamera>(o);
        dlg->LoadFrom(settings);
        dlg->show();
    }
    // The control, on the page the operator turns to for it.
    template <typename T> T *child(const QString &name)
    {
        // A non-fatal check, so a mistyped control name is printed and the test goes on reporting.
        T *w = dlg->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        // Turns PageControl1 to the tab that holds the control, as the operator would have to. The
        // tab widget itself is inside none of its pages, so asking for it leaves the current page
        // alone.
        auto *tabs = dlg->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        for (int i = 0; w && tabs && i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(w))
                tabs->setCurrentIndex(i);
        return w;
    }
    void type(const QString &name, const QString &text)
    {
        // Selecting all, then Delete, then key clicks makes the entry behave like real typing: the
        // old text is cleared and any validator or edit signal sees each key.
        QLineEdit *e = child<QLineEdit>(name);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text); // the values typed here are ASCII
    }
    void tick(const QString &name, bool on)
    {
        // Clicks only when the state differs, so asking for the current state does nothing and
        // never toggles a box off by accident.
        QCheckBox *c = child<QCheckBox>(name);
        if (c->isChecked() != on)
            c->click();
    }
    // The index is a position in the combo's item list as the dialog fills it, not a stored value.
    // For example, index 2 of a plate type combo is saved as "12".
    void pick(const QString &name, int index) { child<QComboBox>(name)->setCurrentIndex(index); }
    void pickText(const QString &name, const QString &text)
    {
        QComboBox *c = child<QComboBox>(name);
        const int i = c->findText(text);
        // A fatal assertion here leaves only this helper, not the calling test. The failure is
        // still recorded and the text that was not found is printed.
        ASSERT_GE(i, 0) << text.toStdString();
        c->setCurrentIndex(i);
    }
    // Goes through the OK button, so the dialog's own checks run before it accepts or refuses.
    void confirm() { QTest::mouseClick(child<QPushButton>(QStringLiteral("BtnOK")), Qt::LeftButton); }
};

// One refusal scenario. The name becomes the test name, arrange fills the controls after open(),
// and message is the exact UTF-8 text the dialog must report.
struct RefusalCase {
    const char *name;
    std::function<void(DeviceSettingsDialogTest &)> arrange;
    const char *message;
};

class DeviceSettingsRefusals : public DeviceSettingsDialogTest, public ::testing::WithParamInterface<RefusalCase> {};

// One message only: the dialog stops at its first failed check, keeps running, and neither accepts
// nor hides.
TEST_P(DeviceSettingsRefusals, RefusesWithItsTextAndStaysOpen)
{
    open();
    GetParam().arrange(*this);
    confirm();
    // Asserted rather than expected, so first() is never called on an empty list. Joining the
    // messages shows all of them when more than one arrives.
    ASSERT_EQ(told.size(), 1) << told.join(" | ").toStdString();
    EXPECT_EQ(told.first(), QString::fromUtf8(GetParam().message));
    EXPECT_FALSE(dlg->accepted());
    EXPECT_TRUE(dlg->isVisible());
}

using T = DeviceSettingsDialogTest;
// Turns on lane A weighing with a LAN weight service address written with an http scheme. This
// passes the weight service check, so a case built on it reaches the checks that come after.
const auto weighingOn = [](T &t) {
    t.tick("ckb_weight_aEnabled", true);
    t.type("edt_weightIp", "http://192.168.1.20");
};

// Each case fills the form so that every check before the one it targets passes. Together the
// messages pin the order of the confirmation checks, and the name generator needs each name to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    InOrder, DeviceSettingsRefusals,
    ::testing::Values(
        RefusalCase{"WeightServiceMissing", [](T &t) { t.tick("ckb_weight_bEnabled", true); },
                    "过磅服务不能为空！【其他页面】必须是局域网ip eg: 127.0.0.1"},
        RefusalCase{"WeightServicePublic",
                    [](T &t) {
                        // The service is present this time but outside the LAN ranges, so the
                        // refusal changes from "empty" to "must be LAN".
                        t.tick("ckb_weight_aEnabled", true);
                        t.type("edt_weightIp", "8.8.8.8");
                    },
                    "过磅服务 必须是局域网ip eg: 127.0.0.1"},
        // The weight service comes before the camera screens.
        RefusalCase{"WeightServiceBeforeCameras",
                    [](T &t) {
                        // The weight service is empty and a lane B plate sits on a refused screen.
                        // Only the weight message comes back.
                        t.tick("ckb_weight_aEnabled", true);
                        t.type("edt_weight_bLeftIp", "192.168.1.31");
                        t.pick("cmbb_weight_bLeftScreen", 1);
                    },
                    "过磅服务不能为空！【其他页面】必须是局域网ip eg: 127.0.0.1"},
        RefusalCase{"LaneBPlateOnLaneAScreen",
                    [](T &t) {
                        // With the weight service valid, the lane B plate on screen index 1 is
                        // what gets refused.
                        weighingOn(t);
                        t.type("edt_weight_bLeftIp", "192.168.1.31");
                        t.pick("cmbb_weight_bLeftScreen", 1);
                    },
                    "必选显示屏幕3 或 屏幕4"},
        RefusalCase{"LaneBRightPlateWithoutScreen",
                    [](T &t) { t.type("edt_weight_bRightIp", "192.168.1.32"); }, "必选显示屏幕3 或 屏幕4 "},
        RefusalCase{"LaneAMonitorWithoutScreen", [](T &t) { t.type("edt_weight_aMidIp2", "192.168.1.42"); },
                    "必选显示屏幕"},
        RefusalCase{"LaneBSecondMonitorWithoutScreen", [](T &t) { t.type("edt_weight_bMidIp2", "192.168.1.52"); },
                    "必选显示屏幕(不重复)"},
        RefusalCase{"LaneAMonitorsShareAScreen",
                    [](T &t) {
                        // No weighing lane is ticked in this and the following camera cases, yet
                        // the weight service check passes and the screen checks are reached. Two
                        // lane A monitors both choose index 2.
                        t.type("edt_weight_aMidIp", "192.168.1.41");
                        t.pick("cmbb_weight_aMidScreen", 2);
                        t.type("edt_weight_aMidIp3", "192.168.1.43");
                        t.pick("cmbb_weight_aMidScreen3", 2);
                    },
                    "地磅A 左监控 屏幕重复！请核对"},
        RefusalCase{"LaneBPlatesShareAScreen",
                    [](T &t) {
                        // Both lane B plates choose index 3, which lane B may use, so only the
                        // duplicate is refused.
                        t.type("edt_weight_bLeftIp", "192.168.1.31");
                        t.pick("cmbb_weight_bLeftScreen", 3);
                        t.type("edt_weight_bRightIp", "192.168.1.32");
                        t.pick("cmbb_weight_bRightScreen", 3);
                    },
                    "地磅B 左车牌 屏幕重复！请核对"},
        RefusalCase{"FourthMonitorSharesWithLaneB",
                    [](T &t) {
                        // Duplicate screens are also caught across lanes: lane A's fourth monitor
                        // and lane B's first monitor both choose index 5.
                        t.type("edt_weight_aMidIp4", "192.168.1.44");
                        t.pick("cmbb_weight_aMidScreen4", 5);
                        t.type("edt_weight_bMidIp", "192.168.1.51");
                        t.pick("cmbb_weight_bMidScreen", 5);
                    },
                    "地磅A 中2监控 屏幕重复！请核对"},
        RefusalCase{"BoardAddressMissing",
                    [](T &t) {
                        // Curtains and board for lane A are on, but only the right address is
                        // typed. The missing left address is reported first.
                        t.tick("ckb_raster_aEnabled", true);
                        t.tick("ckb_control_aEnabled", true);
                        t.type("edt_control_aRightIp", "192.168.1.61");
                    },
                    "A左光栅服务 地址不可为空"},
        RefusalCase{"BoardAddressPublic",
                    [](T &t) {
                        // The left address is a LAN address and the right one is public, so the
                        // refusal names the right-hand service.
                        t.tick("ckb_raster_aEnabled", true);
                        t.tick("ckb_control_aEnabled", true);
                        t.type("edt_control_aLeftIp", "192.168.1.60");
                        t.type("edt_control_aRightIp", "61.1.1.1");
                    },
                    "A右光栅服务 必须是局域网ip eg: 192.168.0.88"},
        RefusalCase{"BoardCurtainsUnchosen",
                    [](T &t) {
                        // Both addresses are valid. One curtain of the pair is chosen and the
                        // other is left at index 0, which is enough for the refusal.
                        t.tick("ckb_raster_aEnabled", true);
                        t.tick("ckb_control_aEnabled", true);
                        t.type("edt_control_aLeftIp", "192.168.1.60");
                        t.type("edt_control_aRightIp", "192.168.1.61");
                        t.pick("edt_control_aLeftRaster", 1);
                        t.pick("edt_control_aRightRaster", 0);
                    },
                    "A光栅1,A光栅2 不能为空！"},
        RefusalCase{"CurtainPlcPublic",
                    [](T &t) {
                        // The curtain PLC has a public address while lane A curtains are on.
                        t.tick("ckb_raster_aEnabled", true);
                        t.type("edt_rasterIp", "20.1.1.1");
                    },
                    "光栅服务 必须是局域网ip eg: 192.168.0.1"},
        RefusalCase{"FirstCurtainUnchosen",
                    [](T &t) {
                        // Only the second curtain has an input, so the first is reported missing.
                        t.tick("ckb_raster_aEnabled", true);
                        t.type("edt_rasterIp", "192.168.1.70");
                        t.pickText("edt_raster2", "X1");
                    },
                    "光栅1不能为空！"},
        RefusalCase{"SecondCurtainUnchosen",
                    [](T &t) {
                        // Only the first curtain has an input, so the second is reported missing.
                        t.tick("ckb_raster_aEnabled", true);
                        t.type("edt_rasterIp", "192.168.1.70");
                        t.pickText("edt_raster1", "X0");
                    },
                    "光栅2不能为空！"},
        RefusalCase{"LaneBCurtainUnchosen",
                    [](T &t) {
                        // Lane B curtains on with only the fourth chosen: the refusal names
                        // curtain 3.
                        t.tick("ckb_raster_bEnabled", true);
                        t.type("edt_rasterIp", "192.168.1.70");
                        t.pickText("edt_raster4", "X3");
                    },
                    "光栅3不能为空！"},
        RefusalCase{"LightsShared",
                    [](T &t) {
                        // Lights 1 and 3 share output Y23. The message names light 1.
                        t.pickText("edt_signalLight1", "Y23");
                        t.pickText("edt_signalLight3", "Y23");
                    },
                    "红绿灯1重复 有多个值相同！"},
        RefusalCase{"SecondLightShared",
                    [](T &t) {
                        // Lights 2 and 4 share output Y45. The message names light 2.
                        t.pickText("edt_signalLight2", "Y45");
                        t.pickText("edt_signalLight4", "Y45");
                    },
                    "红绿灯2重复 有多个值相同！"},
        // Curtains are checked before lights.
        RefusalCase{"CurtainsBeforeLights",
                    [](T &t) {
                        // This form has both a light clash and an unchosen curtain. Only the
                        // curtain message is returned.
                        t.pickText("edt_signalLight1", "Y23");
                        t.pickText("edt_signalLight2", "Y23");
                        t.tick("ckb_raster_aEnabled", true);
                        t.type("edt_rasterIp", "192.168.1.70");
                    },
                    "光栅1不能为空！"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// Confirms a valid form with several out-of-range entries, then checks the file after a write and
// a fresh read, including keys that no control touches.
TEST_F(DeviceSettingsDialogTest, SavesAValidEntryAndKeepsSettingsWithoutControls)
{
    // What the file holds before: values the dialog has no control for among them.
    settings.setValue("aMidIP9", "192.168.1.49");
    settings.setValue("weightMaxKg", "120000");
    settings.setValue("HandInput", "1");
    settings.setValue("bMidtMainStream4", "0");
    settings.setValue("mscomm2_device", "/dev/ttyUSB0");
    // Code 11 is no known plate kind. As CameraKindCodes shows, it loads as index 0, and index 0
    // writes back "1", so the file ends up with aLeftType=1.
    settings.setValue("aLeftType", "11");   // unknown plate kind
    // Code 31 loads as monitor index 1 and writes back as "31". bRightType 33 loads as plate index
    // 3 and writes back "33".
    settings.setValue("aMidType", "31");    // HikVision monitor
    settings.setValue("bRightType", "33");
    // The file has the ID-card reader switched on. The dialog shows that box hidden and unticked,
    // and saving writes both Idcard keys as 0.
    settings.setValue("Idcard_aEnabled", "1");
    settings.setValue("Idcard_bEqual", "1");
    settings.setValue("aLeftPassage", "0");
    // The values go through a real write and read, so the dialog loads what the ini file actually
    // holds. A failed write stops the test here.
    ASSERT_TRUE(settings.TransferSettings(st::IniWrite));
    settings.TransferSettings(st::IniRead);

    open();
    EXPECT_EQ(child<QComboBox>("cmbb_weight_aLeftType")->currentText(), "华夏智信");
    EXPECT_EQ(child<QComboBox>("cmbb_weight_aMidType")->currentText(), "海康IPC");
    EXPECT_EQ(child<QComboBox>("cmbb_weight_bRightType")->currentText(), "海康ITC");
    EXPECT_FALSE(child<QCheckBox>("ckb_idcard_aEnabled")->isChecked()) << "ID-card readers stay off";
    EXPECT_TRUE(child<QCheckBox>("ckb_idcard_aEnabled")->isHidden());
    EXPECT_EQ(child<QComboBox>("edt_control_aLeftPassage")->currentText(), "禁止通行");
    // With these stored values the fifth monitor's screen combo starts disabled.
    EXPECT_FALSE(child<QComboBox>("cmbb_weight_aMidScreen5")->isEnabled());

    weighingOn(*this);
    // None of these entries is accepted as typed, yet confirmation raises no message. The expected
    // table below shows each replaced: 250 becomes 700, 500 becomes 1000, -3 becomes 0, abc
    // becomes 800, and the zeros become 1, 1500 and 1.
    type("edt_weightIPRate", "250");
    type("edt_weight_aInterval", "500");
    type("edt_weight_bMaxLike", "-3");
    type("edt_rasterIPRate", "abc");
    type("edt_inputPrintCopies", "0");
    type("edt_diskMin", "100");
    type("edt_diskCount", "0");
    type("edt_weight_aLeftIp", "192.168.1.21"); // left plate camera, screen left at "不显示"
    type("edt_weight_bLeftIp", "192.168.1.31");
    // Screen index 4 is saved as "4". Plate type index 2 is saved as code "12".
    pick("cmbb_weight_bLeftScreen", 4);
    pick("cmbb_weight_bLeftType", 2);
    pick("cmbb_weight_aMidRefresh", 2); // no address: cleared on confirmation
    pickText("cmbb_displayUnit", "Kg");
    tick("ckb_outputOpenGate", true);
    tick("ckb_inputPrintOut", false);
    confirm();
    ASSERT_TRUE(told.isEmpty()) << told.join(" | ").toStdString();
    ASSERT_TRUE(dlg->accepted());

    // Stores into the original object and writes it. Then a separate StationSettings reads the
    // file, so the checks cover what reached disk, not what is held in memory.
    dlg->StoreTo(settings);
    ASSERT_TRUE(settings.TransferSettings(st::IniWrite));
    st::StationSettings reread;
    reread.TransferSettings(st::IniRead);
    const std::pair<const char *, const char *> expected[] = {
        {"weightIP", "http://192.168.1.20"}, {"aEnabled", "1"}, {"weightIPRate", "700"},
        {"aInterval", "1000"}, {"bMaxLike", "0"}, {"rasterIPRate", "800"}, {"inputPrintCopies", "1"},
        {"diskMin", "1500"}, {"diskCount", "1"}, {"aLeftIP", "192.168.1.21"}, {"aLeftScreen", "1"},
        {"aLeftRefresh", "1"}, {"aLeftType", "1"}, {"aMidType", "31"}, {"bLeftScreen", "4"}, {"bLeftType", "12"},
        {"bRightType", "33"}, {"aMidRefresh", "0"}, {"displayUnit", "Kg"}, {"outputOpenGate", "1"},
        {"inputPrintOut", "0"}, {"aLeftPassage", "0"}, {"Idcard_aEnabled", "0"}, {"Idcard_bEqual", "0"},
        // No control for these: they stay as they were.
        {"aMidIP9", "192.168.1.49"}, {"weightMaxKg", "120000"}, {"HandInput", "1"}, {"bMidtMainStream4", "0"},
        {"mscomm2_device", "/dev/ttyUSB0"}};
    // Every key is compared as a string, so "1" and "01" would differ.
    for (const auto &[key, value] : expected)
        EXPECT_EQ(reread.value(QLatin1String(key)), QString::fromUtf8(value)) << key;
}

// With doubleWeight "0", lane B values present in the file are not kept: confirmation succeeds and
// saving switches lane B off and clears its camera.
TEST_F(DeviceSettingsDialogTest, WithoutASecondWeighbridgeLaneBIsHiddenAndSwitchedOff)
{
    settings.setValue("bEnabled", "1");
    settings.setValue("raster_benabled", "1");
    settings.setValue("bLeftIP", "192.168.1.31");
    settings.setValue("bLeftScreen", "3");
    // Lane B is enabled with a camera, but the dialog opens without a second weighbridge.
    open(QStringLiteral("0"));
    auto *tabs = child<QTabWidget>("PageControl1");
    // The lane B tab is hidden, and asking for the tab widget does not move off the first page.
    EXPECT_FALSE(tabs->isTabVisible(1));
    EXPECT_EQ(tabs->currentIndex(), 0);
    confirm();
    ASSERT_TRUE(dlg->accepted()) << told.join(" | ").toStdString();
    // Stored into the in-memory object only. No ini round trip is needed to see what the dialog
    // wrote.
    dlg->StoreTo(settings);
    EXPECT_EQ(settings.value("bEnabled"), "0");
    EXPECT_EQ(settings.value("raster_benabled"), "0");
    EXPECT_EQ(settings.value("bLeftIP"), "");
    EXPECT_EQ(settings.value("bLeftScreen"), "0") << "a camera without address shows nowhere";
}

TEST_F(DeviceSettingsDialogTest, CancelLeavesTheSettingsAlone)
{
    open();
    type("edt_weightIp", "192.168.9.9");
    // Escape closes the dialog as rejected, without going through BtnOK and its checks.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->accepted());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

// Builds the dialog itself rather than with open(), because open() sets no choosePrinter.
TEST_F(DeviceSettingsDialogTest, PrinterChoiceAndCameraPageUseTheTypedValues)
{
    QStringList offered;
    TFrmConfig_carCamera::Options o;
    o.tell = [this](const QString &t) { told << t; };
    o.printers = [] { return QStringList{QStringLiteral("票据机"), QStringLiteral("A4激光")}; };
    // Records the offered list with the current name appended, then answers with one of the two
    // printers. The returned value becomes the field's text.
    o.choosePrinter = [&](const QStringList &list, const QString &currentName) -> std::optional<QString> {
        offered = list;
        offered << currentName;
        return QStringLiteral("A4激光");
    };
    dlg = std::make_unique<TFrmConfig_carCamera>(o);
    // The stored printer is not among the two offered, so this shows the current name is passed on
    // even when it is not in the list.
    settings.setValue("outputPrinter", "旧打印机");
    dlg->LoadFrom(settings);
    dlg->show();
    // A double-click on the printer field is what calls choosePrinter.
    QTest::mouseDClick(child<QLineEdit>("edt_outputPrinter"), Qt::LeftButton);
    EXPECT_EQ(offered, (QStringList{"票据机", "A4激光", "旧打印机"}));
    EXPECT_EQ(child<QLineEdit>("edt_outputPrinter")->text(), "A4激光");

    QList<QUrl> opened;
    // Replaces the global URL opener with one that records each URL and reports success. It is
    // reset to empty before the asserts, so no later test keeps a pointer to these locals.
    st::setUrlOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    // An https address with a port is opened with the scheme turned to http and the host and port
    // kept. The javascript text below produces no URL at all.
    type("edt_weight_aRightIp", "https://192.168.1.22:8080");
    QTest::mouseClick(child<QPushButton>("BtnOpen2"), Qt::LeftButton);
    type("edt_weight_bMidIp3", "javascript:alert(1)");
    QTest::mouseClick(child<QPushButton>("BtnOpen16"), Qt::LeftButton);
    st::setUrlOpener({});
    ASSERT_EQ(opened.size(), 1) << "only a host opens, always as http";
    EXPECT_EQ(opened.first().toString(), "http://192.168.1.22:8080");
}

// Unknown codes, such as 11, x, or 33 for a monitor, map to index 0. Index 0 writes back "1" for
// plates and "21" for monitors, so an unknown code is replaced when saved.
TEST(CameraKindCodes, MapBothWays)
{
    const std::pair<const char *, int> plate[] = {{"1", 0}, {"23", 1}, {"12", 2}, {"33", 3}, {"11", 0}, {"x", 0}};
    for (const auto &[code, index] : plate)
        EXPECT_EQ(st::PlateKindIndex(QLatin1String(code)), index) << code;
    EXPECT_EQ(st::PlateKindCode(0), "1");
    EXPECT_EQ(st::PlateKindCode(3), "33");
    EXPECT_EQ(st::MonitorKindIndex("31"), 1);
    EXPECT_EQ(st::MonitorKindIndex("21"), 0);
    EXPECT_EQ(st::MonitorKindIndex("33"), 0);
    EXPECT_EQ(st::MonitorKindCode(1), "31");
    EXPECT_EQ(st::MonitorKindCode(0), "21");
}

} // namespace
