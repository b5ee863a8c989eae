#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace st {

// ---- Pad typing rules (no widgets) ------------------------------------------

// An input field's text with its caret and selection (selLength 0: none).
struct PadEdit {
    QString text;
    int cursor = 0;
    int selStart = 0;
    int selLength = 0;
};

// The field after a pad key: a digit or "X" is typed at the caret over any
// selection, "退格" deletes the selection or the character before the caret,
// "清除" empties the field. A minus sign and unknown keys change nothing.
PadEdit ApplyPadKey(const PadEdit &field, const QString &key);

// What "确认" says about an entry: empty when it may be accepted, else the
// refusal for the message line. A registered number is compared without
// regard to letter case.
QString IdCardRefusal(const QString &entry, const QString &registeredNumber);

// ---- ID-card pad --------------------------------------------------------------

// The number pad for a driver's ID-card number. The caller sets the caption,
// the initial text and any registered number, shows it modally and reads
// the trimmed entry when accepted() is true.
class TFrmIDCardUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TFrmIDCardUpdate(QWidget *parent = nullptr);

    void setCaption(const QString &caption) { m_caption = caption; }
    // Masked entry that starts empty and has no "X" key.
    void setPasswordMode(bool on) { m_password = on; }
    // The text shown on opening; `second` when `first` is empty.
    void setInitialText(const QString &first, const QString &second = QString());
    void setRegisteredNumber(const QString &number) { m_registered = number; }

    QString text() const;
    bool accepted() const { return m_accepted; }

    // A pad key as the operator's touch would press it.
    void pressKey(const QString &key);
    // "确认": accepts and closes, or explains in the message line.
    void confirm();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_caption = QStringLiteral("输入数字");
    QString m_initial;
    QString m_initial2;
    QString m_registered;
    bool m_password = false;
    bool m_accepted = false;
    QLineEdit *m_edit;
    QLabel *m_label;
    QLabel *m_message;
    QToolButton *m_keyX = nullptr;
};

inline const QString kIdCardPadCaption = QStringLiteral("输入身份证");

} // namespace st
