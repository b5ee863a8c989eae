#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace st {

// One serial position as the settings store keeps it.
struct SerialPortChoice {
    int port = 0;        // 0 = not used ("- 选择-")
    QString settings;    // "9600,n,8,1"
    QString usbVirtual;  // "1" / "0"; only positions 3 to 6 have the box
    QString device;      // device node where the number does not say it; empty: by number
};

using SerialPortChoices = std::array<SerialPortChoice, 6>;

class StationSettings;
// The six positions from and into the "mscommN_*" settings.
SerialPortChoices LoadSerialChoices(const StationSettings &settings);
void StoreSerialChoices(const SerialPortChoices &choices, StationSettings &settings);

// Serial settings dialog ("串口配置"). Object names: cbbPort1..cbbPort6,
// edtSettings1..edtSettings6, ckbUsb3..ckbUsb6, cbbDevice1..cbbDevice6 (an
// editable list of the USB serial devices present), btnOk, btnCancel, btnTest.
class TFrmMscommSettings : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMscommSettings(const SerialPortChoices &current, QWidget *parent = nullptr);

    // What "确认" handed over; valid after the dialog was accepted.
    const SerialPortChoices &choices() const { return m_choices; }

    // Collects the fields the way "确认" does: a blank settings field
    // turns its port back to "- 选择-".
    SerialPortChoices collect();

    static constexpr int kListedPorts = 19;

signals:
    // "串口调试": the caller opens the test window (tests need no modal loop).
    void testWindowRequested();

private:
    void confirm();

    SerialPortChoices m_choices;
    std::array<QComboBox *, 6> m_ports{};
    std::array<QLineEdit *, 6> m_settings{};
    std::array<QCheckBox *, 6> m_usb{};
    std::array<QComboBox *, 6> m_devices{};
};

} // namespace st
