#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QPlainTextEdit;

namespace st {

// The message and question boxes: caption "消息提示" and text "是否确认"
// unless the caller sets others; the text stands in a multi-line field that
// takes the focus. accepted() tells whether the accepting action closed it.
class MessageBoxBase : public QDialog {
    Q_OBJECT
public:
    void setCaption(const QString &caption) { setWindowTitle(caption); }
    void setText(const QString &text);
    QString text() const;
    bool accepted() const { return m_accepted; }
    // The accepting action: sets the flag and closes.
    void acceptBox();

protected:
    MessageBoxBase(const QString &text, const QString &yesCaption, QWidget *parent);
    void showEvent(QShowEvent *event) override;
    QPlainTextEdit *m_text;
    QFrame *m_panel;

private:
    bool m_accepted = false;
};

// Yes/no question box; `plain` builds the second variant (TFrmChoiseMessage3).
class TFrmChoiseMessage : public MessageBoxBase {
    Q_OBJECT
public:
    explicit TFrmChoiseMessage(const QString &question = QStringLiteral("是否确认"), bool plain = false,
                               QWidget *parent = nullptr);
};

// The second question box, behind AskConfirmPlain.
class TFrmChoiseMessage3 : public TFrmChoiseMessage {
    Q_OBJECT
public:
    explicit TFrmChoiseMessage3(const QString &question = QStringLiteral("是否确认"), QWidget *parent = nullptr)
        : TFrmChoiseMessage(question, true, parent)
    {
    }
};

// Message box: "确定", or a click on the text or its panel, accepts; "否" closes.
class TFrmOKMessage : public MessageBoxBase {
    Q_OBJECT
public:
    explicit TFrmOKMessage(const QString &text = QStringLiteral("是否确认"), QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace st
