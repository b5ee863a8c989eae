#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace st {

namespace serial {
class KavoSerialPort;
}

// Serial test window ("串口调试"): opens one port with an indicator or
// scanner format, shows what arrives in the memo and sends test text.
// Widget object names: cbbPort, edtSettings, Memo1, btnJinZhong (tag 5),
// btnSigned6 (tag 10), btnReversed6 (tag 11), btnCrLf (tag 6), btnClose,
// btnVersion, edtSend, btnSend.
class TFrmMSCommTest : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMSCommTest(QWidget *parent = nullptr);
    ~TFrmMSCommTest() override;

    // Port number of the list's selection (position + 1).
    int portNumber() const;
    // Opens the selected port with the given tag; the memo gets the outcome.
    bool openWithTag(int eventTag);
    void closePort();
    bool sendText(const QString &text);
    QString memoText() const;
    serial::KavoSerialPort &port() { return *m_port; }

private:
    void appendMemo(const QString &line);

    std::unique_ptr<serial::KavoSerialPort> m_port;
    QComboBox *m_portList;
    QLineEdit *m_settings;
    QPlainTextEdit *m_memo;
    QLineEdit *m_send;
};

} // namespace st
