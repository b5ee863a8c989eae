// The gate keeper's manual windows: the driver form of a manual entry or
// exit, and the visitor window against the development back office.

#include "component/BackOfficeFixture.h"

#include "core/StationSettings.h"
#include "screens/AccessDriverWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using json = nlohmann::ordered_json;

// Finds a descendant widget by object name and type. When none matches, the failure is recorded
// with the name and null is returned, without stopping the test.
template <typename W>
W *child(QWidget &w, const char *name)
{
    auto *c = w.findChild<W *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Typing into a field: keys for ASCII, input-method commits for the rest
// (the test library has no key codes for Chinese characters).
void retype(QLineEdit *e, const QString &text)
{
    // Focus, select-all and Delete empty the field first, so the new text replaces what the form
    // put there instead of being appended. An empty text leaves the field empty.
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    for (const QChar c : text) {
        // Code points below 128 are sent as key clicks, and toLatin1 gives the same character for
        // them.
        if (c.unicode() < 128) {
            QTest::keyClick(e, c.toLatin1());
        } else {
            // Every other character is delivered as its own input-method commit sent straight to
            // the field, so a two-character name takes two events.
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(e, &commit);
        }
    }
}

// The starting entry for every driver form, in the order plate, driver, phone, note. Tests compare
// what comes back against it to tell changed fields from kept ones.
const st::AccessDriverEntry kEntry{QStringLiteral("粤A12345"), QStringLiteral("张三"), QStringLiteral("13800000001"),
                                   QStringLiteral("手动进厂")};

// ---- TFrmAccessDriver ------------------------------------------------------

TEST(AccessDriverForm, ShowsThePlateReadOnlyAndTheEntryToCorrect)
{
    // The form is filled from the entry when it is built. The plate field is read-only while the
    // driver field stays editable.
    st::TFrmAccessDriver d(kEntry);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("车辆进出厂登记表【手动】"));
    auto *plate = child<QLineEdit>(d, "edt_carNo");
    EXPECT_EQ(plate->text(), QStringLiteral("粤A12345"));
    EXPECT_TRUE(plate->isReadOnly());
    EXPECT_EQ(child<QLineEdit>(d, "edt_driver")->text(), QStringLiteral("张三"));
    EXPECT_EQ(child<QLineEdit>(d, "edt_phone")->text(), QStringLiteral("13800000001"));
    EXPECT_EQ(child<QLineEdit>(d, "edt_note")->text(), QStringLiteral("手动进厂"));
    EXPECT_FALSE(child<QLineEdit>(d, "edt_driver")->isReadOnly());
}

TEST(AccessDriverForm, AcceptCancelAndPhoneCheckAsTheGateKeeperTypes)
{
    // The three ways the keeper can end the form: the OK button, Return in the note field, or the
    // Cancel button.
    enum Action { ClickOk, EnterInNote, ClickCancel };
    struct Case {
        const char *what;
        const char *driver, *phone, *note;
        Action action;
        bool accepted;
        const char *wantDriver, *wantPhone, *wantNote; // the entry handed back
    };
    // Accepted rows show that the returned fields lose their surrounding spaces but keep inner
    // spaces, hyphens and a leading plus. Rows that are not accepted carry null wants because no
    // entry is read back for them.
    const Case cases[] = {
        {"corrected and accepted", "  李四 ", " 139-0000 0002 ", " 补登记 ", ClickOk, true, "李四", "139-0000 0002", "补登记"},
        {"Enter accepts", "王五", "+86 13800000003", "", EnterInNote, true, "王五", "+86 13800000003", ""},
        {"empty phone is allowed", "赵六", "", "无电话", ClickOk, true, "赵六", "", "无电话"},
        {"letters in the phone", "李四", "138abc", "x", ClickOk, false, nullptr, nullptr, nullptr},
        {"separators only", "李四", " - + ", "x", ClickOk, false, nullptr, nullptr, nullptr},
        {"full-width digits", "李四", "１３８", "x", EnterInNote, false, nullptr, nullptr, nullptr},
        {"cancel keeps nothing", "李四", "13900000002", "改了", ClickCancel, false, nullptr, nullptr, nullptr},
        {"cancel with a bad phone", "李四", "abc", "改了", ClickCancel, false, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh form built from kEntry, so text typed in one row never reaches the
        // next.
        st::TFrmAccessDriver d(kEntry);
        d.show();
        retype(child<QLineEdit>(d, "edt_driver"), QString::fromUtf8(c.driver));
        retype(child<QLineEdit>(d, "edt_phone"), QString::fromUtf8(c.phone));
        auto *note = child<QLineEdit>(d, "edt_note");
        retype(note, QString::fromUtf8(c.note));
        switch (c.action) {
        case ClickOk:
            QTest::mouseClick(child<QPushButton>(d, "BtnOK"), Qt::LeftButton);
            break;
        case EnterInNote:
            // Return in the note field is expected to work like OK, phone check included.
            QTest::keyClick(note, Qt::Key_Return);
            break;
        case ClickCancel:
            QTest::mouseClick(child<QPushButton>(d, "BtnCancel"), Qt::LeftButton);
            break;
        }
        EXPECT_EQ(d.accepted(), c.accepted);
        if (c.accepted) {
            // An accepted form hides itself. The plate read back is still the original because its
            // field cannot be edited.
            EXPECT_FALSE(d.isVisible());
            const st::AccessDriverEntry e = d.entry();
            EXPECT_EQ(e.plate, QStringLiteral("粤A12345"));
            EXPECT_EQ(e.driver, QString::fromUtf8(c.wantDriver));
            EXPECT_EQ(e.phone, QString::fromUtf8(c.wantPhone));
            EXPECT_EQ(e.note, QString::fromUtf8(c.wantNote));
            EXPECT_TRUE(d.messageText().isEmpty());
        } else if (c.action == ClickCancel) {
            EXPECT_FALSE(d.isVisible());
        } else {
            // A refused phone keeps the form open with the reason.
            EXPECT_TRUE(d.isVisible());
            // The message for a refused phone names the driver phone field. On failure the actual
            // text is printed to show what was said instead.
            EXPECT_TRUE(d.messageText().contains(QStringLiteral("司机电话"))) << d.messageText().toStdString();
        }
    }
}

TEST(AccessDriverForm, ABadPhoneCanBeCorrectedAndThenAccepted)
{
    st::TFrmAccessDriver d(kEntry);
    d.show();
    auto *phone = child<QLineEdit>(d, "edt_phone");
    retype(phone, QStringLiteral("138O0000001")); // a letter O for a zero
    QTest::mouseClick(child<QPushButton>(d, "BtnOK"), Qt::LeftButton);
    // This is an ASSERT rather than an EXPECT because, if the form had closed, the retry below
    // would prove nothing.
    ASSERT_TRUE(d.isVisible());
    EXPECT_FALSE(d.accepted());
    EXPECT_EQ(d.focusWidget(), phone) << "the phone field is offered for the correction";
    // retype clears the rejected value before typing, so the field holds only the corrected
    // number.
    retype(phone, QStringLiteral("13800000001"));
    QTest::mouseClick(child<QPushButton>(d, "BtnOK"), Qt::LeftButton);
    EXPECT_TRUE(d.accepted());
    EXPECT_EQ(d.entry().phone, QStringLiteral("13800000001"));
}

TEST(AccessDriverForm, PhoneRule)
{
    // Blank values pass. A value made only of separators fails, like the lone hyphen here and ' -
    // + ' in the form test. Any character other than ASCII digits, spaces, hyphens and a plus
    // fails, tab and full-width digits included.
    const std::pair<const char *, bool> cases[] = {
        {"", true},          {"   ", true},           {"13800000001", true}, {"+86-138 0000 0001", true},
        {"0755-1234567", true}, {"-", false},          {"138a", false},       {"138#1", false},
        {"138\t1", false},   {"１３８", false},
    };
    for (const auto &[phone, ok] : cases)
        EXPECT_EQ(st::IsAcceptablePhone(QString::fromUtf8(phone)), ok) << phone;
}

// The gate's adapter shows the form modally and hands the corrections back.
TEST(WindowGateDialogs, RoundTripThroughTheModalForm)
{
    QWidget window;
    window.show();
    // The adapter is given the window that the test later expects to be the form's parent.
    st::WindowGateDialogs dialogs(&window);

    // One pass accepts and one cancels, and each starts from a fresh copy of kEntry.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accept" : "cancel");
        st::AccessDriverEntry entry = kEntry;
        QString seenTitle;
        bool seenParent = false;
        // askDriver blocks inside the modal form's own loop, so the steps must be queued before
        // the call. The zero-delay timer fires inside that loop, finds the form as the active
        // modal widget, records its title and parent, types into it and closes it.
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<st::TFrmAccessDriver *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr) << "the form is modal";
            seenTitle = d->windowTitle();
            seenParent = d->parentWidget() == &window;
            retype(child<QLineEdit>(*d, "edt_driver"), QStringLiteral("孙七"));
            // The spaces around the phone are expected to be trimmed in the returned entry.
            retype(child<QLineEdit>(*d, "edt_phone"), QStringLiteral(" 13700000007 "));
            retype(child<QLineEdit>(*d, "edt_note"), QStringLiteral("门卫补录"));
            QTest::mouseClick(child<QPushButton>(*d, accept ? "BtnOK" : "BtnCancel"), Qt::LeftButton);
        });
        // Returns once the queued step has closed the form. It gives true for OK, and only then
        // are the corrected fields written into entry.
        const bool result = dialogs.askDriver(entry);
        EXPECT_EQ(seenTitle, QStringLiteral("车辆进出厂登记表【手动】"));
        EXPECT_TRUE(seenParent);
        EXPECT_EQ(result, accept);
        // The plate comes back unchanged in both passes.
        EXPECT_EQ(entry.plate, kEntry.plate);
        if (accept) {
            EXPECT_EQ(entry.driver, QStringLiteral("孙七"));
            EXPECT_EQ(entry.phone, QStringLiteral("13700000007"));
            EXPECT_EQ(entry.note, QStringLiteral("门卫补录"));
        } else {
            EXPECT_EQ(entry.driver, kEntry.driver) << "a cancelled form changes nothing";
            EXPECT_EQ(entry.phone, kEntry.phone);
            EXPECT_EQ(entry.note, kEntry.note);
        }
    }
}

// ---- TFrmAccessDriver_visitor ----------------------------------------------

const QString kVisitorById = QStringLiteral("api/sys/meter/getMeterVisitorBooking");
// This path lists a page of bookings when no booking id is given. The next one saves a passage
// record. Tests match both in the request log and in scripted faults.
const QString kVisitorPage = QStringLiteral("api/sys/meter/getMeterVisitorBookingPage");
const QString kTraffic = QStringLiteral("api/sys/iot/device/traffic/saveIotDeviceTraffic");
// Two distinct addresses, stored by SetUp as the left and right pedestrian-gate settings, so a
// record's deviceIp shows which gate a passage used.
const QString kInGate = QStringLiteral("192.168.1.81");
const QString kOutGate = QStringLiteral("192.168.1.82");

// Builds an audited, undeleted booking named after its visitor. The bill number comes from the
// name, so a passage note can be traced to the booking. A flag of "1" also fills the matching
// arrive or leave time and "0" leaves it empty: visitor(name, "1") is a visitor already inside,
// and visitor(name, "1", "1") one who has left.
json visitor(const char *name, const char *arriveFlag = "0", const char *leaveFlag = "0")
{
    return json{{"billNo", std::string("FK-") + name},
                {"billDate", "2025-03-05"},
                {"billTime", "2025-03-05 09:30:00"},
                {"visitorCompany", "示范设备公司"},
                {"visitorName", name},
                {"visitorPhone", "13800000009"},
                {"visitorCar", "粤G12121"},
                {"visitorPersonCount", "2"},
                {"visitorNote", "设备检修"},
                {"employeeName", "王示范"},
                {"auditFlag", "1"},
                {"deleteFlag", "0"},
                {"arriveFlag", arriveFlag},
                {"arriveTime", std::string(arriveFlag) == "1" ? "2025-03-05 07:40:00" : ""},
                {"leaveFlag", leaveFlag},
                {"leaveTime", std::string(leaveFlag) == "1" ? "2025-03-05 07:55:00" : ""}};
}

class VisitorWindowTest : public BackOfficeFixture {
protected:
    st::StationSettings settings;
    // lines collects the window's message lines, and opened collects every gate address the window
    // asks to open, in order.
    QStringList lines, opened;
    // The answer the fake gate opener gives; tests set it false to make the opening fail.
    bool gateOpens = true;
    // How many times the window has reported a change.
    int changes = 0;

    // In the tests that follow, the left gate setting is the entry gate and the right one is the
    // exit gate.
    void SetUp() override
    {
        BackOfficeFixture::SetUp();
        settings.setValue(QStringLiteral("man_aLeftIP"), kInGate);
        settings.setValue(QStringLiteral("man_aRightIP"), kOutGate);
    }
    // Builds and shows a visitor window whose environment callbacks write into the fixture's
    // members instead of reaching real gates.
    std::unique_ptr<st::TFrmAccessDriver_visitor> window(const QString &id)
    {
        st::VisitorEntryEnvironment e;
        e.api = [] { return st::ApiContext{}; };
        e.settings = &settings;
        e.messageLine = [this](const QString &l) { lines << l; };
        e.openPedestrianGate = [this](const QString &address) {
            opened << address;
            return gateOpens;
        };
        e.changed = [this] { ++changes; };
        // For a non-empty id the window loads the booking while it is built, and the first test
        // checks that request right after this call.
        auto w = std::make_unique<st::TFrmAccessDriver_visitor>(id, e);
        w->show();
        return w;
    }
    // Stores a booking in the back-office simulator and returns its numeric id, which tests pass
    // to the window as text.
    qint64 insert(const json &doc)
    {
        qint64 id = 0;
        // The store is reached only inside run, and the id is copied out of the callback.
        backOffice().run([&](sim::BackOfficeSim &s) { id = s.store().insert(QStringLiteral("visitorBooking"), doc); });
        return id;
    }
    // Every passage record saved so far. Tests read index 0 as the first passage and index 1 as
    // the second.
    QList<json> traffic()
    {
        QList<json> docs;
        backOffice().run([&](sim::BackOfficeSim &s) {
            for (const auto &r : s.store().all(QStringLiteral("deviceTraffic")))
                docs << r.doc;
        });
        return docs;
    }
    static QString text(QWidget &w, const char *field) { return child<QLineEdit>(w, field)->text(); }
    static void click(QWidget &w, const char *button)
    {
        QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
    }
    static QString id(qint64 n) { return QString::number(n); }
};

TEST_F(VisitorWindowTest, LoadsTheBookingLetsTheVisitorInOnceThenOut)
{
    const qint64 n = insert(visitor("冯来访"));
    auto w = window(id(n));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("访客进出厂【手动】"));
    // The load request carries the booking id as a string.
    EXPECT_EQ(backOffice().requests().last(kVisitorById)->json().value("id", ""), id(n).toStdString());
    EXPECT_EQ(text(*w, "edt_visitorName"), QStringLiteral("冯来访"));
    EXPECT_EQ(text(*w, "edt_visitorCompany"), QStringLiteral("示范设备公司"));
    EXPECT_EQ(text(*w, "edt_visitorPhone"), QStringLiteral("13800000009"));
    EXPECT_EQ(text(*w, "edt_visitorCar"), QStringLiteral("粤G12121"));
    EXPECT_EQ(text(*w, "edt_visitorPersonCount"), QStringLiteral("2"));
    EXPECT_EQ(text(*w, "edt_employeeName"), QStringLiteral("王示范"));
    EXPECT_EQ(text(*w, "edt_billTime"), QStringLiteral("2025-03-05 09:30:00"));
    // With both flags at "0", the arrival and leave fields show a plain no.
    EXPECT_EQ(text(*w, "edt_arrive"), QStringLiteral("否"));
    EXPECT_EQ(text(*w, "edt_leave"), QStringLiteral("否"));
    // The booking picker is disabled when the window was opened for one booking.
    EXPECT_FALSE(child<QComboBox>(*w, "cmb_booking")->isEnabled()) << "opened for one booking";

    retype(child<QLineEdit>(*w, "edt_note"), QStringLiteral("临时来访"));
    click(*w, "BtnArrive");
    QList<json> t = traffic();
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0].value("deviceIp", ""), kInGate.toStdString());
    // Direction "1" is entry; the leave passage below writes "2".
    EXPECT_EQ(t[0].value("trafficDirection", ""), "1");
    EXPECT_EQ(t[0].value("trafficManFlag", ""), "1");
    EXPECT_EQ(t[0].value("trafficType", ""), "3");
    // externalCode ties the record to the booking's store id.
    EXPECT_EQ(t[0].value("externalCode", ""), id(n).toStdString());
    EXPECT_EQ(t[0].value("employeeName", ""), "冯来访");
    EXPECT_EQ(t[0].value("carNo", ""), "粤G12121");
    // The note joins the manual-entry wording, the bill number and the text the keeper typed.
    const QString note = QString::fromStdString(t[0].value("trafficNote", ""));
    EXPECT_TRUE(note.contains(QStringLiteral("访客手动进厂"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("FK-冯来访")));
    EXPECT_TRUE(note.contains(QStringLiteral("临时来访")));
    EXPECT_FALSE(w->lastTraffic().id().isEmpty()) << "the back office's id comes back";
    // The gate is asked to open only after the record has been saved.
    EXPECT_EQ(opened, QStringList{kInGate}) << "the entry pedestrian gate opens after the record";
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("进厂登记成功"))) << w->messageText().toStdString();
    EXPECT_TRUE(text(*w, "edt_arrive").startsWith(QStringLiteral("已进厂")));
    // There is one message line per passage, naming the visitor, and changes counts that same
    // single passage.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("冯来访")));
    EXPECT_EQ(changes, 1);

    // A second "in" writes nothing and says why.
    click(*w, "BtnArrive");
    EXPECT_EQ(traffic().size(), 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("不能重复进厂"))) << w->messageText().toStdString();
    EXPECT_EQ(changes, 1);

    // Leaving uses the exit gate and direction "2".
    click(*w, "BtnLeave");
    t = traffic();
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[1].value("deviceIp", ""), kOutGate.toStdString()) << "the exit gate";
    EXPECT_EQ(t[1].value("trafficDirection", ""), "2");
    EXPECT_EQ(opened, (QStringList{kInGate, kOutGate}));
    EXPECT_TRUE(text(*w, "edt_leave").startsWith(QStringLiteral("已出厂")));

    // Once the visitor has left, neither button writes a record.
    click(*w, "BtnLeave");
    click(*w, "BtnArrive");
    EXPECT_EQ(traffic().size(), 2) << "nothing more after the visit ended";
}

TEST_F(VisitorWindowTest, RefusalsWriteNothing)
{
    struct Case {
        const char *what;
        json doc;
        const char *button;
        const char *text;
    };
    // A voided booking has deleteFlag "1", and an unaudited one has auditFlag "0".
    json deleted = visitor("甲");
    deleted["deleteFlag"] = "1";
    json unaudited = visitor("乙");
    unaudited["auditFlag"] = "0";
    // The refusal rows: a visitor with arriveFlag "1" cannot enter a second time. One who has left
    // can neither leave again nor enter again, and each refusal has its own message. Voided and
    // unaudited bookings are refused before any record is written.
    const Case cases[] = {
        {"already inside by the back office", visitor("丙", "1"), "BtnArrive", "不能重复进厂"},
        {"already left", visitor("丁", "1", "1"), "BtnLeave", "不能重复出厂"},
        {"left, then in again", visitor("戊", "1", "1"), "BtnArrive", "不能再次进厂"},
        {"voided booking", deleted, "BtnArrive", "已作废"},
        {"voided booking out", deleted, "BtnLeave", "已作废"},
        {"not audited", unaudited, "BtnArrive", "未审核"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // traffic, opened, lines and changes are not reset between rows. The empty checks below
        // hold only because no row writes anything.
        auto w = window(id(insert(c.doc)));
        // The booking did load, so the refusal comes from its state and not from a missing
        // booking.
        ASSERT_TRUE(w->hasBooking());
        click(*w, c.button);
        EXPECT_TRUE(w->messageText().contains(QString::fromUtf8(c.text))) << w->messageText().toStdString();
        EXPECT_TRUE(traffic().isEmpty());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(VisitorWindowTest, VisitorInsideByTheBackOfficeMayLeave)
{
    auto w = window(id(insert(visitor("己", "1"))));
    // The arrival field shows the arriveTime stored with the booking.
    EXPECT_TRUE(text(*w, "edt_arrive").contains(QStringLiteral("2025-03-05 07:40:00")));
    // Leaving is allowed when the back office already marked the arrival, even though no arrival
    // was recorded in this window.
    click(*w, "BtnLeave");
    ASSERT_EQ(traffic().size(), 1);
    EXPECT_EQ(traffic()[0].value("trafficDirection", ""), "2");
}

TEST_F(VisitorWindowTest, UnknownIdSaysSoAndOffersNoPassage)
{
    auto w = window(QStringLiteral("987654"));
    EXPECT_FALSE(w->hasBooking());
    // The message names the missing booking's id as well.
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("找不到该访客预约"))) << w->messageText().toStdString();
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("987654")));
    EXPECT_FALSE(child<QPushButton>(*w, "BtnArrive")->isEnabled());
    // Calling letIn directly is refused too, so the disabled button is not the only guard.
    w->letIn(); // even when reached another way
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("请先选择访客预约")));
    EXPECT_EQ(count(kTraffic), 0);
}

TEST_F(VisitorWindowTest, BackOfficeFailureShowsItsMessageAndNothingIsReportedDone)
{
    const qint64 n = insert(visitor("庚"));
    auto w = window(id(n));
    ASSERT_TRUE(w->hasBooking());
    const QString refusal = QStringLiteral("<b>设备未登记</b>");
    // The next traffic request is answered with code 500 and a text that holds markup.
    backOffice().script().add(kTraffic, sim::Fault::answerCode(500, refusal));
    click(*w, "BtnArrive");
    EXPECT_TRUE(w->messageText().contains(refusal)) << w->messageText().toStdString();
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("进厂登记失败")));
    // The message label shows plain text, so the markup appears literally.
    EXPECT_EQ(child<QLabel>(*w, "lbl_message")->textFormat(), Qt::PlainText) << "back-office text is no markup";
    EXPECT_TRUE(traffic().isEmpty());
    EXPECT_TRUE(opened.isEmpty()) << "no gate for a passage that was not recorded";
    // The arrival field still shows no, and changes stays at 0.
    EXPECT_EQ(text(*w, "edt_arrive"), QStringLiteral("否"));
    EXPECT_EQ(changes, 0);
    // The failure is still reported as a message line that carries the back office's text.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(refusal));
    EXPECT_TRUE(child<QPushButton>(*w, "BtnArrive")->isEnabled()) << "the keeper may try again";

    // An answer that is no JSON at all is a failure as well.
    backOffice().script().add(kTraffic, sim::Fault::notJson());
    click(*w, "BtnArrive");
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("进厂登记失败")));
    EXPECT_TRUE(traffic().isEmpty());

    // The next try goes through.
    click(*w, "BtnArrive");
    EXPECT_EQ(traffic().size(), 1);
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("进厂登记成功")));
}

TEST_F(VisitorWindowTest, LoadFailureShowsTheBackOfficeMessage)
{
    const qint64 n = insert(visitor("辛"));
    // The load request is answered with code 403 and a text, which the window shows in place of a
    // booking.
    backOffice().script().add(kVisitorById, sim::Fault::answerCode(403, QStringLiteral("无权查看访客预约")));
    auto w = window(id(n));
    EXPECT_FALSE(w->hasBooking());
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("无权查看访客预约"))) << w->messageText().toStdString();
    EXPECT_TRUE(text(*w, "edt_visitorName").isEmpty());
    EXPECT_FALSE(child<QPushButton>(*w, "BtnArrive")->isEnabled());
}

TEST_F(VisitorWindowTest, GateOpeningFailureIsSaidButThePassageStands)
{
    gateOpens = false;
    auto w = window(id(insert(visitor("壬"))));
    click(*w, "BtnArrive");
    // The record stays saved even though the gate did not open; only the message tells the keeper.
    EXPECT_EQ(traffic().size(), 1);
    EXPECT_TRUE(w->messageText().contains(QStringLiteral("人闸打开失败"))) << w->messageText().toStdString();
}

TEST_F(VisitorWindowTest, PedestrianGateAddresses)
{
    struct Case {
        const char *left, *right;
        const char *in, *out; // nullptr: refused without a request
    };
    // The rows show that entry uses only the left address. Exit uses the right address and falls
    // back to the left. With no usable address, the window refuses with a message and sends
    // nothing.
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.2"},
        {"10.0.0.1", "", "10.0.0.1", "10.0.0.1"},
        {"", "10.0.0.2", nullptr, "10.0.0.2"},
        {"", "", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.left) + "/" + c.right);
        // The settings are changed before each window is built.
        settings.setValue(QStringLiteral("man_aLeftIP"), QString::fromLatin1(c.left));
        settings.setValue(QStringLiteral("man_aRightIP"), QString::fromLatin1(c.right));
        for (const bool in : {true, false}) {
            const char *want = in ? c.in : c.out;
            // Entry uses a booking that has not yet arrived, and exit uses one already inside, so
            // only the gate address can cause a refusal.
            auto w = window(id(insert(in ? visitor("癸") : visitor("癸", "1"))));
            // Forgets earlier requests so that the count below covers only this click.
            backOffice().requests().clear();
            click(*w, in ? "BtnArrive" : "BtnLeave");
            if (!want) {
                EXPECT_EQ(count(kTraffic), 0);
                EXPECT_TRUE(w->messageText().contains(QStringLiteral("人闸地址"))) << w->messageText().toStdString();
                continue;
            }
            ASSERT_EQ(count(kTraffic), 1);
            // The saved record and the gate opener get the same address.
            EXPECT_EQ(backOffice().requests().last(kTraffic)->json().value("deviceIp", ""), want);
            EXPECT_EQ(opened.last(), QString::fromLatin1(want));
        }
    }
}

TEST_F(VisitorWindowTest, WithoutAnIdTheKeeperPicksOneOfTodaysBookings)
{
    // Two audited bookings share the default bill date, one booking falls on the following day and
    // one is unaudited. Only the first two should be offered.
    const qint64 due = insert(visitor("子"));
    insert(visitor("丑"));
    json tomorrow = visitor("寅");
    tomorrow["billDate"] = "2025-03-06";
    insert(tomorrow);
    json unaudited = visitor("卯");
    unaudited["auditFlag"] = "0";
    insert(unaudited);

    auto w = window(QString());
    EXPECT_FALSE(w->hasBooking());
    EXPECT_FALSE(child<QPushButton>(*w, "BtnArrive")->isEnabled());
    // The list request filters by the bookings' bill date and by auditFlag "1".
    const json q = backOffice().requests().last(kVisitorPage)->json();
    EXPECT_EQ(q.value("billDate", ""), "2025-03-05");
    EXPECT_EQ(q.value("auditFlag", ""), "1");

    auto *pick = child<QComboBox>(*w, "cmb_booking");
    ASSERT_TRUE(pick->isEnabled());
    QStringList names;
    int index = -1;
    for (int i = 0; i < pick->count(); ++i) {
        // Each item's text starts with the visitor name before the first space, and the item's
        // data holds the booking id.
        names << pick->itemText(i).section(QLatin1Char(' '), 0, 0);
        if (pick->itemData(i).toString() == id(due))
            index = i;
    }
    names.sort();
    // The demo seed's visitor of the sim's own day may be listed too; ours are
    // today's audited ones only.
    EXPECT_TRUE(names.contains(QStringLiteral("子")));
    EXPECT_TRUE(names.contains(QStringLiteral("丑")));
    EXPECT_FALSE(names.contains(QStringLiteral("寅")));
    EXPECT_FALSE(names.contains(QStringLiteral("卯")));
    ASSERT_GE(index, 0);

    pick->setFocus();
    // setCurrentIndex alone does not emit activated, the signal a user's pick gives, so the test
    // emits it after selecting.
    pick->setCurrentIndex(index);
    emit pick->activated(index);
    ASSERT_TRUE(w->hasBooking());
    EXPECT_EQ(text(*w, "edt_visitorName"), QStringLiteral("子"));
    click(*w, "BtnArrive");
    ASSERT_EQ(traffic().size(), 1);
    // The record carries the picked booking's id.
    EXPECT_EQ(traffic()[0].value("externalCode", ""), id(due).toStdString());
}

} // namespace
