/*
 * Implements the tare screens. A number pad types into its input by sending synthetic key events.
 * A base dialog mirrors the view members of a TareWindowLogic into a form, and two tare windows
 * build on it. ShiftTareDialogs opens the shift window modally for the lanes code. The first show
 * runs the logic's Open once and fills the form. Each save button runs one logic action, repaints
 * the form and accepts on success. The shift window polls the lane reading each second while shown
 * and can open the manual window, which in turn opens the pad. The callback members default to
 * modal dialogs and can be replaced.
 */
#include "screens/ShiftTareWindows.h"

#include "screens/NamedWidgets.h"

#include "core/Log.h"
#include "lanes/Lanes.h"
#include "screens/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace st {

namespace {

// The key a pad button types, with the text the key carries.
struct PadKey {
    // Qt key code; 0 marks a caption the pad does not type, which typeKey ignores.
    int key = 0;
    // Text carried by the key event; empty for backspace.
    QString text;
};

// Maps a pad caption to a key: "7" gives Qt::Key_0 + 7, which is Qt::Key_7, with text "7". "回车"
// gives Key_Return with "\r". Any other caption, such as "清除", gives key 0.
PadKey padKey(const QString &caption)
{
    if (caption.size() == 1 && caption.at(0).isDigit())
        return {Qt::Key_0 + caption.at(0).digitValue(), caption};
    if (caption == QLatin1String("."))
        return {Qt::Key_Period, caption};
    if (caption == QStringLiteral("退格"))
        return {Qt::Key_Backspace, QString()};
    if (caption == QStringLiteral("回车"))
        return {Qt::Key_Return, QStringLiteral("\r")};
    return {};
}

} // namespace

// --- validator ---

QValidator::State WeightInputValidator::validate(QString &input, int &) const
{
    // Intermediate is never returned, so a line edit refuses any edit after which IsWeightInput
    // fails. Partly typed values get through only if IsWeightInput accepts them as they stand.
    return IsWeightInput(input) ? Acceptable : Invalid;
}

// --- number pad ---

TFrmTareWeighUpdate::TFrmTareWeighUpdate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmTareWeighUpdate"));
    // Set again in showEvent, which picks up a setCaption made after construction.
    setWindowTitle(m_caption);
    resize(697, 510);
    auto *root = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lbl_tareWeigh"));
    m_input = NamedEdit(this, "edt_tareWeigh", false);
    m_input->setValidator(new WeightInputValidator(m_input));
    auto *top = new QHBoxLayout;
    top->addWidget(m_label);
    top->addWidget(m_input, 1);
    root->addLayout(top);

    auto *pad = new QGridLayout;
    // Creates a named button in the grid at the given cell.
    auto add = [&](const char *name, const QString &text, int row, int col) {
        QPushButton *b = NamedButton(this, name, text);
        // The input keeps the focus: the keys go to it.
        b->setFocusPolicy(Qt::NoFocus);
        pad->addWidget(b, row, col);
        return b;
    };
    static const char *const kDigitNames[] = {"Btn0", "Btn1", "Btn2", "Btn3", "Btn4",
                                              "Btn5", "Btn6", "Btn7", "Btn8", "Btn9"};
    for (int d = 1; d <= 9; ++d) {
        // Rows run from top to bottom as on a keypad: d = 7 gives row (9-7)/3 = 0, column 0. d = 1
        // gives row 8/3 = 2, column 0. d = 9 gives row 0, column 2. Row 3 holds ".", "0" and "退格".
        QPushButton *b = add(kDigitNames[d], QString::number(d), (9 - d) / 3, (d - 1) % 3);
        // The button is captured so its caption is read at click time.
        connect(b, &QPushButton::clicked, this, [this, b] { typeKey(b->text()); });
    }
    QPushButton *zero = add(kDigitNames[0], QStringLiteral("0"), 3, 1);
    connect(zero, &QPushButton::clicked, this, [this] { typeKey(QStringLiteral("0")); });
    m_point = add("BtnPoint", QStringLiteral("."), 3, 0);
    connect(m_point, &QPushButton::clicked, this, [this] { typeKey(QStringLiteral(".")); });
    QPushButton *back = add("BtnBack", QStringLiteral("退格"), 3, 2);
    connect(back, &QPushButton::clicked, this, [this] { typeKey(QStringLiteral("退格")); });
    QPushButton *clear = add("BtnClear", QStringLiteral("清除"), 0, 3);
    // Clearing acts on m_input directly instead of through typeKey.
    connect(clear, &QPushButton::clicked, this, [this] { m_input->clear(); });
    root->addLayout(pad, 1);

    auto *buttons = new QHBoxLayout;
    QPushButton *ok = NamedButton(this, "BtnOK", QStringLiteral("确认"));
    ok->setDefault(true);
    QPushButton *cancel = NamedButton(this, "BtnCancel", QStringLiteral("取消"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TFrmTareWeighUpdate::Confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Default refusal message: a modal TFrmOKMessage over the pad.
    showMessage = [this](const QString &text) {
        TFrmOKMessage box(text, this);
        box.exec();
    };
}

QString TFrmTareWeighUpdate::text() const
{
    return m_input->text();
}

void TFrmTareWeighUpdate::showEvent(QShowEvent *event)
{
    setWindowTitle(m_caption);
    m_label->setText(QStringLiteral("请输入 ") + m_word + QStringLiteral("："));
    // In password mode the input is emptied on each show, the initial text is not used and "." is
    // hidden.
    if (m_password) {
        m_input->clear();
        m_input->setEchoMode(QLineEdit::Password);
        m_point->setVisible(false);
    } else {
        m_input->setEchoMode(QLineEdit::Normal);
        // An empty initial text leaves whatever the input already holds.
        if (!m_initial.isEmpty())
            m_input->setText(m_initial);
        m_point->setVisible(true);
    }
    QDialog::showEvent(event);
    // Focus and selection are set after the base showEvent, once the input is shown.
    m_input->setFocus();
    // The text handed in is selected: the first key replaces it.
    m_input->selectAll();
}

void TFrmTareWeighUpdate::typeKey(const QString &caption)
{
    const PadKey k = padKey(caption);
    if (!k.key)
        return;
    // The focused input of this pad receives the keys; without one the pad's own.
    QWidget *target = QApplication::focusWidget();
    // A focus widget that is not a line edit, or that sits in another window, falls back to the
    // pad's own input.
    if (!qobject_cast<QLineEdit *>(target) || target->window() != this)
        target = m_input;
    // sendEvent delivers both events at once to the target's own key handling, so the validator,
    // the echo mode and the replacing of a selection apply as for a typed key.
    QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
    QKeyEvent release(QEvent::KeyRelease, k.key, Qt::NoModifier, k.text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

void TFrmTareWeighUpdate::Confirm()
{
    // ConfirmPadInput decides. When it refuses, the pad stays open and shows its message.
    const PadConfirm r = ConfirmPadInput(m_input->text());
    if (!r.accepted) {
        if (showMessage)
            showMessage(r.message);
        return;
    }
    // The accepted text can differ from what was typed; it is written back so text() returns it.
    m_input->setText(r.text);
    // accepted() reads this flag, so only "确认" counts, not any other way of closing.
    m_accepted = true;
    accept();
}

// --- the tare windows ---

TareWindowBase::TareWindowBase(Lanes &lanes, QWidget *parent)
    : QDialog(parent)
    , m_logic(lanes)
    , m_lanes(lanes)
{
    auto *root = new QVBoxLayout(this);
    m_form = new QWidget(this);
    auto *g = new QGridLayout(m_form);
    m_plate = NamedEdit(m_form, "edt_carNo", true);
    m_status = new QLabel(m_form);
    m_status->setObjectName(QStringLiteral("lbl_inputPlate"));
    // The status label and the "内部车" box stay hidden until showView shows them as the logic
    // decides.
    m_status->setVisible(false);
    m_weight = NamedEdit(m_form, "edt_tareWeigh", false);
    m_internal = new QCheckBox(QStringLiteral("内部车"), m_form);
    m_internal->setObjectName(QStringLiteral("ckb_tareWeigh"));
    m_internal->setVisible(false);
    m_shiftLabel = new QLabel(QStringLiteral(" 班 次 "), m_form);
    m_shiftLabel->setObjectName(QStringLiteral("lbl_BaseClass"));
    m_shift = NamedEdit(m_form, "edt_BaseClass", true);
    m_usage = NamedEdit(m_form, "edt_BaseClassWeigh", true);
    m_message = new QLabel(m_form);
    m_message->setObjectName(QStringLiteral("edt_msgBaseClassWeigh"));
    m_message->setWordWrap(true);
    m_message->setMinimumHeight(60);

    g->addWidget(new QLabel(QStringLiteral("车牌号"), m_form), 0, 0);
    g->addWidget(m_plate, 0, 1);
    g->addWidget(m_status, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("新皮重 "), m_form), 1, 0);
    g->addWidget(m_weight, 1, 1);
    g->addWidget(m_internal, 1, 2);
    g->addWidget(m_shiftLabel, 2, 0);
    g->addWidget(m_shift, 2, 1);
    g->addWidget(m_usage, 3, 1);
    g->addWidget(m_message, 4, 0, 1, 3);
    root->addWidget(m_form, 1);

    m_buttons = new QHBoxLayout;
    root->addLayout(m_buttons);

    // The tick goes straight into the logic, so a later save sees it without any showView.
    connect(m_internal, &QCheckBox::toggled, this, [this](bool on) { m_logic.internalTicked = on; });
}

void TareWindowBase::setPlate(const QString &plate)
{
    // The plate goes into both the logic and the field. setWeight below changes only the field, so
    // the logic learns the weight from the field or from the save action.
    m_logic.plate = plate;
    m_plate->setText(plate);
}

void TareWindowBase::setWeight(const QString &weight)
{
    m_weight->setText(weight);
}

void TareWindowBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Open runs only on the first show; later shows of the same window keep the state and the form
    // as they are.
    if (m_opened)
        return;
    m_opened = true;
    const bool done = m_logic.Open();
    // The form is filled before opened(), so subclass hooks such as the shift window's timer start
    // on a filled form. Open's result only decides whether the weight field gets the focus.
    showView();
    opened();
    if (done)
        m_weight->setFocus();
}

void TareWindowBase::showView()
{
    m_plate->setText(m_logic.plate);
    m_status->setText(m_logic.status);
    m_shift->setVisible(m_logic.shiftShown);
    m_shiftLabel->setVisible(m_logic.shiftShown);
    m_shift->setText(m_logic.shiftPeriod);
    // An empty shift name falls back to the default " 班 次 " label.
    m_shiftLabel->setText(m_logic.shiftName.isEmpty() ? QStringLiteral(" 班 次 ") : m_logic.shiftName);
    m_internal->setVisible(m_logic.internalShown);
    m_internal->setChecked(m_logic.internalTicked);
    m_usage->setText(m_logic.usage);
    QPalette p = m_usage->palette();
    // The usage text turns red when the logic sets usageRed and black otherwise.
    p.setColor(QPalette::Text, m_logic.usageRed ? QColor(Qt::red) : QColor(Qt::black));
    m_usage->setPalette(p);
    m_message->setText(m_logic.message);
}

void TareWindowBase::save(QPushButton *button, const std::function<bool()> &action)
{
    // Disabled while the action runs, so a second click cannot start a second save. The form is
    // repainted whatever the result, so a failure message shows. On failure the button is enabled
    // again and the window stays open.
    button->setEnabled(false);
    const bool ok = action();
    showView();
    if (ok) {
        accept();
        return;
    }
    button->setEnabled(true);
}

TFrmMeterClassWeigh::TFrmMeterClassWeigh(Lanes &lanes, QWidget *parent)
    : TareWindowBase(lanes, parent)
{
    setObjectName(QStringLiteral("FrmMeterClassWeigh"));
    setWindowTitle(QStringLiteral("班次皮重"));
    resize(1031, 666);
    // Read-only here: the weight comes from weightTimer, not from typing.
    m_weight->setReadOnly(true);

    m_leave = NamedButton(this, "BtnLeave", QStringLiteral("确认"));
    QPushButton *close = NamedButton(this, "BtnClose", QStringLiteral("关闭"));
    m_manual = NamedButton(this, "BtnManual", QStringLiteral("手输"));
    QPushButton *list = NamedButton(this, "BtnList", QStringLiteral("皮重记录"));
    for (QPushButton *b : {m_leave, close, m_manual, list})
        m_buttons->addWidget(b);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    for (const QString &hint : {QStringLiteral("注意:"),
                                QStringLiteral("皮重错误！先清空，后手输车牌号，再点击皮重【即 空车再次过皮】"),
                                QStringLiteral("一般用于动态皮重【班次皮重】")})
        status->addWidget(new QLabel(hint, status));
    // Appended to the base's root layout, below the button row.
    layout()->addWidget(status);

    weightTimer.setObjectName(QStringLiteral("weightTimer"));
    // Started in opened() and stopped in hideEvent, so it ticks only while the window is shown.
    weightTimer.setInterval(1000);
    connect(&weightTimer, &QTimer::timeout, this, &TFrmMeterClassWeigh::WeightTimerTick);

    connect(m_leave, &QPushButton::clicked, this, [this] { save(m_leave, [this] { return m_logic.ConfirmWeighed(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_manual, &QPushButton::clicked, this, &TFrmMeterClassWeigh::manual);
    connect(list, &QPushButton::clicked, this, [this] {
        if (openTareList)
            openTareList(this);
        else
            Log::LogDebug(QStringLiteral("皮重列表 窗口未安装"));
    });

    // Default: a modal manual window on the same lanes that shares this window's tare list opener,
    // returning whether its logic accepted.
    openManual = [this](const ShiftTareRequest &request) {
        TFrmMeterClassWeighManual w(m_lanes, this);
        w.setLane(request.lane);
        w.setPlate(request.plate);
        w.openTareList = openTareList;
        w.exec();
        return w.accepted();
    };
}

void TFrmMeterClassWeigh::opened()
{
    weightTimer.start();
}

void TFrmMeterClassWeigh::hideEvent(QHideEvent *event)
{
    weightTimer.stop();
    TareWindowBase::hideEvent(event);
}

void TFrmMeterClassWeigh::WeightTimerTick()
{
    // Each tick overwrites the field with the lane's current reading, formatted by TareWeightText.
    m_weight->setText(TareWeightText(m_logic.targetLane().reading().current));
}

void TFrmMeterClassWeigh::manual()
{
    // When the logic refuses manual entry, nothing opens.
    if (!m_logic.MayEnterManually())
        return;
    // Hidden while the manual window is open and shown again whatever its result.
    m_manual->setVisible(false);
    ShiftTareRequest request;
    // The request always names lane 1, whatever setLane was given.
    request.lane = 1;
    request.plate = m_logic.plate;
    // With no openManual installed, ok is false and nothing is refreshed.
    const bool ok = openManual && openManual(request);
    m_manual->setVisible(true);
    if (ok) {
        // Only after acceptance is the usage read again and shown.
        m_logic.RefreshUsage();
        showView();
    }
}

TFrmMeterClassWeighManual::TFrmMeterClassWeighManual(Lanes &lanes, QWidget *parent)
    : TareWindowBase(lanes, parent)
{
    setObjectName(QStringLiteral("FrmMeterClassWeighManual"));
    setWindowTitle(QStringLiteral("手输皮重"));
    resize(1110, 651);
    // Typing in the weight field is limited by the weight rule.
    m_weight->setValidator(new WeightInputValidator(m_weight));

    QPushButton *change = NamedButton(this, "BtnTestA", QStringLiteral("修改"));
    m_leave = NamedButton(this, "BtnLeave", QStringLiteral("新增确认"));
    QPushButton *close = NamedButton(this, "BtnClose", QStringLiteral("关闭"));
    QPushButton *list = NamedButton(this, "BtnList", QStringLiteral("皮重记录"));
    for (QPushButton *b : {change, m_leave, close, list})
        m_buttons->addWidget(b);

    connect(change, &QPushButton::clicked, this, &TFrmMeterClassWeighManual::change);
    connect(m_leave, &QPushButton::clicked, this,
            [this] { save(m_leave, [this] { return m_logic.ConfirmManual(m_weight->text()); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(list, &QPushButton::clicked, this, [this] {
        if (openTareList)
            openTareList(this);
        else
            Log::LogDebug(QStringLiteral("皮重列表 窗口未安装"));
    });

    // Default pad captioned "重量". A cancel returns false and leaves text untouched.
    openPad = [this](QString &text) {
        TFrmTareWeighUpdate pad(this);
        pad.setCaption(QStringLiteral("重量"));
        pad.exec();
        if (!pad.accepted())
            return false;
        text = pad.text();
        return true;
    };
}

void TFrmMeterClassWeighManual::change()
{
    QString text;
    if (!openPad || !openPad(text))
        return;
    // The pad text is turned into the field's value by ManualTareFromPad with the display unit
    // factor of the lanes' environment.
    m_weight->setText(ManualTareFromPad(text, DisplayUnitFactor(m_lanes.env())));
}

// --- the button's screens ---

bool ShiftTareDialogs::showShiftTare(const ShiftTareRequest &request)
{
    // A new window on the stack for each call, run modally; the result is whether its logic
    // accepted.
    TFrmMeterClassWeigh w(m_lanes, m_parent);
    w.setLane(request.lane);
    w.setPlate(request.plate);
    w.setStatus(request.status);
    w.setWeight(request.weight);
    w.openTareList = m_openTareList;
    w.exec();
    return w.accepted();
}

void ShiftTareDialogs::setTareButtonVisible(bool visible)
{
    // Does nothing until the button has been assigned.
    if (tareButton)
        tareButton->setVisible(visible);
}

void ShiftTareDialogs::focusPlate()
{
    // Does nothing until the plate field has been assigned.
    if (plateField)
        plateField->setFocus();
}

} // namespace st
