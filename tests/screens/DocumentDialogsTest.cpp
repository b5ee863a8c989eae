// The waybill and voucher dialogs as the operator uses them: typing, Enter,
// a refusal that keeps the dialog open, and what the lane reads afterwards.
#include "screens/DocumentDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using st::DocumentDialogInput;
using st::TFrmDocumentCode;
using st::WaybillCheck;

// Finds a child widget by object name. A missing widget records a test failure that names it, and
// the null pointer is still returned to the caller.
template <typename W>
W *child(QWidget &w, const char *name)
{
    auto *c = w.findChild<W *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Shared dialog input. The first value is what edt_carNo shows, the third is what Edt_externalCode
// shows, and the trailing false is the gate flag that the voucher test turns on.
const DocumentDialogInput kInput{QStringLiteral("闽A12345"), QStringLiteral("YD100"), QStringLiteral("T-100"),
                                 QStringLiteral("AFC"), {}, false};

// The checker records every entry it is asked about. It refuses only "BAD", with a message, and
// accepts any other entry with T-200 as the result text.
TEST(DocumentDialogs, WaybillRefusalKeepsTheDialogOpenForAnotherTry)
{
    QStringList asked;
    TFrmDocumentCode d(TFrmDocumentCode::Waybill, kInput, [&](const QString &entry) {
        asked << entry;
        if (entry == QLatin1String("BAD"))
            return WaybillCheck{false, QString(), QStringLiteral("无此运单请核对或重新刷卡")};
        return WaybillCheck{true, QStringLiteral("T-200"), QString()};
    });
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("刷运单号"));
    EXPECT_EQ(child<QLineEdit>(d, "edt_carNo")->text(), QStringLiteral("闽A12345"));
    EXPECT_EQ(child<QLineEdit>(d, "Edt_externalCode")->text(), QStringLiteral("T-100"));
    EXPECT_FALSE(child<QPushButton>(d, "BtnCheck")->isVisible());
    auto *input = child<QLineEdit>(d, "edt_nfcIdNew");

    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty()) << "an empty entry is not checked";

    QTest::keyClicks(input, QStringLiteral("BAD"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.accepted());
    EXPECT_EQ(d.messageText(), QStringLiteral("无此运单请核对或重新刷卡"));
    // After a refusal the field is emptied and stays enabled, so the operator can type the next
    // try straight away.
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_TRUE(input->isEnabled());

    // The checker sees the entry with its surrounding spaces trimmed, and BtnYes submits the entry
    // just as Enter does.
    QTest::keyClicks(input, QStringLiteral(" YD200 "));
    QTest::mouseClick(child<QPushButton>(d, "BtnYes"), Qt::LeftButton);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("BAD"), QStringLiteral("YD200")}));
    EXPECT_TRUE(d.accepted());
    EXPECT_FALSE(d.isVisible());
    // The result is the text the checker returned, not the text that was typed.
    EXPECT_EQ(d.resultText(), QStringLiteral("T-200"));
}

TEST(DocumentDialogs, ClosingIsNoAcceptance)
{
    // Both buttons close the dialog without accepting it, and the refusal from the earlier Enter
    // stays readable through messageText.
    for (const char *button : {"BtnLeave", "BtnClose"}) {
        SCOPED_TRACE(button);
        TFrmDocumentCode d(TFrmDocumentCode::Waybill, kInput, [](const QString &) {
            return WaybillCheck{false, QString(), QStringLiteral("refused")};
        });
        d.show();
        QTest::keyClicks(child<QLineEdit>(d, "edt_nfcIdNew"), QStringLiteral("X"));
        QTest::keyClick(child<QLineEdit>(d, "edt_nfcIdNew"), Qt::Key_Return);
        QTest::mouseClick(child<QPushButton>(d, button), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
        EXPECT_FALSE(d.accepted());
        EXPECT_EQ(d.messageText(), QStringLiteral("refused")) << "the lane logs the last refusal";
    }
}

TEST(DocumentDialogs, VoucherTakesTheTypedTextAndTheGateHidesTheWaybillLines)
{
    DocumentDialogInput gate = kInput;
    gate.gate = true;
    // No checker is given, so the voucher dialog accepts the trimmed typed text itself. The keypad
    // Enter key submits just as Return does.
    TFrmDocumentCode d(TFrmDocumentCode::Voucher, gate, {});
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("读取凭证"));
    EXPECT_FALSE(child<QLineEdit>(d, "Edt_externalCode")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(d, "lbl_inputPlate")->isVisible());
    QTest::keyClicks(child<QLineEdit>(d, "edt_nfcIdNew"), QStringLiteral("  C-77 "));
    QTest::keyClick(child<QLineEdit>(d, "edt_nfcIdNew"), Qt::Key_Enter);
    EXPECT_TRUE(d.accepted());
    EXPECT_EQ(d.resultText(), QStringLiteral("C-77"));
}

TEST(DocumentDialogs, ASmallMainWindowGetsADialogOfNinetyPercent)
{
    QWidget main;
    main.resize(1000, 600);
    // The dialog is sized from the parent it is given. A 1000×600 parent gives 90 percent,
    // 900×540. A 1600×900 parent gives 1292×621, which is less than its 90 percent of 1440×810, so
    // a larger window gets a smaller share.
    TFrmDocumentCode d(TFrmDocumentCode::Voucher, kInput, {}, &main);
    EXPECT_EQ(d.width(), 900);
    EXPECT_EQ(d.height(), 540);
    QWidget big;
    big.resize(1600, 900);
    TFrmDocumentCode e(TFrmDocumentCode::Voucher, kInput, {}, &big);
    EXPECT_EQ(e.width(), 1292);
    EXPECT_EQ(e.height(), 621);
}

} // namespace
