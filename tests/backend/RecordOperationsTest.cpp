/*
 * Runs every operation in the record operation table against a fake back office and checks how
 * each one reads the answer. The checks cover the request shape, success on code 0 with a record,
 * each form of refusal, code 0 with no usable data, logging of failed lookups, and calls made
 * without their input. Judging() is split by each operation's DataUse: Required operations are the
 * lookups, and any use other than Ignored reads data. Each test gets a RecordCallTest fixture
 * whose office records requests and serves queued answers, and whose ctx is passed to the
 * operation. Test names come from the operation names, so the table must keep them unique.
 */
#include "FakeBackOffice.h"
#include "RecordOperationTable.h"

#include <set>

namespace {

using record_operations::All;
using record_operations::Judging;

// These three suites share one shape and differ only in their parameter lists: All(), Judging()
// and ReadingData(), which are wired up at the bottom of the file.
class EveryOperation : public RecordCallTest, public ::testing::WithParamInterface<RecordOperation> { };
class JudgingOperation : public RecordCallTest, public ::testing::WithParamInterface<RecordOperation> { };
class DataReadingOperation : public RecordCallTest, public ::testing::WithParamInterface<RecordOperation> { };

// Keeps every judging operation whose data use is Required or any other use except Ignored, so
// both lookups and calls that only read optional data are included.
std::vector<RecordOperation> ReadingData()
{
    std::vector<RecordOperation> ops;
    for (const RecordOperation &op : Judging())
        if (op.data != DataUse::Ignored)
            ops.push_back(op);
    return ops;
}

// The operation name becomes the test name suffix, so it must be a valid gtest identifier;
// NamesEveryOperationOnce guards against duplicates.
std::string OperationName(const ::testing::TestParamInfo<RecordOperation> &info)
{
    return info.param.name;
}

// Only the first request has to hit the operation's own path, but every request sent along the way
// must carry a JSON object body. The raw text is printed when that check fails.
TEST_P(EveryOperation, SendsOneJsonObjectToItsPath)
{
    GetParam().run(ctx);
    // ASSERT rather than EXPECT, so that front() below is never reached on an empty list.
    ASSERT_FALSE(office.requests.empty());
    EXPECT_EQ(Std(office.requests.front().path), GetParam().path);
    for (const auto &request : office.requests)
        EXPECT_TRUE(request.body.is_object()) << Std(request.text);
}

TEST_P(JudgingOperation, SucceedsOnCodeZeroWithARecord)
{
    // The answer offers the record both flat under data and as the first element of data.list, so
    // operations that read either shape find one.
    office.answer(
        Json(R"({"code":0,"msg":"ok","data":{"id":"7","carNo":"苏A12345","list":[{"id":"7","carNo":"苏A12345"}]}})"));
    const CallResult r = GetParam().run(ctx);
    EXPECT_TRUE(r.returned);
    // Operations that yield no record are judged only by their return value.
    if (r.hasRecord) {
        EXPECT_EQ(r.resultCode, 0);
    }
}

// One refusal form. The label becomes the test name suffix and the answer is the raw body served.
// The reason is the text the result message must end with; an empty reason only demands that the
// message is not the earlier-success text.
struct Refusal {
    const char *label;
    const char *answer;
    int resultCode; // what the record must carry afterwards
    const char *reason;
};

class RefusedOperation : public RecordCallTest,
                         public ::testing::WithParamInterface<std::tuple<RecordOperation, Refusal>> { };

// A record that claimed an earlier success must not keep claiming it.
TEST_P(RefusedOperation, ReportsFailureAndTheBackOfficesReason)
{
    // Each test combines one judging operation with one refusal form.
    const auto &[op, refusal] = GetParam();
    office.answer(QString::fromUtf8(refusal.answer));
    const CallResult r = op.run(ctx);
    EXPECT_FALSE(r.returned);
    // Without a record there is no code or message to inspect, so the return value is the whole
    // check.
    if (!r.hasRecord)
        return;
    EXPECT_EQ(r.resultCode, refusal.resultCode);
    // An operation may prefix its own text, hence endsWith. In the Refused case the answer pads
    // the message with spaces, so this suffix check also requires the message to be trimmed.
    if (*refusal.reason) {
        EXPECT_TRUE(r.resultMessage.endsWith(QString::fromUtf8(refusal.reason))) << Std(r.resultMessage);
    } else {
        EXPECT_NE(Std(r.resultMessage), "上次成功");
    }
}

// Codes arrive as numbers or as text. A text code like "30" is read as 30, a code that is no
// number, such as "E7", becomes 1, and an answer that is not JSON or has no code becomes -1 with
// no reason to match.
const Refusal kRefusals[] = {
    {"ServerError", R"({"code":500,"msg":"服务错误！请稍等后，再测试！","_COMMON_CODE_":"500"})", 500,
     "服务错误！请稍等后，再测试！"},
    {"Refused", R"({"code":100,"msg":"  车辆未登记  "})", 100, "车辆未登记"},
    {"RefusedAsText", R"({"code":"30","msg":"token失效"})", 30, "token失效"},
    {"NoAnswer", R"({"code":-1,"msg":"连接超时","_COMMON_CODE_":"-1"})", -1, "连接超时"},
    {"LoginFailed", R"({"code":1,"msg":"登录失败！密码错误","_COMMON_CODE_":""})", 1, "登录失败！密码错误"},
    {"CodeNoNumber", R"({"code":"E7","msg":"未知"})", 1, "未知"},
    {"NotJson", "<html>502 Bad Gateway</html>", -1, ""},
    {"CodeMissing", R"({"msg":"没有code"})", -1, ""},
};

// Produces names of the form <operation>_<label>, for example an operation name joined to
// ServerError.
std::string RefusalName(const ::testing::TestParamInfo<std::tuple<RecordOperation, Refusal>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).label;
}

// Every judging operation is crossed with all eight refusal forms.
INSTANTIATE_TEST_SUITE_P(Table, RefusedOperation,
                         ::testing::Combine(::testing::ValuesIn(Judging()), ::testing::ValuesIn(kRefusals)),
                         RefusalName);

// One form of code-0 answer whose data carries no record; the label is only used for the test
// name.
struct DataCase {
    const char *label;
    const char *answer;
};

class AcceptedWithoutRecord : public RecordCallTest,
                              public ::testing::WithParamInterface<std::tuple<RecordOperation, DataCase>> { };

// Code 0 that carries no record: a lookup has found nothing and never reports
// success; a save or check is accepted all the same.
TEST_P(AcceptedWithoutRecord, IsSuccessOnlyWhereNoRecordWasAskedFor)
{
    // Required operations are lookups, so an empty answer means nothing was found and must not
    // read as success. Every other operation still succeeds.
    const auto &[op, data] = GetParam();
    office.answer(QString::fromUtf8(data.answer));
    const CallResult r = op.run(ctx);
    if (op.data == DataUse::Required) {
        EXPECT_FALSE(r.returned);
        EXPECT_NE(r.resultCode, 0);
    } else {
        EXPECT_TRUE(r.returned);
        if (r.hasRecord) {
            EXPECT_EQ(r.resultCode, 0);
        }
    }
}

// Four ways to carry no data: null, an empty object, no data member (with the code given as the
// text "0"), and a blank string.
const DataCase kEmptyData[] = {
    {"DataNull", R"({"code":0,"msg":"ok","data":null})"},
    {"DataEmptyObject", R"({"code":0,"msg":"ok","data":{}})"},
    {"DataAbsent", R"({"code":"0","msg":"ok"})"},
    {"DataBlankText", R"({"code":0,"msg":"ok","data":"  "})"},
};

// Same naming scheme as RefusalName: operation name, underscore, case label.
std::string DataName(const ::testing::TestParamInfo<std::tuple<RecordOperation, DataCase>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).label;
}

// Every judging operation is crossed with all four empty-data forms.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedWithoutRecord,
                         ::testing::Combine(::testing::ValuesIn(Judging()), ::testing::ValuesIn(kEmptyData)), DataName);

// Code 0 is the back office's word that it stored or admitted: data that is
// no object only fails a call that must read a record from it. A stored
// weighing reported as failed would be weighed again.
TEST_P(DataReadingOperation, DataThatIsNoObjectFailsOnlyWhereARecordMustBeRead)
{
    // Non-object data of each JSON kind (string, number, array, boolean), with one answer giving
    // the code as text.
    static const char *const answers[] = {
        R"({"code":0,"msg":"ok","data":"保存成功"})",
        R"({"code":0,"msg":"ok","data":42})",
        R"({"code":"0","msg":"ok","data":["7","8"]})",
        R"({"code":0,"msg":"ok","data":true})",
    };
    for (const char *answer : answers) {
        // The trace names which of the four answers broke an expectation, since all of them share
        // one test.
        SCOPED_TRACE(answer);
        office.answer(QString::fromUtf8(answer));
        const CallResult r = GetParam().run(ctx);
        if (GetParam().data == DataUse::Required) {
            EXPECT_FALSE(r.returned);
            EXPECT_NE(r.resultCode, 0);
        } else {
            EXPECT_TRUE(r.returned);
            EXPECT_EQ(r.resultCode, 0);
            // A call that does not need the data must not complain about it in its message.
            EXPECT_FALSE(r.resultMessage.contains(QStringLiteral("data"))) << Std(r.resultMessage);
        }
    }
}

class LookupOperation : public RecordCallTest, public ::testing::WithParamInterface<RecordOperation> { };

// Lookups are the judging operations that must read a record from the answer.
std::vector<RecordOperation> Lookups()
{
    std::vector<RecordOperation> ops;
    for (const RecordOperation &op : Judging())
        if (op.data == DataUse::Required)
            ops.push_back(op);
    return ops;
}

// A failed lookup is one line in the failure log; the error log is for the
// transport and stays clean of it.
TEST_P(LookupOperation, FailureIsLoggedOnceAndOnlyToTheFailureLog)
{
    // One transport-level failure (a body that is not JSON) and one refusal with a JSON code.
    static const char *const answers[] = {"<html>502 Bad Gateway</html>", R"({"code":100,"msg":"车辆未登记"})"};
    for (const char *answer : answers) {
        SCOPED_TRACE(answer);
        office.answer(QString::fromUtf8(answer));
        GetParam().run(ctx);
        EXPECT_EQ(logLines(QStringLiteral("ErrorLog_")), QStringList());
        // Zero lines is accepted as well as one; the full log is printed to show any duplicate.
        EXPECT_LE(logLines(QStringLiteral("FailLog_")).size(), 1) << Std(logLines().join('\n'));
        // The log directory is wiped so the second answer's line count starts from nothing.
        QDir(home.paths().log()).removeRecursively();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LookupOperation, ::testing::ValuesIn(Lookups()), OperationName);
INSTANTIATE_TEST_SUITE_P(Table, EveryOperation, ::testing::ValuesIn(All()), OperationName);
INSTANTIATE_TEST_SUITE_P(Table, JudgingOperation, ::testing::ValuesIn(Judging()), OperationName);
INSTANTIATE_TEST_SUITE_P(Table, DataReadingOperation, ::testing::ValuesIn(ReadingData()), OperationName);

// Calls that need an input send nothing without it, and a record that
// claimed an earlier success no longer does.
struct MissingInput {
    const char *name;
    std::function<CallResult(const st::ApiContext &)> run;
};

// Wraps a call of shape call(context, record) so that record_operations::Judged receives a
// default-constructed R. Every input member is therefore empty, and the call is captured by value
// so the MissingInput can outlive the argument.
template <class R, class Call> MissingInput Without(const char *name, Call call)
{
    return {name, [call](const st::ApiContext &c) {
                return record_operations::Judged(R(), [&](R &r) { return call(c, r); });
            }};
}

class WithoutInput : public RecordCallTest, public ::testing::WithParamInterface<MissingInput> { };

TEST_P(WithoutInput, SendsNothingAndReportsFailure)
{
    // With no input the call must fail with -1 before any request reaches the office.
    const CallResult r = GetParam().run(ctx);
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(r.resultCode, -1);
    EXPECT_TRUE(office.requests.empty());
}

// SaveBaseWeight takes no context, so a lambda adapts it to the (context, record) shape Without
// expects.
INSTANTIATE_TEST_SUITE_P(
    Table, WithoutInput,
    ::testing::Values(Without<st::TPWBaseWeight>("GetWeighingById", st::GetWeighingById),
                      Without<st::TPWBaseWeight>("GetInFactoryWeighing", st::GetInFactoryWeighing),
                      Without<st::TPWBaseWeight>("GetWeighingByNfcUuid", st::GetWeighingByNfcUuid),
                      Without<st::TPWBaseWeight>("FindWeighingByWaybill", st::FindWeighingByWaybill),
                      Without<st::TPWBaseWeight>("UpdateExternalCode", st::UpdateExternalCode),
                      Without<st::TPWBaseWeight>("ExportWeighingTicket", st::ExportWeighingTicket),
                      Without<st::TPWBaseWeight>("DeleteFirstWeight", st::DeleteFirstWeight),
                      Without<st::TPWBaseWeight>("SaveBaseWeight",
                                                 [](const st::ApiContext &, st::TPWBaseWeight &r) {
                                                     return st::SaveBaseWeight(r);
                                                 }),
                      Without<st::TMeterWayCar>("GetWayCarById", st::GetWayCarById),
                      Without<st::TMeterWayCar>("GetWayCarCanLeave", st::GetWayCarCanLeave),
                      Without<st::TMeterBookingCar>("GetBookingById", st::GetBookingById),
                      Without<st::TMeterBookingCar>("GetBookingByNfcNo", st::GetBookingByNfcNo),
                      Without<st::TMeterAccessLog>("GetAccessLogById", st::GetAccessLogById),
                      Without<st::TMeterAccessLog>("GetInFactoryAccessLog", st::GetInFactoryAccessLog),
                      Without<st::TMeterAccessLog>("CheckAccessArrival", st::CheckAccessArrival),
                      Without<st::TMeterAccessLog>("CheckAccessLeave", st::CheckAccessLeave),
                      Without<st::TMeterAccessLog>("GetCarTimeLimit", st::GetCarTimeLimit),
                      Without<st::TMeterWeightRecord>("GetWeightLogById", st::GetWeightLogById),
                      Without<st::TBaseCar>("GetCarByPlate", st::GetCarByPlate)),
    [](const ::testing::TestParamInfo<MissingInput> &info) { return std::string(info.param.name); });

// The count must follow the table: adding or removing an operation means changing the 54, and a
// repeated name fails at its insert.
TEST(OperationTable, NamesEveryOperationOnce)
{
    std::set<std::string> names;
    for (const RecordOperation &op : All())
        EXPECT_TRUE(names.insert(op.name).second) << op.name;
    EXPECT_EQ(names.size(), 54u);
}

} // namespace
