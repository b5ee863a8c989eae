#include "screens/Dialogs.h"

#include "core/Ids.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace st {

namespace {
const QString kMessageCaption = QStringLiteral("消息提示");
}

TFrmPasswordUpdate::TFrmPasswordUpdate(const QString &caption, const QString &expectedDigest, QWidget *parent)
    : QDialog(parent)
    , m_expected(expectedDigest.trimmed().toLower())
{
    setObjectName(QStringLiteral("FrmPasswordUpdate"));
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("操作密码"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edt_password"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("lbl_hint"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(m_hint);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { tryPassword(m_edit->text()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool TFrmPasswordUpdate::tryPassword(const QString &typed)
{
    if (!m_expected.isEmpty() && DoubleMd5(typed) == m_expected) {
        accept();
        return true;
    }
    m_hint->setText(QStringLiteral("密码错误！"));
    m_edit->selectAll();
    m_edit->setFocus();
    return false;
}

TFrmChoiseMessage::TFrmChoiseMessage(const QString &question, bool plain, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(plain ? QStringLiteral("FrmChoiseMessage3") : QStringLiteral("FrmChoiseMessage"));
    setWindowTitle(kMessageCaption);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(question, this);
    label->setObjectName(QStringLiteral("lbl_message"));
    label->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttons->button(QDialogButtonBox::Yes)->setText(QStringLiteral("是"));
    buttons->button(QDialogButtonBox::No)->setText(QStringLiteral("否"));
    layout->addWidget(label);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TFrmOKMessage::TFrmOKMessage(const QString &text, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmOKMessage"));
    setWindowTitle(kMessageCaption);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("lbl_message"));
    label->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    layout->addWidget(label);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

bool DialogPrompter::askPassword(const QString &caption, const QString &expectedDigest)
{
    TFrmPasswordUpdate dlg(caption, expectedDigest, m_parent);
    return dlg.exec() == QDialog::Accepted;
}

bool DialogPrompter::askConfirm(const QString &question, bool plain)
{
    TFrmChoiseMessage dlg(question, plain, m_parent);
    return dlg.exec() == QDialog::Accepted;
}

bool DialogPrompter::askText(const QString &caption, const QString &label, QString &text)
{
    QInputDialog dlg(m_parent);
    dlg.setObjectName(QStringLiteral("FrmInputText"));
    dlg.setWindowTitle(caption);
    dlg.setLabelText(label);
    dlg.setOkButtonText(QStringLiteral("确定"));
    dlg.setCancelButtonText(QStringLiteral("取消"));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    text = dlg.textValue();
    return true;
}

void DialogPrompter::showMessage(const QString &text)
{
    TFrmOKMessage dlg(text, m_parent);
    dlg.exec();
}

} // namespace st
