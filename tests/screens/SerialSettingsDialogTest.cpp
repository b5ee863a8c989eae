// Serial settings dialog: what "确认" hands over, the blank-settings rule and
// the round trip through the station's "mscommN_*" settings.
#include "screens/SerialSettingsDialog.h"

#include "core/StationSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using st::SerialPortChoices;
using st::TFrmMscommSettings;

// Looks up a child of type W by object name and records a non-fatal failure naming it when it is
// missing. It returns null in that case, so callers that use the result at once should check it
// first, as the ASSERT_TRUE below does.
template <typename W>
W *child(QWidget &w, const QString &name)
{
    auto *c = w.findChild<W *>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

// Fills only indices 0, 2 and 4 (positions 1, 3 and 5); the other three entries stay
// default-constructed. The fields go in the order port, settings, USB flag, device, so index 2 is
// COM3 with the flag "1" and a device path, and index 4 is COM19.
SerialPortChoices sample()
{
    SerialPortChoices c;
    c[0] = {1, QStringLiteral("9600,n,8,1"), QStringLiteral("0")};
    c[2] = {3, QStringLiteral("115200,n,8,1"), QStringLiteral("1"), QStringLiteral("/dev/ttyUSB0")};
    c[4] = {19, QStringLiteral("4800,e,7,2"), QStringLiteral("0")};
    return c;
}

TEST(SerialSettingsDialog, ShowsTheCurrentChoices)
{
    TFrmMscommSettings d(sample());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("串口配置"));
    auto *p1 = child<QComboBox>(d, "cbbPort1");
    ASSERT_TRUE(p1);
    // The placeholder sits at index 0, so a port number equals its combo index; the next test
    // selects index 7 and gets port 7 back.
    EXPECT_EQ(p1->count(), 20); // "- 选择-" and COM1..COM19
    EXPECT_EQ(p1->itemText(0), QStringLiteral("- 选择-"));
    EXPECT_EQ(p1->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(child<QComboBox>(d, "cbbPort5")->currentText(), QStringLiteral("COM19"));
    // Position 2 (index 1) has no entry in sample(), so its default port shows as the placeholder
    // at index 0.
    EXPECT_EQ(child<QComboBox>(d, "cbbPort2")->currentIndex(), 0);
    // An empty stored text shows the default line settings.
    EXPECT_EQ(child<QLineEdit>(d, "edtSettings2")->text(), QStringLiteral("9600,n,8,1"));
    EXPECT_EQ(child<QLineEdit>(d, "edtSettings3")->text(), QStringLiteral("115200,n,8,1"));
    EXPECT_TRUE(child<QCheckBox>(d, "ckbUsb3")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(d, "ckbUsb4")->isChecked());
    // The device combo shows the stored path, and is empty for a position that has none.
    EXPECT_EQ(child<QComboBox>(d, "cbbDevice3")->currentText(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(child<QComboBox>(d, "cbbDevice1")->currentText(), QString());
    EXPECT_TRUE(child<QComboBox>(d, "cbbDevice6")->isEditable());
    // Only the reader positions 3 to 6 have a USB box.
    EXPECT_EQ(d.findChild<QCheckBox *>("ckbUsb1"), nullptr);
    EXPECT_EQ(d.findChild<QCheckBox *>("ckbUsb2"), nullptr);
}

TEST(SerialSettingsDialog, ConfirmHandsOverAndBlankSettingsUnselectThePort)
{
    TFrmMscommSettings d(sample());
    child<QComboBox>(d, "cbbPort4")->setCurrentIndex(7);
    child<QLineEdit>(d, "edtSettings4")->setText(QStringLiteral("19200,n,8,1"));
    child<QCheckBox>(d, "ckbUsb6")->setChecked(true);
    child<QLineEdit>(d, "edtSettings1")->setText(QStringLiteral("  ")); // port 1 had COM1
    child<QComboBox>(d, "cbbDevice5")->setCurrentText(QStringLiteral(" /dev/serial/by-id/usb-reader "));
    child<QComboBox>(d, "cbbDevice3")->setCurrentText(QString());
    // Position 1 held COM1. Its whitespace-only settings make confirm unselect the port, both in
    // choices() and on the combo itself (index 0).
    child<QPushButton>(d, "btnOk")->click();

    EXPECT_EQ(d.result(), QDialog::Accepted);
    const auto &c = d.choices();
    EXPECT_EQ(c[0].port, 0);
    EXPECT_EQ(child<QComboBox>(d, "cbbPort1")->currentIndex(), 0);
    EXPECT_EQ(c[3].port, 7);
    EXPECT_EQ(c[3].settings, QStringLiteral("19200,n,8,1"));
    EXPECT_EQ(c[2].port, 3);
    EXPECT_EQ(c[2].usbVirtual, QStringLiteral("1"));
    // Index 5 had no entry in sample(); ticking ckbUsb6 alone sets its flag to "1", while the
    // unticked ckbUsb5 keeps index 4 at "0".
    EXPECT_EQ(c[5].usbVirtual, QStringLiteral("1"));
    EXPECT_EQ(c[4].usbVirtual, QStringLiteral("0"));
    EXPECT_EQ(c[4].port, 19);
    // The device text is trimmed of its surrounding spaces, and a cleared device comes back as an
    // empty string.
    EXPECT_EQ(c[4].device, QStringLiteral("/dev/serial/by-id/usb-reader"));
    EXPECT_EQ(c[2].device, QString());
}

TEST(SerialSettingsDialog, CancelHandsNothingOverAndTestOpensTheWindow)
{
    const auto before = sample();
    TFrmMscommSettings d(before);
    int requests = 0;
    // Counts emissions, so the test can check that btnTest raises the request exactly once.
    QObject::connect(&d, &TFrmMscommSettings::testWindowRequested, [&] { ++requests; });
    child<QComboBox>(d, "cbbPort3")->setCurrentIndex(9);
    child<QPushButton>(d, "btnTest")->click();
    EXPECT_EQ(requests, 1);
    child<QPushButton>(d, "btnCancel")->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Cancel leaves choices() as constructed, even though the combo had been moved to COM9.
    EXPECT_EQ(d.choices()[2].port, before[2].port);
}

TEST(SerialSettingsDialog, ChoicesRoundTripThroughTheSettings)
{
    st::StationSettings settings;
    auto c = sample();
    c[1] = {2, QStringLiteral("2400,o,8,1"), QStringLiteral("1")}; // position 2 has no USB box
    st::StoreSerialChoices(c, settings);
    // Keys are 1-based: index 4 is stored under "mscomm5_*", and index 2 under "mscomm3_*".
    EXPECT_EQ(settings.value("mscomm5_port"), QStringLiteral("19"));
    EXPECT_EQ(settings.value("mscomm3_usbVirtualize"), QStringLiteral("1"));
    EXPECT_EQ(settings.value("mscomm3_device"), QStringLiteral("/dev/ttyUSB0"));
    // Position 2 has no USB box, so its "1" flag must not be stored as "1".
    EXPECT_NE(settings.value("mscomm2_usbVirtualize"), QStringLiteral("1"));
    const auto back = st::LoadSerialChoices(settings);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(back[i].port, c[i].port) << i;
        // Only non-empty settings are compared, since an empty one need not come back empty after
        // loading.
        if (!c[i].settings.isEmpty())
            EXPECT_EQ(back[i].settings, c[i].settings) << i;
        EXPECT_EQ(back[i].device, c[i].device) << i;
    }
}

} // namespace
