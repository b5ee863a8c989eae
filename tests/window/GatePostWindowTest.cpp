// The Station's window as a gate post (gateMode 1) against station-sim's gate
// scenario: the gate keeper lets an unknown car in by hand through the driver
// window, cancels one, and lets a vehicle out from the "已进厂" list.
#include "WindowFixture.h"

#include "screens/FactoryVehicleLists.h"
#include "screens/RecordListModels.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest/QTest>

using namespace window_test;

namespace {

// Control port of the gate scenario's simulator; it is assigned to the fixture and used by every
// SimControl call here, so status, timing and visit requests all reach the same instance.
constexpr quint16 kGatePort = 7141;
// Both plates are driven in by the inside-list test, which first asserts that neither is among the
// vehicles already listed in "已进厂".
const QString kWaybillTruck = QStringLiteral("粤H20001");
const QString kWhitelistCar = QStringLiteral("粤H30003");

// Compact JSON of a reply or record, streamed into assertion messages so a failure shows what the
// simulator or back office held.
QString Dump(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

class GatePostOnTheWindow : public StationWindowFixture {
protected:
    void startGatePost(const QString &addr)
    {
        // These fields are set before start(addr) is called, so they are already in place when it
        // runs.
        extraSimArguments = {"--scenario", "gate"};
        controlPort = kGatePort;
        // Gate A: its left camera is the entrance; gate B: its left camera the
        // exit; no second camera, so the gate keeper's button finds its
        // direction without one. No retries: a refused plate stays put
        // until the gate keeper acts.
        extraSettings = "GATEMODE=1\n"
                        "ALEFTIP=127.0.0.21\nALEFTENABLED=2\nARIGHTENABLED=0\n"
                        "BLEFTIP=127.0.0.22\nBLEFTENABLED=3\nBRIGHTENABLED=0\n"
                        "INPUTAUTOARRIVE=1\nINPUTOPENGATE=1\nOUTPUTOPENGATE=1\nOUTPUTOPENGATEWEIGHT=1\n"
                        "AMAXLIKE=0\nBMAXLIKE=0\n";
        start(addr);
        if (HasFatalFailure())
            return;
        // Raises the modal helper's step deadline to 30000 ms, the same as the longest waits these
        // tests use for a refusal or a visit.
        modals->stepDeadlineMs = 30000;
        // Sends the simulator its timing parameters once, after start and before any visit is
        // requested.
        SimControl(address, kGatePort, {{"op", "timing"}, {"watchMs", 15000}, {"gapMs", 4000}, {"roundGapMs", 600000}});
        // Waits up to 20 s for the simulator to report its cameras linked; the failure message
        // dumps the last status.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QJsonArray cameras = gateStatus().value("cameras").toArray();
                // An empty camera list counts as not ready, so a status reply without cameras
                // cannot pass the loop below with nothing to check.
                if (cameras.isEmpty())
                    return false;
                // Each camera must report at least one link; a missing "links" reads as 0 and
                // keeps the wait going.
                for (const QJsonValue &c : cameras)
                    if (c.toObject().value("links").toInt() < 1)
                        return false;
                return true;
            },
            20000))
            << Dump(gateStatus()).toStdString();
        // Checked for null first, because the visibility assertion that follows dereferences it.
        ASSERT_NE(lists(), nullptr);
        ASSERT_TRUE(lists()->isVisible()) << "the archive enables the gate lists";
    }

    // Gate A's recognised-plate field: a refused plate stays here, and it is cleared once the lane
    // resets after a pass.
    QString recognisedA() { return child<QLineEdit>("edt_inputPlate")->text(); }
    QJsonObject gateStatus() { return SimControl(address, kGatePort, {{"op", "status"}}); }
    // Returns the "id" from the simulator's reply; a reply without one yields 0, which the
    // callers' ASSERT_GT rejects.
    int visit(const QString &gate, const QString &plate, const QString &colour = QStringLiteral("蓝色"))
    {
        return SimControl(address, kGatePort, {{"op", "visit"}, {"gate", gate}, {"plate", plate}, {"colour", colour}})
            .value("id")
            .toInt();
    }
    QList<QJsonObject> accessOf(const QString &plate) { return recordsOf(QStringLiteral("accessLog"), "carNo", plate); }

    st::FactoryVehicleLists *lists() { return child<st::FactoryVehicleLists>("RzPanel_ListTop"); }
    // Can be null if the lists panel is missing, which is why the row scans below test the model
    // before reading rowCount.
    st::RecordGridModel *inside() { return lists()->model(st::InsideList); }
    QTableView *insideGrid() { return child<QTableView>("AdvGrid2"); }
    // The model row of a plate in "已进厂", -1 when not listed.
    int insideRow(const QString &plate)
    {
        st::RecordGridModel *m = inside();
        for (int r = 0; m && r < m->rowCount(); ++r)
            if (m->isDataRow(r) && m->text(r, st::icol::CarNo) == plate)
                return r;
        return -1;
    }
    QStringList insidePlates()
    {
        QStringList out;
        st::RecordGridModel *m = inside();
        for (int r = 0; m && r < m->rowCount(); ++r)
            if (m->isDataRow(r) && !m->text(r, st::icol::CarNo).isEmpty())
                out << m->text(r, st::icol::CarNo);
        return out;
    }

    // A plate at gate A that the back office does not know: refused, and
    // left in the recognised-plate field for the gate keeper.
    void unknownAtGateA(const QString &plate)
    {
        ASSERT_GT(visit("A", plate), 0);
        // The exact refusal line expected in the memo for this plate.
        const QString refusal = plate + QStringLiteral(" 找不到对应的货车运单（含车辆白名单），请人工核对车牌号！");
        // Both conditions must hold together: the refusal was logged and the plate is still
        // waiting in the field for the gate keeper.
        ASSERT_TRUE(WaitUntil([&] { return memo().contains(refusal) && recognisedA() == plate; }, 30000))
            << recognisedA().toStdString() << "\n" << memo().toStdString();
        // A refused plate must leave no access record behind.
        EXPECT_TRUE(accessOf(plate).isEmpty());
    }

    // The gate keeper's click on a button; returns once the processing ran
    // (a modal it opens is answered meanwhile).
    void press(const char *button)
    {
        auto *b = child<QAbstractButton>(button);
        ASSERT_NE(b, nullptr) << button;
        // A hidden or disabled button would make click() do nothing silently, so this is asserted
        // first; any modal the click opens has to be registered with modals->expect before press
        // is called.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
        b->click();
    }

    void clickInsideCell(int row, int col)
    {
        QTableView *g = insideGrid();
        const QModelIndex index = inside()->index(row, col);
        // Scrolling first keeps visualRect inside the viewport; for an off-screen row the click
        // point would fall outside the grid.
        g->scrollTo(index);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(index).center());
    }
    void showInsideTab()
    {
        QTabBar *bar = child<QTabWidget>("RzPageControl1")->tabBar();
        // Clicks the tab itself rather than setting the index, so the list goes through its normal
        // user path; the tests rely on this click to reload "已进厂".
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(st::InsideList).center());
        ASSERT_EQ(child<QTabWidget>("RzPageControl1")->currentIndex(), int(st::InsideList));
    }
};

TEST_F(GatePostOnTheWindow, ManualEntryOfAnUnknownCarTakesTheTypedDriverAndListsItInside)
{
    startGatePost(QStringLiteral("127.0.0.71"));
    ASSERT_FALSE(HasFatalFailure());
    // Both of the gate keeper's buttons of gate A run the manual processing.
    const struct {
        const char *button;
        QString plate, driver, phone;
    } cases[] = {
        {"BtnAccessLogA", QStringLiteral("粤J44444"), QStringLiteral("赵临时"), QStringLiteral("13900000071")},
        {"BtnWeightA", QStringLiteral("粤J55555"), QStringLiteral("钱送货"), QStringLiteral("+86 139-0000-0072")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        unknownAtGateA(c.plate);
        ASSERT_FALSE(HasFatalFailure());

        struct {
            QString title, plate, note;
            bool asked = false;
        } seen;
        // The handler reads the title, plate and note before filling in the driver and phone, then
        // presses OK.
        modals->expect(QStringLiteral("TFrmAccessDriver"), [&](QWidget *w) {
            seen.asked = true;
            seen.title = w->windowTitle();
            seen.plate = Find<QLineEdit>(w, "edt_carNo")->text();
            seen.note = Find<QLineEdit>(w, "edt_note")->text();
            Find<QLineEdit>(w, "edt_driver")->setText(c.driver);
            Find<QLineEdit>(w, "edt_phone")->setText(c.phone);
            return ClickLater(w, "BtnOK");
        });
        press(c.button);
        ASSERT_FALSE(HasFatalFailure());
        // If the driver window never opened, the field checks below would only compare empty
        // strings, so this is asserted first.
        ASSERT_TRUE(seen.asked) << memo().toStdString();
        EXPECT_EQ(seen.title, QStringLiteral("车辆进出厂登记表【手动】"));
        EXPECT_EQ(seen.plate, c.plate);
        EXPECT_EQ(seen.note, QStringLiteral("手动进厂"));

        const QList<QJsonObject> records = accessOf(c.plate);
        ASSERT_EQ(records.size(), 1) << memo().toStdString();
        const QJsonObject r = records.first();
        EXPECT_EQ(r.value("accessFlag").toString(), "1") << Dump(r).toStdString();
        EXPECT_EQ(r.value("accessArriveFlag").toString(), "1") << "a manual entry";
        EXPECT_EQ(r.value("accessArriveNote").toString(), QStringLiteral("手动进厂"));
        EXPECT_EQ(r.value("carType").toString(), "1") << "nothing found: a car";
        EXPECT_EQ(r.value("carDriver").toString(), c.driver);
        EXPECT_EQ(r.value("carDriverPhone").toString(), c.phone);
        EXPECT_EQ(r.value("accessArriveLoadometerNo").toString(), "01");
        // The device IP is ALEFTIP from the settings, the left camera of gate A, which GATEMODE
        // makes the entrance.
        EXPECT_EQ(r.value("accessArriveDeviceIp").toString(), "127.0.0.21");
        EXPECT_TRUE(memo().contains(QStringLiteral("车号:") + c.plate + QStringLiteral(" 小车(") + c.driver + ' ' +
                                    c.phone + QStringLiteral(") 通过 入口 成功！")))
            << memo().toStdString();
        // After a successful pass the recognised-plate field must empty again within 5 s.
        EXPECT_TRUE(WaitUntil([&] { return recognisedA().isEmpty(); }, 5000)) << "the lane is reset after the pass";

        // The processing reloaded "已进厂" by itself: no tab click here.
        ASSERT_TRUE(WaitUntil([&] { return insideRow(c.plate) >= 0; }, 5000)) << insidePlates().join(',').toStdString();
        const int row = insideRow(c.plate);
        EXPECT_EQ(inside()->displayText(row, st::icol::Status), QStringLiteral("已进厂"));
        EXPECT_EQ(inside()->displayText(row, st::icol::ArriveFlag), QStringLiteral("手工进厂"));
        EXPECT_EQ(inside()->displayText(row, st::icol::CarType), QStringLiteral("小车"));
        // The driver is read by raw column index 7, which has no named st::icol constant here.
        EXPECT_EQ(inside()->text(row, 7), c.driver);
        EXPECT_EQ(inside()->button(row, st::icol::Buttons), QStringLiteral("出厂"));
    }
    // Every expected modal was consumed, so neither case left a dialog unanswered.
    EXPECT_TRUE(modals->steps.isEmpty());
}

TEST_F(GatePostOnTheWindow, CancelledDriverWindowWritesNothingAndKeepsThePlate)
{
    startGatePost(QStringLiteral("127.0.0.72"));
    ASSERT_FALSE(HasFatalFailure());
    const QString plate = QStringLiteral("粤J66666");
    unknownAtGateA(plate);
    ASSERT_FALSE(HasFatalFailure());
    // Baseline count, so that only requests made after this point are measured.
    const int entriesBefore = requestsTo(QStringLiteral("api/sys/meter/enterFactory"));

    bool asked = false;
    // A driver is typed in before cancelling, so the test shows that typed input is dropped when
    // the window is cancelled.
    modals->expect(QStringLiteral("TFrmAccessDriver"), [&](QWidget *w) {
        asked = true;
        Find<QLineEdit>(w, "edt_driver")->setText(QStringLiteral("孙不进"));
        return ClickLater(w, "BtnCancel");
    });
    press("BtnAccessLogA");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(asked) << memo().toStdString();
    EXPECT_TRUE(accessOf(plate).isEmpty());
    EXPECT_EQ(requestsTo(QStringLiteral("api/sys/meter/enterFactory")), entriesBefore) << "no entry sent";
    EXPECT_FALSE(memo().contains(QStringLiteral("车号:") + plate + QStringLiteral(" 小车(")));
    // A cancelled window must leave the refused plate in the field, so the same button can be
    // pressed again.
    EXPECT_EQ(recognisedA(), plate) << "the gate keeper may try again";
    EXPECT_EQ(insideRow(plate), -1);
    EXPECT_TRUE(child<QAbstractButton>("BtnAccessLogA")->isVisible()) << "the button is back";
}

TEST_F(GatePostOnTheWindow, InsideListShowsVehiclesAndItsExitButtonLetsOneOut)
{
    startGatePost(QStringLiteral("127.0.0.73"));
    ASSERT_FALSE(HasFatalFailure());
    // The demo site already has vehicles inside.
    showInsideTab();
    ASSERT_FALSE(HasFatalFailure());
    // Starts from whatever the simulator's site already lists inside; the two test plates are
    // added to this list afterwards.
    QStringList expected = insidePlates();
    ASSERT_FALSE(expected.contains(kWaybillTruck) || expected.contains(kWhitelistCar)) << expected.join(',').toStdString();
    // Both come in on their own at gate A: the waybill truck and the whitelisted car.
    for (const auto &[plate, colour] : {std::pair{kWaybillTruck, QStringLiteral("黄色")},
                                       std::pair{kWhitelistCar, QStringLiteral("蓝色")}}) {
        ASSERT_GT(visit("A", plate, colour), 0);
        ASSERT_TRUE(WaitUntil([&] { return insideRow(plate) >= 0; }, 30000))
            << plate.toStdString() << "\n" << memo().toStdString();
    }
    // Both lists are sorted, so the comparison does not depend on the grid's row order.
    expected << kWaybillTruck << kWhitelistCar;
    expected.sort();
    const auto sortedInside = [&] {
        QStringList p = insidePlates();
        p.sort();
        return p;
    };
    // The visits alone are not relied on to refresh this tab, so it is clicked again before the
    // full list is compared.
    showInsideTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([&] { return sortedInside() == expected; }, 5000)) << insidePlates().join(',').toStdString();
    st::RecordGridModel *m = inside();
    // The footer row labels the total in the Time column; the same label is checked again after
    // the list reloads.
    EXPECT_EQ(m->text(m->footerRow(), st::icol::Time), QStringLiteral("合计:"));
    const int truckRow = insideRow(kWaybillTruck);
    ASSERT_GE(truckRow, 0);
    EXPECT_EQ(m->displayText(truckRow, st::icol::CarType), QStringLiteral("货车"));
    EXPECT_EQ(m->displayText(truckRow, st::icol::ArriveFlag), QStringLiteral("自动进厂"));
    // ASSERT rather than EXPECT, because the cell with this button is clicked below.
    ASSERT_EQ(m->button(truckRow, st::icol::Buttons), QStringLiteral("出厂"));
    // Kept so that the exit can be checked against the same record id the grid showed.
    const QString truckId = m->text(truckRow, st::icol::Id);
    ASSERT_FALSE(truckId.isEmpty());

    QString question;
    // An empty class name with a type check: the handler returns false for anything other than a
    // QMessageBox that has a Yes button.
    modals->expect(QString(), [&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        question = box->text();
        QAbstractButton *yes = box->button(QMessageBox::Yes);
        if (!yes)
            return false;
        // The click is queued with singleShot(0), so it runs after the handler returns, once the
        // box is showing.
        QTimer::singleShot(0, yes, [yes] { yes->click(); });
        return true;
    });
    clickInsideCell(truckRow, st::icol::Buttons);
    EXPECT_EQ(question, QStringLiteral("确认车号") + kWaybillTruck + QStringLiteral("手工出厂？"));

    QList<QJsonObject> records = accessOf(kWaybillTruck);
    ASSERT_EQ(records.size(), 1) << memo().toStdString();
    QJsonObject r = records.first();
    // Compared through toVariant, so the check does not depend on whether the id arrives as a JSON
    // number or a string.
    EXPECT_EQ(r.value("id").toVariant().toString(), truckId);
    EXPECT_EQ(r.value("accessFlag").toString(), "2") << Dump(r).toStdString();
    EXPECT_EQ(r.value("accessLeaveFlag").toString(), "1") << "a manual exit";
    EXPECT_EQ(r.value("accessLeaveLoadometerNo").toString(), "01");
    EXPECT_TRUE(r.value("accessRemark").toString().endsWith(QStringLiteral("手工出厂-没图片"))) << Dump(r).toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("车号") + kWaybillTruck + QStringLiteral("出厂成功！")))
        << memo().toStdString();
    // Letting one vehicle out must not touch the other one's record.
    EXPECT_EQ(accessOf(kWhitelistCar).first().value("accessFlag").toString(), "1") << "the other one stays inside";

    // The button does not reload the list: the row is still there, and a
    // second click finds the record left and asks nothing.
    const int staleRow = insideRow(kWaybillTruck);
    ASSERT_GE(staleRow, 0);
    const int leavesBefore = requestsTo(QStringLiteral("api/sys/meter/leaveFactory"));
    // The list still shows the row after the exit; clicking it again must send no second
    // leaveFactory request.
    clickInsideCell(staleRow, st::icol::Buttons);
    EXPECT_EQ(requestsTo(QStringLiteral("api/sys/meter/leaveFactory")), leavesBefore);

    // The next reload drops it.
    showInsideTab();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitUntil([&] { return insideRow(kWaybillTruck) < 0; }, 5000)) << insidePlates().join(',').toStdString();
    expected.removeAll(kWaybillTruck);
    EXPECT_EQ(sortedInside(), expected);
    // After the reload the footer row is still present and still labelled.
    EXPECT_EQ(inside()->text(inside()->footerRow(), st::icol::Time), QStringLiteral("合计:"));
}

} // namespace
