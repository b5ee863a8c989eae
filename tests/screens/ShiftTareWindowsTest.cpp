// The shift tare windows and the number pad, driven over lanes on fakes.
#include "lanes/LaneFixture.h"

#include "backend/MeterConfig.h"
#include "screens/ShiftTareWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using nlohmann::json;

namespace {

// The plate admitted to lane A; the getBaseCarPage answers in the tests list the same plate.
const QString kPlate = QStringLiteral("闽A12345");

// Serializes a JSON value to the text the scripted back office returns.
QString answer(const json &j)
{
    return QString::fromStdString(j.dump());
}

template <typename T> T *child(QWidget &w, const char *name)
{
    auto *c = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The buttons of a window from left to right.
QStringList buttonRow(QWidget &w)
{
    // Activating the layout assigns geometry first; without it, the x positions used for sorting
    // may not yet reflect the layout.
    w.layout()->activate();
    // Direct children only, so buttons nested in inner containers are left out.
    QList<QPushButton *> buttons = w.findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    QStringList out;
    // Hidden buttons are skipped, and each entry reads "objectName:caption".
    for (QPushButton *b : buttons)
        if (!b->isHidden())
            out << b->objectName() + QLatin1Char(':') + b->text();
    return out;
}

// --- number pad ---

TEST(TareWeighUpdate, ButtonsTypeThroughTheInputRule)
{
    // Each case presses buttons by caption on a fresh pad. For example, "1.23456" stops at
    // "1.2345" because of the four-decimal limit, and with initial "12" the first key "3" replaces
    // the text instead of appending.
    struct Case {
        const char *name;
        const char *initial;
        QStringList keys; // button captions
        const char *text;
    } cases[] = {
        {"digits", "", {"1", "2", "3"}, "123"},
        {"four decimals at most", "", {"1", ".", "2", "3", "4", "5", "6"}, "1.2345"},
        {"one point", "", {"1", ".", ".", "5", "."}, "1.5"},
        {"leading point", "", {".", "5"}, ".5"},
        {"backspace", "", {"1", "2", "退格", "3"}, "13"},
        {"backspace on empty", "", {"退格", "7"}, "7"},
        {"clear", "", {"1", "2", "清除", "9"}, "9"},
        {"the initial text is replaced", "12", {"3"}, "3"},
        {"the initial text is erased", "12", {"退格", "4"}, "4"},
        {"zero", "", {"0", ".", "0", "5"}, "0.05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        st::TFrmTareWeighUpdate pad;
        pad.setInitialText(QString::fromUtf8(c.initial));
        pad.show();
        for (const QString &k : c.keys) {
            // Finds the button whose caption matches; if more than one matches, the last one found
            // is used.
            QPushButton *b = nullptr;
            for (QPushButton *candidate : pad.findChildren<QPushButton *>())
                if (candidate->text() == k)
                    b = candidate;
            ASSERT_NE(b, nullptr) << k.toStdString();
            b->click();
        }
        EXPECT_EQ(pad.text(), QString::fromUtf8(c.text));
    }
}

TEST(TareWeighUpdate, TypedMinusIsDroppedAndTheCaptionIsSet)
{
    st::TFrmTareWeighUpdate pad;
    pad.show();
    EXPECT_EQ(pad.windowTitle(), QStringLiteral("输入数字"));
    EXPECT_EQ(child<QLabel>(pad, "lbl_tareWeigh")->text(), QStringLiteral("请输入 数字："));
    auto *input = child<QLineEdit>(pad, "edt_tareWeigh");
    // The minus signs, the second point and the fifth decimal are all dropped: "-12.-34567"
    // becomes "12.3456".
    QTest::keyClicks(input, QStringLiteral("-12.-34567"));
    EXPECT_EQ(input->text(), QStringLiteral("12.3456"));
    EXPECT_EQ(pad.size(), QSize(697, 510));

    st::TFrmTareWeighUpdate weight;
    // setCaption sets the window title, and setWord sets the word inside the label "请输入 …：".
    weight.setCaption(QStringLiteral("重量"));
    weight.setWord(QStringLiteral("重量"));
    weight.show();
    EXPECT_EQ(weight.windowTitle(), QStringLiteral("重量"));
    EXPECT_EQ(child<QLabel>(weight, "lbl_tareWeigh")->text(), QStringLiteral("请输入 重量："));
    EXPECT_FALSE(child<QPushButton>(weight, "BtnPoint")->isHidden());
}

TEST(TareWeighUpdate, PasswordModeMasksAndHidesThePoint)
{
    st::TFrmTareWeighUpdate pad;
    pad.setPassword(true);
    // In password mode the initial text is not shown, the field masks its input, and the point
    // button is hidden.
    pad.setInitialText(QStringLiteral("99"));
    pad.show();
    auto *input = child<QLineEdit>(pad, "edt_tareWeigh");
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(child<QPushButton>(pad, "BtnPoint")->isHidden());
    child<QPushButton>(pad, "Btn4")->click();
    child<QPushButton>(pad, "Btn2")->click();
    EXPECT_EQ(pad.text(), QStringLiteral("42"));
}

TEST(TareWeighUpdate, ConfirmCancelAndEscape)
{
    QStringList messages;
    // An empty initial text is accepted as "0", and "14.2" is accepted unchanged. "-5" is refused
    // with "重量 不能为空！" and the pad stays open.
    struct Case {
        const char *initial;
        bool accepted;
        const char *text;
    } cases[] = {{"", true, "0"}, {"14.2", true, "14.2"}, {"-5", false, "-5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.initial);
        messages.clear();
        st::TFrmTareWeighUpdate pad;
        // Collects messages instead of showing them.
        pad.showMessage = [&](const QString &m) { messages << m; };
        pad.setInitialText(QString::fromUtf8(c.initial)); // the caller's text is not filtered
        pad.show();
        child<QPushButton>(pad, "BtnOK")->click();
        EXPECT_EQ(pad.accepted(), c.accepted);
        EXPECT_EQ(pad.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(pad.isVisible(), !c.accepted);
        EXPECT_EQ(messages, c.accepted ? QStringList() : QStringList{QStringLiteral("重量 不能为空！")});
    }

    st::TFrmTareWeighUpdate cancelled;
    cancelled.show();
    // A digit is typed before cancelling, yet accepted() stays false and the pad closes.
    child<QPushButton>(cancelled, "Btn5")->click();
    child<QPushButton>(cancelled, "BtnCancel")->click();
    EXPECT_FALSE(cancelled.accepted());
    EXPECT_FALSE(cancelled.isVisible());

    st::TFrmTareWeighUpdate escaped;
    escaped.show();
    // Escape behaves like cancel: nothing is accepted and the pad hides.
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped.accepted());
    EXPECT_FALSE(escaped.isVisible());
}

// --- tare windows ---

class ShiftTareWindowsTest : public LaneFixture {
protected:
    // Scripts the back-office answers for the shift, the car's tare usage and the save, and sets
    // meterClass to "1","1","1". It then admits kPlate to lane A and gives lane index 0 the
    // reading 30.00.
    ShiftTareWindowsTest()
    {
        backOffice.office.archive.loadometerNo() = QStringLiteral("D01");
        backOffice.on(QStringLiteral("getMeterClassTime"),
                      {answer({{"code", 0},
                               {"data",
                                {{"className", "中班"},
                                 {"startDateClass", "08:00"},
                                 {"endDateClass", "16:00"},
                                 {"startDateTime", "2025-03-05 08:00:00"}}}})});
        backOffice.on(QStringLiteral("getMeterWeightRecordByCarTare"),
                      {answer({{"code", 0},
                               {"data",
                                {{"weightAmount", "14.5"},
                                 {"weightUseCount", "3"},
                                 {"weightClassStartTime", "2025-03-04 16:00:00"}}}})});
        backOffice.on(QStringLiteral("saveMeterWeightRecord"), {answer({{"code", 0}, {"data", {{"id", "log1"}}}})});
        meterClass("1", "1", "1");
        admit(A(), kPlate);
        weigh(0, QStringLiteral("30.00"));
    }
    // Edits the "meterClass" config item in place, so later windows read the new values.
    void meterClass(const char *value, const char *v2, const char *v3)
    {
        st::TPWBaseConfig *item = backOffice.office.config.find(QStringLiteral("meterClass"));
        item->configName = QString::fromUtf8(value);
        item->configValue2 = QString::fromUtf8(v2);
        item->configValue3 = QString::fromUtf8(v3);
    }
    // Counts the recorded back-office request paths that contain "saveMeterWeightRecord".
    int saves() const { return int(backOffice.paths().filter(QStringLiteral("saveMeterWeightRecord")).size()); }
    // Lane numbers passed to setLane are 1-based: lane 1 reads the weight given to index 0 by
    // weigh().
    template <typename W> void prepare(W &w)
    {
        w.setLane(1);
        w.setPlate(kPlate);
        w.setStatus(QStringLiteral("进厂过磅"));
    }
};

TEST_F(ShiftTareWindowsTest, ShiftTareWindowShowsShiftUsageAndHints)
{
    st::TFrmMeterClassWeigh w(lanes);
    prepare(w);
    w.setWeight(QStringLiteral("30"));
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("班次皮重"));
    EXPECT_EQ(w.size(), QSize(1031, 666));
    EXPECT_EQ(buttonRow(w), (QStringList{QStringLiteral("BtnLeave:确认"), QStringLiteral("BtnClose:关闭"),
                                         QStringLiteral("BtnManual:手输"), QStringLiteral("BtnList:皮重记录")}));
    EXPECT_EQ(child<QLineEdit>(w, "edt_carNo")->text(), kPlate);
    EXPECT_TRUE(child<QLineEdit>(w, "edt_carNo")->isReadOnly());
    // The label is hidden but still holds the status text set by prepare().
    EXPECT_TRUE(child<QLabel>(w, "lbl_inputPlate")->isHidden());
    EXPECT_EQ(child<QLabel>(w, "lbl_inputPlate")->text(), QStringLiteral("进厂过磅"));
    EXPECT_EQ(child<QLineEdit>(w, "edt_tareWeigh")->text(), QStringLiteral("30"));
    EXPECT_EQ(child<QLineEdit>(w, "edt_BaseClass")->text(), QStringLiteral("08:00 - 16:00"));
    EXPECT_EQ(child<QLabel>(w, "lbl_BaseClass")->text(), QStringLiteral("中班"));
    auto *usage = child<QLineEdit>(w, "edt_BaseClassWeigh");
    // Built from weightAmount 14.5 and weightUseCount 3, and shown in red. The later answer with
    // count 0 reads "14.2 未使用" and is shown in black.
    EXPECT_EQ(usage->text(), QStringLiteral("14.5 已使用 3次 (上个班次)"));
    EXPECT_EQ(usage->palette().color(QPalette::Text), QColor(Qt::red));
    auto *internal = child<QCheckBox>(w, "ckb_tareWeigh");
    EXPECT_EQ(internal->text(), QStringLiteral("内部车"));
    EXPECT_FALSE(internal->isHidden());
    // Under the fixture's meterClass values the box is visible and ticked at first.
    EXPECT_TRUE(internal->isChecked());
    QStringList hints;
    for (QLabel *l : child<QStatusBar>(w, "StatusBar1")->findChildren<QLabel *>())
        hints << l->text();
    EXPECT_EQ(hints, (QStringList{QStringLiteral("注意:"),
                                  QStringLiteral("皮重错误！先清空，后手输车牌号，再点击皮重【即 空车再次过皮】"),
                                  QStringLiteral("一般用于动态皮重【班次皮重】")}));
}

TEST_F(ShiftTareWindowsTest, WeightTimerCopiesTheLanesReading)
{
    for (int lane : {1, 2}) {
        SCOPED_TRACE(lane);
        st::TFrmMeterClassWeigh w(lanes);
        prepare(w);
        w.setLane(lane);
        w.show();
        // The timer runs at 1000 ms while the window is shown and stops when it closes.
        EXPECT_EQ(w.weightTimer.interval(), 1000);
        EXPECT_TRUE(w.weightTimer.isActive());
        weigh(0, QStringLiteral("31.123456"));
        weigh(1, QStringLiteral("abc"));
        // Called directly rather than waiting a second. Lane 1 reads "31.123456" and shows it
        // rounded to four decimals, "31.1235"; lane 2 reads "abc" and shows "0".
        w.WeightTimerTick();
        EXPECT_EQ(child<QLineEdit>(w, "edt_tareWeigh")->text(),
                  lane == 1 ? QStringLiteral("31.1235") : QStringLiteral("0"));
        w.close();
        EXPECT_FALSE(w.weightTimer.isActive());
    }
}

TEST_F(ShiftTareWindowsTest, ConfirmSavesAndClosesOrShowsWhyNot)
{
    // "内部车" ticked for a vehicle that is not internal: refused.
    backOffice.on(QStringLiteral("getBaseCarPage"),
                  {answer({{"code", 0}, {"data", {{"list", json::array({{{"carNo", "闽A12345"}, {"carType", "1"}}})}}}})});
    st::TFrmMeterClassWeigh w(lanes);
    prepare(w);
    w.show();
    auto *leave = child<QPushButton>(w, "BtnLeave");
    leave->click();
    // The refusal is written inside the window; it stays open with the button enabled, and nothing
    // is saved.
    EXPECT_EQ(child<QLabel>(w, "edt_msgBaseClassWeigh")->text(), QStringLiteral("确定车牌号！该车为非内部车辆或固定皮重"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(leave->isEnabled());
    EXPECT_EQ(saves(), 0);

    // Unticked by the operator: only the archive entry counts.
    child<QCheckBox>(w, "ckb_tareWeigh")->setChecked(false);
    // With the box unticked, one save goes out, the window is accepted and closed, and lane A is
    // finished.
    leave->click();
    EXPECT_EQ(saves(), 1);
    EXPECT_TRUE(w.accepted());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(A().model().finished);
}

TEST_F(ShiftTareWindowsTest, AFailedShiftQueryLeavesBothWindowsUnableToSave)
{
    // The failure text ends with the answer's msg: "查询班次失败,关闭后重新点击" followed by "无班次".
    backOffice.on(QStringLiteral("getMeterClassTime"), {answer({{"code", 500}, {"msg", "无班次"}})});
    st::TFrmMeterClassWeigh w(lanes);
    prepare(w);
    w.show();
    EXPECT_EQ(child<QLabel>(w, "edt_msgBaseClassWeigh")->text(), QStringLiteral("查询班次失败,关闭后重新点击无班次"));
    EXPECT_TRUE(child<QLineEdit>(w, "edt_BaseClassWeigh")->text().isEmpty());
    // Confirm does nothing visible here; the window stays open.
    child<QPushButton>(w, "BtnLeave")->click();
    EXPECT_TRUE(w.isVisible());

    // The manual window also refuses to save after the failed shift query, even with a valid
    // weight of 14.2.
    st::TFrmMeterClassWeighManual m(lanes);
    prepare(m);
    m.show();
    child<QLineEdit>(m, "edt_tareWeigh")->setText(QStringLiteral("14.2"));
    child<QPushButton>(m, "BtnLeave")->click();
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(saves(), 0);
}

TEST_F(ShiftTareWindowsTest, ManualButtonAsksThePasswordAndRefreshesTheUsage)
{
    st::TFrmMeterClassWeigh w(lanes);
    prepare(w);
    w.show();
    std::vector<st::ShiftTareRequest> opened;
    bool hiddenMeanwhile = false;
    bool accept = true;
    // Replaces the manual window: it records the request, notes whether BtnManual was hidden
    // meanwhile, and re-scripts the usage answer as if a tare had just been saved.
    w.openManual = [&](const st::ShiftTareRequest &r) {
        opened.push_back(r);
        hiddenMeanwhile = child<QPushButton>(w, "BtnManual")->isHidden();
        // The tare just typed.
        backOffice.on(QStringLiteral("getMeterWeightRecordByCarTare"),
                      {answer({{"code", 0},
                               {"data", {{"weightAmount", "14.2"}, {"weightUseCount", "0"},
                                         {"weightClassStartTime", "2025-03-05 09:00:00"}}}})});
        return accept;
    };
    // With the password refused, the hook is never called.
    prompter.passwordAnswer = false;
    child<QPushButton>(w, "BtnManual")->click();
    EXPECT_TRUE(opened.empty());

    prompter.passwordAnswer = true;
    child<QPushButton>(w, "BtnManual")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].lane, 1);
    EXPECT_EQ(opened[0].plate, kPlate);
    // The request carries the lane and plate, but no weight.
    EXPECT_TRUE(opened[0].weight.isEmpty());
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_FALSE(child<QPushButton>(w, "BtnManual")->isHidden());
    auto *usage = child<QLineEdit>(w, "edt_BaseClassWeigh");
    // The usage line is queried again after the hook returns, so it now shows the new answer in
    // black.
    EXPECT_EQ(usage->text(), QStringLiteral("14.2 未使用"));
    EXPECT_EQ(usage->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_TRUE(w.isVisible()) << "the shift tare window stays open";
}

TEST_F(ShiftTareWindowsTest, TareListOpensOverTheWindow)
{
    QWidget *parent = nullptr;
    st::TFrmMeterClassWeigh w(lanes);
    prepare(w);
    // Receives the window the tare list should open over.
    w.openTareList = [&](QWidget *p) { parent = p; };
    w.show();
    child<QPushButton>(w, "BtnList")->click();
    EXPECT_EQ(parent, &w);

    parent = nullptr;
    st::TFrmMeterClassWeighManual m(lanes);
    prepare(m);
    m.openTareList = [&](QWidget *p) { parent = p; };
    m.show();
    child<QPushButton>(m, "BtnList")->click();
    EXPECT_EQ(parent, &m);
}

TEST_F(ShiftTareWindowsTest, ManualWindowConvertsThePadValueAndSaves)
{
    st::TFrmMeterClassWeighManual m(lanes);
    prepare(m);
    m.show();
    EXPECT_EQ(m.windowTitle(), QStringLiteral("手输皮重"));
    EXPECT_EQ(m.size(), QSize(1110, 651));
    EXPECT_EQ(buttonRow(m), (QStringList{QStringLiteral("BtnTestA:修改"), QStringLiteral("BtnLeave:新增确认"),
                                         QStringLiteral("BtnClose:关闭"), QStringLiteral("BtnList:皮重记录")}));
    // The manual window has no BtnManual at all, unlike the shift window.
    EXPECT_EQ(m.findChild<QPushButton *>(QStringLiteral("BtnManual")), nullptr);
    auto *weight = child<QLineEdit>(m, "edt_tareWeigh");
    EXPECT_TRUE(weight->text().isEmpty());
    EXPECT_FALSE(weight->isReadOnly());
    EXPECT_EQ(child<QLineEdit>(m, "edt_BaseClassWeigh")->text(), QStringLiteral("14.5 已使用 3次 (上个班次)"));

    QTest::keyClicks(weight, QStringLiteral("-14.23456"));
    // The keyboard filter follows the pad's rule: the minus is dropped and only four decimals are
    // kept.
    EXPECT_EQ(weight->text(), QStringLiteral("14.2345"));

    // With unit "吨", a typed 15000 shows as 15 while 14.2 stays 14.2; with "Kg", 15000 stays
    // 15000.
    struct Case {
        const char *unit, *typed, *shown;
    } cases[] = {{"吨", "15000", "15"}, {"吨", "14.2", "14.2"}, {"Kg", "15000", "15000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.unit) + c.typed);
        env.weights.unitText = QString::fromUtf8(c.unit);
        // Stands in for the pad's dialog: it writes the typed text and returns true, as if
        // confirmed.
        m.openPad = [&](QString &text) {
            text = QString::fromUtf8(c.typed);
            return true;
        };
        child<QPushButton>(m, "BtnTestA")->click();
        EXPECT_EQ(weight->text(), QString::fromUtf8(c.shown));
    }
    // A cancelled pad leaves the value.
    m.openPad = [](QString &) { return false; };
    child<QPushButton>(m, "BtnTestA")->click();
    // The last case left 15000, and the cancelled pad keeps it.
    EXPECT_EQ(weight->text(), QStringLiteral("15000"));

    weight->setText(QStringLiteral("0"));
    // A zero tare is refused with a message naming the plate, and the window stays open.
    child<QPushButton>(m, "BtnLeave")->click();
    EXPECT_EQ(child<QLabel>(m, "edt_msgBaseClassWeigh")->text(), QStringLiteral("皮重必须大于0！ 车牌号=闽A12345"));
    EXPECT_TRUE(m.isVisible());

    // "内部车" ticked: the manual tare only needs the archive entry.
    backOffice.on(QStringLiteral("getBaseCarPage"),
                  {answer({{"code", 0}, {"data", {{"list", json::array({{{"carNo", "闽A12345"}, {"carType", "1"}}})}}}})});
    weight->setText(QStringLiteral("14.2"));
    child<QPushButton>(m, "BtnLeave")->click();
    EXPECT_TRUE(m.accepted());
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(saves(), 1);
    // One save is counted; lane A's finished flag stays false after the manual save.
    EXPECT_FALSE(A().model().finished) << "a manual tare leaves the lane alone";
}

TEST_F(ShiftTareWindowsTest, ChangeOpensTheRealPadCaptionedWeight)
{
    st::TFrmMeterClassWeighManual m(lanes);
    prepare(m);
    m.show();
    QString caption;
    // Runs inside the real pad's modal loop: it records the pad's title and enters 15000 before
    // confirming. The window then shows it as 15.
    QTimer::singleShot(0, [&] {
        auto *pad = qobject_cast<st::TFrmTareWeighUpdate *>(QApplication::activeModalWidget());
        if (!pad)
            return;
        caption = pad->windowTitle();
        for (const char *b : {"Btn1", "Btn5", "Btn0", "Btn0", "Btn0", "BtnOK"})
            pad->findChild<QPushButton *>(QLatin1String(b))->click();
    });
    child<QPushButton>(m, "BtnTestA")->click();
    EXPECT_EQ(caption, QStringLiteral("重量"));
    EXPECT_EQ(child<QLineEdit>(m, "edt_tareWeigh")->text(), QStringLiteral("15"));
}

TEST_F(ShiftTareWindowsTest, TareButtonRunsTheModalWindowAndFinishesTheLane)
{
    // The internal-vehicle values are switched to "0","0" for this test.
    meterClass("1", "0", "0");
    QWidget main;
    // A bare parent widget that holds the tare button and plate field the dialogs work with.
    auto *button = new QPushButton(QStringLiteral(" 空车过皮 "), &main);
    button->setObjectName(QStringLiteral("BtnTareWeightA"));
    auto *plate = new QLineEdit(&main);
    main.show();
    QWidget *listParent = nullptr;
    st::ShiftTareDialogs dialogs(lanes, &main, [&](QWidget *p) { listParent = p; });
    dialogs.tareButton = button;
    dialogs.plateField = plate;

    bool buttonHidden = false;
    QString title, weight, status;
    // Runs inside the shift window's modal loop. It records the title, the button state, the
    // weight and the status, opens the tare list, then confirms.
    QTimer::singleShot(0, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        title = w->windowTitle();
        buttonHidden = button->isHidden();
        weight = w->findChild<QLineEdit *>(QStringLiteral("edt_tareWeigh"))->text();
        status = w->findChild<QLabel *>(QStringLiteral("lbl_inputPlate"))->text();
        w->findChild<QPushButton *>(QStringLiteral("BtnList"))->click();
        w->findChild<QPushButton *>(QStringLiteral("BtnLeave"))->click();
    });
    // Accepted, and the tare button is shown again afterwards; lane A is Done and exactly one save
    // was made.
    EXPECT_EQ(st::BtnTareWeightAClick(lanes, dialogs), st::TareClick::Accepted);
    EXPECT_EQ(title, QStringLiteral("班次皮重"));
    EXPECT_TRUE(buttonHidden);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(weight, QStringLiteral("30"));
    EXPECT_EQ(status, QStringLiteral("进厂过磅"));
    EXPECT_NE(listParent, nullptr);
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(A().model().status, st::LaneStatus::Done);

    // Closed without a save: the lane stays as it was.
    A().ResetLane();
    admit(A(), kPlate);
    QTimer::singleShot(0, [&] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->findChild<QPushButton *>(QStringLiteral("BtnClose"))->click();
    });
    // Closing without a save returns NotAccepted, adds no save and leaves the lane unfinished.
    EXPECT_EQ(st::BtnTareWeightAClick(lanes, dialogs), st::TareClick::NotAccepted);
    EXPECT_EQ(saves(), 1);
    EXPECT_FALSE(A().model().finished);
}

} // namespace
