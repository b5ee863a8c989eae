/*
 * Drives Lane::ScanWaybill, Lane::TakeVoucher and st::CheckWaybillInput against a scripted back
 * office, and checks four things: which requests go out, what is announced, what is stored on the
 * lane model, and whether the weigh button is pressed. The fixture admits the same plate on lanes
 * A and B in the first weighing, with an entry waybill on record, so every test starts from a
 * truck waiting on the empty scale. Helpers count requests by path suffix and read the body of the
 * last matching one. Table tests clear the device call log, the request log and the served answers
 * before each case, then queue that case's replies. The free plate and text rules are checked
 * directly at the end.
 */
#include "LaneFixture.h"

#include "lanes/Documents.h"

using nlohmann::json;
using st::LaneStatus;
using st::Side;

namespace {

// Plate admitted on both lanes; every announcement and memo below quotes it.
const QString kPlate = QStringLiteral("闽A12345");

// Serialises a reply into the text form the fake back office serves.
QString answer(const json &j)
{
    return QString::fromStdString(j.dump());
}

// Builds a successful waybill reply; update() merges extra over the defaults, so a case can add
// keys such as externalCode, externalScrapCode or delFlag, or overwrite carNo and id.
QString waybill(const char *carNo, json extra = json::object())
{
    json data = {{"carNo", carNo}, {"id", "w9"}};
    data.update(extra);
    return answer({{"code", 0}, {"msg", "ok"}, {"data", data}});
}

// Paged list reply whose total is the list size; an empty array is the answer under which the
// scanned waybill counts as unused.
QString page(json list)
{
    return answer({{"code", 0}, {"msg", "ok"}, {"data", {{"list", list}, {"total", list.size()}}}});
}

// Matched with endsWith against request paths, so only the final path segment is needed.
const QString kWaybillPath = QStringLiteral("getMeterWeightByExternalCode");
const QString kPagePath = QStringLiteral("getMeterWeightPage");
const QString kBookingPath = QStringLiteral("getMeterBookingCarByNfcNo");

} // namespace

// Lane A (or B) holding a truck with an open weighing; the weigh button is
// pressed by hand, so an accepted document starts a weighing, which the empty
// scale then refuses with its own announcement.
class DocumentsTest : public LaneFixture {
protected:
    // Each lane gets the entry waybill YD100 on record; a scan equal to it, ignoring case, counts
    // as the truck's own waybill.
    DocumentsTest()
    {
        for (st::Lane *l : {&A(), &B()}) {
            admit(*l, kPlate, LaneStatus::FirstWeighing);
            l->model().record.externalCode = QStringLiteral("YD100");
        }
    }
    // configName receives the main value and configValue2 the second; a null v2 leaves
    // configValue2 as it was.
    void config(const char *no, const char *main, const char *v2 = nullptr)
    {
        st::TPWBaseConfig *item = backOffice.office.config.find(QLatin1String(no));
        ASSERT_NE(item, nullptr) << no;
        item->configName = QString::fromUtf8(main);
        if (v2)
            item->configValue2 = QString::fromUtf8(v2);
    }
    // Exact match on the whole announcement, so expected texts must include every space and
    // bracket.
    bool said(const QString &text) const { return devices.calls.contains(QStringLiteral("voice:") + text); }
    // The weigh button was pressed: the empty scale refused the weighing.
    bool weighPressed() const
    {
        // The only trace of a press is the empty scale's below-minimum refusal, found by substring
        // because that announcement carries more text.
        return !devices.matching(QStringLiteral("voice:")).filter(QStringLiteral("当前重量低于最小值")).isEmpty();
    }
    int requestsTo(const QString &suffix) const
    {
        int n = 0;
        for (const auto &r : backOffice.office.requests)
            n += r.path.endsWith(suffix) ? 1 : 0;
        return n;
    }
    // Keeps overwriting, so the body of the newest matching request wins; a null json remains when
    // nothing matched.
    json lastBody(const QString &suffix) const
    {
        json out;
        for (const auto &r : backOffice.office.requests)
            if (r.path.endsWith(suffix))
                out = r.body;
        return out;
    }
};

TEST_F(DocumentsTest, FirstWeighingWaybillIsCheckedAgainstThePlateAndEarlierUse)
{
    // Cases run in order on lane A. pageQueries counts used-check queries, which only happen after
    // the plate check passes and the scan differs from the own waybill. "yd100" therefore sends
    // none. "闽B 99999" is refused before the query and is announced with its space removed. A data
    // field that is not a list makes the used check fail.
    struct Case {
        const char *name;
        const char *scan;
        QStringList waybillAnswers;
        QStringList pageAnswers;
        const char *announced; // empty: accepted
        int pageQueries;
    } cases[] = {
        {"accepted", "YD200", {waybill("闽a12345")}, {page(json::array())}, "", 1},
        {"own waybill skips the used check", "yd100", {waybill("闽A12345")}, {}, "", 0},
        {"unknown waybill",
         "YD200",
         {answer({{"code", 500}, {"msg", "无此运单"}})},
         {},
         "运单YD200找不到 提示:无此运单 请核对运单号",
         0},
        {"plate of another truck", "YD200", {waybill("闽B 99999")}, {}, "闽B99999 该运单的车牌号 （运单错误）不等于识别车牌号 闽A12345", 0},
        {"already used",
         "YD200",
         {waybill("闽A12345")},
         {page(json::array({{{"id", "x1"}, {"carNo", "闽A12345"}}}))},
         "YD200 该运单 已存在 （已入场或已完成） 闽A12345",
         1},
        {"used check failed",
         "YD200",
         {waybill("闽A12345")},
         {answer({{"code", 0}, {"data", "none"}})},
         "YD200 该运单 查询失败！请重新刷码 闽A12345",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        devices.calls.clear();
        backOffice.office.requests.clear();
        backOffice.served.clear();
        backOffice.on(kWaybillPath, c.waybillAnswers);
        // Cases without page replies still get an empty list queued, so a page query would be
        // answered rather than left without a reply.
        backOffice.on(kPagePath, c.pageAnswers.isEmpty() ? QStringList{page(json::array())} : c.pageAnswers);
        // Cleared per case so a refusal can be seen to leave the field empty rather than keep an
        // earlier acceptance.
        A().model().externalCode.clear();

        // Two trailing spaces are appended; the accepted case then stores and logs "YD200" without
        // them, showing the scan is trimmed first.
        A().ScanWaybill(QString::fromUtf8(c.scan) + QStringLiteral("  "));

        // Lane A always asks for the AFC waybill type; lane B asks for "common" (see the prefix
        // test below).
        EXPECT_EQ(lastBody(kWaybillPath).value("externalType", ""), "AFC");
        EXPECT_EQ(requestsTo(kPagePath), c.pageQueries);
        const QString text = QString::fromUtf8(c.announced);
        if (text.isEmpty()) {
            EXPECT_EQ(A().model().externalCode, QString::fromUtf8(c.scan));
            EXPECT_TRUE(memoHas(QStringLiteral("车号为闽A12345 扫码的运单号=") + QString::fromUtf8(c.scan)));
            EXPECT_TRUE(weighPressed());
        } else {
            EXPECT_TRUE(said(text)) << devices.calls.join('\n').toStdString();
            EXPECT_TRUE(A().model().externalCode.isEmpty()) << "a refusal leaves the field";
            EXPECT_FALSE(weighPressed());
            // Announced on all lanes: Lane B's cameras say it too.
            EXPECT_TRUE(devices.calls.contains(QStringLiteral("say:22:") + text));
        }
    }
}

TEST_F(DocumentsTest, SecondWeighingTakesOnlyTheEntryWaybillOrItsReplacement)
{
    // Second weighing with X1 on record: a different scan is refused unless it turns out to
    // replace X1.
    A().model().status = LaneStatus::SecondWeighing;
    A().model().record.externalCode = QStringLiteral("X1");
    const QString differs = QStringLiteral("Y2 该出厂运单 与 入厂运单不一样！X1");

    A().ScanWaybill(QStringLiteral("Y2"));
    EXPECT_TRUE(said(differs));
    EXPECT_EQ(requestsTo(kWaybillPath), 0) << "replacements are looked up only when allowed";
    EXPECT_TRUE(A().model().externalCode.isEmpty());

    // With this config the lane looks replacements up; before it, the refusal came with no waybill
    // request at all.
    config("exceedWeight", "0", "1");
    // One reply is served per scan. The first names X1 itself as both code and voided code, so it
    // is refused. The second names Y2 and voids X1, so it is accepted and the memo records the
    // voided waybill.
    backOffice.on(kWaybillPath, {waybill("闽A12345", {{"externalCode", "X1"}, {"externalScrapCode", "X1"}}),
                                 waybill("闽A12345", {{"externalCode", "Y2"}, {"externalScrapCode", "X1"}})});
    devices.calls.clear();
    A().ScanWaybill(QStringLiteral("Y2"));
    EXPECT_TRUE(said(differs)) << "an answer naming the voided waybill itself is no replacement";

    devices.calls.clear();
    A().ScanWaybill(QStringLiteral("Y2"));
    EXPECT_EQ(A().model().externalCode, QStringLiteral("Y2"));
    EXPECT_TRUE(memoHas(QStringLiteral("车号为闽A12345 出厂扫码的运单号=Y2【含作废运单=X1】")));
    EXPECT_TRUE(weighPressed());

    // A repeat of the accepted text only presses the button again.
    devices.calls.clear();
    // Request count taken before the repeat; an unchanged count proves the repeat made no lookup.
    const int before = int(backOffice.office.requests.size());
    A().ScanWaybill(QStringLiteral("Y2"));
    EXPECT_TRUE(weighPressed());
    EXPECT_EQ(int(backOffice.office.requests.size()), before);
}

// Without an entry waybill the scan is stored verbatim, with neither a query nor a press.
TEST_F(DocumentsTest, NoWaybillOnRecordStoresTheScanWithoutQueryOrWeighing)
{
    A().model().record.externalCode.clear();
    A().ScanWaybill(QStringLiteral("ANY-1"));
    EXPECT_EQ(A().model().externalCode, QStringLiteral("ANY-1"));
    EXPECT_TRUE(backOffice.office.requests.empty());
    EXPECT_FALSE(weighPressed());
}

// A finished lane and a lane in Done status only log the scan, each with its own memo text. Lane
// B's memo shows "YD7", so its prefix is cut even here, and neither field is filled.
TEST_F(DocumentsTest, FinishedLaneOnlyWritesTheMemo)
{
    A().model().finished = true;
    A().ScanWaybill(QStringLiteral("YD100"));
    EXPECT_TRUE(memoHas(QStringLiteral("车牌号为闽A12345过磅已完成出厂过磅 无效扫码信息=YD100")));
    B().model().status = LaneStatus::Done;
    B().ScanWaybill(QStringLiteral("pre:YD7"));
    EXPECT_TRUE(memoHas(QStringLiteral("车牌号为闽A12345过磅已完成出厂过磅 无效扫码 运单号=YD7")));
    EXPECT_TRUE(backOffice.office.requests.empty());
    EXPECT_TRUE(A().model().externalCode.isEmpty());
    EXPECT_TRUE(B().model().externalCode.isEmpty());
}

// Lane B cuts everything up to the first colon and trims: "SHOP: YD300 " becomes "YD300".
TEST_F(DocumentsTest, LaneBCutsAPrefixAndAsksForACommonWaybill)
{
    backOffice.on(kWaybillPath, {waybill("闽A12345")});
    backOffice.on(kPagePath, {page(json::array())});
    B().ScanWaybill(QStringLiteral("SHOP: YD300 "));
    EXPECT_EQ(lastBody(kWaybillPath).value("externalCode", ""), "YD300");
    EXPECT_EQ(lastBody(kWaybillPath).value("externalType", ""), "common");
    EXPECT_EQ(B().model().externalCode, QStringLiteral("YD300"));

    A().ScanWaybill(QStringLiteral("SHOP:YD300"));
    EXPECT_EQ(lastBody(kWaybillPath).value("externalCode", ""), "SHOP:YD300") << "Lane A takes the whole text";
}

TEST_F(DocumentsTest, ExternalSystemModeTakesTextsAsTheyAre)
{
    // External-system mode: texts are stored after only the CR LF pairs are removed, with no
    // back-office request.
    config("meterWeightExternalType", "1");
    A().ScanWaybill(QStringLiteral("{\"no\":\"E1\"}\r\n"));
    EXPECT_EQ(A().model().externalCode, QStringLiteral("{\"no\":\"E1\"}"));
    EXPECT_TRUE(backOffice.office.requests.empty());
    EXPECT_TRUE(weighPressed());

    const int memo = int(messages.lines().size());
    A().ScanWaybill(QStringLiteral("[{\"no\":\"E1\"}, {\"no\":\"E2\"}]"));
    EXPECT_EQ(int(messages.lines().size()), memo) << "a multiple scan goes to the stream only";
    EXPECT_EQ(A().model().externalCode, QStringLiteral("{\"no\":\"E1\"}"));

    // While a weighing check is busy, a new scan is only written to the memo and the stored text
    // stays unchanged.
    A().model().weighBusy = true;
    A().ScanWaybill(QStringLiteral("E3"));
    EXPECT_TRUE(memoHas(QStringLiteral("车号为闽A12345 正在检验请等待,新扫码的信息=E3")));
    EXPECT_EQ(A().model().externalCode, QStringLiteral("{\"no\":\"E1\"}"));
}

TEST_F(DocumentsTest, VoucherIsComparedWithItsBooking)
{
    // loose is the meterBookingCarNfcNo value. With "0" the booking plate must equal the admitted
    // plate exactly, so "闽A 12345" is refused. With "1" the reduced plates are compared: "闽A
    // 12345" reduces to "A12345" like "闽A12345", so it is accepted and the booking's spelling
    // becomes the admitted plate. "闽A12346" still differs.
    struct Case {
        const char *name;
        const char *loose; // meterBookingCarNfcNo
        QString booking;
        const char *announced;
        const char *plateAfter;
        bool accepted;
    } cases[] = {
        {"exact match", "0", waybill("闽A12345"), "车号为闽A12345 凭证信息=C1", "闽A12345", true},
        {"exact differs", "0", waybill("闽A 12345"), "车号为闽A12345 已登记的凭证信息=C1 请核对车号=闽A 12345", "闽A12345", false},
        {"loose takes the booking plate", "1", waybill("闽A 12345"), "车号为闽A 12345 凭证信息=C1", "闽A 12345", true},
        {"loose differs", "1", waybill("闽A12346"), "车号为闽A12345 已登记的凭证信息=C1 请核对车号=闽A12346", "闽A12345", false},
        {"no booking", "0", answer({{"code", 500}, {"msg", "无"}}), "车号为闽A12345 未登记的凭证信息=C1", "闽A12345", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        devices.calls.clear();
        // Re-admitted each case because a loose acceptance rewrites admittedPlate.
        admit(A(), kPlate, LaneStatus::FirstWeighing);
        A().model().nfcNo.clear();
        A().model().recognised.currentCamera = 21;
        config("meterBookingCarNfcNo", c.loose);
        backOffice.on(kBookingPath, {c.booking});
        // The padded " C1 " is stored as "C1" on acceptance.
        A().TakeVoucher(QStringLiteral(" C1 "));
        EXPECT_EQ(lastBody(kBookingPath).value("deviceIp", ""), "127.0.0.21");
        EXPECT_TRUE(said(QString::fromUtf8(c.announced))) << devices.calls.join('\n').toStdString();
        EXPECT_EQ(A().model().admittedPlate, QString::fromUtf8(c.plateAfter));
        EXPECT_EQ(A().model().nfcNo, c.accepted ? QStringLiteral("C1") : QString());
        EXPECT_EQ(weighPressed(), c.accepted);
        // Only Lane A's cameras speak.
        EXPECT_TRUE(devices.matching(QStringLiteral("say:22:")).isEmpty());
    }
}

TEST_F(DocumentsTest, VoucherWithoutWaybillOnRecordIsStoredOnly)
{
    // Without an entry waybill the voucher is stored and announced, with no booking lookup and no
    // press.
    A().model().record.externalCode.clear();
    A().TakeVoucher(QStringLiteral("C9"));
    EXPECT_EQ(A().model().nfcNo, QStringLiteral("C9"));
    EXPECT_TRUE(said(QStringLiteral("车号为闽A12345 凭证信息=C9")));
    EXPECT_EQ(requestsTo(kBookingPath), 0);
    EXPECT_FALSE(weighPressed());
}

TEST_F(DocumentsTest, TimerWeighingLeavesTheTriggerToTheTimer)
{
    backOffice.on(kWaybillPath, {waybill("闽A12345")});
    backOffice.on(kPagePath, {page(json::array())});
    // With AutoWeight set to "1" the scan is still stored, but the press is left to the timer.
    settings.setValue(QStringLiteral("AutoWeight"), QStringLiteral("1"));
    A().ScanWaybill(QStringLiteral("YD200"));
    EXPECT_EQ(A().model().externalCode, QStringLiteral("YD200"));
    EXPECT_FALSE(weighPressed());
}

// The waybill dialog's check of one entry.
TEST_F(DocumentsTest, WaybillDialogCheck)
{
    // result is the trackingNumber taken from the reply; it is filled even when a used waybill is
    // refused. looked is the externalCode actually sent, after the prefix is cut.
    struct Case {
        const char *name;
        const char *input;
        QStringList waybillAnswers;
        QStringList pageAnswers;
        bool accepted;
        const char *result;
        const char *refusal;
        const char *looked; // externalCode sent
    } cases[] = {
        {"entry waybill", "YD100", {waybill("闽A12345", {{"trackingNumber", "T-100"}})}, {}, true, "T-100", "", "YD100"},
        {"prefix cut", "scan: YD200", {waybill("闽A12345", {{"trackingNumber", "T-200"}})}, {page(json::array())}, true, "T-200", "", "YD200"},
        {"voided", "YD300", {waybill("闽A12345", {{"delFlag", "1"}, {"trackingNumber", "T-300"}})}, {}, false, "",
         "T-300 该运单 （已作废）不能入场 闽A12345", "YD300"},
        {"used", "YD400", {waybill("闽A12345", {{"trackingNumber", "T-400"}})},
         {page(json::array({{{"id", "x"}}}))}, false, "T-400", "YD400 该运单 已存在 （已入场或已完成） 闽A12345", "YD400"},
        {"other plate", "YD500", {waybill("闽C11111")}, {}, false, "", "闽C11111 该运单的车牌号 （运单错误）不等于识别车牌号 闽A12345", "YD500"},
        {"not found", "YD600", {answer({{"code", 1}, {"msg", "无此运单"}})}, {}, false, "", "无此运单请核对或重新刷卡", "YD600"},
    };
    // Dialog input carrying the plate, the entry waybill YD100, its tracking number and the AFC
    // type; "YD100" matches it and so skips the used check.
    const st::DocumentDialogInput in{kPlate, QStringLiteral("YD100"), QStringLiteral("T-100"), QStringLiteral("AFC"), {}, false};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backOffice.served.clear();
        backOffice.on(kWaybillPath, c.waybillAnswers);
        backOffice.on(kPagePath, c.pageAnswers.isEmpty() ? QStringList{page(json::array())} : c.pageAnswers);
        const st::WaybillCheck r = st::CheckWaybillInput(backOffice.context(), in, QString::fromUtf8(c.input));
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(r.result, QString::fromUtf8(c.result));
        EXPECT_EQ(r.refusal, QString::fromUtf8(c.refusal));
        EXPECT_EQ(lastBody(kWaybillPath).value("externalCode", ""), c.looked);
    }
    // A blank entry is refused.
    EXPECT_FALSE(st::CheckWaybillInput(backOffice.context(), in, QStringLiteral("  ")).accepted);
}

TEST(DocumentRules, PlateAndTextComparisons)
{
    // Keeps only Latin letters and digits, dropping the province character, the middle dot and the
    // space; letter case is kept.
    EXPECT_EQ(st::ReducedPlate(QStringLiteral("闽A·123 4b")), QStringLiteral("A1234b"));
    // SameText trims and ignores case but compares whole texts, so "YD1" does not match "YD10".
    EXPECT_TRUE(st::SameText(QStringLiteral(" yd1 "), QStringLiteral("YD1")));
    EXPECT_FALSE(st::SameText(QStringLiteral("YD1"), QStringLiteral("YD10")));
    // Cuts up to and including the first colon, then trims; text without a colon is only trimmed.
    EXPECT_EQ(st::AfterFirstColon(QStringLiteral("a: b:c ")), QStringLiteral("b:c"));
    EXPECT_EQ(st::AfterFirstColon(QStringLiteral(" abc ")), QStringLiteral("abc"));
    // Only CR LF pairs are removed; a lone "\n" or a trailing "\r" stays.
    EXPECT_EQ(st::WithoutCrLf(QStringLiteral("a\r\nb\nc\r")), QStringLiteral("ab\nc\r"));
}
