// The gate lists of the main form against the development back office.

#include "component/BackOfficeFixture.h"

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "core/StationSettings.h"
#include "screens/FactoryVehicleLists.h"

#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

using json = nlohmann::ordered_json;

// Back office paths whose request bodies the tests read back. The first three feed the arrival and
// inside lists and the fourth feeds the visitor list. The manual entry and exit buttons send the
// last two.
const QString kBookingPage = QStringLiteral("api/sys/meter/getMeterBookingCarPage");
const QString kWayCarPage = QStringLiteral("api/sys/meter/meterWayCar/getMeterWayCarPage");
const QString kAccessPage = QStringLiteral("api/sys/meter/getMeterAccessLogPage");
const QString kVisitorPage = QStringLiteral("api/sys/meter/getMeterVisitorBookingPage");
const QString kEnterByBooking = QStringLiteral("api/sys/meter/enteringFactory");
const QString kLeave = QStringLiteral("api/sys/meter/leaveFactory");

// Builds a booking that meets the arrival query's flags unless the caller changes them: not
// deleted, audited, not arrived, dated 2025-03-05. The bill number is the plate prefixed with YY-.
json booking(const char *plate, const char *businessType, double quantity, const char *printFlag)
{
    return json{{"carNo", plate}, {"driver", "张三"}, {"billNo", std::string("YY-") + plate},
                {"billDate", "2025-03-05"}, {"businessType", businessType}, {"baseQuantity", quantity},
                {"materialName", "石子"}, {"deliveryMode", "1"}, {"deleteFlag", "0"}, {"auditStatus", "1"},
                {"arriveFlag", "0"}, {"printFlag", printFlag}, {"printTime", "2025-03-05 07:30:00"},
                {"createTime", "2025-03-04 16:00:00"}};
}

// Builds an access entry with accessFlag 1, the flag the inside query asks for. Its waybill number
// is the plate prefixed with YD-, and the exit success line repeats that number.
json accessEntry(const char *plate, const char *carType, const char *arriveFlag, const char *arriveTime)
{
    return json{{"carNo", plate}, {"carType", carType}, {"carDriver", "李四"}, {"accessFlag", "1"},
                {"accessArriveFlag", arriveFlag}, {"accessArriveTime", arriveTime},
                {"accessArriveLoadometerName", "一号门"}, {"billNoMeterWayCar", std::string("YD-") + plate},
                {"accessRemark", "送货"}};
}

// Builds a visitor booking dated 2025-03-05 that is audited unless auditFlag says otherwise. It
// has a bill time of 09:30 and a leave time of 11:45, and the list chooses which one to show from
// arriveFlag.
json visitor(const char *name, const char *arriveFlag, const char *auditFlag = "1")
{
    return json{{"visitorName", name}, {"visitorPhone", "13800000001"}, {"visitorCar", "粤D30001"},
                {"billDate", "2025-03-05"}, {"billTime", "2025-03-05 09:30:00"}, {"auditFlag", auditFlag},
                {"deleteFlag", "0"}, {"arriveFlag", arriveFlag}, {"arriveTime", "2025-03-05 09:40:00"},
                {"leaveTime", "2025-03-05 11:45:00"}};
}

// Runs the lists against the back office simulator. questions, lines and opened collect what the
// lists pass to the confirm, message and visitor entry callbacks, and answer is what confirm
// returns.
class FactoryVehicleListsTest : public BackOfficeFixture {
protected:
    st::TPWBaseLoadometer archive;
    st::MeterConfig config;
    st::StationSettings settings;
    QStringList questions, lines, opened;
    bool answer = true;

    // Gives the lists a station number and name, both archive list switches, bookings as the
    // arrival source, visitors switched on and a stored password hash. Without the password or the
    // station number nothing loads.
    void SetUp() override
    {
        BackOfficeFixture::SetUp();
        archive.loadometerNo() = QStringLiteral("07");
        archive.loadometerName() = QStringLiteral("七号门岗");
        archive.enabledCarWay() = QStringLiteral("1");
        archive.enabledCarLog() = QStringLiteral("1");
        setConfig("meterWayCarBookingArrive", "1");
        setConfig("meterAccessLogVisitor", "1");
        settings.setValue(st::keys::LoginPwd, st::Md5Hex(QStringLiteral("123456")));
    }
    void setConfig(const char *item, const char *value)
    {
        // Overwrites the value of a config item. The item must already exist in MeterConfig,
        // because the result of find is used directly.
        config.find(QString::fromLatin1(item))->configName = QString::fromUtf8(value);
    }
    std::unique_ptr<st::FactoryVehicleLists> lists(bool gateMode = true)
    {
        // The environment routes every outward call of the lists into the fixture, so a test can
        // script the operator's answer and read what was said.
        st::FactoryListEnvironment e;
        // Each call builds a context that points at the fixture's archive and config, so a load
        // reads whatever changes were made before it.
        e.api = [this] {
            st::ApiContext c;
            c.archive = &archive;
            c.config = &config;
            return c;
        };
        e.settings = &settings;
        e.messageLine = [this](const QString &l) { lines << l; };
        e.confirm = [this](const QString &q) {
            questions << q;
            return answer;
        };
        e.openVisitorEntry = [this](const QString &id) { opened << (id.isEmpty() ? QStringLiteral("<none>") : id); };
        auto l = std::make_unique<st::FactoryVehicleLists>(gateMode, e);
        // The panel is sized before ApplyGateLayout, and the layout loads the lists it shows.
        l->resize(1600, 500);
        l->ApplyGateLayout();
        return l;
    }
    // Inserts through the simulator's run into the given record family and hands back the new id
    // through the captured variable.
    qint64 insert(const char *family, const json &doc)
    {
        qint64 id = 0;
        backOffice().run([&](sim::BackOfficeSim &s) { id = s.store().insert(QString::fromLatin1(family), doc); });
        return id;
    }
    // Returns an empty json when no record of that family has the id.
    json stored(const char *family, qint64 id)
    {
        json doc;
        backOffice().run([&](sim::BackOfficeSim &s) {
            if (const auto r = s.store().get(QString::fromLatin1(family), id))
                doc = r->doc;
        });
        return doc;
    }
    // Changes one field of a stored record after the lists have loaded, which leaves their rows
    // stale. A missing record fails the assertion, which returns only from the lambda.
    void update(const char *family, qint64 id, const char *key, const char *value)
    {
        backOffice().run([&](sim::BackOfficeSim &s) {
            auto r = s.store().get(QString::fromLatin1(family), id);
            ASSERT_TRUE(r.has_value());
            r->doc[key] = value;
            s.store().update(QString::fromLatin1(family), id, r->doc);
        });
    }
    // Returns the body of the most recent request to the path, or an empty json when none was
    // sent, so value() falls back to its default.
    json lastBody(const QString &path)
    {
        const auto r = backOffice().requests().last(path);
        return r ? r->json() : json();
    }
    // Searches data rows only, from FirstDataRow up to but not including the footer row. It
    // returns the first row whose cell matches, or -1.
    static int rowOf(const st::RecordGridModel &m, int col, const QString &text)
    {
        for (int r = st::RecordGridModel::FirstDataRow; r < m.footerRow(); ++r)
            if (m.text(r, col) == text)
                return r;
        return -1;
    }
    // Clicks the cell's centre in viewport coordinates. A cell off screen has an invalid
    // rectangle, so the helper fails before any click.
    static void clickCell(QTableView *grid, int row, int col, bool twice = false)
    {
        const QRect rect = grid->visualRect(grid->model()->index(row, col));
        ASSERT_TRUE(rect.isValid()) << "cell " << row << "," << col << " not on screen";
        if (twice) {
            // The view takes a double click only on the cell pressed before.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        }
        else
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Joins the text of every readable file under the log directory, subfolders included, so a
    // test can look for a failure text in any log.
    QString allLogs() const
    {
        QString text;
        QDirIterator it(home.paths().log(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
};

TEST_F(FactoryVehicleListsTest, ListsFillFromTheBackOfficeWithTheirTextsAndFooters)
{
    // Printing is not required, so printFlag is left out of the query and unprinted bookings are
    // listed as well.
    setConfig("meterBookingCarPrint", "0");
    insert("bookingCar", booking("粤B10001", "0", 12.5, "1"));
    insert("bookingCar", booking("粤B10002", "2", 7.25, "0"));
    insert("bookingCar", booking("粤B10003", "11", 0.25, "0"));
    // Two bookings that the query excludes: one already arrived, and one dated the next day, after
    // pageEndDate.
    json arrived = booking("粤B10004", "0", 100, "1");
    arrived["arriveFlag"] = "1";
    insert("bookingCar", arrived);
    json later = booking("粤B10005", "0", 100, "1");
    later["billDate"] = "2025-03-06";
    insert("bookingCar", later);

    // The first two entries are inside within the two-day window. The third has left (accessFlag
    // 2) and the fourth arrived before pageBeginDate, so the inside list holds two.
    insert("accessLog", accessEntry("粤C20001", "0", "0", "2025-03-05 07:05:10"));
    insert("accessLog", accessEntry("粤C20002", "1", "1", "2025-03-04 22:00:00"));
    json left = accessEntry("粤C20003", "1", "0", "2025-03-05 06:00:00");
    left["accessFlag"] = "2";
    insert("accessLog", left);
    insert("accessLog", accessEntry("粤C20004", "1", "0", "2025-03-03 10:00:00"));

    // The last visitor is unaudited, so the visitor list holds two.
    insert("visitorBooking", visitor("王五", "2"));
    insert("visitorBooking", visitor("赵六", "0"));
    insert("visitorBooking", visitor("孙七", "0", "0"));

    auto l = lists();
    EXPECT_FALSE(l->isHidden());

    // Expected vehicles: today's audited bookings not yet inside.
    const json q = lastBody(kBookingPage);
    EXPECT_EQ(q.value("pageSize", 0), 300);
    EXPECT_EQ(q.value("deleteFlag", ""), "0");
    EXPECT_EQ(q.value("auditStatus", ""), "1");
    EXPECT_EQ(q.value("arriveFlag", ""), "0");
    EXPECT_EQ(q.value("pageEndDate", ""), "2025-03-05 23:59:59");
    EXPECT_EQ(q.value("pageSort", ""), "4");
    EXPECT_FALSE(q.contains("printFlag")) << "every booking when printing is not required";

    st::RecordGridModel &a = *l->model(st::ArrivalList);
    EXPECT_EQ(a.recordCount(), 3);
    const int printed = rowOf(a, st::acol::CarNo, "粤B10001");
    const int registered = rowOf(a, st::acol::CarNo, "粤B10002");
    const int visit = rowOf(a, st::acol::CarNo, "粤B10003");
    ASSERT_GE(printed, 0);
    ASSERT_GE(registered, 0);
    ASSERT_GE(visit, 0);
    EXPECT_EQ(a.displayText(printed, st::acol::Status), "已打印");
    EXPECT_EQ(a.displayText(printed, st::acol::Time), "25-03-05 07:30") << "the print time of a printed booking";
    // A booking that is not printed shows its createTime instead of the print time.
    EXPECT_EQ(a.displayText(registered, st::acol::Status), "登记");
    EXPECT_EQ(a.displayText(registered, st::acol::Time), "25-03-04 16:00");
    EXPECT_EQ(a.displayText(printed, st::acol::BusinessType), "销售");
    EXPECT_EQ(a.displayText(registered, st::acol::BusinessType), "采购");
    EXPECT_EQ(a.displayText(visit, st::acol::BusinessType), "访客");
    EXPECT_EQ(a.displayText(printed, st::acol::Quantity), "12.5");
    EXPECT_EQ(a.displayText(printed, st::acol::DeliveryMode), "送到");
    EXPECT_EQ(a.displayText(printed, 16), "石子");
    // Every listed booking gets the entry button here, because printing is not required.
    for (int r : {printed, registered, visit})
        EXPECT_EQ(a.button(r, st::acol::Buttons), "进厂");
    const int foot = a.footerRow();
    EXPECT_EQ(a.text(foot, st::acol::CarNo), "合计:");
    EXPECT_EQ(a.text(foot, st::acol::BillNo), "3行");
    // The quantity footer sums the listed rows, 12.5 + 7.25 + 0.25 = 20. The BillNo footer cell
    // counts them: 3 rows.
    EXPECT_EQ(a.text(foot, st::acol::Quantity), "20");
    EXPECT_EQ(a.headerData(st::acol::BillNo, Qt::Horizontal, Qt::DisplayRole).toString(), "预约单号");
    QTableView *g1 = l->grid(st::ArrivalList);
    EXPECT_EQ(g1->objectName(), "AdvGrid1");
    EXPECT_TRUE(g1->isColumnHidden(st::acol::ShipNo)) << "ship numbers belong to waybills";
    EXPECT_TRUE(g1->isColumnHidden(st::acol::CabinetNo));
    EXPECT_TRUE(g1->isColumnHidden(st::acol::Id));
    EXPECT_EQ(g1->columnWidth(st::acol::Time), 140);

    // Vehicles inside since yesterday.
    const json iq = lastBody(kAccessPage);
    EXPECT_EQ(iq.value("accessFlag", ""), "1");
    // The window runs from the start of the day before the end day to the end of that day.
    EXPECT_EQ(iq.value("pageBeginDate", ""), "2025-03-04 00:00:00");
    EXPECT_EQ(iq.value("pageEndDate", ""), "2025-03-05 23:59:59");
    st::RecordGridModel &in = *l->model(st::InsideList);
    EXPECT_EQ(in.recordCount(), 2);
    const int truck = rowOf(in, st::icol::CarNo, "粤C20001");
    const int car = rowOf(in, st::icol::CarNo, "粤C20002");
    ASSERT_GE(truck, 0);
    ASSERT_GE(car, 0);
    EXPECT_EQ(in.displayText(truck, st::icol::Status), "已进厂");
    EXPECT_EQ(in.displayText(truck, st::icol::Time), "25-03-05 07:05");
    EXPECT_EQ(in.displayText(truck, st::icol::CarType), "货车");
    EXPECT_EQ(in.displayText(car, st::icol::CarType), "小车");
    EXPECT_EQ(in.displayText(truck, st::icol::ArriveFlag), "自动进厂");
    EXPECT_EQ(in.displayText(car, st::icol::ArriveFlag), "手工进厂");
    EXPECT_EQ(in.displayText(truck, st::icol::BillNoWayCar), "YD-粤C20001");
    EXPECT_EQ(in.button(truck, st::icol::Buttons), "出厂");
    EXPECT_EQ(in.text(in.footerRow(), st::icol::Time), "合计:");

    // Today's audited visitors.
    const json vq = lastBody(kVisitorPage);
    EXPECT_EQ(vq.value("billDate", ""), "2025-03-05");
    EXPECT_EQ(vq.value("auditFlag", ""), "1");
    EXPECT_EQ(vq.value("deleteFlag", ""), "0");
    st::RecordGridModel &v = *l->model(st::VisitorList);
    EXPECT_EQ(v.recordCount(), 2);
    const int gone = rowOf(v, st::vcol::Name, "王五");
    const int due = rowOf(v, st::vcol::Name, "赵六");
    ASSERT_GE(gone, 0);
    ASSERT_GE(due, 0);
    EXPECT_EQ(v.displayText(gone, st::vcol::Time), "25-03-05 11:45") << "a visitor who left shows the leave time";
    EXPECT_EQ(v.displayText(due, st::vcol::Time), "25-03-05 09:30");
    // BillTime shows only the hour and minute of billTime.
    EXPECT_EQ(v.displayText(due, st::vcol::BillTime), "09:30");
    // The visitor footer puts its row count, 2, in the Phone column.
    EXPECT_EQ(v.text(v.footerRow(), st::vcol::Phone), "2行");
}

// Status, time and the "进厂" button of the first list, row by row.
TEST(FactoryArrivalRows, StatusTimeAndButtonFollowTheBookingFlags)
{
    // Each case pairs the booking's deleteFlag, printFlag and printTime and the printing switch
    // with the expected status, time and whether the entry button shows.
    struct Case {
        const char *deleteFlag, *printFlag, *printTime, *printSwitch;
        const char *status, *time;
        bool button;
    };
    // A deleted booking shows as voided with no button. With printing required, an unprinted
    // booking loses its button. A printed booking without a printTime falls back to its
    // createTime.
    const Case cases[] = {
        {"1", "1", "2025-03-05 07:30:00", "0", "已作废", "25-03-05 07:30", false},
        {"0", "0", "2025-03-05 07:30:00", "0", "登记", "25-03-04 16:00", true},
        {"0", "0", "", "1", "登记", "25-03-04 16:00", false},
        {"0", "1", "2025-03-05 07:30:00", "1", "已打印", "25-03-05 07:30", true},
        {"0", "1", "", "1", "已打印", "25-03-04 16:00", true},
    };
    for (const Case &c : cases) {
        // The model is built outside the lists: arrival columns, the arrival display rule, then
        // one record filled in.
        st::RecordGridModel m(st::ArrivalListColumns(true, false));
        m.setDisplayRule(st::ArrivalDisplayText);
        const nlohmann::json list = nlohmann::json::array({{{"id", "9"},
                                                            {"carNo", "粤B1"},
                                                            {"deleteFlag", c.deleteFlag},
                                                            {"printFlag", c.printFlag},
                                                            {"printTime", c.printTime},
                                                            {"createTime", "2025-03-04 16:00:00"},
                                                            {"baseQuantity", "abc"}}});
        // The third argument is the printing switch, passed as its config text.
        st::FillArrivalList(m, list, QString::fromLatin1(c.printSwitch));
        const int r = st::RecordGridModel::FirstDataRow;
        const QString what = QStringLiteral("%1/%2/%3").arg(c.deleteFlag, c.printFlag, c.printSwitch);
        EXPECT_EQ(m.text(r, st::acol::Id), "9");
        EXPECT_EQ(m.displayText(r, st::acol::Status), QString::fromUtf8(c.status)) << what.toStdString();
        EXPECT_EQ(m.displayText(r, st::acol::Time), QString::fromUtf8(c.time)) << what.toStdString();
        EXPECT_EQ(!m.button(r, st::acol::Buttons).isEmpty(), c.button) << what.toStdString();
        EXPECT_EQ(m.text(m.footerRow(), st::acol::Quantity), "0") << "a quantity that is no number counts 0";
    }
}

TEST_F(FactoryVehicleListsTest, PrintedOnlyListsNothingButPrintedBookings)
{
    // Printing is required, so the query asks for printFlag 1 and only the printed booking comes
    // back.
    setConfig("meterBookingCarPrint", "1");
    insert("bookingCar", booking("粤B10001", "0", 12.5, "1"));
    insert("bookingCar", booking("粤B10002", "2", 7.25, "0"));
    auto l = lists();
    EXPECT_EQ(lastBody(kBookingPage).value("printFlag", ""), "1");
    st::RecordGridModel &a = *l->model(st::ArrivalList);
    EXPECT_EQ(a.recordCount(), 1);
    EXPECT_GE(rowOf(a, st::acol::CarNo, "粤B10001"), 0);
    EXPECT_LT(rowOf(a, st::acol::CarNo, "粤B10002"), 0) << "an unprinted booking is not listed";
}

TEST_F(FactoryVehicleListsTest, WaybillListWhenBookingsAreNotTheSource)
{
    // With bookings not the arrival source, the list loads from waybills. No booking query is
    // sent, the BillNo header changes and the ship number column shows, and the cabinet columns
    // follow their own switch.
    setConfig("meterWayCarBookingArrive", "0");
    setConfig("meterBookingCarCabinet", "1");
    setConfig("meterBookingCarPrint", "0");
    insert("wayCar", json{{"carNo", "粤E50001"}, {"billNo", "YD0001"}, {"billDate", "2025-03-05"}, {"carType", "4"},
                          {"shipNo", "船9"}, {"carrier", "快运"}, {"billNote", "加急"}, {"delFlag", "0"},
                          {"tFlag", "1"}, {"createTime", "2025-03-05 06:00:00"}, {"baseQuantity", 3}});
    auto l = lists();
    EXPECT_EQ(count(kBookingPage), 0);
    const json q = lastBody(kWayCarPage);
    EXPECT_EQ(q.value("tFlag", ""), "1");
    EXPECT_EQ(q.value("delFlag", ""), "0");
    EXPECT_EQ(q.value("pageSort", ""), "2");
    // The query lists car types 0 to 5 as a string array.
    EXPECT_EQ(q.value("carTypeArray", json()), json::array({"0", "1", "2", "3", "4", "5"}));

    st::RecordGridModel &a = *l->model(st::ArrivalList);
    QTableView *g = l->grid(st::ArrivalList);
    EXPECT_EQ(a.headerData(st::acol::BillNo, Qt::Horizontal, Qt::DisplayRole).toString(), "运单号");
    EXPECT_FALSE(g->isColumnHidden(st::acol::ShipNo));
    EXPECT_FALSE(g->isColumnHidden(st::acol::CabinetNo)) << "cabinet columns switched on";
    const int r = rowOf(a, st::acol::CarNo, "粤E50001");
    ASSERT_GE(r, 0);
    // Car type 4 of the waybill shows in the business type column.
    EXPECT_EQ(a.displayText(r, st::acol::BusinessType), "调拨出厂") << "the car type in the business column";
    EXPECT_EQ(a.text(r, st::acol::Carrier), "快运");
    EXPECT_EQ(a.text(r, st::acol::Note), "加急");
    EXPECT_EQ(a.text(r, st::acol::DeleteFlag), "0");
    EXPECT_EQ(a.text(r, st::acol::ShipNo), "船9");

    // Waybills cannot be admitted from the list.
    l->AdvGrid1ButtonClick(r, st::acol::Buttons);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(count(kEnterByBooking), 0);
}

TEST_F(FactoryVehicleListsTest, VisibilityFollowsTheArchiveAndTheVisitorSwitch)
{
    // Each case sets gate mode, the archive's waybill and log switches and the visitor switch. It
    // then expects panel visibility, the shown tabs, the active tab and the carType filter of the
    // inside query.
    struct Case {
        bool gate;
        const char *way, *log, *visitors;
        bool panel, arrivalTab, visitorTab;
        int active;
        const char *insideCarType; // nullptr: no filter
    };
    // Both switches on gives no filter with the arrival tab active. Waybills only filters to
    // carType 0. Logs only filters to carType 1 with the inside tab active. Neither hides the
    // panel. The weighing variant has no lists at all.
    const Case cases[] = {
        {true, "1", "1", "1", true, true, true, st::ArrivalList, nullptr},
        {true, "1", "0", "0", true, true, false, st::ArrivalList, "0"},
        {true, "0", "1", "1", true, false, true, st::InsideList, "1"},
        {true, "0", "0", "1", false, false, true, st::InsideList, nullptr},
        {false, "1", "1", "1", false, false, false, st::InsideList, nullptr},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.gate ? "gate " : "weighing ") + c.way + c.log + c.visitors;
        archive.enabledCarWay() = QString::fromLatin1(c.way);
        archive.enabledCarLog() = QString::fromLatin1(c.log);
        setConfig("meterAccessLogVisitor", c.visitors);
        // Requests are cleared for each case, so the counts below see only this case's loads.
        backOffice().requests().clear();
        auto l = lists(c.gate);
        EXPECT_EQ(!l->isHidden(), c.panel) << what;
        EXPECT_EQ(l->objectName(), "RzPanel_ListTop");
        if (!c.gate) {
            // The weighing variant builds no page control or visitor button, and an explicit
            // refresh sends nothing.
            EXPECT_EQ(l->pageControl(), nullptr) << "no lists in the weighing variant";
            EXPECT_EQ(l->visitorBookingButton(), nullptr);
            l->RefreshFactoryList(st::InsideList);
            EXPECT_TRUE(backOffice().requests().all().isEmpty()) << "nothing loaded in the weighing variant";
            continue;
        }
        QTabWidget *pages = l->pageControl();
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->objectName(), "RzPageControl1");
        EXPECT_EQ(pages->tabText(st::ArrivalList), "未进厂车辆");
        EXPECT_EQ(pages->tabText(st::InsideList), "已进厂");
        EXPECT_EQ(pages->tabText(st::VisitorList), "访客预约");
        EXPECT_EQ(pages->isTabVisible(st::ArrivalList), c.arrivalTab) << what;
        EXPECT_EQ(pages->isTabVisible(st::VisitorList), c.visitorTab) << what;
        EXPECT_EQ(pages->currentIndex(), c.active) << what;
        QPushButton *b = l->visitorBookingButton();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->objectName(), "BtnVisitorBooking");
        EXPECT_EQ(b->text(), " 访客预约 ");
        EXPECT_EQ(!b->isHidden(), c.visitorTab) << what;
        // The shown lists are loaded by the layout; the hidden ones are not.
        EXPECT_EQ(count(kBookingPage) > 0, c.panel && c.arrivalTab) << what;
        EXPECT_EQ(count(kVisitorPage) > 0, c.panel && c.visitorTab) << what;
        if (c.panel) {
            const json q = lastBody(kAccessPage);
            EXPECT_EQ(q.contains("carType"), c.insideCarType != nullptr) << what;
            if (c.insideCarType) {
                EXPECT_EQ(q.value("carType", ""), c.insideCarType) << what;
            }
        }
    }
}

TEST_F(FactoryVehicleListsTest, NothingLoadsWithoutThePasswordOrTheStation)
{
    // Pass 0 empties the password and pass 1 clears the station number. Both are restored at the
    // end of each pass, so each pass lacks only one of them.
    for (int missing = 0; missing < 2; ++missing) {
        SCOPED_TRACE(missing == 0 ? "password" : "station");
        if (missing == 0)
            settings.setValue(st::keys::LoginPwd, QString());
        else
            archive.loadometerNo().clear();
        backOffice().requests().clear();
        auto l = lists();
        // An explicit refresh sends nothing either.
        l->RefreshFactoryList(st::InsideList);
        EXPECT_TRUE(backOffice().requests().all().isEmpty());
        settings.setValue(st::keys::LoginPwd, st::Md5Hex(QStringLiteral("123456")));
        archive.loadometerNo() = QStringLiteral("07");
    }
}

TEST_F(FactoryVehicleListsTest, AFailedQueryLeavesTheListEmptyAndWritesTheFailureLog)
{
    insert("accessLog", accessEntry("粤C20001", "0", "0", "2025-03-05 07:05:10"));
    auto l = lists();
    st::RecordGridModel &in = *l->model(st::InsideList);
    ASSERT_EQ(in.recordCount(), 1);
    // The next access query is answered with code 500 and a message. The list empties, and the
    // message goes to the log rather than the message line.
    backOffice().script().add(kAccessPage, sim::Fault::answerCode(500, QStringLiteral("查询超时")));
    l->RefreshFactoryList(st::InsideList);
    EXPECT_EQ(in.recordCount(), 0);
    EXPECT_EQ(in.dataRowCount(), 1) << "one blank row";
    EXPECT_TRUE(in.button(st::RecordGridModel::FirstDataRow, st::icol::Buttons).isEmpty());
    EXPECT_TRUE(allLogs().contains(QStringLiteral("查询超时")));
    EXPECT_TRUE(lines.isEmpty()) << "no message for a failed list";

    // An unreadable answer too.
    l->RefreshFactoryList(st::InsideList);
    ASSERT_EQ(in.recordCount(), 1);
    backOffice().script().add(kAccessPage, sim::Fault::notJson());
    l->RefreshFactoryList(st::InsideList);
    EXPECT_EQ(in.recordCount(), 0);
}

TEST_F(FactoryVehicleListsTest, ManualEntryAsksAndEntersTheBookedTruck)
{
    setConfig("meterBookingCarPrint", "0");
    const qint64 id = insert("bookingCar", booking("粤B10002", "2", 7.25, "0"));
    const qint64 voided = insert("bookingCar", booking("粤B10003", "2", 1, "0"));
    auto l = lists();
    l->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    st::RecordGridModel &a = *l->model(st::ArrivalList);
    const int r = rowOf(a, st::acol::CarNo, "粤B10002");
    ASSERT_GE(r, 0);

    // The operator says no: nothing is sent.
    answer = false;
    clickCell(l->grid(st::ArrivalList), r, st::acol::Buttons);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains(QStringLiteral("粤B10002")));
    EXPECT_EQ(count(kEnterByBooking), 0);
    EXPECT_EQ(l->grid(st::ArrivalList)->currentIndex().row(), r) << "the row becomes the selected row";

    answer = true;
    // Confirmed this time. The entry request carries the station number, the station name and an
    // empty image, and the stored booking becomes arrived.
    clickCell(l->grid(st::ArrivalList), r, st::acol::Buttons);
    ASSERT_EQ(count(kEnterByBooking), 1);
    const json body = lastBody(kEnterByBooking);
    EXPECT_EQ(body.value("loadometerNo", ""), "07");
    EXPECT_EQ(body.value("loadometerName", ""), "七号门岗");
    // The default "x" makes this check fail when loadometerImage is absent, so the key must be
    // present with an empty value.
    EXPECT_EQ(body.value("loadometerImage", "x"), "");
    EXPECT_EQ(stored("bookingCar", id).value("arriveFlag", ""), "1");
    EXPECT_EQ(lines.value(0), "车号粤B10002进厂成功！");
    EXPECT_EQ(a.recordCount(), 2) << "the list is not reloaded";

    // Clicked again from the stale list: the booking read again is inside already.
    questions.clear();
    // Row r still shows its button. The booking is read again and found arrived, so nothing is
    // asked or sent.
    l->AdvGrid1ButtonClick(r, st::acol::Buttons);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(count(kEnterByBooking), 1);

    // A booking voided meanwhile: the back office refuses, the operator reads why.
    update("bookingCar", voided, "deleteFlag", "1");
    const int v = rowOf(a, st::acol::CarNo, "粤B10003");
    ASSERT_GE(v, 0);
    l->AdvGrid1ButtonClick(v, st::acol::Buttons);
    EXPECT_EQ(lines.value(1), "车号粤B10003进厂失败！预约单已作废");

    // Only the button cell acts.
    const auto before = backOffice().requests().all().size();
    l->AdvGrid1ButtonClick(r, st::acol::CarNo);
    l->AdvGrid1ButtonClick(a.footerRow(), st::acol::Buttons);
    EXPECT_EQ(backOffice().requests().all().size(), before);
}

TEST_F(FactoryVehicleListsTest, ManualExitAsksAndLetsTheVehicleOut)
{
    const qint64 id = insert("accessLog", accessEntry("粤C20001", "0", "0", "2025-03-05 07:05:10"));
    const qint64 gone = insert("accessLog", accessEntry("粤C20002", "1", "0", "2025-03-05 07:10:00"));
    auto l = lists();
    l->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    // The inside tab is made current so its grid is on screen for clickCell.
    l->pageControl()->setCurrentIndex(st::InsideList);
    st::RecordGridModel &in = *l->model(st::InsideList);
    const int r = rowOf(in, st::icol::CarNo, "粤C20001");
    ASSERT_GE(r, 0);

    // answer is still true from the fixture, so the exit goes through after one question.
    clickCell(l->grid(st::InsideList), r, st::icol::Buttons);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains(QStringLiteral("粤C20001")));
    ASSERT_EQ(count(kLeave), 1);
    const json body = lastBody(kLeave);
    // The stored record's id is sent as a string, together with accessFlag 2 and the leave flag
    // set.
    EXPECT_EQ(body.value("id", ""), std::to_string(id));
    EXPECT_EQ(body.value("accessFlag", ""), "2");
    EXPECT_EQ(body.value("accessLeaveFlag", ""), "1");
    EXPECT_EQ(body.value("accessLeaveLoadometerNo", ""), "07");
    EXPECT_EQ(body.value("accessLeaveLoadometerName", ""), "七号门岗");
    const json record = stored("accessLog", id);
    EXPECT_EQ(record.value("accessFlag", ""), "2");
    // The stored remark gains a manual-exit note after a space.
    EXPECT_EQ(record.value("accessRemark", ""), "送货 手工出厂-没图片");
    // The success line ends with the entry's waybill number.
    EXPECT_EQ(lines.value(0), "车号粤C20001出厂成功！YD-粤C20001");

    // A vehicle that left through the gate since the last reload keeps its
    // button; the record read again says it is out, so nothing happens.
    update("accessLog", gone, "accessFlag", "2");
    const int g = rowOf(in, st::icol::CarNo, "粤C20002");
    ASSERT_GE(g, 0);
    EXPECT_EQ(in.button(g, st::icol::Buttons), "出厂");
    questions.clear();
    l->AdvGrid2ButtonClick(g, st::icol::Buttons);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(count(kLeave), 1);
    // Only the first exit wrote a line.
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(FactoryVehicleListsTest, VisitorBookingsOpenTheVisitorEntryWindow)
{
    const qint64 id = insert("visitorBooking", visitor("王五", "0"));
    auto l = lists();
    l->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    // The visitor tab is made current so its grid can be clicked.
    l->pageControl()->setCurrentIndex(st::VisitorList);
    st::RecordGridModel &v = *l->model(st::VisitorList);
    const int r = rowOf(v, st::vcol::Name, "王五");
    ASSERT_GE(r, 0);
    clickCell(l->grid(st::VisitorList), r, st::vcol::Name, true);
    QTest::mouseClick(l->visitorBookingButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({QString::number(id), QStringLiteral("<none>")}));

    // A tab click reloads its list.
    const int before = count(kVisitorPage);
    // With the visitor tab current, RzPageControl1Click sends one more visitor query.
    l->RzPageControl1Click();
    EXPECT_EQ(count(kVisitorPage), before + 1);
}

} // namespace
