/*
 * Modal prompts of the station: a number pad that either checks an operation password against a
 * stored double digest or reads a non-negative number, and a prompter that routes each request to
 * a fitting dialog. TFrmPasswordUpdate keeps its settings in members and rebuilds label, echo
 * mode, text and validator in prepare() whenever a setting changes and again on every show, so the
 * order of the setters does not matter. Pad keys reach the line edit as synthetic key events, so
 * the validator filters them just like typing. DialogPrompter picks a dialog by caption in askText
 * and writes the caller's text back only on acceptance.
 */
#include "screens/Dialogs.h"
#include "screens/ShiftTareWindows.h"

#include "backend/MeterConfig.h"
#include "core/DecimalFormat.h"
#include "core/Ids.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include "screens/IdCardPad.h"
#include "screens/PlateKeyboard.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include <memory>

namespace st {

namespace {
const QString kMessageCaption = QStringLiteral("消息提示");
}

// The digest is trimmed once here and compared case-insensitively in Confirm. Until setTell
// replaces it, each refusal opens a modal TFrmOKMessage over this dialog.
TFrmPasswordUpdate::TFrmPasswordUpdate(const QString &caption, const QString &expectedDigest, QWidget *parent)
    : QDialog(parent)
    , m_expected(expectedDigest.trimmed())
{
    setObjectName(QStringLiteral("TFrmPasswordUpdate"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("输入操作密码") : caption);
    m_tell = [this](const QString &text) { TFrmOKMessage(text, this).exec(); };
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Lbl_tareWeigh"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edt_tareWeigh"));
    layout->addWidget(m_label);
    layout->addWidget(m_edit);

    auto *pad = new QGridLayout;
    // Pad buttons never take focus nor become the default button, so the cursor stays in the edit
    // and Enter reaches its returnPressed instead of a pad key.
    const auto padButton = [this](const QString &caption, const QString &name) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    for (int d = 0; d <= 9; ++d) {
        auto *b = padButton(QString::number(d), QStringLiteral("Btn%1").arg(d));
        // Digits 1 to 9 fill a 3×3 grid row by row and 0 goes below them: 1 → index 0 → cell
        // (0,0), 9 → index 8 → (2,2), 0 → index 9 → (3,0).
        const int index = d == 0 ? 9 : d - 1;
        pad->addWidget(b, index / 3, index % 3);
        connect(b, &QPushButton::clicked, this, [this, d] { press(QString::number(d)); });
    }
    m_dot = padButton(QStringLiteral("."), QStringLiteral("BtnDot"));
    auto *back = padButton(QStringLiteral("退格"), QStringLiteral("BtnBack"));
    auto *clear = padButton(QStringLiteral("清除"), QStringLiteral("BtnClear"));
    pad->addWidget(m_dot, 3, 1);
    pad->addWidget(back, 3, 2);
    pad->addWidget(clear, 4, 0);
    connect(m_dot, &QPushButton::clicked, this, [this] { press(QStringLiteral(".")); });
    // An empty key stands for backspace in press().
    connect(back, &QPushButton::clicked, this, [this] { press(QString()); });
    connect(clear, &QPushButton::clicked, m_edit, &QLineEdit::clear);
    layout->addLayout(pad);

    auto *buttons = new QHBoxLayout;
    auto *ok = padButton(QStringLiteral("确认"), QStringLiteral("BtnOK"));
    auto *cancel = padButton(QStringLiteral("取消"), QStringLiteral("BtnCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter on an empty field does nothing; the 确认 button still confirms, and Confirm then refuses
    // an empty password or reads an empty number as 0.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (!m_edit->text().isEmpty())
            Confirm();
    });
    prepare();
}

void TFrmPasswordUpdate::setWord(const QString &word)
{
    m_word = word;
    prepare();
}

void TFrmPasswordUpdate::setPasswordMode(bool on)
{
    m_password = on;
    prepare();
}

void TFrmPasswordUpdate::setDecimals(int decimals)
{
    // Out-of-range values are pinned, e.g. 7 → 4 and -1 → 0; only the validator is rebuilt, the
    // current text stays.
    m_decimals = std::clamp(decimals, 0, 4);
    applyValidator();
}

void TFrmPasswordUpdate::setInitialText(const QString &text)
{
    // prepare() puts this text into the edit only with the password switch off; in password mode
    // the field always starts empty.
    m_initial = text;
    prepare();
}

void TFrmPasswordUpdate::setTell(Tell tell)
{
    // An empty function is ignored, so the message-box default stays.
    if (tell)
        m_tell = std::move(tell);
}

void TFrmPasswordUpdate::showEvent(QShowEvent *event)
{
    // Every show starts clean: the accepted flag is cleared and the text reset, so a dialog shown
    // again keeps no old entry.
    prepare();
    QDialog::showEvent(event);
    m_edit->setFocus();
}

void TFrmPasswordUpdate::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Showing a dialog selects the text of its focus field; the pad types after it instead.
    if (visible) {
        m_edit->deselect();
        m_edit->end(false);
    }
}

void TFrmPasswordUpdate::prepare()
{
    m_accepted = false;
    m_label->setText(QStringLiteral("请输入 ") + m_word + QStringLiteral("："));
    m_edit->setEchoMode(m_password ? QLineEdit::Password : QLineEdit::Normal);
    m_edit->setText(m_password ? QString() : m_initial);
    m_dot->setVisible(!m_password);
    applyValidator();
}

void TFrmPasswordUpdate::applyValidator()
{
    // Digits only; a number may carry one point and its decimals. A minus never gets in.
    const int decimals = m_password ? 0 : m_decimals;
    // With 2 decimals the pattern is \d*(\.\d{0,2})?: "12", "12." and "12.34" pass, "12.345" and
    // "-1" do not.
    const QString pattern = decimals == 0 ? QStringLiteral("\\d*")
                                          : QStringLiteral("\\d*(\\.\\d{0,%1})?").arg(decimals);
    // The edit keeps one validator, created on first use and re-patterned afterwards; validator()
    // returns a const pointer, hence the cast.
    auto *v = qobject_cast<QRegularExpressionValidator *>(const_cast<QValidator *>(m_edit->validator()));
    if (!v) {
        v = new QRegularExpressionValidator(m_edit);
        m_edit->setValidator(v);
    }
    v->setRegularExpression(QRegularExpression(pattern));
}

void TFrmPasswordUpdate::press(const QString &key)
{
    m_edit->setFocus();
    // Qt key codes of digits and the point equal their character codes, so "5" gives Qt::Key_5;
    // the event text is the character the edit inserts.
    const int code = key.isEmpty() ? int(Qt::Key_Backspace) : int(key.at(0).unicode());
    QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier, key);
    QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier, key);
    // Press and release go straight to the edit, which applies its validator and cursor handling
    // as for a real key.
    QApplication::sendEvent(m_edit, &down);
    QApplication::sendEvent(m_edit, &up);
}

QString TFrmPasswordUpdate::text() const { return m_edit->text(); }

bool TFrmPasswordUpdate::tryPassword(const QString &typed)
{
    // The text is set directly instead of being typed through press(), then judged by the same
    // rules as the 确认 button.
    m_edit->setText(typed);
    return Confirm();
}

bool TFrmPasswordUpdate::Confirm()
{
    const QString typed = m_edit->text().trimmed();
    if (m_password) {
        if (typed.isEmpty()) {
            m_tell(m_word + QStringLiteral(" 不能为空！"));
            m_edit->setFocus();
            return false;
        }
        // Without an expected digest nobody is let through.
        if (m_expected.isEmpty() || DoubleMd5(typed).compare(m_expected, Qt::CaseInsensitive) != 0) {
            m_tell(m_word + QStringLiteral(" 错误！"));
            // Selecting the wrong entry lets the next key replace it.
            m_edit->selectAll();
            m_edit->setFocus();
            return false;
        }
    } else {
        if (typed.isEmpty())
            m_edit->setText(QStringLiteral("0"));
        const auto value = ParseDecimal(m_edit->text());
        if (value && *value < 0) {
            m_tell(m_word + QStringLiteral(" 不能为空！"));
            m_edit->setFocus();
            return false;
        }
    }
    m_accepted = true;
    accept();
    return true;
}

bool PlateCheckFromConfig(const MeterConfig &config)
{
    return config.item(QStringLiteral("carKeyboard")).configValue2.trimmed() == QLatin1String("1");
}

bool DialogPrompter::askPassword(const QString &caption, const QString &expectedDigest)
{
    TFrmPasswordUpdate dlg(caption, expectedDigest, m_parent);
    // The dialog runs with its defaults, password mode on and the word 操作密码; true only when the
    // typed password matched.
    return dlg.exec() == QDialog::Accepted;
}

bool DialogPrompter::askConfirm(const QString &question, bool plain)
{
    // The plain form uses TFrmChoiseMessage3; either way the answer comes from the box's
    // accepted() flag, not from exec().
    std::unique_ptr<TFrmChoiseMessage> box =
        plain ? std::make_unique<TFrmChoiseMessage3>(question, m_parent)
              : std::make_unique<TFrmChoiseMessage>(question, false, m_parent);
    box->exec();
    return box->accepted();
}

bool DialogPrompter::askText(const QString &caption, const QString &label, QString &text)
{
    // The lanes ask for plates and ID-card numbers by these captions: they
    // get the on-screen keyboards of the touch screen.
    if (caption == kPlateKeyboardCaption || caption == kPlateKeyboardCaptionGd) {
        std::unique_ptr<PlateKeyboard> keyboard;
        if (caption == kPlateKeyboardCaptionGd)
            keyboard = std::make_unique<TFrmCarKeyboardPC_GD>(m_parent);
        else
            keyboard = std::make_unique<TFrmCarKeyboardPC>(m_parent);
        keyboard->setPlate(text);
        keyboard->setCheckPlate(m_plateCheck ? m_plateCheck() : true);
        keyboard->exec();
        // On cancel the caller's text is left as it was; the same holds for every branch below.
        if (!keyboard->accepted())
            return false;
        text = keyboard->plate();
        return true;
    }
    if (caption == kIdCardPadCaption) {
        TFrmIDCardUpdate pad(m_parent);
        pad.setCaption(caption);
        pad.setInitialText(text);
        pad.exec();
        if (!pad.accepted())
            return false;
        text = pad.text();
        return true;
    }
    // The manual test weights are typed on the number pad.
    if (caption == QLatin1String("设置皮重")) {
        TFrmTareWeighUpdate pad(m_parent);
        pad.setCaption(caption);
        pad.setWord(label);
        pad.setInitialText(text);
        pad.exec();
        if (!pad.accepted())
            return false;
        text = pad.text();
        return true;
    }
    // Any other caption gets the plain text input dialog, which does not show the caller's text.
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
    TFrmOKMessage box(text, m_parent);
    box.exec();
}

} // namespace st
