// The record list windows against the development back office.

#include "component/BackOfficeFixture.h"

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "core/HomePaths.h"
#include "core/IniFile.h"
#include "core/StationSettings.h"
#include "lanes/WeighingJournal.h"
#include "screens/RecordLists.h"
#include "tickets/RecordExport.h"
#include "tickets/XlsxWorkbook.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

using json = nlohmann::ordered_json;

// Records each yes/no question as "title|text" and each message in order. Every question gets the
// same `answer`, and askPlate always accepts, handing back `plate`.
class ScriptedPrompts : public st::RecordListPrompts {
public:
    QStringList questions;
    QStringList messages;
    bool answer = true;
    QString plate;
    bool askYesNo(const QString &title, const QString &text) override
    {
        questions << title + QLatin1Char('|') + text;
        return answer;
    }
    void showMessage(const QString &text) override { messages << text; }
    bool askPlate(const QString &, QString &p) override
    {
        p = plate;
        return true;
    }
};

class RecordListsTest : public BackOfficeFixture {
protected:
    // The station archive, meter settings and station settings are what the window reads through
    // env(). Tests change them between steps to change the window's behaviour.
    st::TPWBaseLoadometer archive;
    st::MeterConfig config;
    st::StationSettings settings;
    ScriptedPrompts prompts;
    QList<st::TPWBaseWeight> printed;
    QList<st::TMeterWeightRecord> printedLogs;
    QStringList opened; // child windows: object name | mode or inputs
    QStringList lines;
    QList<QStringList> pictures;
    QStringList exported;
    bool printOk = true;

    // deleteWeight is switched on here, and the void and delete columns depend on it, as
    // MeterClassZero... shows. Both print-out settings are set to 1 for every test.
    void SetUp() override
    {
        BackOfficeFixture::SetUp();
        archive.loadometerNo() = QStringLiteral("07");
        archive.loadometerName() = QStringLiteral("七号磅");
        archive.tMark() = QStringLiteral("0"); // every type
        config.find(QStringLiteral("deleteWeight"))->configName = QStringLiteral("1");
        settings.setValue(QStringLiteral("inputPrintOut"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("outputPrintOut"), QStringLiteral("1"));
    }

    st::RecordListEnvironment env()
    {
        st::RecordListEnvironment e;
        // The context is built again on every call and points at the fixture's own archive and
        // config. A change made after a window opens is therefore seen by the window's next
        // request; the reprint test relies on this.
        e.api = [this] {
            st::ApiContext c;
            c.archive = &archive;
            c.config = &config;
            return c;
        };
        e.settings = &settings;
        e.platformUrl = baseUrl();
        e.messageLine = [this](const QString &l) { lines << l; };
        e.prompts = &prompts;
        // Each print is recorded. On failure the window gets ticketError set, and it appends that
        // text to its 补打失败！ message.
        e.printWeighing = [this](st::TPWBaseWeight &r) {
            printed << r;
            if (!printOk)
                r.ticketError() = QStringLiteral("模板不存在");
            return printOk;
        };
        e.printShiftTare = [this](st::TMeterWeightRecord &r) {
            printedLogs << r;
            return printOk;
        };
        e.printTransfer = e.printShiftTare;
        // The path written by the export is recorded even when the export fails, so a test can
        // open the workbook afterwards.
        e.exportGrid = [this](const QString &caption, const QList<QStringList> &rows, QString &error) {
            QString path;
            const bool ok = st::ExportGridToExcel(
                caption, rows, error, [](const QString &) { return true; }, {}, &path);
            exported << path;
            return ok;
        };
        e.showPictures = [this](const QStringList &six) { pictures << six; };
        e.tareListAllowed = [] { return true; };
        // Shows and closes the dialog without an event loop, recording its object name. A record
        // list adds its mode, weighing id and record count; a goods-line window adds its plate and
        // record count. Tests then compare `opened` as plain strings.
        e.runModal = [this](QDialog &d) {
            d.show();
            QString what = d.objectName();
            if (auto *l = qobject_cast<st::TFrmMeterWeightRecordList *>(&d))
                what += QStringLiteral("|%1|%2|%3").arg(int(l->mode)).arg(l->weighingId).arg(l->model().recordCount());
            if (auto *m = qobject_cast<st::TFrmBaseWeightDetailMx *>(&d))
                what += QStringLiteral("|%1|%2").arg(m->carNo).arg(m->model().recordCount());
            opened << what;
            d.close();
        };
        return e;
    }

    // Stores the document in the back-office family and returns its new id.
    qint64 insert(const char *family, json doc)
    {
        qint64 id = 0;
        backOffice().run([&](sim::BackOfficeSim &s) { id = s.store().insert(QString::fromLatin1(family), doc); });
        return id;
    }
    // Returns a null JSON value when no weighing has this id.
    json storedWeighing(qint64 id)
    {
        json doc;
        backOffice().run([&](sim::BackOfficeSim &s) {
            if (const auto r = s.store().get(QStringLiteral("weight"), id))
                doc = r->doc;
        });
        return doc;
    }

    // A weighing at station 07, yesterday (the clock says 2025-03-05 08:00).
    static json weighing(const char *plate, const char *tFlag, double net, const char *returned = "0")
    {
        // leaveWeighAmount is 15.5 + net. The arrive image field holds two names separated by ",
        // ", and the leave image field is empty; the picture test depends on both.
        return json{{"carNo", plate}, {"arriveNo", std::string("JC") + plate}, {"arriveType", "11销售发货"},
                    {"arriveTime", "2025-03-04 09:00:00"}, {"arriveWeighTime", "2025-03-04 09:01:30"},
                    {"arriveWeighAmount", 15.5}, {"leaveWeighAmount", 15.5 + net}, {"realQuantity", net},
                    {"leaveTime", "2025-03-04 10:20:00"}, {"leaveWeighTime", "2025-03-04 10:19:00"},
                    {"tFlag", tFlag}, {"delFlag", "0"}, {"emptyCarFlag", "0"}, {"returnedStatus", returned},
                    {"allGoodsQty", 3}, {"arriveLoadometerNo", "07"}, {"leaveLoadometerNo", "07"},
                    {"loadometerNo1", "07"}, {"loadometerNo2", "07"}, {"externalType", "afc"},
                    {"externalCode", "WB-1"}, {"arriveWeighImage", "a1.jpg, a2.jpg"}, {"leaveWeighImage", ""},
                    {"uploadNote", "ok"}};
    }

    // Only shows the window. No search runs until Search() is called.
    std::unique_ptr<st::TFrmBaseWeightList_AFC> openList()
    {
        auto w = std::make_unique<st::TFrmBaseWeightList_AFC>(env());
        w->show();
        return w;
    }
    // Scans only the data rows, stopping before the footer. Returns -1 when no row has this plate.
    static int rowOf(st::RecordGridModel &m, const QString &plate)
    {
        for (int r = st::RecordGridModel::FirstDataRow; r < m.footerRow(); ++r)
            if (m.text(r, st::wcol::CarNo) == plate)
                return r;
        return -1;
    }
    // Returns the body of the last request to `path`, or null JSON if none was sent.
    json lastBody(const char *path)
    {
        const auto r = backOffice().requests().last(QString::fromLatin1(path));
        return r ? r->json() : json();
    }
};

TEST_F(RecordListsTest, SearchFillsTheGridAndTheFootersFromTheBackOffice)
{
    insert("weight", weighing("粤A10001", "5", 20.25));
    insert("weight", weighing("粤A10002", "2", 0));
    insert("weight", weighing("粤A10003", "5", 5, "1")); // a return
    auto list = openList();
    EXPECT_EQ(list->findChild<QLineEdit *>("edt_loadometerName")->text(), "七号磅");
    EXPECT_EQ(list->model().recordCount(), 0) << "no search runs on opening";

    // The footer counts 2 leaving vehicles minus 1 return as 1车. It sums net as 20.25 + 0 - 5 =
    // 15.25 and goods as 3 × 3 = 9.
    ASSERT_TRUE(list->Search());
    st::RecordGridModel &m = list->model();
    ASSERT_EQ(m.recordCount(), 3);
    const int footer = m.footerRow();
    EXPECT_EQ(m.text(footer, st::wcol::CarNo), "合计:");
    EXPECT_EQ(m.text(footer, st::wcol::ArriveType), "1车") << "two vehicles, minus one return";
    EXPECT_EQ(m.text(footer, st::wcol::Net), "15.25");
    EXPECT_EQ(m.text(footer, st::wcol::GoodsQty), "9");
    const int ret = rowOf(m, "粤A10003");
    EXPECT_EQ(m.text(ret, st::wcol::Net), "-5");
    const int left = rowOf(m, "粤A10001");
    EXPECT_EQ(m.displayText(left, st::wcol::Status), "离场");
    EXPECT_EQ(m.displayText(left, st::wcol::Time), "25-03-04 10:20") << "left: the leave time";
    EXPECT_EQ(m.text(left, st::wcol::UploadNote), "ok");
    // A 19-digit id would lose digits as a double, so the length proves the id came through as an
    // exact integer.
    EXPECT_EQ(m.text(left, st::wcol::Id).size(), 19) << "64-bit ids kept exact";
    EXPECT_EQ(m.button(left, st::wcol::Buttons), "补打称重单");
    EXPECT_EQ(m.button(left, st::wcol::DeleteButtons), "删除过磅");
    const int in = rowOf(m, "粤A10002");
    EXPECT_EQ(m.button(in, st::wcol::RowButtons), "补打二维码");
    EXPECT_EQ(m.button(in, st::wcol::VoidButtons), "作废过磅");
    EXPECT_EQ(m.displayText(in, st::wcol::Time), "25-03-04 09:01");

    // The begin date is the midnight before the clock's day, and the station filter uses the
    // archive number. arriveTypeList carries the ten real items of tMark 0.
    const json body = lastBody("api/sys/meter/weight/getMeterWeightPage");
    EXPECT_EQ(body.value("pageBeginDate", ""), "2025-03-04 00:00:00");
    EXPECT_EQ(body.value("loadometerNo1", ""), "07");
    EXPECT_EQ(body.value("delFlag", ""), "0");
    EXPECT_FALSE(body.contains("emptyCarFlag")) << "含空车 is ticked on opening";
    EXPECT_FALSE(body.contains("arriveType")) << "tMark 0 selects the empty item";
    ASSERT_TRUE(body.contains("arriveTypeList"));
    EXPECT_EQ(body["arriveTypeList"].size(), 10u);
    EXPECT_EQ(body.value("pageSize", 0), 500);
}

TEST_F(RecordListsTest, AFailedSearchLeavesAnEmptyGridWithZeroFooters)
{
    insert("weight", weighing("粤A10001", "5", 20));
    auto list = openList();
    ASSERT_TRUE(list->Search());
    ASSERT_EQ(list->model().recordCount(), 1);
    // From here the back office answers the page request with code 500.
    backOffice().script().add(QStringLiteral("api/sys/meter/weight/getMeterWeightPage"),
                              sim::Fault::answerCode(500, QStringLiteral("查询超时")));
    // The failed search resets the grid to its cleared form instead of keeping the previous
    // record.
    EXPECT_FALSE(list->Search());
    st::RecordGridModel &m = list->model();
    EXPECT_EQ(m.recordCount(), 0);
    EXPECT_EQ(m.dataRowCount(), 1) << "one blank data row";
    EXPECT_EQ(m.text(m.footerRow(), st::wcol::ArriveType), "0车");
    EXPECT_EQ(m.text(m.footerRow(), st::wcol::Net), "0");
    EXPECT_TRUE(prompts.messages.isEmpty()) << "the operator sees no message";
}

TEST_F(RecordListsTest, ANonFullPlateIsSearchedWithWildcardsAndDropsTheStationFilter)
{
    auto list = openList();
    // With ckb1 and ckb2 both ticked and ckb_emptyCarFlag cleared, the body shows which state
    // filter wins and that emptyCarFlag 0 is sent.
    list->findChild<QCheckBox *>("ckb1")->setChecked(true);
    list->findChild<QCheckBox *>("ckb2")->setChecked(true);
    list->findChild<QCheckBox *>("ckb_emptyCarFlag")->setChecked(false);
    auto *plate = list->findChild<QLineEdit *>("edt_carNo");
    plate->setText("A10");
    QTest::keyClick(plate, Qt::Key_Return); // Enter in a filled plate field searches
    const json body = lastBody("api/sys/meter/weight/getMeterWeightPage");
    EXPECT_EQ(body.value("carNo", ""), "%A10%");
    EXPECT_FALSE(body.contains("loadometerNo1"));
    EXPECT_FALSE(body.contains("arriveLoadometerNo"));
    EXPECT_EQ(body.value("tFlag", ""), "5") << "离场 wins when both are ticked";
    EXPECT_EQ(body.value("emptyCarFlag", ""), "0");

    // Enter in an empty plate field sends no request.
    const int before = count("api/sys/meter/weight/getMeterWeightPage");
    plate->clear();
    QTest::keyClick(plate, Qt::Key_Return);
    EXPECT_EQ(count("api/sys/meter/weight/getMeterWeightPage"), before) << "an empty plate field does not search";
}

TEST_F(RecordListsTest, ReprintReachesThePrintFunctionAfterThePaperQuestion)
{
    const qint64 id = insert("weight", weighing("粤A10001", "5", 20));
    auto list = openList();
    ASSERT_TRUE(list->Search());
    // tMark 2 makes the sales weighing a different paper, so the reprint asks first.
    archive.tMark() = QStringLiteral("2"); // purchase metering, a sales weighing
    const int row = rowOf(list->model(), "粤A10001");

    prompts.answer = false;
    list->Reprint(row);
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0], "提醒框|当前地磅为采购计量, 是否确认打印11销售发货[纸张不一样]");
    EXPECT_TRUE(printed.isEmpty()) << "No ends the reprint";

    prompts.answer = true;
    list->Reprint(row);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0].id(), QString::number(id));
    // The record printed is read again from the back office by id. A reprint leaves ticketMode
    // empty.
    EXPECT_EQ(printed[0].carNo(), "粤A10001") << "a fresh copy read by id";
    EXPECT_TRUE(printed[0].ticketMode().isEmpty());

    printOk = false;
    list->Reprint(row);
    // The failure message is 补打失败！ followed by the ticketError the print function set.
    EXPECT_EQ(prompts.messages.value(0), "补打失败！模板不存在");
}

TEST_F(RecordListsTest, VoidAsksItsTextAndTheBackOfficeRecordsIt)
{
    json doc = weighing("粤A20002", "2", 0);
    doc["trackingNumber"] = "YD-9";
    doc["driver"] = "张三";
    doc["driverId"] = "440300";
    const qint64 id = insert("weight", doc);
    auto list = openList();
    ASSERT_TRUE(list->Search());
    const int row = rowOf(list->model(), "粤A20002");
    ASSERT_EQ(list->model().button(row, st::wcol::VoidButtons), "作废过磅");

    // The void question quotes the plate, the tracking number, the driver and the driver id.
    prompts.answer = false;
    list->Void(row);
    EXPECT_EQ(storedWeighing(id).value("delFlag", ""), "0") << "No keeps the weighing";
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0], "提醒框|确认要作废粤A20002的过磅单 \n  且运单号为 YD-9 司机张三440300\n"
                                    " 请点击 是(Y), 否则否(N默认值)？");

    prompts.answer = true;
    // The button cell reacts to a click like the button it shows.
    const QModelIndex voidCell = list->model().index(row, st::wcol::VoidButtons);
    // Scrolling first keeps the cell inside the viewport; otherwise visualRect would lie outside
    // it and the click would miss.
    list->grid()->scrollTo(voidCell);
    const QRect cell = list->grid()->visualRect(voidCell);
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(list->grid()->viewport(), Qt::LeftButton, {}, cell.center());
    // A successful void sets delFlag 1 in the back office, reports once, and clears the row's void
    // caption.
    EXPECT_EQ(storedWeighing(id).value("delFlag", ""), "1");
    EXPECT_EQ(prompts.messages, QStringList{"作废成功"});
    EXPECT_TRUE(list->model().button(row, st::wcol::VoidButtons).isEmpty());
    EXPECT_EQ(rowOf(list->model(), "粤A20002"), row) << "the row stays until the next search";

    // Already removed: reported without a new request.
    const int deletes = count("api/sys/meter/weight/deleteMeterWeights");
    // Marking the row deleted in the grid alone makes Void report success without another request.
    list->model().setText(row, st::wcol::DelFlag, QStringLiteral("1"));
    list->Void(row);
    EXPECT_EQ(count("api/sys/meter/weight/deleteMeterWeights"), deletes);
    EXPECT_EQ(prompts.messages.last(), "作废成功");
}

TEST_F(RecordListsTest, VoidAndDeleteRefuseTheWrongStateAndReportTheBackOfficesRefusal)
{
    const qint64 left = insert("weight", weighing("粤A30001", "4", 10));
    insert("weight", weighing("粤A30002", "2", 0));
    const qint64 done = insert("weight", weighing("粤A30003", "5", 12));
    auto list = openList();
    ASSERT_TRUE(list->Search());
    st::RecordGridModel &m = list->model();
    // TFlag 4 cannot be voided and TFlag 2 cannot be deleted. Each refusal is a message with no
    // question and no request.
    list->Void(rowOf(m, "粤A30001"));
    list->Delete(rowOf(m, "粤A30002"));
    EXPECT_EQ(prompts.messages, QStringList({"已出厂不能作废", "未出场不能删除，可作废"}));
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_EQ(storedWeighing(left).value("delFlag", ""), "0");

    // The back office refuses with code 1. Its text is appended to 删除失败, the record stays, and the
    // delete caption stays for another try.
    backOffice().script().add(QStringLiteral("api/sys/meter/weight/deleteMeterWeights"),
                              sim::Fault::answerCode(1, QStringLiteral("已结算不能删除")));
    list->Delete(rowOf(m, "粤A30003"));
    EXPECT_EQ(prompts.messages.last(), "删除失败已结算不能删除");
    EXPECT_EQ(storedWeighing(done).value("delFlag", ""), "0");
    EXPECT_EQ(m.button(rowOf(m, "粤A30003"), st::wcol::DeleteButtons), "删除过磅") << "kept for another try";
}

TEST_F(RecordListsTest, KeysMoveTheBeginDateExportTheTicketAndClose)
{
    insert("weight", weighing("粤A10001", "5", 20));
    auto list = openList();
    auto *begin = list->findChild<QDateTimeEdit *>("DTPorderdate");
    EXPECT_TRUE(begin->isReadOnly()) << "queryDays 0";
    // Each shortcut, typed into the goods-name field, sets the begin date to 2025-02-03 08:00.
    // That is 30 days before the clock's 2025-03-05 08:00, and it works even though the field is
    // read-only.
    for (Qt::Key key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_Q}) {
        begin->setDateTime(QDateTime(QDate(2025, 3, 4), QTime(0, 0)));
        QTest::keyClick(list->findChild<QLineEdit *>("edt_goodsName"), key, Qt::ControlModifier);
        EXPECT_EQ(begin->dateTime(), QDateTime(QDate(2025, 2, 3), QTime(8, 0))) << key;
    }
    ASSERT_TRUE(list->Search());
    ASSERT_TRUE(printed.isEmpty());
    list->grid()->setCurrentIndex(list->model().index(rowOf(list->model(), "粤A10001"), 5));
    // Ctrl+P on a record row exports its ticket through printWeighing, with both modes set to
    // ExcelOut and no paper question. Ctrl+F1 in the grid does the same.
    QTest::keyClick(list->grid(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0].ticketMode(), "ExcelOut");
    EXPECT_EQ(printed[0].ticketAfcMode(), "ExcelOut");
    EXPECT_TRUE(prompts.questions.isEmpty()) << "no paper check for the export";
    QTest::keyClick(list->grid(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(printed.size(), 2);

    // On the footer there is no record to export.
    list->grid()->setCurrentIndex(list->model().index(list->model().footerRow(), 5));
    // On the footer row Ctrl+P prints nothing.
    QTest::keyClick(list->grid(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printed.size(), 2);

    // Escape closes the window.
    QTest::keyClick(list->grid(), Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
}

TEST_F(RecordListsTest, ColumnWidthsAreSavedToGridswidthIniOnCloseAndAppliedOnOpen)
{
    {
        auto list = openList();
        list->grid()->setColumnWidth(st::wcol::CarNo, 133);
        // Closing the window writes the widths of all 58 columns, comma-separated, under a section
        // named after the window and its grid. The hidden id column is stored as 0.
        list->close();
    }
    st::IniFile ini;
    ASSERT_TRUE(ini.load(st::home().gridFile()));
    const QString section = QStringLiteral("FRMBASEWEIGHTLIST_AFC!@#STRINGGRID1");
    ASSERT_TRUE(ini.hasSection(section));
    const QStringList widths = ini.value(section, "Colwidths").split(',');
    ASSERT_EQ(widths.size(), 58);
    EXPECT_EQ(widths[st::wcol::CarNo], "133");
    EXPECT_EQ(widths[st::wcol::Id], "0");
    auto again = openList();
    EXPECT_EQ(again->grid()->columnWidth(st::wcol::CarNo), 133);
    EXPECT_TRUE(again->grid()->isColumnHidden(st::wcol::Id));
    // The detail columns follow "详细", not the saved layout.
    EXPECT_TRUE(again->grid()->isColumnHidden(st::wcol::DriverId));
    // Ticking ckb_detail gives the detail columns fixed widths, and clearing it hides them again.
    again->findChild<QCheckBox *>("ckb_detail")->setChecked(true);
    EXPECT_EQ(again->grid()->columnWidth(st::wcol::DriverId), 200);
    EXPECT_EQ(again->grid()->columnWidth(st::wcol::DriverMobile), 130);
    again->findChild<QCheckBox *>("ckb_detail")->setChecked(false);
    EXPECT_TRUE(again->grid()->isColumnHidden(st::wcol::ArriveAmountDetail));
}

TEST_F(RecordListsTest, TheListExportWritesAReadableWorkbookOfTheVisibleGrid)
{
    // configValue2 of queryWeightList decides whether the export button is shown: 1 shows it and 0
    // hides it.
    config.find(QStringLiteral("queryWeightList"))->configValue2 = QStringLiteral("1");
    insert("weight", weighing("粤A10001", "5", 20.125));
    auto list = openList();
    auto *exportButton = list->findChild<QPushButton *>("SbtnSendout");
    EXPECT_FALSE(exportButton->isHidden());
    ASSERT_TRUE(list->Search());
    exportButton->click();
    ASSERT_EQ(exported.size(), 1);
    ASSERT_TRUE(QFile::exists(exported[0])) << exported[0].toStdString();

    st::xlsx::Workbook book;
    ASSERT_TRUE(book.open(exported[0])) << book.error().toStdString();
    // The workbook has one sheet. It holds a caption row, one row per record and the footer, and
    // leaves out the key row.
    EXPECT_EQ(book.sheetNames(), QStringList{"过磅单列表"});
    st::xlsx::Sheet *sheet = book.sheet(0);
    ASSERT_NE(sheet, nullptr);
    // Visible columns: 序号 全选 状态 过磅时间 车牌号 ...; the key row is left out.
    EXPECT_EQ(sheet->cellText("A1"), "序号");
    EXPECT_EQ(sheet->cellText("E1"), "车牌号");
    EXPECT_EQ(sheet->cellText("E2"), "粤A10001");
    EXPECT_EQ(sheet->cellText("C2"), "离场");
    EXPECT_EQ(sheet->cellText("E3"), "合计:");
    EXPECT_TRUE(sheet->cellText("A4").isEmpty()) << "captions, one record, the footer";
    EXPECT_GT(sheet->columnWidth(5).value_or(0), 8.0);

    config.find(QStringLiteral("queryWeightList"))->configValue2 = QStringLiteral("0");
    auto hidden = openList();
    EXPECT_TRUE(hidden->findChild<QPushButton *>("SbtnSendout")->isHidden());
}

TEST_F(RecordListsTest, DoubleClicksOpenTheTransferListPicturesAndGoodsLines)
{
    json doc = weighing("粤A10001", "5", 20);
    doc["arriveWeighId"] = "11";
    doc["leaveWeighId"] = "12";
    const qint64 id = insert("weight", doc);
    json common = weighing("粤A10002", "5", 20);
    common["externalType"] = "common";
    common["arriveWeighImage"] = "";
    insert("weight", common);
    insert("weightDetail", json{{"idBaseWeight", std::to_string(id)}, {"goodsName", "石子"}, {"weight", 12.5},
                                {"quantity", 2}});
    insert("weightDetail", json{{"idBaseWeight", std::to_string(id)}, {"goodsName", "河砂"}, {"weight", 7.25},
                                {"quantity", 1}});
    insert("weightRecord", json{{"weightCarNo", "粤A10001"}, {"idBaseWeight", std::to_string(id)},
                                {"weightNote", "中转过磅单"}, {"weightAmount", 30}, {"weightTime", "2025-03-04 09:30:00"}});
    auto list = openList();
    ASSERT_TRUE(list->Search());
    st::RecordGridModel &m = list->model();
    const int row = rowOf(m, "粤A10001");
    const int plain = rowOf(m, "粤A10002");

    // Double-clicking column 3 opens the transfer record list in mode 1 for this weighing. That
    // list searches by idBaseWeight, sent as a string, and finds the one record.
    list->findChild<QTableView *>("StringGrid1")->doubleClicked(m.index(row, 3));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QStringLiteral("FrmMeterWeightRecordList|1|%1|1").arg(id));
    EXPECT_EQ(lastBody("api/sys/meter/weight/record/getMeterWeightRecordPage").value("idBaseWeight", ""),
              std::to_string(id));

    // Column 20 splits the arrive images into six trimmed slots. A weighing with no pictures gets
    // the 没有图片 message instead.
    list->grid()->doubleClicked(m.index(row, 20));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0], QStringList({"a1.jpg", "a2.jpg", "", "", "", ""}));
    list->grid()->doubleClicked(m.index(plain, 20));
    EXPECT_EQ(prompts.messages, QStringList{"没有图片"});

    // Column 40 opens the goods-line window for this weighing's two lines. A weighing whose
    // externalType is common opens nothing.
    list->grid()->doubleClicked(m.index(row, 40));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], "FrmBaseWeightDetailMx|粤A10001|2");
    list->grid()->doubleClicked(m.index(plain, 40));
    EXPECT_EQ(opened.size(), 2) << "a common weighing has no goods-line window";
}

TEST_F(RecordListsTest, GoodsLinesSumTheirFootersAndTheAfcLinkOpensOnlyAWebAddress)
{
    const qint64 id = insert("weight", weighing("粤A10001", "5", 20));
    insert("weightDetail", json{{"idBaseWeight", std::to_string(id)}, {"goodsName", "石子"}, {"weight", 12.5},
                                {"quantity", 2.125}});
    insert("weightDetail", json{{"idBaseWeight", std::to_string(id)}, {"goodsName", "河砂"}, {"weight", 7.25},
                                {"quantity", 1}});
    QList<QUrl> links;
    st::RecordListEnvironment e = env();
    e.openLink = [&](const QUrl &u) {
        links << u;
        return true;
    };
    // The id, plate and external fields must be set before show(), which loads the lines.
    st::TFrmBaseWeightDetailMx lines(e);
    lines.weighingId = QString::number(id);
    lines.carNo = "粤A10001";
    lines.externalCode = "WB-1";
    lines.externalType = "afc";
    lines.show();
    st::RecordGridModel &m = lines.model();
    ASSERT_EQ(m.recordCount(), 2);
    EXPECT_EQ(m.text(m.footerRow(), st::gcol::Label), "合计:");
    // The footer sums 12.5 + 7.25 = 19.75 and 2.125 + 1 = 3.125.
    EXPECT_EQ(m.text(m.footerRow(), st::gcol::Weight), "19.75");
    EXPECT_EQ(m.text(m.footerRow(), st::gcol::Quantity), "3.125");
    EXPECT_TRUE(lines.findChild<QLineEdit *>("edt_carNo")->isReadOnly());

    // Scripts the back office to answer the external-code lookup with this weighing's id and the
    // given way-bill id.
    const auto answer = [&](const char *wayBillId) {
        backOffice().script().add(
            QStringLiteral("api/sys/meter/weight/getMeterWeightByExternalCode"),
            sim::Fault::raw(200, QStringLiteral(R"({"code":0,"msg":"ok","data":{"id":"%1","externalWayBillId":"%2"}})")
                                     .arg(id)
                                     .arg(QLatin1String(wayBillId))
                                     .toUtf8()));
    };
    // The link is the AfcWayBill prefix followed by the way-bill id from the answer.
    config.find(QStringLiteral("AfcWayBill"))->configName = QStringLiteral("https://afc.example.com/bill?id=");
    answer("W77");
    lines.OpenPlatformLink();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].toString(), "https://afc.example.com/bill?id=W77");

    // Anything else never leaves the station.
    config.find(QStringLiteral("AfcWayBill"))->configName = QStringLiteral("calc.exe ");
    answer("W78");
    lines.OpenPlatformLink();
    config.find(QStringLiteral("AfcWayBill"))->configName = QStringLiteral("file:///etc/");
    answer("passwd");
    lines.OpenPlatformLink();
    EXPECT_EQ(links.size(), 1);
    EXPECT_EQ(prompts.messages.size(), 2);
}

TEST_F(RecordListsTest, TareListReprintsTareTicketsWithTheirMessageLine)
{
    insert("weightRecord", json{{"weightCarNo", "粤A55555"}, {"weightAmount", 15.1}, {"weightTime", "2025-03-04 09:30:00"},
                                {"weightLoadometerNo", "07"}, {"weightTareStatus", "1"}, {"weightUseCount", "0"}});
    insert("weightRecord", json{{"weightCarNo", "粤A55556"}, {"weightAmount", 16}, {"weightTime", "2025-03-04 09:40:00"},
                                {"weightLoadometerNo", "07"}, {"weightTareStatus", "1"}, {"weightUseCount", "2"}});
    settings.setValue(QStringLiteral("inputPrinter"), QStringLiteral("票据机"));
    auto list = openList();
    // Tare mode opens with no weighing id and no records, because it does not search on opening.
    list->OpenTareList();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], "FrmMeterWeightRecordList|0||0") << "tare mode does not search on opening";

    st::TFrmMeterWeightRecordList tare(env());
    tare.show();
    ASSERT_TRUE(tare.Search());
    st::RecordGridModel &m = tare.model();
    // The footer counts 2行 and sums 15.1 + 16 = 31.1. The request asks for tare records at station
    // 07 with sort 0.
    ASSERT_EQ(m.recordCount(), 2);
    EXPECT_EQ(m.text(m.footerRow(), st::lcol::Serial), "2行");
    EXPECT_EQ(m.text(m.footerRow(), st::lcol::Amount), "31.1");
    const json body = lastBody("api/sys/meter/weight/record/getMeterWeightRecordPage");
    EXPECT_EQ(body.value("weightTareStatus", ""), "1");
    EXPECT_EQ(body.value("weightLoadometerNo", ""), "07");
    EXPECT_EQ(body.value("pageSort", ""), "0");

    // The search order is not asserted, so the row is found by plate.
    int row = st::RecordGridModel::FirstDataRow;
    while (m.text(row, st::lcol::CarNo) != "粤A55555")
        ++row;
    EXPECT_EQ(m.displayText(row, st::lcol::UseCount), "");
    EXPECT_EQ(m.displayText(row, st::lcol::TareStatus), "是");
    ASSERT_EQ(m.button(row, st::lcol::RowButtons), "补打");
    // A reprint marks the ticket 补打, stamps it with the clock time and the inputPrinter setting,
    // and writes one message line showing the tare.
    tare.Reprint(row, false);
    ASSERT_EQ(printedLogs.size(), 1);
    EXPECT_EQ(printedLogs[0].ticketMark(), "补打");
    EXPECT_EQ(printedLogs[0].ticketTime(), "2025-03-05 08:00:00");
    EXPECT_EQ(printedLogs[0].ticketPrinter(), "票据机");
    EXPECT_EQ(lines, QStringList{"车号粤A55555补打皮重成功！皮重=15.1"});

    tare.grid()->setCurrentIndex(m.index(row, 5));
    // Ctrl+F1 exports with ticketMode ExcelOut and no mark, and writes no message line.
    QTest::keyClick(tare.grid(), Qt::Key_F1, Qt::ControlModifier);
    ASSERT_EQ(printedLogs.size(), 2);
    EXPECT_EQ(printedLogs[1].ticketMode(), "ExcelOut");
    EXPECT_TRUE(printedLogs[1].ticketMark().isEmpty());
    EXPECT_EQ(lines.size(), 1) << "the keys print without a message line in tare mode";
}

TEST_F(RecordListsTest, MeterClassZeroHidesTheShiftColumnsAndRemoteItemsHideVoidAndDelete)
{
    // meterClass 0 hides the three shift columns as soon as the list is built, before it is shown.
    config.find(QStringLiteral("meterClass"))->configName = QStringLiteral("0");
    st::TFrmMeterWeightRecordList tare(env());
    for (int c : {st::lcol::ClassName, st::lcol::ClassStart, st::lcol::ClassEnd})
        EXPECT_TRUE(tare.grid()->isColumnHidden(c)) << c;

    // With both deleteWeight fields at 0 the void and delete columns are hidden, and the rows get
    // no void caption.
    config.find(QStringLiteral("deleteWeight"))->configName = QStringLiteral("0");
    config.find(QStringLiteral("deleteWeight"))->configValue2 = QStringLiteral("0");
    insert("weight", weighing("粤A10002", "2", 0));
    auto list = openList();
    EXPECT_TRUE(list->grid()->isColumnHidden(st::wcol::VoidButtons));
    EXPECT_TRUE(list->grid()->isColumnHidden(st::wcol::DeleteButtons));
    ASSERT_TRUE(list->Search());
    EXPECT_TRUE(list->model().button(rowOf(list->model(), "粤A10002"), st::wcol::VoidButtons).isEmpty());
}

} // namespace

namespace {

TEST(WeighingJournalListTest, ShowsTheAttemptsNewestFirstWithTheirOutcome)
{
    TempHome home;
    st::WeighingJournal journal(home.path("Log/weighing-journal.db"));
    ASSERT_TRUE(journal.isOpen()) << journal.error().toStdString();
    st::JournalAttempt a;
    a.lane = "A";
    a.plate = "粤A10001";
    a.weight = "35.2";
    a.kind = "二次";
    a.path = "api/sys/meter/weight/saveSecondWeight";
    a.at = QDateTime(QDate(2025, 3, 5), QTime(8, 0));
    // Begin returns increasing ids, and Finish stores the outcome and the back-office message.
    const qint64 first = journal.Begin(a);
    ASSERT_TRUE(journal.Finish(first, true, 0, "保存成功"));
    a.plate = "粤A10002";
    a.at = a.at.addSecs(60);
    // The second attempt is never finished, so it is listed as 未应答.
    ASSERT_GT(journal.Begin(a), first); // no answer: the station stopped

    // Newest first: the unanswered attempt is on the first data row. Columns 7 and 9 hold the
    // outcome and the message, footer column 5 counts 2行, and the grid cannot be edited.
    st::WeighingJournalList list(journal, {});
    st::RecordGridModel &m = list.model();
    ASSERT_EQ(m.recordCount(), 2);
    const int r = st::RecordGridModel::FirstDataRow;
    EXPECT_EQ(m.text(r, 4), "粤A10002");
    EXPECT_EQ(m.text(r, 7), "未应答");
    EXPECT_EQ(m.text(r + 1, 4), "粤A10001");
    EXPECT_EQ(m.text(r + 1, 7), "成功");
    EXPECT_EQ(m.text(r + 1, 9), "保存成功");
    EXPECT_EQ(m.text(m.footerRow(), 5), "2行");
    EXPECT_EQ(list.grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

} // namespace
