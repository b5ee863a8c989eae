/*
 * Provides an on-screen plate keyboard: a digit row plus rows of keys supplied by the caller,
 * where each key press passes the field's text and the key's caption through ApplyPlateKey and
 * writes the result back. Confirming runs PlateEntryRefusal and, on refusal, shows the reason in a
 * red label and keeps the dialog open. Text is handled as UCS-4 code points, so a character
 * outside the basic plane counts as one. m_accepted is cleared on each show the program requests
 * and set only by a successful confirm. The two subclasses differ in caption, province row order
 * and object name, and the first also adds two test keys that fill in a fixed plate and confirm at
 * once.
 */
#include "screens/PlateKeyboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace st {

namespace {

// This caption serves both as the key's label and as the command that ApplyPlateKey recognises.
const QString kBackspace = QStringLiteral("退格");

bool isChinese(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han;
}

bool isSingleByte(char32_t c)
{
    // Code points below 0x80 are ASCII, which covers digits and letters of either case.
    return c < 0x80;
}

// The text as whole characters, so that a character outside the basic plane
// counts as one.
QList<char32_t> characters(const QString &text)
{
    const auto ucs4 = text.toUcs4();
    return QList<char32_t>(ucs4.begin(), ucs4.end());
}

QString fromCharacters(const QList<char32_t> &chars)
{
    return QString::fromUcs4(chars.constData(), chars.size());
}

} // namespace

QString ApplyPlateKey(const QString &text, const QString &caption)
{
    // The text is trimmed before editing, so any key press drops leading and trailing spaces.
    QList<char32_t> t = characters(text.trimmed());
    // The caption is upper-cased, so the lower-case keys "o" and "i" add "O" and "I"; backspace is
    // unaffected because Han text has no case.
    const QString key = caption.toUpper();
    if (key == kBackspace) {
        if (!t.isEmpty())
            t.removeLast();
        return fromCharacters(t);
    }
    const QList<char32_t> k = characters(key);
    // A caption of more than one character, other than backspace, changes nothing except the trim.
    if (k.size() != 1)
        return fromCharacters(t);
    const char32_t c = k.first();
    // Single-byte characters are appended at the end, and characters that are neither single-byte
    // nor Han are ignored.
    if (isSingleByte(c)) {
        t.append(c);
    } else if (isChinese(c)) {
        // A province key always sets the first character.
        if (!t.isEmpty() && isChinese(t.first()))
            t.first() = c;
        else
            t.prepend(c);
    }
    return fromCharacters(t);
}

bool IsValidPlate(const QString &plate)
{
    const QList<char32_t> t = characters(plate.trimmed().toUpper());
    // One double-byte character and 6 or 7 single-byte ones make 8 or 9 bytes.
    if (t.size() < 7 || t.size() > 8)
        return false;
    if (!isChinese(t.at(0)))
        return false;
    // After upper-casing, a lower-case second letter also passes.
    if (t.at(1) < U'A' || t.at(1) > U'Z')
        return false;
    // The loop starts at index 1, so the second character is checked again; any character below
    // 0x80 is accepted, not only letters and digits.
    for (qsizetype i = 1; i < t.size(); ++i) {
        if (!isSingleByte(t.at(i)))
            return false;
    }
    return true;
}

QString PlateEntryRefusal(const QString &entry, bool checkPlate)
{
    const QString t = entry.trimmed();
    // Emptiness is refused even when checkPlate is false.
    if (t.isEmpty())
        return QStringLiteral("不能为空");
    if (checkPlate && !IsValidPlate(t))
        return QStringLiteral("非法车牌号");
    return {};
}

PlateKeyboard::PlateKeyboard(const QString &caption, const QStringList &rows, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);

    m_topBar = new QWidget(this);
    auto *top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("当前车牌"), m_topBar);
    m_edit = new QLineEdit(m_topBar);
    m_edit->setObjectName(QStringLiteral("edt_carNumber"));
    QFont big = m_edit->font();
    big.setPointSize(big.pointSize() + 8);
    m_edit->setFont(big);
    label->setFont(big);
    auto *yes = new QPushButton(QStringLiteral("确定"), m_topBar);
    yes->setObjectName(QStringLiteral("BtnYes"));
    auto *no = new QPushButton(QStringLiteral("退出"), m_topBar);
    no->setObjectName(QStringLiteral("BtnNo"));
    for (QPushButton *b : {yes, no}) {
        b->setAutoDefault(false);
        b->setFont(big);
    }
    top->addWidget(label);
    top->addWidget(m_edit, 1);
    top->addWidget(yes);
    top->addWidget(no);
    layout->addWidget(m_topBar);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("pnl_msg"));
    m_message->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(m_message);

    auto *grid = new QGridLayout;
    // The digit row is always row 0, and the caller's rows follow from row 1.
    QStringList allRows{QStringLiteral("0123456789")};
    allRows += rows;
    for (int r = 0; r < allRows.size(); ++r) {
        const auto keys = allRows.at(r).toUcs4();
        int c = 0;
        for (char32_t k : keys) {
            // Each code point becomes one key whose caption is that character and whose object
            // name is "key_" followed by it.
            const QString caption = QString::fromUcs4(&k, 1);
            auto *key = new QToolButton(this);
            key->setObjectName(QStringLiteral("key_") + caption);
            key->setText(caption);
            key->setFont(big);
            // NoFocus keeps the focus in the plate field while the keys are clicked.
            key->setFocusPolicy(Qt::NoFocus);
            key->setMinimumSize(64, 56);
            key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            connect(key, &QToolButton::clicked, this, [this, caption] { pressKey(caption); });
            grid->addWidget(key, r, c++);
        }
        if (r == 0) {
            auto *back = new QToolButton(this);
            back->setObjectName(QStringLiteral("key_") + kBackspace);
            back->setText(kBackspace);
            back->setFont(big);
            back->setFocusPolicy(Qt::NoFocus);
            back->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            connect(back, &QToolButton::clicked, this, [this] { pressKey(kBackspace); });
            // Backspace sits at the end of the digit row and spans two columns.
            grid->addWidget(back, r, c, 1, 2);
        }
    }
    layout->addLayout(grid, 1);

    connect(yes, &QPushButton::clicked, this, &PlateKeyboard::confirm);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    resize(960, 520);
}

QToolButton *PlateKeyboard::addSmallKey(const QString &caption, const QString &objectName)
{
    auto *key = new QToolButton(m_topBar);
    key->setObjectName(objectName);
    key->setText(caption);
    key->setFocusPolicy(Qt::NoFocus);
    // The key is appended after "退出" in the top bar, whose layout the constructor has already
    // installed.
    m_topBar->layout()->addWidget(key);
    return key;
}

void PlateKeyboard::setPlate(const QString &plate)
{
    m_edit->setText(plate);
}

QString PlateKeyboard::plate() const
{
    return m_edit->text().trimmed();
}

void PlateKeyboard::pressKey(const QString &caption)
{
    // The new text is rebuilt from whatever the field currently holds, so typed input and key
    // presses combine; any key press also clears the previous refusal message.
    m_edit->setText(ApplyPlateKey(m_edit->text(), caption));
    m_message->clear();
}

void PlateKeyboard::confirm()
{
    // On refusal the dialog stays open and m_accepted stays false.
    const QString refusal = PlateEntryRefusal(m_edit->text(), m_checkPlate);
    if (!refusal.isEmpty()) {
        m_message->setText(refusal);
        m_edit->setFocus();
        return;
    }
    m_accepted = true;
    accept();
}

void PlateKeyboard::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        m_accepted = false;
        m_message->clear();
        m_edit->setFocus();
        // The cursor moves to the end without selecting, so keys and typing continue after an
        // existing plate.
        m_edit->end(false);
    }
    QDialog::showEvent(event);
}

TFrmCarKeyboardPC::TFrmCarKeyboardPC(QWidget *parent)
    : PlateKeyboard(kPlateKeyboardCaption,
                    {QStringLiteral("闽赣皖浙渝川豫冀湘鄂鲁苏"), QStringLiteral("ABCDEFGHJKLM"),
                     QStringLiteral("NPQRSTUVWXYZ"), QStringLiteral("京津沪新云贵桂粤晋辽吉黑"),
                     QStringLiteral("蒙青藏陕甘宁琼使港澳oi")},
                    parent)
{
    setObjectName(QStringLiteral("FrmCarKeyboardPC"));
    // Fixed plates for trying the lane without a camera.
    const std::pair<const char *, const char *> tests[] = {{"cs", "闽Z99999"}, {"cs2", "闽CS0001"}};
    for (const auto &[caption, plate] : tests) {
        QToolButton *key = addSmallKey(QString::fromUtf8(caption), QStringLiteral("Btn") + QString::fromUtf8(caption));
        const QString fixed = QString::fromUtf8(plate);
        connect(key, &QToolButton::clicked, this, [this, fixed] {
            setPlate(fixed);
            confirm();
        });
    }
}

TFrmCarKeyboardPC_GD::TFrmCarKeyboardPC_GD(QWidget *parent)
    : PlateKeyboard(kPlateKeyboardCaptionGd,
                    {QStringLiteral("粤赣桂闽湘贵川渝鄂皖浙苏"), QStringLiteral("ABCDEFGHJKLM"),
                     QStringLiteral("NPQRSTUVWXYZ"), QStringLiteral("京津沪新云豫冀鲁晋辽吉黑"),
                     QStringLiteral("蒙青藏陕甘宁琼使港澳oi")},
                    parent)
{
    setObjectName(QStringLiteral("FrmCarKeyboardPC_GD"));
}

} // namespace st
