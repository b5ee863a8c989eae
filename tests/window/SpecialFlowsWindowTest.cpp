// The operator's special flows on the Station's own window, against
// station-sim: the shift tare of Lane A, the loaded-truck re-weigh and a
// used waybill at the first weighing.
#include "WindowFixture.h"

#include "ScenarioSeeds.h"

#include <QCheckBox>
#include <QFileInfo>

using namespace window_test;

namespace {

QString ticketPdf(const TempHome &home, QByteArray *head = nullptr)
{
    QDirIterator it(home.path(QStringLiteral("Log/Ticket")), {QStringLiteral("*.pdf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (head && f.open(QIODevice::ReadOnly))
            *head = f.read(5);
        return path;
    }
    return {};
}

QJsonObject configItem(const char *no, const char *value, const char *v2, const char *v3)
{
    return {{"configNo", no}, {"configName", value}, {"configValue2", v2}, {"configValue3", v3},
            {"configValue4", ""}, {"configValueMin", ""}, {"configValueMax", ""}, {"note", ""}};
}

// --- the shift tare ---

class ShiftTareOnTheWindow : public StationWindowFixture {
protected:
    PrivateCups cups{QStringLiteral("StationWindowTest")};
};

TEST_F(ShiftTareOnTheWindow, EmptyTruckTaredOnLaneAFinishesTheLaneWithTareAndTicket)
{
    QString why;
    ASSERT_TRUE(cups.start(why)) << why.toStdString();
    extraSettings = "INPUTPRINTER=" + cups.queue.toUtf8() + "\n";
    // Tares belong to shifts; "内部车" is offered and starts ticked.
    remoteConfig = {configItem("meterClass", "1", "1", "1")};
    start(QStringLiteral("127.0.0.61"));
    const QString plate = QStringLiteral("粤A12345"); // seeded tare on record: 15.1 t, never used
    const int id = push(plate, 15020);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(readyOnLaneA(plate, QStringLiteral("15.02"))) << memo().toStdString();
    ASSERT_EQ(laneAStatus(), QStringLiteral("进厂过磅"));
    auto *tareButton = child<QAbstractButton>("BtnTareWeightA");
    ASSERT_NE(tareButton, nullptr);
    ASSERT_FALSE(tareButton->isHidden()) << "the archive enables the tare button";
    const int taresBefore = recordsOf(QStringLiteral("weightRecord"), "weightCarNo", plate).size();

    struct Seen {
        QString plate, weight, shiftName, shiftPeriod, usage;
        bool internalShown = false, internalTicked = false, buttonHidden = false;
    } seen;
    modals->expect(QStringLiteral("FrmMeterClassWeigh"), [&](QWidget *w) {
        // The live reading arrives by the window's own timer.
        if (Find<QLineEdit>(w, "edt_tareWeigh")->text() != QLatin1String("15.02") ||
            Find<QLineEdit>(w, "edt_BaseClassWeigh")->text().isEmpty())
            return false;
        seen.plate = Find<QLineEdit>(w, "edt_carNo")->text();
        seen.weight = Find<QLineEdit>(w, "edt_tareWeigh")->text();
        seen.shiftName = Find<QLabel>(w, "lbl_BaseClass")->text();
        seen.shiftPeriod = Find<QLineEdit>(w, "edt_BaseClass")->text();
        seen.usage = Find<QLineEdit>(w, "edt_BaseClassWeigh")->text();
        auto *internal = Find<QCheckBox>(w, "ckb_tareWeigh");
        seen.internalShown = !internal->isHidden();
        seen.internalTicked = internal->isChecked();
        seen.buttonHidden = tareButton->isHidden();
        // An outside truck: the operator unticks "内部车".
        internal->setChecked(false);
        return ClickLater(w, "BtnLeave");
    });
    tareButton->click();

    EXPECT_TRUE(modals->steps.isEmpty()) << "the shift tare window was never answered";
    EXPECT_EQ(seen.plate, plate);
    EXPECT_EQ(seen.weight, QStringLiteral("15.02"));
    EXPECT_TRUE(seen.shiftName == QStringLiteral("白班") || seen.shiftName == QStringLiteral("夜班"))
        << seen.shiftName.toStdString();
    EXPECT_TRUE(seen.shiftPeriod.contains(QStringLiteral(" - "))) << seen.shiftPeriod.toStdString();
    EXPECT_EQ(seen.usage, QStringLiteral("15.1 未使用"));
    EXPECT_TRUE(seen.internalShown);
    EXPECT_TRUE(seen.internalTicked);
    EXPECT_TRUE(seen.buttonHidden) << "the button is away while its window is open";
    EXPECT_FALSE(tareButton->isHidden());

    // The lane is finished, before the truck has left.
    EXPECT_EQ(laneAStatus(), QStringLiteral("已完成"));
    EXPECT_TRUE(memo().contains(QStringLiteral("车号:粤A12345 皮重保存成功!,打印成功"))) << memo().toStdString();
    const QList<QJsonObject> tares = recordsOf(QStringLiteral("weightRecord"), "weightCarNo", plate);
    ASSERT_EQ(tares.size(), taresBefore + 1) << "one tare saved";
    const QJsonObject &tare = tares.last();
    EXPECT_EQ(tare.value("weightAmount").toVariant().toString(), QStringLiteral("15.02"))
        << QJsonDocument(tare).toJson().toStdString();
    EXPECT_EQ(tare.value("weightLoadometerNo").toString(), QStringLiteral("01"));
    // It belongs to the shift the window showed.
    EXPECT_EQ(tare.value("weightClassFlag").toString(), QStringLiteral("1"));
    EXPECT_EQ(tare.value("weightClassName").toString(), seen.shiftName);
    // No weighing was committed for the truck: the tare ended its visit.
    for (const QJsonObject &w : recordsOf(QStringLiteral("weight"), "carNo", plate))
        ADD_FAILURE() << "a weighing was committed: " << QJsonDocument(w).toJson().toStdString();

    // The tare ticket was rendered by the office suite and printed.
    QByteArray head;
    const QString pdf = ticketPdf(*home, &head);
    ASSERT_FALSE(pdf.isEmpty()) << "no ticket PDF under " << home->path(QStringLiteral("Log/Ticket")).toStdString();
    EXPECT_EQ(head, QByteArray("%PDF-"));
    QFile rendered(pdf);
    ASSERT_TRUE(rendered.open(QIODevice::ReadOnly));
    const QByteArray document = rendered.readAll();
    EXPECT_TRUE(WaitUntil([&] { return cups.spooledDocuments().contains(document); }, 20000))
        << "the print queue did not get the ticket PDF";

    // The barrier went up and the truck drove off.
    EXPECT_TRUE(WaitUntil([&] { return truck(id).value("phase").toString() == QLatin1String("gone"); }, 30000));
    EXPECT_TRUE(truck(id).value("barrierOpened").toBool());
}

// --- the loaded-truck re-weigh ---

class ReWeighOnTheWindow : public StationWindowFixture {};

TEST_F(ReWeighOnTheWindow, ReadingOutsideTheBandIsRefusedAndInsideItGoesToTheCommit)
{
    // Checks on, a reading outside the band refused; the band is ±20 kg.
    remoteConfig = {configItem("enableCarRepeat", "1", "-20", "20")};
    start(QStringLiteral("127.0.0.62"));
    const QString plate = QStringLiteral("粤G32032"); // seeded transfer: 35.2 t gross, out on "07 北磅"
    auto *repeat = child<QAbstractButton>("BtnRepeat");
    ASSERT_NE(repeat, nullptr);
    EXPECT_TRUE(repeat->isHidden()) << "the re-weigh button stays hidden";
    const QString uploads = QStringLiteral("api/sys/file/upload64Img");
    const int transfersBefore = recordsOf(QStringLiteral("weight"), "carNo", plate).size();

    struct Case {
        int grossKg;
        const char *reading;
        const char *text;
        bool photographed;
    } cases[] = {
        {35250, "35.25", "毛重35.25超过 复磅重量35.2的【35.18~35.22】 ", false},
        {35210, "35.21", "重车复磅失败,请稍等6秒后重试或请联系现场人员", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reading);
        const int id = push(plate, c.grossKg);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(readyOnLaneA(plate, QString::fromLatin1(c.reading))) << memo().toStdString();
        const int uploadsBefore = requestsTo(uploads);
        const QString text = QString::fromUtf8(c.text);
        const int linesBefore = memo().count(text);

        repeat->click();

        EXPECT_TRUE(WaitUntil([&] { return memo().count(text) > linesBefore; }, 10000)) << memo().toStdString();
        EXPECT_EQ(requestsTo(uploads) > uploadsBefore, c.photographed) << "photos taken and uploaded";
        // The transfer was found: the refusal names it, and the lane keeps the truck.
        EXPECT_EQ(laneAPlate(), plate);
        EXPECT_NE(laneAStatus(), QStringLiteral("已完成"));
        // Nothing reaches the back office as a weighing or a weight log.
        EXPECT_EQ(recordsOf(QStringLiteral("weight"), "carNo", plate).size(), transfersBefore);
        EXPECT_TRUE(recordsOf(QStringLiteral("weightRecord"), "weightCarNo", plate).isEmpty());
        EXPECT_FALSE(truck(id).value("barrierOpened").toBool());

        // The operator sends the truck off the scale unweighed; the lane
        // resets once it has passed the far curtain.
        QString question;
        modals->expect(QStringLiteral("FrmChoiseMessage"), [&](QWidget *w) {
            question = Find<QPlainTextEdit>(w, "mmo_message")->toPlainText();
            return ClickLater(w, "BtnYes");
        });
        child<QAbstractButton>("BtnDownA")->click();
        EXPECT_EQ(question, QStringLiteral("未过磅,确定下地磅吗？"));
        ASSERT_TRUE(WaitUntil([&] { return truck(id).value("phase").toString() == QLatin1String("gone"); }, 30000));
        EXPECT_TRUE(truck(id).value("barrierOpened").toBool());
        ASSERT_TRUE(WaitUntil([&] { return laneAPlate().isEmpty(); }, 20000)) << memo().toStdString();
    }
    // The refusal and the failed commit were each announced once per press.
    EXPECT_EQ(memo().count(QStringLiteral("毛重35.25超过 复磅重量35.2的【35.18~35.22】 ")), 1);
    EXPECT_EQ(memo().count(QStringLiteral("重车复磅失败,请稍等6秒后重试或请联系现场人员")), 1);
}

// --- a used waybill at the first weighing ---

class UsedWaybillOnTheWindow : public StationWindowFixture {};

TEST_F(UsedWaybillOnTheWindow, UsedWaybillIsRefusedAtScannerAndDialogAndTheOpenOneWeighs)
{
    // The seeded truck came this morning on one waybill and now comes on another.
    extraSimArguments = {"--seed", "used-waybill"};
    extraSettings = "EXTERNALCODE_AENABLED=1\nSCANNER_ALEFTIP=127.0.0.63\n";
    start(QStringLiteral("127.0.0.63"));
    const QString plate = QString::fromUtf8(sim::kUsedWaybillTruck);
    const QString used = QString::fromUtf8(sim::kUsedWaybill);
    const QString open = QString::fromUtf8(sim::kOpenWaybill);
    const QString refusal = used + QStringLiteral(" 该运单 已存在 （已入场或已完成） ") + plate;
    ASSERT_EQ(recordsOf(QStringLiteral("weight"), "carNo", plate).size(), 1) << "the seeded weighing";

    // The driver scans the used waybill at the lane's scanner.
    const int id = push(plate, 39500, used);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(readyOnLaneA(plate, QStringLiteral("39.5"))) << memo().toStdString();
    ASSERT_EQ(laneAStatus(), QStringLiteral("进厂过磅"));
    ASSERT_TRUE(WaitUntil([&] { return memo().contains(refusal); }, 30000)) << memo().toStdString();
    EXPECT_TRUE(child<QLineEdit>("edt_externalCode_input")->text().isEmpty()) << "the waybill field is unchanged";

    // The operator types it into the waybill dialog: refused there too.
    auto *waybillButton = child<QAbstractButton>("BtnExternalCodeA");
    ASSERT_NE(waybillButton, nullptr);
    ASSERT_FALSE(waybillButton->isHidden());
    QString dialogPlate, dialogMessage;
    modals->expect(QStringLiteral("TFrmExternalCode"), [&](QWidget *w) {
        dialogPlate = Find<QLineEdit>(w, "edt_carNo")->text();
        Find<QLineEdit>(w, "edt_nfcIdNew")->setText(used);
        return ClickLater(w, "BtnYes");
    });
    modals->expect(QStringLiteral("TFrmExternalCode"), [&](QWidget *w) {
        dialogMessage = Find<QLabel>(w, "edt_msgNfc")->text();
        if (dialogMessage.isEmpty())
            return false;
        return ClickLater(w, "BtnClose");
    });
    waybillButton->click();
    EXPECT_TRUE(modals->steps.isEmpty()) << "the waybill dialog was never answered";
    EXPECT_EQ(dialogPlate, plate);
    EXPECT_EQ(dialogMessage, refusal);
    EXPECT_TRUE(memo().contains(QStringLiteral("车号:") + plate + QStringLiteral(" 扫运单号失败！") + refusal))
        << memo().toStdString();

    // Nothing was committed: no weighing, no weight log, the truck still waits.
    EXPECT_EQ(requestsTo(QStringLiteral("api/sys/meter/weight/saveFirstWeight")), 0);
    EXPECT_EQ(recordsOf(QStringLiteral("weight"), "carNo", plate).size(), 1);
    EXPECT_TRUE(recordsOf(QStringLiteral("weightRecord"), "weightCarNo", plate).isEmpty());
    EXPECT_TRUE(child<QLineEdit>("edt_externalCode_input")->text().isEmpty());
    EXPECT_EQ(laneAStatus(), QStringLiteral("进厂过磅"));
    EXPECT_FALSE(truck(id).value("barrierOpened").toBool());

    // Its open waybill is accepted and the weigh button weighs the truck.
    modals->expect(QStringLiteral("TFrmExternalCode"), [&](QWidget *w) {
        Find<QLineEdit>(w, "edt_nfcIdNew")->setText(open);
        return ClickLater(w, "BtnYes");
    });
    waybillButton->click();
    EXPECT_TRUE(memo().contains(QStringLiteral("车号:") + plate + QStringLiteral(" 成功扫运单号=") + open))
        << memo().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return laneAStatus() == QStringLiteral("已完成"); }, 20000)) << memo().toStdString();
    QJsonObject weighed;
    for (const QJsonObject &w : recordsOf(QStringLiteral("weight"), "carNo", plate))
        if (w.value("externalCode").toString() == open)
            weighed = w;
    EXPECT_EQ(weighed.value("arriveWeighAmount").toVariant().toString(), QStringLiteral("39.5"))
        << QJsonDocument(weighed).toJson().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return truck(id).value("barrierOpened").toBool(); }, 20000));
}

} // namespace
