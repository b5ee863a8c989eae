/*
 * Builds the serial test dialog: a port list of COM1 to COM19, a line-settings field, a read-only
 * memo and a send row. Each format button calls openWithTag with its tag. openWithTag opens the
 * selected port on the one KavoSerialPort made in the constructor and installs a callback that
 * logs, formats and appends each received chunk. closePort and sendText act on that same port
 * object, so the buttons and the public methods share one connection.
 */
#include "screens/SerialTestWindow.h"

#include "core/Log.h"
#include "core/TextCodec.h"
#include "devices/serial/KavoSerialPort.h"
#include "devices/serial/LineSettings.h"
#include "devices/serial/SerialFrames.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace st {

using namespace serial;

namespace {
// The list holds COM1 to COM19, and portNumber maps position i to port i + 1, so this count bounds
// the port numbers that can be chosen.
constexpr int kListedPorts = 19;
}

TFrmMSCommTest::TFrmMSCommTest(QWidget *parent)
    : QDialog(parent)
    , m_port(std::make_unique<KavoSerialPort>(0))
{
    setObjectName(QStringLiteral("FrmMSCommTest"));
    setWindowTitle(QStringLiteral("串口调试"));

    m_portList = new QComboBox(this);
    m_portList->setObjectName(QStringLiteral("cbbPort"));
    for (int n = 1; n <= kListedPorts; ++n)
        m_portList->addItem(QStringLiteral("COM%1").arg(n));
    m_settings = new QLineEdit(kDefaultLineSettings, this);
    m_settings->setObjectName(QStringLiteral("edtSettings"));
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_send = new QLineEdit(this);
    m_send->setObjectName(QStringLiteral("edtSend"));

    // Makes a button with an object name, parented to the dialog, and connects its click to the
    // given callable, so every button below is found by name and needs no slot of its own.
    auto button = [this](const char *name, const QString &caption, auto slot) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("串口"), this));
    top->addWidget(m_portList);
    top->addWidget(new QLabel(QStringLiteral("参数"), this));
    top->addWidget(m_settings);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button("btnJinZhong", QStringLiteral("金钟格式"), [this] { openWithTag(TagIndicatorZrSt); }));
    buttons->addWidget(button("btnSigned6", QStringLiteral("10 +/-6位数据"), [this] { openWithTag(TagIndicatorSigned); }));
    buttons->addWidget(button("btnReversed6", QStringLiteral("11 =6位数据"), [this] { openWithTag(TagIndicatorReversed); }));
    buttons->addWidget(button("btnCrLf", QStringLiteral("回车换行符"), [this] { openWithTag(TagScannerLine); }));
    buttons->addWidget(button("btnClose", QStringLiteral("关闭"), [this] { closePort(); }));
    buttons->addWidget(button("btnVersion", QStringLiteral("comm版本号"), [this] {
        QMessageBox::about(this, QStringLiteral("comm版本号"),
                           QStringLiteral("Qt SerialPort %1").arg(QLatin1String(qVersion())));
    }));
    auto *sendRow = new QHBoxLayout;
    sendRow->addWidget(m_send);
    sendRow->addWidget(button("btnSend", QStringLiteral("发送"), [this] { sendText(m_send->text()); }));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(m_memo);
    layout->addLayout(sendRow);
    resize(640, 420);
}

TFrmMSCommTest::~TFrmMSCommTest() = default;

int TFrmMSCommTest::portNumber() const
{
    // The list is filled in the constructor, so there is a selection: the third entry, "COM3", is
    // index 2 and gives port 3.
    return m_portList->currentIndex() + 1;
}

bool TFrmMSCommTest::openWithTag(int eventTag)
{
    // Read once, so the outcome line names the port that was tried even if the selection changes
    // meanwhile.
    const int number = portNumber();
    // Each chunk is judged by itself; nothing is collected across chunks.
    const bool ok = m_port->OpenPort(number, m_settings->text(), eventTag,
                                     [this](KavoSerialPort &port, CommEvent event, const QByteArray &chunk, int tag) {
                                         // Events other than Receive show nothing; only the port's
                                         // input buffer is emptied.
                                         if (event != CommEvent::Receive) {
                                             port.ClearInput();
                                             return;
                                         }
                                         // The raw chunk is logged before formatting, so chunks
                                         // whose formatted line comes out empty still reach the
                                         // log.
                                         Log::LogCategory(DecodeGbk(chunk), QStringLiteral("kavoMsCommTest"));
                                         const QString line = TestWindowLine(chunk, tag);
                                         if (!line.isEmpty())
                                             appendMemo(line);
                                         port.ClearInput();
                                     });
    // Only a failed scanner-line open shows the port's lastError; the indicator tags show a fixed
    // hint.
    QString outcome;
    if (ok)
        outcome = QStringLiteral("连接%1成功！").arg(number);
    else if (eventTag == TagScannerLine)
        outcome = QStringLiteral("连接%1失败！%2").arg(number).arg(m_port->lastError());
    else
        outcome = QStringLiteral("连接%1失败！串口被占用或仪器未打开").arg(number);
    appendMemo(outcome);
    return ok;
}

void TFrmMSCommTest::closePort()
{
    m_port->ClosePort();
}

bool TFrmMSCommTest::sendText(const QString &text)
{
    // Text is encoded with EncodeGbk before writing; the result is Write's own, with no check here
    // that a port is open.
    return m_port->Write(EncodeGbk(text));
}

QString TFrmMSCommTest::memoText() const
{
    return m_memo->toPlainText();
}

void TFrmMSCommTest::appendMemo(const QString &line)
{
    m_memo->appendPlainText(line);
}

} // namespace st
