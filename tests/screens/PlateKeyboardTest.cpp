// Plate keyboards, the ID-card pad and the message boxes: the typing rules as
// tables, then each window driven by clicks and keys.
#include "screens/Dialogs.h"
#include "screens/IdCardPad.h"
#include "screens/PlateKeyboard.h"

#include "backend/MeterConfig.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Reads the literal as UTF-8 so Chinese key captions and messages compare as shown text.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Returns the named widget or null. A missing one is a non-fatal failure, so the test keeps
// running.
template <typename W>
W *child(const QWidget &w, const QString &name)
{
    auto *c = w.findChild<W *>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

// The ASSERT only leaves this helper, so a test that misses a button goes on and fails at its next
// check.
void click(const QWidget &w, const QString &name)
{
    QWidget *b = child<QWidget>(w, name);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Runs `inside` on the modal window that the code under test opens next,
// then closes it if it is still open, so that no test waits forever.
void onNextModal(std::function<void(QWidget *)> inside, int attempts = 200)
{
    // The first try is immediate and later ones are 10 ms apart. After 200 retries it stops
    // without running `inside`.
    QTimer::singleShot(attempts == 200 ? 0 : 10, [inside, attempts] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            if (attempts > 0)
                onNextModal(inside, attempts - 1);
            return;
        }
        inside(modal);
        if (modal->isVisible())
            modal->close();
    });
}

// ---- Plate key rules ----------------------------------------------------------

struct KeyCase {
    const char *start;
    // Captions are split on spaces, so a caption such as "cs" counts as one key.
    const char *keys; // space-separated key captions
    const char *expected;
};

class PlateKeys : public ::testing::TestWithParam<KeyCase> {};

// Feeds each caption to ApplyPlateKey in order, each time on the text the previous key left.
TEST_P(PlateKeys, EntryAfterTheKeys)
{
    QString text = u(GetParam().start);
    for (const QString &key : u(GetParam().keys).split(' ', Qt::SkipEmptyParts))
        text = st::ApplyPlateKey(text, key);
    EXPECT_EQ(text, u(GetParam().expected));
}

// A province key replaces the character at the front or puts one there, so the last province
// pressed wins. Backspace drops the last character and does nothing on an empty entry. The
// lower-case o and i keys type capitals. Surrounding spaces are trimmed before a key is added.
// "cs" changes nothing.
INSTANTIATE_TEST_SUITE_P(Table, PlateKeys, ::testing::Values(
    KeyCase{"", "粤 A 7 0 3 8 6", "粤A70386"},
    KeyCase{"", "粤 A 7 0 3 8 6 闽", "闽A70386"},
    KeyCase{"", "A 7 0 粤", "粤A70"},
    KeyCase{"粤A70386港", "退格", "粤A70386"},
    KeyCase{"粤", "退格", ""},
    KeyCase{"", "退格", ""},
    KeyCase{"", "o i", "OI"},
    KeyCase{"  粤A1 ", "2", "粤A12"},
    KeyCase{"A70", "闽 京", "京A70"},
    KeyCase{"", "cs", ""}));

struct PlateCase {
    const char *plate;
    bool valid;
};

class PlateRule : public ::testing::TestWithParam<PlateCase> {};

TEST_P(PlateRule, OneChineseCharacterThenALetterAndSixOrSevenSingleBytes)
{
    // The table shows the rule: one Chinese character, then six or seven single-byte characters
    // starting with a letter. The letter may be lower case, and surrounding spaces are ignored.
    // Five or eight characters, a letter out of place, a trailing Chinese character, or a
    // full-width letter or digit are refused.
    EXPECT_EQ(st::IsValidPlate(u(GetParam().plate)), GetParam().valid) << GetParam().plate;
    // With the check switch the refusal is the window's; without it any
    // non-empty entry passes.
    EXPECT_EQ(st::PlateEntryRefusal(u(GetParam().plate), true), GetParam().valid ? QString() : u("非法车牌号"));
    EXPECT_EQ(st::PlateEntryRefusal(u(GetParam().plate), false), QString());
}

INSTANTIATE_TEST_SUITE_P(Table, PlateRule, ::testing::Values(
    PlateCase{"粤A70386", true},
    PlateCase{"粤A703861", true},
    PlateCase{" 粤a70386 ", true},
    PlateCase{"粤70386A", false},
    PlateCase{"A703861", false},
    PlateCase{"粤A7038", false},
    PlateCase{"粤A70386港", false},
    PlateCase{"粤A7038612", false},
    PlateCase{"粤Ａ70386", false},
    PlateCase{"粤A７0386", false}));

TEST(PlateRule, EmptyEntryIsRefusedWhateverTheSwitch)
{
    // A blank entry is trimmed to empty, so it is refused even with the check off.
    EXPECT_EQ(st::PlateEntryRefusal("  ", true), u("不能为空"));
    EXPECT_EQ(st::PlateEntryRefusal("", false), u("不能为空"));
}

// ---- Plate keyboards ------------------------------------------------------------

QSet<QString> keyCaptions(const QWidget &w)
{
    QSet<QString> captions;
    for (auto *b : w.findChildren<QToolButton *>())
        if (b->objectName().startsWith("key_"))
            captions.insert(b->text());
    return captions;
}

TEST(PlateKeyboardWindow, BothLayoutsHaveTheirKeys)
{
    st::TFrmCarKeyboardPC pc;
    st::TFrmCarKeyboardPC_GD gd;
    EXPECT_EQ(pc.windowTitle(), u("车牌键盘 - 中国"));
    EXPECT_EQ(gd.windowTitle(), u("车牌键盘 - 中国广东"));
    QSet<QString> common;
    for (QChar c : u("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ京津沪新云晋辽吉黑蒙青藏陕甘宁琼使港澳oi"))
        common.insert(QString(c));
    common.insert(u("退格"));
    QSet<QString> provinces;
    for (QChar c : u("闽赣皖浙渝川豫冀湘鄂鲁苏贵桂粤"))
        provinces.insert(QString(c));
    EXPECT_EQ(keyCaptions(pc), common + provinces);
    EXPECT_EQ(keyCaptions(gd), common + provinces) << "the same keys, in another order";
    // 10 digits + 24 capitals + 34 Chinese characters + o and i + backspace = 71 distinct
    // captions.
    EXPECT_EQ(keyCaptions(pc).size(), 11 + 5 * 12);
    EXPECT_FALSE(keyCaptions(pc).contains("I") || keyCaptions(pc).contains("O"));
    // Only the national layout has the test keys.
    EXPECT_NE(pc.findChild<QToolButton *>("Btncs"), nullptr);
    EXPECT_EQ(gd.findChild<QToolButton *>("Btncs"), nullptr);
}

TEST(PlateKeyboardWindow, TypedByKeysAndAcceptedByConfirm)
{
    st::TFrmCarKeyboardPC_GD kb;
    // Starting from "A70", the province key goes in front and the digits are appended, giving
    // 粤A70386.
    kb.setPlate(u("A70"));
    kb.show();
    for (const char *key : {"key_粤", "key_3", "key_8", "key_6"})
        click(kb, u(key));
    EXPECT_EQ(child<QLineEdit>(kb, "edt_carNumber")->text(), u("粤A70386"));
    click(kb, "BtnYes");
    EXPECT_TRUE(kb.accepted());
    EXPECT_FALSE(kb.isVisible());
    EXPECT_EQ(kb.plate(), u("粤A70386"));
}

TEST(PlateKeyboardWindow, RefusalsKeepTheWindowOpen)
{
    st::TFrmCarKeyboardPC kb;
    kb.show();
    click(kb, "BtnYes");
    EXPECT_EQ(child<QLabel>(kb, "pnl_msg")->text(), u("不能为空"));
    EXPECT_TRUE(kb.isVisible());

    // The province, a letter and two digits are too short for a plate, so the check refuses them.
    for (const char *key : {"key_闽", "key_A", "key_1", "key_2"})
        click(kb, u(key));
    click(kb, "BtnYes");
    EXPECT_EQ(child<QLabel>(kb, "pnl_msg")->text(), u("非法车牌号"));
    EXPECT_TRUE(kb.isVisible());
    EXPECT_FALSE(kb.accepted());

    // The physical keyboard types into the entry as well.
    QLineEdit *edit = child<QLineEdit>(kb, "edt_carNumber");
    edit->setFocus();
    // Moves the caret to the end without selecting, so the typed digits are appended. The result,
    // seven characters after the province, then passes.
    edit->end(false);
    QTest::keyClicks(edit, "3456");
    click(kb, "BtnYes");
    EXPECT_TRUE(kb.accepted());
    EXPECT_EQ(kb.plate(), u("闽A123456"));
}

TEST(PlateKeyboardWindow, WithoutTheCheckAnyEntryPasses)
{
    st::TFrmCarKeyboardPC kb;
    // Without the check a lone "O" is accepted; only an empty entry would still be refused.
    kb.setCheckPlate(false);
    kb.show();
    click(kb, "key_o");
    EXPECT_EQ(kb.plate(), u("O"));
    click(kb, "BtnYes");
    EXPECT_TRUE(kb.accepted());
}

TEST(PlateKeyboardWindow, TestKeysEnterTheirFixedPlates)
{
    st::TFrmCarKeyboardPC kb;
    kb.show();
    // A test key enters its fixed plate and accepts at once, without the confirm button.
    click(kb, "Btncs2");
    EXPECT_TRUE(kb.accepted());
    EXPECT_EQ(kb.plate(), u("闽CS0001"));
    kb.show();
    EXPECT_FALSE(kb.accepted()) << "showing again starts unaccepted";
    click(kb, "Btncs");
    EXPECT_EQ(kb.plate(), u("闽Z99999"));
    EXPECT_TRUE(kb.accepted());
}

TEST(PlateKeyboardWindow, EscapeAndQuitLeaveWithoutAcceptance)
{
    // Esc pressed in the entry and the quit button both hide the window without accepting.
    for (const char *how : {"esc", "BtnNo"}) {
        st::TFrmCarKeyboardPC kb;
        kb.setPlate(u("粤A70386"));
        kb.show();
        if (QString(how) == "esc")
            QTest::keyClick(child<QLineEdit>(kb, "edt_carNumber"), Qt::Key_Escape);
        else
            click(kb, how);
        EXPECT_FALSE(kb.isVisible()) << how;
        EXPECT_FALSE(kb.accepted()) << how;
    }
}

// The lanes ask through the prompter with the keyboards' captions.
TEST(PlateKeyboardWindow, PrompterOpensTheKeyboardOfTheCaption)
{
    st::DialogPrompter prompter;
    bool check = true;
    // The check is a function read at each ask, so changing `check` below affects the next window.
    prompter.setPlateCheck([&check] { return check; });

    QString text = u("A70386");
    QString seen;
    onNextModal([&seen](QWidget *w) {
        seen = w->objectName();
        click(*w, u("key_粤"));
        click(*w, "BtnYes");
    });
    // The caption chooses the layout, and `text` seeds the entry. An accepted plate replaces
    // `text`.
    EXPECT_TRUE(prompter.askText(u("车牌键盘 - 中国广东"), u("当前车牌"), text));
    EXPECT_EQ(seen, "FrmCarKeyboardPC_GD");
    EXPECT_EQ(text, u("粤A70386"));

    // The check switch reaches the window: an odd entry is refused, Esc leaves.
    text = u("XYZ");
    onNextModal([&](QWidget *w) {
        seen = w->objectName();
        click(*w, "BtnYes");
        EXPECT_EQ(child<QLabel>(*w, "pnl_msg")->text(), u("非法车牌号"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The refused entry stays in the window. Esc makes askText return false and leaves `text` as
    // it was.
    EXPECT_FALSE(prompter.askText(u("车牌键盘 - 中国"), u("当前车牌"), text));
    EXPECT_EQ(seen, "FrmCarKeyboardPC");
    EXPECT_EQ(text, u("XYZ"));

    // With the check off the same "XYZ" now passes.
    check = false;
    onNextModal([](QWidget *w) { click(*w, "BtnYes"); });
    EXPECT_TRUE(prompter.askText(u("车牌键盘 - 中国"), u("当前车牌"), text));
    EXPECT_EQ(text, u("XYZ"));
}

TEST(PlateKeyboardWindow, CheckSwitchFollowsTheSecondValueOfCarKeyboard)
{
    st::MeterConfig config;
    st::TPWBaseConfig *item = config.find("carKeyboard");
    ASSERT_NE(item, nullptr);
    // Only exactly "1" turns the check on. "0", empty, "11" and any other text leave it off.
    item->configValue2 = "1";
    EXPECT_TRUE(st::PlateCheckFromConfig(config));
    for (const char *off : {"0", "", "11", "是"}) {
        item->configValue2 = off;
        EXPECT_FALSE(st::PlateCheckFromConfig(config)) << off;
    }
}

// ---- ID-card pad rules ----------------------------------------------------------

struct PadCase {
    const char *text;
    int cursor;
    int selStart;
    int selLength;
    const char *key;
    const char *expected;
    int expectedCursor;
};

class PadKeys : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadKeys, TypedAtTheCaretAsOnTheKeyboard)
{
    const PadCase &c = GetParam();
    // The edit is the text, the caret and the selection start and length. The key is applied as a
    // keyboard would apply it at that caret.
    const st::PadEdit out = st::ApplyPadKey({u(c.text), c.cursor, c.selStart, c.selLength}, u(c.key));
    EXPECT_EQ(out.text, u(c.expected));
    EXPECT_EQ(out.cursor, c.expectedCursor);
}

// A key goes in at the caret, which moves past it. A selection is replaced: "23" in "12345"
// becomes "X" with the caret at 2. Backspace deletes the selection or the character before the
// caret, and does nothing at 0. The clear key empties the text. "-" is ignored. A caret past the
// end is clamped, so 9 on "123" appends.
INSTANTIATE_TEST_SUITE_P(Table, PadKeys, ::testing::Values(
    PadCase{"123", 3, 0, 0, "4", "1234", 4},
    PadCase{"123", 1, 0, 0, "9", "1923", 2},
    PadCase{"", 0, 0, 0, "X", "X", 1},
    PadCase{"123", 1, 0, 0, "退格", "23", 0},
    PadCase{"123", 0, 0, 0, "退格", "123", 0},
    PadCase{"12345", 3, 1, 2, "X", "1X45", 2},
    PadCase{"12345", 3, 1, 2, "退格", "145", 1},
    PadCase{"123", 2, 0, 0, "清除", "", 0},
    PadCase{"123", 3, 0, 0, "-", "123", 3},
    PadCase{"123", 9, 0, 0, "4", "1234", 4}));

struct IdCase {
    const char *entry;
    const char *registered;
    const char *refusal;
};

class IdCardRule : public ::testing::TestWithParam<IdCase> {};

TEST_P(IdCardRule, EmptyOrDifferentFromTheRegisteredNumberIsRefused)
{
    // Blank entries are refused. With no registered number any non-empty entry passes. The
    // comparison ignores surrounding spaces and the case of X. A different number is refused with
    // the registered number in the message.
    EXPECT_EQ(st::IdCardRefusal(u(GetParam().entry), u(GetParam().registered)), u(GetParam().refusal));
}

INSTANTIATE_TEST_SUITE_P(Table, IdCardRule, ::testing::Values(
    IdCase{"", "", "身份证(18位) 不能为空或非法！"},
    IdCase{"  ", "11010519491231002X", "身份证(18位) 不能为空或非法！"},
    IdCase{"123", "", ""},
    IdCase{"11010519491231002x", "11010519491231002X", ""},
    IdCase{" 11010519491231002X ", "11010519491231002X", ""},
    IdCase{"110105194912310021", "11010519491231002X", "身份证不等于登记证件号:11010519491231002X"}));

// ---- ID-card pad ------------------------------------------------------------------

TEST(IdCardPadWindow, KeysTypeAtTheCaretAndEnterConfirms)
{
    st::TFrmIDCardUpdate pad;
    // The caption is applied only on showing, so the title is still empty here.
    EXPECT_EQ(pad.windowTitle(), QString()) << "the caption comes on showing";
    pad.setCaption(u("输入身份证"));
    pad.setInitialText(u("1234"));
    pad.show();
    EXPECT_EQ(pad.windowTitle(), u("输入身份证"));
    EXPECT_EQ(child<QLabel>(pad, "lbl_prompt")->text(), u("请输入 身份证号："));
    QLineEdit *edit = child<QLineEdit>(pad, "edt_tareWeigh");
    EXPECT_EQ(edit->text(), "1234");
    // The initial text opens selected with the entry focused, so the first key typed replaces it.
    EXPECT_EQ(edit->selectedText(), "1234");
    EXPECT_EQ(pad.focusWidget(), edit);

    // The caret at 2 puts 9 between "12" and "34". Two backspaces then remove 9 and 2, leaving
    // "134".
    edit->setCursorPosition(2);
    click(pad, "key_9");
    EXPECT_EQ(edit->text(), "12934");
    click(pad, u("key_退格"));
    click(pad, u("key_退格"));
    EXPECT_EQ(edit->text(), "134");
    edit->end(false);
    click(pad, "key_X");
    QTest::keyClicks(edit, "-5-");
    EXPECT_EQ(edit->text(), "134X5") << "the minus sign is dropped";
    click(pad, u("key_清除"));
    EXPECT_EQ(edit->text(), QString());
    click(pad, "key_7");
    // Return confirms like the save button.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(pad.accepted());
    EXPECT_FALSE(pad.isVisible());
    EXPECT_EQ(pad.text(), "7");
}

TEST(IdCardPadWindow, RegisteredNumberWithXAcceptsALowerCaseX)
{
    st::TFrmIDCardUpdate pad;
    pad.setRegisteredNumber("11010519491231002X");
    pad.show();
    QLineEdit *edit = child<QLineEdit>(pad, "edt_tareWeigh");
    QTest::keyClicks(edit, "110105194912310021");
    click(pad, "BtnSave");
    EXPECT_EQ(child<QLabel>(pad, "pnl_msg")->text(), u("身份证不等于登记证件号:11010519491231002X"));
    // A refused number is cleared from the entry, and the pad stays open for another try.
    EXPECT_EQ(edit->text(), QString());
    EXPECT_TRUE(pad.isVisible());
    EXPECT_FALSE(pad.accepted());

    QTest::keyClicks(edit, "11010519491231002x");
    click(pad, "BtnSave");
    EXPECT_TRUE(pad.accepted());
    // The accepted text is returned as typed, with its lower-case x.
    EXPECT_EQ(pad.text(), "11010519491231002x");
}

TEST(IdCardPadWindow, EmptyEntryIsExplainedAndTheWindowStays)
{
    st::TFrmIDCardUpdate pad;
    pad.show();
    EXPECT_EQ(pad.windowTitle(), u("输入数字"));
    click(pad, "BtnSave");
    EXPECT_EQ(child<QLabel>(pad, "pnl_msg")->text(), u("身份证(18位) 不能为空或非法！"));
    EXPECT_TRUE(pad.isVisible());
}

TEST(IdCardPadWindow, InitialTextsAndPasswordMode)
{
    st::TFrmIDCardUpdate plain;
    // With the first text empty, the second one is shown.
    plain.setInitialText("", "4401");
    plain.show();
    EXPECT_EQ(child<QLineEdit>(plain, "edt_tareWeigh")->text(), "4401");
    EXPECT_TRUE(child<QToolButton>(plain, "key_X")->isVisible());

    st::TFrmIDCardUpdate secret;
    secret.setPasswordMode(true);
    // In password mode the initial text is not shown, the X key is hidden and pressKey("X") types
    // nothing.
    secret.setInitialText("4401");
    secret.show();
    QLineEdit *edit = child<QLineEdit>(secret, "edt_tareWeigh");
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(child<QToolButton>(secret, "key_X")->isVisible());
    secret.pressKey("X");
    EXPECT_EQ(edit->text(), QString());
}

TEST(IdCardPadWindow, EscapeAndCancelLeaveWithoutAcceptance)
{
    // Esc in the entry and the cancel button both hide the pad without accepting.
    for (const char *how : {"esc", "BtnClose"}) {
        st::TFrmIDCardUpdate pad;
        pad.setInitialText("123");
        pad.show();
        if (QString(how) == "esc")
            QTest::keyClick(child<QLineEdit>(pad, "edt_tareWeigh"), Qt::Key_Escape);
        else
            click(pad, how);
        EXPECT_FALSE(pad.isVisible()) << how;
        EXPECT_FALSE(pad.accepted()) << how;
    }
}

TEST(IdCardPadWindow, PrompterOpensThePadForTheIdCardCaption)
{
    st::DialogPrompter prompter;
    QString number = u("4401");
    onNextModal([](QWidget *w) {
        EXPECT_EQ(w->objectName(), "FrmIDCardUpdate");
        EXPECT_EQ(w->windowTitle(), u("输入身份证"));
        // The number opens selected: the first key replaces it, as typing would.
        EXPECT_EQ(w->findChild<QLineEdit *>("edt_tareWeigh")->selectedText(), "4401");
        click(*w, "key_2");
        click(*w, "key_8");
        click(*w, "BtnSave");
    });
    // The ID-card caption opens the pad. Typing 2 and 8 over the selected "4401" gives "28".
    EXPECT_TRUE(prompter.askText(u("输入身份证"), u("身份证号"), number));
    EXPECT_EQ(number, "28");

    onNextModal([](QWidget *w) { click(*w, "BtnClose"); });
    // Cancelling returns false and leaves the number as the last accepted value.
    EXPECT_FALSE(prompter.askText(u("输入身份证"), u("身份证号"), number));
    EXPECT_EQ(number, "28");
}

// ---- Message boxes ------------------------------------------------------------------

TEST(MessageBoxWindows, DefaultsAndButtons)
{
    st::TFrmOKMessage ok;
    st::TFrmChoiseMessage ask;
    st::TFrmChoiseMessage3 plain;
    // All three box types share the title, the default question and the No caption.
    for (st::MessageBoxBase *box : {static_cast<st::MessageBoxBase *>(&ok), static_cast<st::MessageBoxBase *>(&ask),
                                    static_cast<st::MessageBoxBase *>(&plain)}) {
        EXPECT_EQ(box->windowTitle(), u("消息提示"));
        EXPECT_EQ(box->text(), u("是否确认"));
        EXPECT_EQ(child<QPushButton>(*box, "BtnNo")->text(), u("否"));
    }
    // Only the Yes caption tells the OK box from the question box.
    EXPECT_EQ(child<QPushButton>(ok, "BtnYes")->text(), u("确定"));
    EXPECT_EQ(child<QPushButton>(ask, "BtnYes")->text(), u("是"));
    EXPECT_EQ(plain.objectName(), "FrmChoiseMessage3");
    ok.setCaption("c");
    ok.setText("t");
    EXPECT_EQ(ok.windowTitle(), "c");
    EXPECT_EQ(ok.text(), "t");
}

TEST(MessageBoxWindows, WhatAccepts)
{
    struct Case {
        const char *action;
        bool okAccepts;
        bool choiceAccepts;
    };
    // Each case drives both boxes. The OK box accepts on Yes and on a click on its text or panel.
    // The question box accepts only on Yes. No and Esc never accept.
    const Case cases[] = {
        {"BtnYes", true, true}, {"BtnNo", false, false}, {"esc", false, false},
        {"text", true, false},  {"panel", true, false},
    };
    for (const Case &c : cases) {
        st::TFrmOKMessage ok(u("文本"));
        st::TFrmChoiseMessage ask(u("问题"));
        for (st::MessageBoxBase *box : {static_cast<st::MessageBoxBase *>(&ok), static_cast<st::MessageBoxBase *>(&ask)}) {
            box->show();
            auto *memo = child<QPlainTextEdit>(*box, "mmo_message");
            EXPECT_EQ(box->focusWidget(), memo);
            const QString action = c.action;
            if (action == "esc")
                QTest::keyClick(memo, Qt::Key_Escape);
            else if (action == "text")
                QTest::mouseClick(memo->viewport(), Qt::LeftButton);
            else if (action == "panel")
                QTest::mouseClick(child<QFrame>(*box, "pnl_message"), Qt::LeftButton, {}, QPoint(2, 2));
            else
                click(*box, action);
        }
        EXPECT_EQ(ok.accepted(), c.okAccepts) << c.action;
        EXPECT_EQ(ask.accepted(), c.choiceAccepts) << c.action;
        // The OK box closes on every action here. The question box stays open only when its text
        // or panel is clicked.
        const bool clickOnText = QString(c.action) == "text" || QString(c.action) == "panel";
        EXPECT_FALSE(ok.isVisible()) << c.action;
        EXPECT_EQ(ask.isVisible(), clickOnText) << "a question box stays open on a click on its text";
    }
}

TEST(MessageBoxWindows, ShowingAgainStartsUnaccepted)
{
    st::TFrmChoiseMessage ask;
    ask.show();
    click(ask, "BtnYes");
    ASSERT_TRUE(ask.accepted());
    // Showing again clears the acceptance left from the previous showing.
    ask.show();
    EXPECT_FALSE(ask.accepted());
}

TEST(MessageBoxWindows, PrompterAsksWithTheRightBox)
{
    st::DialogPrompter prompter;
    // `plain` picks FrmChoiseMessage3 over FrmChoiseMessage, and askConfirm returns whether Yes
    // was clicked.
    for (bool plain : {false, true}) {
        for (bool yes : {true, false}) {
            QString seen;
            onNextModal([&seen, yes](QWidget *w) {
                seen = w->objectName();
                EXPECT_EQ(static_cast<st::MessageBoxBase *>(w)->text(), u("未过磅,确定关闭吗？"));
                click(*w, yes ? "BtnYes" : "BtnNo");
            });
            EXPECT_EQ(prompter.askConfirm(u("未过磅,确定关闭吗？"), plain), yes);
            EXPECT_EQ(seen, plain ? "FrmChoiseMessage3" : "FrmChoiseMessage");
        }
    }
    QString seen;
    onNextModal([&seen](QWidget *w) {
        seen = static_cast<st::MessageBoxBase *>(w)->text();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // showMessage opens a box with the given text. Esc closes it so the call returns.
    prompter.showMessage(u("修改操作密码成功！"));
    EXPECT_EQ(seen, u("修改操作密码成功！"));
}

} // namespace
