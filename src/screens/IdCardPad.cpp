/*
 * Implements the ID-card number pad. ApplyPadKey and IdCardRefusal are pure rules that need no
 * widgets, and TFrmIDCardUpdate wires its on-screen keys, line edit and confirm button to them.
 * Each key click copies the edit's text, caret and selection into a PadEdit, runs ApplyPadKey, and
 * writes the resulting text and caret back. Confirming runs IdCardRefusal against the registered
 * number: the dialog accepts when there is no refusal, and otherwise shows the refusal in the red
 * message line. showEvent resets the dialog on every programmatic show, so the caption, mode,
 * initial text and registered number must all be set before the dialog is shown.
 */
#include "screens/IdCardPad.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace st {

namespace {

// These captions also serve as the key strings that ApplyPadKey compares against, so the button
// captions and these constants must stay identical.
const QString kBackspace = QStringLiteral("退格");
const QString kClear = QStringLiteral("清除");

// A typed key is exactly one character: a digit or an upper-case "X". A lower-case "x" or a
// two-character string such as "12" is not a typed key.
bool isTypedKey(const QString &key)
{
    return key.size() == 1 && (key.at(0).isDigit() || key == QLatin1String("X"));
}

} // namespace

PadEdit ApplyPadKey(const PadEdit &field, const QString &key)
{
    PadEdit out = field;
    const int size = int(out.text.size());
    // The caret and selection are first clamped into the text, so that out-of-range values from
    // the caller cannot make remove or insert run past the end. For example, text "123" with
    // selStart 2 and selLength 5 gives selLength 1.
    out.cursor = qBound(0, out.cursor, size);
    int selStart = qBound(0, out.selStart, size);
    int selLength = qBound(0, out.selLength, size - selStart);
    if (key == kClear) {
        // "清除" always yields a default PadEdit: empty text, with caret and selection at 0,
        // whatever the field held.
        out = PadEdit{};
        return out;
    }
    const bool typed = isTypedKey(key);
    // An unknown key returns the clamped field, and its selection is left as it was.
    if (!typed && key != kBackspace)
        return out; // the minus sign and anything unknown are dropped
    // With a selection, both typing and backspace first delete it. For example, "1234" with "23"
    // selected (start 1, length 2) and key "9" gives "14", then "194", with the caret at 2.
    if (selLength > 0) {
        out.text.remove(selStart, selLength);
        out.cursor = selStart;
        if (typed) {
            out.text.insert(out.cursor, key);
            ++out.cursor;
        }
    } else if (typed) {
        out.text.insert(out.cursor, key);
        ++out.cursor;
    } else if (out.cursor > 0) {
        // A surrogate pair goes as one character, as the field itself would do.
        const int width = (out.cursor > 1 && out.text.at(out.cursor - 1).isLowSurrogate() &&
                           out.text.at(out.cursor - 2).isHighSurrogate())
                              ? 2
                              : 1;
        out.text.remove(out.cursor - width, width);
        out.cursor -= width;
    }
    // Every edited result leaves the caret alone, with no selection.
    out.selStart = out.cursor;
    out.selLength = 0;
    return out;
}

QString IdCardRefusal(const QString &entry, const QString &registeredNumber)
{
    // The entry is trimmed first, so an entry of only spaces counts as empty.
    const QString t = entry.trimmed();
    if (t.isEmpty())
        return QStringLiteral("身份证(18位) 不能为空或非法！");
    const QString registered = registeredNumber.trimmed();
    // An empty registered number skips the comparison, so any non-empty entry passes. For example,
    // " 11010x" against "11010X" passes, because of the trimming and the case-insensitive compare.
    if (!registered.isEmpty() && t.compare(registered, Qt::CaseInsensitive) != 0)
        return QStringLiteral("身份证不等于登记证件号:") + registered;
    return {};
}

TFrmIDCardUpdate::TFrmIDCardUpdate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmIDCardUpdate"));
    auto *layout = new QVBoxLayout(this);

    auto *inputRow = new QHBoxLayout;
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lbl_prompt"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edt_tareWeigh"));
    QFont big = m_edit->font();
    // The pad's font is 8 points larger than the default, for touch use. The label, the keys and
    // the buttons all share it.
    big.setPointSize(big.pointSize() + 8);
    m_edit->setFont(big);
    m_label->setFont(big);
    inputRow->addWidget(m_label);
    inputRow->addWidget(m_edit, 1);
    layout->addLayout(inputRow);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("pnl_msg"));
    m_message->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(m_message);

    auto *grid = new QGridLayout;
    // The index r is the grid row and c the column. Rows 2 and 4 are shorter, so their last grid
    // cells stay empty.
    const QStringList rows[] = {{"7", "8", "9", kClear}, {"4", "5", "6"}, {"1", "2", "3", kBackspace}, {"0", "X"}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString caption = rows[r].at(c);
            auto *key = new QToolButton(this);
            key->setObjectName(QStringLiteral("key_") + caption);
            key->setText(caption);
            key->setFont(big);
            key->setFocusPolicy(Qt::NoFocus); // the caret stays in the input
            key->setMinimumSize(80, 60);
            key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            connect(key, &QToolButton::clicked, this, [this, caption] { pressKey(caption); });
            grid->addWidget(key, r, c);
            // The "X" button is kept so that showEvent can hide it in password mode.
            if (caption == QLatin1String("X"))
                m_keyX = key;
        }
    }
    layout->addLayout(grid, 1);

    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("确认"), this);
    save->setObjectName(QStringLiteral("BtnSave"));
    auto *close = new QPushButton(QStringLiteral("取消"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    for (QPushButton *b : {save, close}) {
        // autoDefault is off so that Return in the edit does not click a button; the event filter
        // sends Return to confirm instead.
        b->setAutoDefault(false);
        b->setFont(big);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(save, &QPushButton::clicked, this, &TFrmIDCardUpdate::confirm);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_edit->installEventFilter(this);
    resize(520, 560);
}

void TFrmIDCardUpdate::setInitialText(const QString &first, const QString &second)
{
    m_initial = first;
    m_initial2 = second;
}

QString TFrmIDCardUpdate::text() const
{
    return m_edit->text().trimmed();
}

void TFrmIDCardUpdate::pressKey(const QString &key)
{
    // Password mode drops "X" even when it is pressed programmatically, as well as hiding its
    // button.
    if (m_password && key == QLatin1String("X"))
        return;
    // The selection stays at none unless the edit actually has selected text. Its length is
    // counted in the same QChar units as PadEdit.
    PadEdit field{m_edit->text(), m_edit->cursorPosition(), 0, 0};
    if (m_edit->hasSelectedText()) {
        field.selStart = m_edit->selectionStart();
        field.selLength = int(m_edit->selectedText().size());
    }
    const PadEdit out = ApplyPadKey(field, key);
    // setText resets the caret, so the computed caret is applied after it.
    m_edit->setText(out.text);
    m_edit->setCursorPosition(out.cursor);
    m_edit->setFocus();
}

void TFrmIDCardUpdate::confirm()
{
    // The untrimmed text is passed, because IdCardRefusal does its own trimming.
    const QString refusal = IdCardRefusal(m_edit->text(), m_registered);
    if (refusal.isEmpty()) {
        // m_accepted is set before accept(), so the caller can read it once exec() returns.
        m_accepted = true;
        accept();
        return;
    }
    m_message->setText(refusal);
    // A refused non-empty entry is cleared so that the operator types it again, while the refusal
    // stays visible in the message line.
    if (!m_edit->text().trimmed().isEmpty())
        m_edit->clear();
    m_edit->setFocus();
}

void TFrmIDCardUpdate::showEvent(QShowEvent *event)
{
    // Only programmatic shows reset the dialog. A spontaneous show from the window system, such as
    // restoring the window, keeps what was typed.
    if (!event->spontaneous()) {
        m_accepted = false;
        setWindowTitle(m_caption);
        m_label->setText(QStringLiteral("请输入 ") + QStringLiteral("身份证号") + QStringLiteral("："));
        m_message->clear();
        if (m_password) {
            m_edit->clear();
            m_edit->setEchoMode(QLineEdit::Password);
            m_keyX->hide();
        } else {
            m_edit->setEchoMode(QLineEdit::Normal);
            m_keyX->show();
            // The first initial text is preferred, and the second is used only when the first is
            // empty.
            m_edit->setText(m_initial.isEmpty() ? m_initial2 : m_initial);
            // Selected, so that the first key types a new number over it.
            m_edit->selectAll();
        }
        m_edit->setFocus();
    }
    QDialog::showEvent(event);
}

bool TFrmIDCardUpdate::eventFilter(QObject *watched, QEvent *event)
{
    // Return and Enter confirm the entry. A typed "-" is swallowed, matching ApplyPadKey dropping
    // the minus sign. Other keys reach the edit unchanged.
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            confirm();
            return true;
        }
        if (key->text() == QLatin1String("-"))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace st
