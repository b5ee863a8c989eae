/*
 * Two modal dialogs for manual gate registration. TFrmAccessDriver collects a driver's name, phone
 * and note for a fixed plate and only accepts a phone made of digits and separators.
 * TFrmAccessDriver_visitor works from back-office visitor bookings: it lists today's bookings or
 * loads one by id into m_booking, and that booking drives both the shown fields and whether the
 * entry and exit buttons are enabled. Its pass method checks the booking's flags, saves a device
 * traffic record to the pedestrian gate's address, reads the booking again, may open the gate, and
 * then reports to the log and the environment callbacks.
 */
#include "screens/AccessDriverWindows.h"

#include "screens/NamedWidgets.h"

#include "backend/IotApi.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "screens/FactoryVehicleLists.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace st {

namespace {

// Log category that every visitor passage line goes to, in addition to the environment's message
// line.
const QString kDoorLog = QStringLiteral("kavoDoorLog");
// The access log's traffic type of a visitor, and its directions.
const QString kVisitorTraffic = QStringLiteral("3");
const QString kIn = QStringLiteral("1");
const QString kOut = QStringLiteral("2");

// The stored value of a flag that reads "1" when set.
bool Set(const QString &flag)
{
    // Surrounding blanks are ignored, so " 1 " counts as set while "0", "" or "true" do not.
    return flag.trimmed() == QLatin1String("1");
}

} // namespace

bool IsAcceptablePhone(const QString &phone)
{
    // Only ASCII digits, '+', '-' and spaces pass. For example "+86 138-0000" is accepted, "138a"
    // is refused at the 'a', and full-width digits are refused because their code is 128 or above.
    const QString p = phone.trimmed();
    int digits = 0;
    for (const QChar c : p) {
        if (c.isDigit() && c.unicode() < 128)
            ++digits;
        else if (c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char(' '))
            return false;
    }
    // Separators alone are no number.
    return p.isEmpty() || digits > 0;
}

// ---- TFrmAccessDriver ------------------------------------------------------

TFrmAccessDriver::TFrmAccessDriver(const AccessDriverEntry &entry, QWidget *parent)
    : QDialog(parent)
    , m_plate(entry.plate.trimmed())
{
    setObjectName(QStringLiteral("TFrmAccessDriver"));
    setWindowTitle(QStringLiteral("车辆进出厂登记表【手动】"));
    setModal(true);
    resize(560, 320);

    // The plate shown here is not read back: entry() always returns the plate the dialog was
    // opened with.
    auto *plate = NamedEdit(this, "edt_carNo", true, 14);
    plate->setText(m_plate);
    m_driver = NamedEdit(this, "edt_driver", false, 14);
    m_driver->setText(entry.driver.trimmed());
    m_phone = NamedEdit(this, "edt_phone", false, 14);
    m_phone->setText(entry.phone.trimmed());
    m_note = NamedEdit(this, "edt_note", false, 14);
    m_note->setText(entry.note.trimmed());
    m_driver->setMaxLength(50);
    m_phone->setMaxLength(30);
    m_note->setMaxLength(200);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("车牌号"), plate);
    form->addRow(QStringLiteral("司机"), m_driver);
    form->addRow(QStringLiteral("司机电话"), m_phone);
    form->addRow(QStringLiteral("备注"), m_note);

    m_message = PlainMessageLabel(this, "lbl_message", 13);
    m_message->setStyleSheet(QStringLiteral("color: red"));

    auto *ok = NamedButton(this, "BtnOK", QStringLiteral("确定"), 40);
    auto *cancel = NamedButton(this, "BtnCancel", QStringLiteral("取消"), 40);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(m_message, 1);
    root->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &TFrmAccessDriver::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in any of the three editable fields runs the same validation as the OK button.
    for (QLineEdit *e : {m_driver, m_phone, m_note})
        connect(e, &QLineEdit::returnPressed, this, &TFrmAccessDriver::confirm);
}

AccessDriverEntry TFrmAccessDriver::entry() const
{
    return {m_plate, m_driver->text().trimmed(), m_phone->text().trimmed(), m_note->text().trimmed()};
}

QString TFrmAccessDriver::messageText() const
{
    return m_message->text();
}

void TFrmAccessDriver::showEvent(QShowEvent *event)
{
    // The flag is reset on each show, so a dialog shown again does not report an earlier
    // confirmation.
    m_accepted = false;
    QDialog::showEvent(event);
    m_driver->setFocus();
}

void TFrmAccessDriver::confirm()
{
    // An invalid phone keeps the dialog open with the phone field selected, so the operator can
    // simply retype it.
    if (!IsAcceptablePhone(m_phone->text())) {
        m_message->setText(QStringLiteral("司机电话格式不对，只能填数字、+、- 和空格，请核对"));
        m_phone->setFocus();
        m_phone->selectAll();
        return;
    }
    m_message->clear();
    m_accepted = true;
    accept();
}

bool WindowGateDialogs::askDriver(AccessDriverEntry &entry)
{
    TFrmAccessDriver dialog(entry, m_window);
    dialog.exec();
    // The caller's entry is overwritten only after a confirmed dialog; cancel or closing the
    // window leaves it unchanged and returns false.
    if (!dialog.accepted())
        return false;
    entry = dialog.entry();
    return true;
}

// ---- TFrmAccessDriver_visitor ----------------------------------------------

TFrmAccessDriver_visitor::TFrmAccessDriver_visitor(const QString &bookingId, VisitorEntryEnvironment env,
                                                   QWidget *parent)
    : QDialog(parent)
    , m_env(std::move(env))
{
    setObjectName(QStringLiteral("TFrmAccessDriver_visitor"));
    setWindowTitle(QStringLiteral("访客进出厂【手动】"));
    setModal(true);
    resize(720, 560);

    m_pick = new QComboBox(this);
    m_pick->setObjectName(QStringLiteral("cmb_booking"));
    m_query = NamedButton(this, "BtnQuery", QStringLiteral("查询今日预约"), 40);
    auto *pickRow = new QHBoxLayout;
    pickRow->addWidget(new QLabel(QStringLiteral("访客预约"), this));
    pickRow->addWidget(m_pick, 1);
    pickRow->addWidget(m_query);

    m_name = NamedEdit(this, "edt_visitorName", true, 14);
    m_company = NamedEdit(this, "edt_visitorCompany", true, 14);
    m_phone = NamedEdit(this, "edt_visitorPhone", true, 14);
    m_car = NamedEdit(this, "edt_visitorCar", true, 14);
    m_persons = NamedEdit(this, "edt_visitorPersonCount", true, 14);
    m_employee = NamedEdit(this, "edt_employeeName", true, 14);
    m_planned = NamedEdit(this, "edt_billTime", true, 14);
    m_arrive = NamedEdit(this, "edt_arrive", true, 14);
    m_leave = NamedEdit(this, "edt_leave", true, 14);
    m_visitNote = NamedEdit(this, "edt_visitorNote", true, 14);
    m_note = NamedEdit(this, "edt_note", false, 14);
    m_note->setMaxLength(200);

    auto *grid = new QGridLayout;
    const std::pair<const char *, QLineEdit *> rows[] = {
        {"姓名", m_name},         {"来宾公司", m_company}, {"手机号", m_phone},
        {"车牌号", m_car},        {"来访人数", m_persons}, {"拜访员工", m_employee},
        {"预约拜访时间", m_planned}, {"事由描述", m_visitNote}, {"进厂状态", m_arrive},
        {"出厂状态", m_leave},    {"通行说明", m_note},
    };
    int r = 0;
    for (const auto &[caption, field] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
        grid->addWidget(field, r, 1);
        ++r;
    }

    m_message = PlainMessageLabel(this, "lbl_message", 13);

    m_in = NamedButton(this, "BtnArrive", QStringLiteral("手动进厂"), 40);
    m_out = NamedButton(this, "BtnLeave", QStringLiteral("手动出厂"), 40);
    auto *close = NamedButton(this, "BtnClose", QStringLiteral("关闭"), 40);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_in);
    buttons->addWidget(m_out);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto *root = new QVBoxLayout(this);
    root->addLayout(pickRow);
    root->addLayout(grid);
    root->addWidget(m_message, 1);
    root->addLayout(buttons);

    connect(m_in, &QPushButton::clicked, this, &TFrmAccessDriver_visitor::letIn);
    connect(m_out, &QPushButton::clicked, this, &TFrmAccessDriver_visitor::letOut);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_query, &QPushButton::clicked, this, &TFrmAccessDriver_visitor::loadTodaysBookings);
    // activated fires only on the operator's pick, and items without an id are ignored.
    connect(m_pick, &QComboBox::activated, this, [this](int index) {
        const QString id = m_pick->itemData(index).toString();
        if (!id.isEmpty())
            loadBooking(id);
    });

    // Filling from the empty booking first leaves the state fields blank and both passage buttons
    // disabled until a booking loads.
    showBooking();
    if (bookingId.trimmed().isEmpty()) {
        showMessage(QStringLiteral("请选择访客预约"), false);
        loadTodaysBookings();
    } else {
        // Opened for one booking: nothing to pick.
        m_pick->setEnabled(false);
        m_query->setEnabled(false);
        loadBooking(bookingId.trimmed());
    }
}

QString TFrmAccessDriver_visitor::messageText() const
{
    return m_message->text();
}

ApiContext TFrmAccessDriver_visitor::api() const
{
    // Without an api provider an empty context is used, and the back-office calls are made with
    // it.
    return m_env.api ? m_env.api() : ApiContext{};
}

void TFrmAccessDriver_visitor::showMessage(const QString &text, bool error)
{
    // Red marks errors and green marks information or success; the same label serves both.
    m_message->setStyleSheet(error ? QStringLiteral("color: red") : QStringLiteral("color: green"));
    m_message->setText(text);
}

void TFrmAccessDriver_visitor::line(const QString &text)
{
    Log::LogCategory(text, kDoorLog);
    if (m_env.messageLine)
        m_env.messageLine(text);
}

bool TFrmAccessDriver_visitor::arrived() const
{
    return Set(m_booking.arriveFlag());
}

bool TFrmAccessDriver_visitor::left() const
{
    return Set(m_booking.leaveFlag());
}

QString TFrmAccessDriver_visitor::gateAddress(bool entrance) const
{
    if (!m_env.settings)
        return {};
    const QString in = m_env.settings->value(QStringLiteral("man_aLeftIP")).trimmed();
    const QString out = m_env.settings->value(QStringLiteral("man_aRightIP")).trimmed();
    // An exit uses man_aRightIP but falls back to the entrance address when that is blank. With no
    // settings at all the address is empty and pass refuses the passage.
    if (entrance || out.isEmpty())
        return in;
    return out;
}

void TFrmAccessDriver_visitor::loadTodaysBookings()
{
    m_pick->clear();
    // Asks for page 1 with up to 300 bookings for today's date from the station clock; any further
    // bookings are not listed.
    const QString text = QueryVisitorBookingPage(api(), VisitorFilter(clock().now().date()), 1, 300);
    const Answer a = ReadAnswer(text);
    // An unreadable answer reports the parse error, while a readable but unsuccessful one reports
    // the back office's own message.
    if (!a.readable()) {
        showMessage(QStringLiteral("查询今日访客预约失败！") + a.error, true);
        return;
    }
    if (!a.ok()) {
        showMessage(QStringLiteral("查询今日访客预约失败！") + a.message(), true);
        return;
    }
    const nlohmann::json &data = a.data();
    if (data.is_object() && data.contains("list") && data["list"].is_array()) {
        for (const auto &item : data["list"]) {
            if (!item.is_object())
                continue;
            TMeterVisitorBooking b;
            b.readRecord(item);
            if (b.id().trimmed().isEmpty())
                continue;
            const QString caption =
                QStringList{b.visitorName(), b.visitorPhone(), b.visitorCar(), b.visitorCompany()}.join(QLatin1Char(' '))
                    .simplified();
            m_pick->addItem(caption, b.id().trimmed());
        }
    }
    // No entry is preselected, so a booking is loaded only when the operator actually picks one.
    m_pick->setCurrentIndex(-1);
    if (m_pick->count() == 0)
        showMessage(QStringLiteral("今日没有已审核的访客预约"), false);
}

bool TFrmAccessDriver_visitor::loadBooking(const QString &id)
{
    TMeterVisitorBooking b;
    b.id() = id.trimmed();
    // A blank id returns false without touching the booking currently shown.
    if (b.id().isEmpty())
        return false;
    const bool found = GetVisitorBookingById(api(), b);
    if (!found) {
        // A failed read clears the booking, which blanks the fields and disables both passage
        // buttons.
        m_booking = TMeterVisitorBooking();
        showBooking();
        // resultCode 1 gets the not-found text; any other code gets the read-failure text together
        // with the back office's message.
        if (b.resultCode == 1)
            showMessage(QStringLiteral("找不到该访客预约（编号 ") + id.trimmed() + QStringLiteral("）"), true);
        else
            showMessage(QStringLiteral("读取访客预约失败！") + b.resultMessage, true);
        return false;
    }
    m_booking = b;
    // If the record came back without an id, the requested id is kept, so the passage's
    // externalCode and the later re-read still use it.
    if (m_booking.id().trimmed().isEmpty())
        m_booking.id() = id.trimmed();
    showBooking();
    showMessage(QString(), false);
    return true;
}

void TFrmAccessDriver_visitor::showBooking()
{
    const TMeterVisitorBooking &b = m_booking;
    m_name->setText(b.visitorName());
    m_company->setText(b.visitorCompany());
    m_phone->setText(b.visitorPhone());
    m_car->setText(b.visitorCar());
    m_persons->setText(b.visitorPersonCount());
    m_employee->setText(b.employeeName());
    m_planned->setText(b.billTime());
    m_visitNote->setText(b.visitorNote());
    // Gives "否" while not done; once done it gives doneText followed by the time and the door when
    // they are present, e.g. arrived at time T with no door gives "已进厂 T".
    const auto state = [](bool done, const QString &doneText, const QString &time, const QString &door) {
        if (!done)
            return QStringLiteral("否");
        QString t = doneText;
        if (!time.trimmed().isEmpty())
            t += QLatin1Char(' ') + time.trimmed();
        if (!door.trimmed().isEmpty())
            t += QLatin1Char(' ') + door.trimmed();
        return t;
    };
    m_arrive->setText(hasBooking() ? state(arrived(), QStringLiteral("已进厂"), b.arriveTime(), b.arrivePassDoor())
                                   : QString());
    m_leave->setText(hasBooking() ? state(left(), QStringLiteral("已出厂"), b.leaveTime(), b.leavePassDoor())
                                  : QString());
    m_in->setEnabled(hasBooking());
    m_out->setEnabled(hasBooking());
}

void TFrmAccessDriver_visitor::letIn()
{
    pass(true);
}

void TFrmAccessDriver_visitor::letOut()
{
    pass(false);
}

void TFrmAccessDriver_visitor::pass(bool entrance)
{
    // A second click while the back office answers is not a second passage.
    if (m_busy)
        return;
    const QString word = entrance ? QStringLiteral("进厂") : QStringLiteral("出厂");
    if (!hasBooking()) {
        showMessage(QStringLiteral("请先选择访客预约"), true);
        return;
    }
    const TMeterVisitorBooking &b = m_booking;
    const QString who = QStringLiteral("访客") + b.visitorName().trimmed();
    // A voided booking blocks both directions and is checked first.
    if (Set(b.deleteFlag())) {
        showMessage(QStringLiteral("该访客预约已作废，不能") + word, true);
        return;
    }
    // Entry needs an audited booking that has neither left nor already entered. Exit is refused
    // only after an earlier exit, so exit without a recorded entry is still allowed.
    if (entrance && !Set(b.auditFlag())) {
        showMessage(QStringLiteral("该访客预约未审核，不能进厂"), true);
        return;
    }
    if (entrance && left()) {
        showMessage(who + QStringLiteral(" 已出厂，本次预约已结束，不能再次进厂"), true);
        return;
    }
    if (entrance && arrived()) {
        showMessage(who + QLatin1Char(' ') + (QStringLiteral("已进厂 ") + b.arriveTime()).trimmed()
                        + QStringLiteral("，不能重复进厂"),
                    true);
        return;
    }
    if (!entrance && left()) {
        showMessage(who + QLatin1Char(' ') + (QStringLiteral("已出厂 ") + b.leaveTime()).trimmed()
                        + QStringLiteral("，不能重复出厂"),
                    true);
        return;
    }
    // The gate address is checked last, after all booking rules, and becomes the deviceIp of the
    // saved traffic record.
    const QString address = gateAddress(entrance);
    if (address.isEmpty()) {
        showMessage(QStringLiteral("没有设置人闸地址（设备设置“A进厂人闸”），不能登记") + word, true);
        return;
    }

    TIotDeviceTraffic t;
    t.deviceIp() = address;
    t.trafficType() = kVisitorTraffic;
    t.externalCode() = b.id().trimmed();
    t.trafficDirection() = entrance ? kIn : kOut;
    t.employeeName() = b.visitorName().trimmed();
    t.carNo() = b.visitorCar().trimmed();
    // The note adds the bill number and the operator's note when present, e.g. bill B1 and note x
    // give "访客手动进厂 B1 x".
    QString note = QStringLiteral("访客手动") + word;
    if (!b.billNo().trimmed().isEmpty())
        note += QLatin1Char(' ') + b.billNo().trimmed();
    if (!m_note->text().trimmed().isEmpty())
        note += QLatin1Char(' ') + m_note->text().trimmed();
    t.trafficNote() = note;
    t.trafficManFlag() = QStringLiteral("1");

    m_busy = true;
    // Both buttons stay disabled during the save; on failure showBooking re-enables them according
    // to the booking.
    m_in->setEnabled(false);
    m_out->setEnabled(false);
    const bool saved = SaveDeviceTraffic(api(), t);
    m_busy = false;
    // The record is kept with its result fields whether or not the save succeeded.
    m_traffic = t;
    if (!saved) {
        // An empty result message is reported as no answer from the back office.
        const QString reason = t.resultMessage.trimmed().isEmpty() ? QStringLiteral("后台没有应答")
                                                                   : t.resultMessage.trimmed();
        const QString text = who + QStringLiteral(" ") + word + QStringLiteral("登记失败！") + reason;
        line(text);
        showBooking();
        showMessage(text, true);
        return;
    }

    // The passage stands; the booking read again shows what the back office
    // made of it, and this window remembers the passage either way.
    const TMeterVisitorBooking before = m_booking;
    TMeterVisitorBooking again;
    again.id() = before.id();
    // If the re-read fails, the booking from before the passage stays in place.
    if (GetVisitorBookingById(api(), again))
        m_booking = again;
    const QString now = clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // When the back office's copy does not yet show this passage, it is marked locally with the
    // current time and gate address, so the state fields and the checks on the next click treat it
    // as done.
    if (entrance && !arrived()) {
        m_booking.arriveFlag() = QStringLiteral("1");
        m_booking.arriveTime() = now;
        m_booking.arrivePassDoor() = address;
    }
    if (!entrance && !left()) {
        m_booking.leaveFlag() = QStringLiteral("1");
        m_booking.leaveTime() = now;
        m_booking.leavePassDoor() = address;
    }
    showBooking();

    QString text = who + QStringLiteral(" 手动") + word + QStringLiteral("登记成功！");
    if (m_env.openPedestrianGate) {
        // A gate that fails to open does not undo the registration; it only changes the message,
        // asking for manual opening.
        const bool opened = m_env.openPedestrianGate(address);
        text += opened ? QStringLiteral(" 人闸已打开") : QStringLiteral(" 人闸打开失败，请手动开闸");
    }
    line(text + QLatin1Char(' ') + address);
    showMessage(text, false);
    // changed is called last, after the booking, log line and message are all updated.
    if (m_env.changed)
        m_env.changed();
}

} // namespace st
