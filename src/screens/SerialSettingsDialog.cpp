/*
 * Maps six serial-port positions between the station settings keys mscomm1_* … mscomm6_* and an
 * editing dialog. LoadSerialChoices reads the keys, the dialog edits a copy, and confirm collects
 * the controls and accepts; StoreSerialChoices writes a choice set back. Each row holds a port
 * list, a line-settings text, a device path and, for positions 3 to 6 only, a USB box. The test
 * button only emits testWindowRequested.
 */
#include "screens/SerialSettingsDialog.h"

#include "core/StationSettings.h"
#include "devices/serial/LineSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace st {

namespace {
// Row i is position i+1 and reads and writes the keys with that number, e.g. row 0 uses mscomm1_*.
const char *const kRoles[6] = {"串口1用于主要地磅",   "串口2用于地磅B",     "串口3用于扫码平台A",
                               "串口4用于扫码平台B", "串口5用于IC读卡器A", "串口6用于IC读卡器B"};
} // namespace

SerialPortChoices LoadSerialChoices(const StationSettings &settings)
{
    SerialPortChoices out;
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i + 1);
        // A missing port reads as 0, which the dialog shows as the unselected first entry.
        out[i].port = settings.number(QStringLiteral("mscomm%1_port").arg(n), 0);
        out[i].settings = settings.value(QStringLiteral("mscomm%1_settings").arg(n));
        out[i].usbVirtual = settings.value(QStringLiteral("mscomm%1_usbVirtualize").arg(n));
        out[i].device = settings.value(QStringLiteral("mscomm%1_device").arg(n));
    }
    return out;
}

void StoreSerialChoices(const SerialPortChoices &choices, StationSettings &settings)
{
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i + 1);
        // The port is stored as its number, so 0 means no port chosen.
        settings.setValue(QStringLiteral("mscomm%1_port").arg(n), QString::number(choices[i].port));
        settings.setValue(QStringLiteral("mscomm%1_settings").arg(n), choices[i].settings);
        settings.setValue(QStringLiteral("mscomm%1_device").arg(n), choices[i].device.trimmed());
        // Only the reader positions have a USB box; the others keep their value.
        if (i >= 2)
            settings.setValue(QStringLiteral("mscomm%1_usbVirtualize").arg(n), choices[i].usbVirtual);
    }
}

// m_choices starts as the given set, so a cancelled dialog still holds the choices it was opened
// with.
TFrmMscommSettings::TFrmMscommSettings(const SerialPortChoices &current, QWidget *parent)
    : QDialog(parent)
    , m_choices(current)
{
    setObjectName(QStringLiteral("FrmMscommSettings"));
    setWindowTitle(QStringLiteral("串口配置"));

    auto *grid = new QGridLayout;
    // The device list is read once and offered in every row.
    const QStringList usbDevices = serial::UsbSerialDevices();
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i + 1);
        grid->addWidget(new QLabel(QString::fromUtf8(kRoles[i]), this), i, 0);

        auto *ports = new QComboBox(this);
        ports->setObjectName(QStringLiteral("cbbPort") + n);
        // The placeholder at index 0 makes each entry's index equal its COM number, e.g. COM3 is
        // index 3.
        ports->addItem(QStringLiteral("- 选择-"));
        for (int p = 1; p <= kListedPorts; ++p)
            ports->addItem(QStringLiteral("COM%1").arg(p));
        // The list position is the port number; one beyond the list stays unselected.
        const int port = current[i].port;
        ports->setCurrentIndex(port >= 0 && port <= kListedPorts ? port : 0);
        grid->addWidget(ports, i, 1);
        m_ports[i] = ports;

        // An empty stored text shows the default line settings, and that default is what gets
        // stored after confirm.
        auto *settings = new QLineEdit(current[i].settings.isEmpty() ? serial::kDefaultLineSettings
                                                                      : current[i].settings,
                                       this);
        settings->setObjectName(QStringLiteral("edtSettings") + n);
        grid->addWidget(settings, i, 2);
        m_settings[i] = settings;

        if (i >= 2) {
            auto *usb = new QCheckBox(QStringLiteral("usb虚拟串口"), this);
            usb->setObjectName(QStringLiteral("ckbUsb") + n);
            // Only a stored value of "1" (after trimming) ticks the box; any other value leaves it
            // clear.
            usb->setChecked(current[i].usbVirtual.trimmed() == QLatin1String("1"));
            grid->addWidget(usb, i, 3);
            m_usb[i] = usb;
        }

        auto *device = new QComboBox(this);
        device->setObjectName(QStringLiteral("cbbDevice") + n);
        device->setEditable(true);
        device->setToolTip(QStringLiteral("设备路径（留空按串口号）"));
        // The blank first entry stands for no device path; on an editable box, setCurrentText
        // keeps a stored path even when it is not listed.
        device->addItem(QString());
        device->addItems(usbDevices);
        device->setCurrentText(current[i].device);
        grid->addWidget(device, i, 4);
        m_devices[i] = device;
    }

    auto makeButton = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto *ok = makeButton("btnOk", QStringLiteral("确认"));
    auto *cancel = makeButton("btnCancel", QStringLiteral("取消"));
    auto *test = makeButton("btnTest", QStringLiteral("串口调试"));
    connect(ok, &QPushButton::clicked, this, &TFrmMscommSettings::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog stays open; whatever connects to this signal opens the test window.
    connect(test, &QPushButton::clicked, this, &TFrmMscommSettings::testWindowRequested);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(test);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

SerialPortChoices TFrmMscommSettings::collect()
{
    SerialPortChoices out;
    for (int i = 0; i < 6; ++i) {
        // A row with blank line settings loses its port, so it is collected as port 0 whatever was
        // selected.
        if (m_settings[i]->text().trimmed().isEmpty())
            m_ports[i]->setCurrentIndex(0);
        out[i].port = m_ports[i]->currentIndex();
        out[i].settings = m_settings[i]->text();
        // Rows without a box collect "0", but StoreSerialChoices does not write that value for
        // positions 1 and 2.
        out[i].usbVirtual = m_usb[i] && m_usb[i]->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        out[i].device = m_devices[i]->currentText().trimmed();
    }
    return out;
}

void TFrmMscommSettings::confirm()
{
    // m_choices changes only here; reject leaves it as it was when the dialog opened.
    m_choices = collect();
    accept();
}

} // namespace st
