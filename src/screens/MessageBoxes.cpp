/*
 * Builds the modal message and question boxes: an enlarged read-only text field in a panel, above
 * a row with an accepting button whose caption the caller chooses and a "否" button. The accepting
 * path always goes through acceptBox, which sets m_accepted before closing, so callers read
 * accepted() after exec(). showEvent clears the flag on each show the program asks for, so a
 * reused box never reports an earlier answer. TFrmOKMessage filters mouse events so that a left
 * click released on the text or its panel takes the same accepting path.
 */
#include "screens/MessageBoxes.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace st {

MessageBoxBase::MessageBoxBase(const QString &text, const QString &yesCaption, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("消息提示"));
    auto *layout = new QVBoxLayout(this);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("pnl_message"));
    auto *panelLayout = new QVBoxLayout(m_panel);
    m_text = new QPlainTextEdit(m_panel);
    m_text->setObjectName(QStringLiteral("mmo_message"));
    m_text->setReadOnly(true);
    // The text and both buttons share one font, four points above the field's default size.
    QFont big = m_text->font();
    big.setPointSize(big.pointSize() + 4);
    m_text->setFont(big);
    m_text->setPlainText(text);
    panelLayout->addWidget(m_text);
    layout->addWidget(m_panel, 1);

    auto *buttons = new QHBoxLayout;
    auto *yes = new QPushButton(yesCaption, this);
    yes->setObjectName(QStringLiteral("BtnYes"));
    auto *no = new QPushButton(QStringLiteral("否"), this);
    no->setObjectName(QStringLiteral("BtnNo"));
    for (QPushButton *b : {yes, no}) {
        // Without auto-default, neither button becomes the default button when it takes the focus,
        // so Enter does not press it.
        b->setAutoDefault(false);
        b->setFont(big);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, &MessageBoxBase::acceptBox);
    // "否" goes straight to reject and leaves m_accepted false.
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    resize(480, 260);
}

void MessageBoxBase::setText(const QString &text)
{
    m_text->setPlainText(text);
}

QString MessageBoxBase::text() const
{
    return m_text->toPlainText();
}

void MessageBoxBase::acceptBox()
{
    m_accepted = true;
    accept();
}

void MessageBoxBase::showEvent(QShowEvent *event)
{
    // Only shows that the program requests, through exec or show, reset the flag and the focus;
    // spontaneous show events from the window system leave both as they are.
    if (!event->spontaneous()) {
        m_accepted = false;
        m_text->setFocus();
    }
    QDialog::showEvent(event);
}

TFrmChoiseMessage::TFrmChoiseMessage(const QString &question, bool plain, QWidget *parent)
    : MessageBoxBase(question, QStringLiteral("是"), parent)
{
    setObjectName(plain ? QStringLiteral("FrmChoiseMessage3") : QStringLiteral("FrmChoiseMessage"));
}

TFrmOKMessage::TFrmOKMessage(const QString &text, QWidget *parent)
    : MessageBoxBase(text, QStringLiteral("确定"), parent)
{
    setObjectName(QStringLiteral("FrmOKMessage"));
    // The filter sits on the viewport because the plain text edit's mouse events arrive there, not
    // at the edit itself.
    m_text->viewport()->installEventFilter(this);
    m_panel->installEventFilter(this);
}

bool TFrmOKMessage::eventFilter(QObject *watched, QEvent *event)
{
    // A touch on the text is the quickest way to acknowledge a message.
    if ((watched == m_text->viewport() || watched == m_panel) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        acceptBox();
        // Returning true consumes the release, so the text field never sees it.
        return true;
    }
    return MessageBoxBase::eventFilter(watched, event);
}

} // namespace st
