/*
 * Checks the weight-log, tare, shift, vehicle, IoT-register and alarm-announcement calls against a
 * scripted back office. Each test queues one or more answers through `office`, makes one call
 * through `ctx`, then compares the recorded request's path and JSON body with what is expected. It
 * also checks which members of the answer the call wrote back into its record and which it
 * ignored. The WeightLog fixture builds one record that several tests share. Two parameterised
 * tables cover how a tare depends on its shift and the three ways an alarm query can end with
 * nothing to say. AlarmAnnouncement swaps the voice's speak and pause callbacks for recorders, so
 * spoken text and pause lengths can be counted without sound or waiting.
 */
#include "FakeBackOffice.h"

#include "backend/IotApi.h"
#include "backend/WeightLogApi.h"
#include "core/Log.h"

#include <QFile>

namespace {

using nlohmann::json;
using st::TMeterClass;
using st::TMeterWeightRecord;

// --- weight log and tare --------------------------------------------------------

class WeightLog : public RecordCallTest {
protected:
    // The plate carries leading and trailing spaces so the expected bodies can show it trimmed to
    // "苏A1". Only images 1 and 4 are set, so the tests also show how the other image slots are
    // sent.
    WeightLog()
    {
        e.weightCarNo() = QStringLiteral(" 苏A1 ");
        e.weightAmount() = QStringLiteral("15.2");
        e.weightLoadometerNo() = QStringLiteral("A1");
        e.weightImage1() = QStringLiteral("p1");
        e.weightImage4() = QStringLiteral("p4");
    }
    // The record handed to each call. Calls both read their request members from it and write the
    // answer's members back into it.
    TMeterWeightRecord e;
};

// An ordinary entry sends all nine image slots and marks itself as neither a tare nor tied to a
// shift. Only the id and serial of the answer are taken back.
TEST_F(WeightLog, OrdinaryEntrySendsNinePhotosAndNoTareMark)
{
    // Set only in this test; the tare body in TareWithShift carries no idBaseWeight member at all.
    e.idBaseWeight() = QStringLiteral("77");
    // The answer offers a weightClassNo, which the record must not pick up.
    office.answer(Json(R"({"code":0,"data":{"id":"5","weightSerial":"S5","weightTime":"t","weightImage":"p",
                           "weightClassNo":"not copied"}})"));
    EXPECT_TRUE(st::SaveWeightLog(ctx, e));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/weight/record/saveMeterWeightRecord");
    // The body must match exactly: unset text members go out as "" and the use count and both
    // flags as "0". Any extra member, such as weightMark or weightNote, would fail the comparison.
    EXPECT_EQ(office.last().body,
              Json(R"({"weightCarNo":"苏A1","weightCarColour":"","weightAmount":"15.2","weightEmployeeNo":"",
                       "weightEmployeeName":"","weightLoadometerNo":"A1","weightLoadometerName":"",
                       "weightLoadometerAllName":"","weightLoadometerPrefix":"","weightImage1":"p1","weightImage2":"",
                       "weightImage3":"","weightImage4":"p4","weightImage5":"","weightImage6":"","weightImage7":"",
                       "weightImage8":"","weightImage9":"","weightUseCount":"0","weightTareStatus":"0",
                       "weightClassFlag":"0","idBaseWeight":"77"})"));
    EXPECT_EQ(Std(e.id()), "5");
    EXPECT_EQ(Std(e.weightSerial()), "S5");
    EXPECT_TRUE(e.weightClassNo().isEmpty());
}

// A refusal from the back office makes the save return false and leaves the record without an id.
// The msg text is passed on unchanged as the record's resultMessage.
TEST_F(WeightLog, FailedSaveLeavesNoId)
{
    office.answer(Json(R"({"code":-1,"msg":"连接超时","_COMMON_CODE_":"-1"})"));
    EXPECT_FALSE(st::SaveWeightLog(ctx, e));
    EXPECT_TRUE(e.id().isEmpty());
    EXPECT_EQ(Std(e.resultMessage), "连接超时");
}

// One row of the tare table. The label becomes the instance name, and shiftMembers is merged into
// the expected body.
struct ShiftCase {
    const char *label;
    int shiftCode; // resultCode of the shift; -2: no shift given
    json shiftMembers;
};

// Combines the WeightLog record with the ShiftCase parameters.
class TareWithShift : public WeightLog, public ::testing::WithParamInterface<ShiftCase> { };

// A tare entry sends only three image slots and no employee members, sets weightTareStatus "1" and
// carries its weightMark. The shift's class members are added only when the shift was loaded, that
// is when its resultCode is 0.
TEST_P(TareWithShift, TiesTheTareToALoadedShiftOnly)
{
    TMeterClass shift;
    shift.classNo() = QStringLiteral("C2");
    shift.className() = QStringLiteral("白班");
    shift.startDateTime() = QStringLiteral("2025-03-05 08:00:00");
    shift.endDateTime() = QStringLiteral("2025-03-05 20:00:00");
    // For the "ShiftNotLoaded" row this is -1. The shift is then passed in but must not change the
    // body.
    shift.resultCode = GetParam().shiftCode;
    e.weightMark() = QStringLiteral("内部车");
    // The -2 row passes no shift at all, which covers the null-pointer case of SaveTareRecord.
    EXPECT_TRUE(st::SaveTareRecord(ctx, e, GetParam().shiftCode == -2 ? nullptr : &shift));
    json expected = Json(R"({"weightCarNo":"苏A1","weightCarColour":"","weightAmount":"15.2","weightLoadometerNo":"A1",
        "weightLoadometerName":"","weightLoadometerAllName":"","weightLoadometerPrefix":"","weightImage1":"p1",
        "weightImage2":"","weightImage3":"","weightUseCount":"0","weightTareStatus":"1","weightClassFlag":"0",
        "weightMark":"内部车"})");
    // For "LoadedShift" the update overwrites weightClassFlag "0" with "1" and adds the four class
    // members. For the other two rows it merges an empty object, so the plain tare body is
    // expected.
    expected.update(GetParam().shiftMembers);
    EXPECT_EQ(office.last().body, expected);
}

// The lambda turns each label into the instance suffix, for example
// TareWithShift.TiesTheTareToALoadedShiftOnly/LoadedShift under the Table prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, TareWithShift,
    ::testing::Values(ShiftCase{"NoShift", -2, json::object()}, ShiftCase{"ShiftNotLoaded", -1, json::object()},
                      ShiftCase{"LoadedShift", 0,
                                Json(R"({"weightClassFlag":"1","weightClassNo":"C2","weightClassName":"白班",
                                         "weightClassStartTime":"2025-03-05 08:00:00",
                                         "weightClassEndTime":"2025-03-05 20:00:00"})")}),
    [](const ::testing::TestParamInfo<ShiftCase> &info) { return std::string(info.param.label); });

// Looks up the tare of a plate by sending just the trimmed plate as "code". Only some answer
// members are read: weightEmployeeName is offered but stays empty.
TEST_F(WeightLog, TareOfAPlateIsReadWithItsAmount)
{
    office.answer(Json(R"({"code":0,"data":{"id":"9","weightAmount":"15.2000","weightUseCount":2,
                           "weightClassStartTime":"2025-03-04 20:00:00","weightEmployeeName":"not read"}})"));
    EXPECT_TRUE(st::GetTareByCar(ctx, e));
    EXPECT_EQ(office.last().body, Json(R"({"code":"苏A1"})"));
    // The amount "15.2000" comes back as "15.2", so trailing zeros of a decimal amount are
    // dropped.
    EXPECT_EQ(Std(e.weightAmount()), "15.2");
    // The answer gives weightUseCount as the JSON number 2; it is stored as the text "2".
    EXPECT_EQ(Std(e.weightUseCount()), "2");
    EXPECT_TRUE(e.weightEmployeeName().isEmpty());
}

// Paging arguments of 0 and 0 turn into pageNum 1 and pageSize 50. Only filter members that are
// set go out: weightAmount is set but is not a filter, so it is absent from the body.
TEST_F(WeightLog, PageQueryOfTheLog)
{
    TMeterWeightRecord f;
    f.weightTareStatus() = QStringLiteral("1");
    f.weightCarNoLike() = QStringLiteral("A1");
    f.weightAmount() = QStringLiteral("not a filter");
    st::QueryWeightLogPage(ctx, f, 0, 0);
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":50,"weightCarNoLike":"A1","weightTareStatus":"1"})"));
}

// GetWeightLogById reuses the page query with the id as a text filter and reads the first listed
// row.
TEST_F(WeightLog, LogEntryByIdUsesThePageQuery)
{
    TMeterWeightRecord r;
    r.id() = QStringLiteral("1900000000000000001");
    // The answer gives the id as a 19-digit JSON number. That is beyond the integers a double
    // holds exactly, and nlohmann::json parses it as an integer.
    office.answer(Json(R"({"code":0,"data":{"list":[{"id":1900000000000000001,"weightAmount":"3.14159"}]}})"));
    EXPECT_TRUE(st::GetWeightLogById(ctx, r));
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":50,"id":"1900000000000000001"})"));
    // "3.14159" is read back as "3.142", rounded to three decimals.
    EXPECT_EQ(Std(r.weightAmount()), "3.142");
}

// GetCurrentShift sends an empty JSON object. Its answer replaces the stale className and sets
// resultCode 0.
TEST_F(RecordCallTest, ShiftIsReadFromTheAnswer)
{
    TMeterClass shift;
    shift.className() = QStringLiteral("stale");
    office.answer(
        Json(R"({"code":0,"data":{"classNo":"C2","className":"白班","startDateTime":"2025-03-05 08:00:00"}})"));
    EXPECT_TRUE(st::GetCurrentShift(ctx, shift));
    // The raw request text is compared, not its parsed body, so the call must send exactly "{}".
    EXPECT_EQ(office.last().text.toStdString(), "{}");
    EXPECT_EQ(shift.resultCode, 0);
    EXPECT_EQ(Std(shift.className()), "白班");
    EXPECT_EQ(Std(shift.startDateTime()), "2025-03-05 08:00:00");
}

// A code-0 answer whose data is null does not count as a loaded shift. The call returns false and
// leaves a non-zero resultCode.
TEST_F(RecordCallTest, ShiftWithoutDataIsNotLoaded)
{
    TMeterClass shift;
    shift.className() = QStringLiteral("stale");
    office.answer(Json(R"({"code":0,"msg":"当前无班次","data":null})"));
    EXPECT_FALSE(st::GetCurrentShift(ctx, shift));
    EXPECT_NE(shift.resultCode, 0);
    EXPECT_EQ(Std(shift.resultMessage), "当前无班次");
    // The stale className is cleared, so a failed load cannot leave an earlier shift's name
    // behind.
    EXPECT_TRUE(shift.className().isEmpty());
}

// GetCarByPlate is a page query filtered by the exact plate. It reads the first listed car, and an
// empty list means the plate is unknown.
TEST_F(RecordCallTest, VehicleByPlate)
{
    st::TBaseCar car;
    car.carNo() = QStringLiteral("苏A1");
    office.answer(Json(R"({"code":0,"data":{"list":[{"carId":"3","tareFixed":"1","tareWeight":" 15.20 "}]}})"));
    EXPECT_TRUE(st::GetCarByPlate(ctx, car));
    EXPECT_EQ(Std(office.last().path), "api/sys/getBaseCarPage");
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":50,"carNo":"苏A1"})"));
    EXPECT_EQ(Std(car.tareFixed()), "1");
    // Unlike the tare amount, tareWeight is kept exactly as sent, spaces and trailing zero
    // included.
    EXPECT_EQ(Std(car.tareWeight()), " 15.20 ");

    car.carNo() = QStringLiteral("苏Z9");
    office.answer(Json(R"({"code":0,"data":{"list":[]}})"));
    EXPECT_FALSE(st::GetCarByPlate(ctx, car));
    // An empty list gives resultCode 1 with the message "id不存在" rather than a success with blank
    // members.
    EXPECT_EQ(car.resultCode, 1);
    EXPECT_EQ(Std(car.resultMessage), "id不存在");
}

// --- IoT register ---------------------------------------------------------------

TEST_F(RecordCallTest, AlarmJoinsSourceTypeAndPlateIntoItsCode)
{
    // The alarm takes its loadometer members from the back office's archive, so they are set here
    // before the call.
    office.archive.loadometerNo() = QStringLiteral("A1");
    office.archive.loadometerName() = QStringLiteral("一号磅");
    office.answer(Json(R"({"code":0,"data":{"id":"99"}})"));
    st::TIotDeviceAlarmLog alarm;
    // The positional arguments are the device IP, " run7 ", " carWeight ", the note, the direction
    // and " 苏A1 ". Their spaces are there to show the call trims them.
    EXPECT_TRUE(st::RaiseAlarm(ctx, alarm, QStringLiteral("10.0.0.21"), QStringLiteral(" run7 "),
                               QStringLiteral(" carWeight "), QStringLiteral("车辆未登记"), QStringLiteral("进"),
                               QStringLiteral(" 苏A1 ")));
    EXPECT_EQ(Std(office.last().path), "api/sys/iot/device/alarm/log/saveIotDeviceAlarmLog");
    // externalCode joins the trimmed second, third and last arguments with '-':
    // "run7-carWeight-苏A1". The third argument also goes out alone as alarmTypeCode.
    EXPECT_EQ(office.last().body, Json(R"({"loadometerNo":"A1","loadometerName":"一号磅","deviceIp":"10.0.0.21",
                       "externalCode":"run7-carWeight-苏A1","alarmTypeCode":"carWeight","carNo":"苏A1",
                       "alarmDirection":"进","alarmNote":"车辆未登记"})"));
    EXPECT_EQ(Std(alarm.id()), "99");
}

// A traffic record with only the IP and plate set sends every other text member as "".
// externalCode is absent from the body while unset, whereas the component table sends it when it
// is set.
TEST_F(RecordCallTest, TrafficSendsAuditOnlyWhenSet)
{
    st::TIotDeviceTraffic t;
    t.deviceIp() = QStringLiteral("10.0.0.9");
    t.carNo() = QStringLiteral("苏A1");
    office.answer(Json(R"({"code":0,"data":{"id":"3"}})"));
    EXPECT_TRUE(st::SaveDeviceTraffic(ctx, t));
    EXPECT_EQ(office.last().body,
              Json(R"({"deviceIp":"10.0.0.9","trafficType":"","trafficImage":"","trafficFile":"","trafficDirection":"",
                       "employeeName":"","carNo":"苏A1","trafficNote":"","trafficManFlag":""})"));
    EXPECT_EQ(Std(t.id()), "3");
}

// The snapshot request carries the camera password in its body and takes back the file reference
// the answer names.
TEST_F(RecordCallTest, SnapshotRequestReturnsTheFile)
{
    st::TIotDevice d;
    d.deviceIp() = QStringLiteral("10.0.0.51");
    d.devicePassword() = QStringLiteral("secret");
    office.answer(Json(R"({"code":0,"data":{"msgSnapshotFile":"snap/1.jpg"}})"));
    EXPECT_TRUE(st::RequestDeviceSnapshot(ctx, d));
    EXPECT_EQ(office.last().body["devicePassword"], "secret");
    EXPECT_EQ(Std(d.msgSnapshotFile()), "snap/1.jpg");
}

// No answer is queued, so only the log the call writes is checked, whatever the call returned.
TEST_F(RecordCallTest, SnapshotLogNeverShowsTheCameraPassword)
{
    st::TIotDevice d;
    d.deviceIp() = QStringLiteral("10.0.0.51");
    d.devicePassword() = QStringLiteral("Cam#Secret9");
    st::RequestDeviceSnapshot(ctx, d);
    // The log file is found by the fixture's home paths, the stream name "IotDeviceLog" and the
    // test clock's current time, which must match what the call used.
    QFile log(st::Log::streamFilePath(home.paths(), QStringLiteral("IotDeviceLog"), clock.now()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("serverSnapshotIotDevice")));
    EXPECT_TRUE(text.contains(QStringLiteral("10.0.0.51")));
    // The path name and device IP must appear in the log while the password must not.
    EXPECT_FALSE(text.contains(QStringLiteral("Cam#Secret9")));
}

// QueryDutyEmployees replaces two of the caller's filters: tFlag becomes "0" and postname "地磅员".
// deptname passes through, and pageNum and pageSize are sent as given.
TEST_F(RecordCallTest, DutyEmployeesAreTheWeighbridgeOperatorsInService)
{
    st::TBaseEmployee f;
    f.postname() = QStringLiteral("司机");
    f.tFlag() = QStringLiteral("1");
    f.deptname() = QStringLiteral("计量");
    st::QueryDutyEmployees(ctx, f, 1, 20);
    EXPECT_EQ(office.last().body,
              Json(R"({"pageNum":1,"pageSize":20,"tFlag":"0","deptname":"计量","postname":"地磅员"})"));
    // The call works on its own copy of the filter, so the caller's postname stays "司机".
    EXPECT_EQ(Std(f.postname()), "司机") << "the caller's filter stays as it was";
}

// Fetching a visitor booking by id sends only the id and fills the record from the answer's data
// object.
TEST_F(RecordCallTest, VisitorBookingById)
{
    st::TMeterVisitorBooking v;
    v.id() = QStringLiteral("4");
    office.answer(Json(R"({"code":0,"data":{"visitorName":"赵六","visitorCar":"苏A1"}})"));
    EXPECT_TRUE(st::GetVisitorBookingById(ctx, v));
    EXPECT_EQ(office.last().body, Json(R"({"id":"4"})"));
    EXPECT_EQ(Std(v.visitorName()), "赵六");
}

// --- alarm announcement ---------------------------------------------------------

class AlarmAnnouncement : public RecordCallTest {
protected:
    // speak and pause are replaced with lambdas that record into `spoken` and `pauses`, so a test
    // can count utterances and pause lengths.
    AlarmAnnouncement()
    {
        voice.speak = [this](const QString &text) { spoken << text; };
        voice.pause = [this](int ms) { pauses.push_back(ms); };
    }
    QStringList spoken;
    std::vector<int> pauses;
    st::AlarmVoice voice;
    // A page answer with two pending alarms. Only the first row (id 31) is expected to be
    // announced and marked; the second row must be ignored.
    const QString found = QStringLiteral(
        R"({"code":0,"data":{"list":[{"id":"31","loadometerName":"一号磅","playSoundContent":"苏A1 未登记",
            "playSoundContentMonitor":"请处理"},{"id":"32","playSoundContent":"second"}]}})");
    // The answer to the mark-as-played request.
    const QString mark = QStringLiteral(R"({"code":0,"msg":"ok"})");
};

// Answers are consumed in order: `found` answers the page query, `mark` answers the marking
// request.
TEST_F(AlarmAnnouncement, SpeaksThePendingAlarmFourTimesAndMarksIt)
{
    office.answers = {found, mark};
    st::TIotDeviceAlarmLog outcome;
    EXPECT_TRUE(
        st::PlayPendingAlarm(ctx, QStringLiteral(" A1 "), QStringLiteral("2025-03-05"), false, 3, voice, &outcome));
    ASSERT_EQ(office.requests.size(), 2u);
    EXPECT_EQ(Std(office.requests[0].path), "api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage");
    EXPECT_EQ(office.requests[0].body,
              Json(R"({"pageNum":1,"pageSize":3,"deleteFlag":"0","tMark":"0","playSoundFlag":"1",
                       "playSoundSuccess":"0","alarmTime":"2025-03-05 09:00:00","loadometerNo":"A1","pageSort":"6"})"));
    // The first row's playSoundContent is spoken four times, each time followed by a 1000 ms
    // pause.
    EXPECT_EQ(spoken, QStringList(4, QStringLiteral("苏A1 未登记")));
    EXPECT_EQ(pauses, std::vector<int>(4, 1000));
    EXPECT_EQ(Std(office.requests[1].path), "api/sys/iot/device/alarm/log/playIotDeviceAlarmLog");
    // Only the announced alarm is marked, with status "1", and only after all four utterances.
    EXPECT_EQ(office.requests[1].body, Json(R"({"id":"31","status":"1"})"));
    EXPECT_EQ(outcome.resultCode, 0);
    // The outcome message is "内容为" followed by the spoken content.
    EXPECT_EQ(Std(outcome.resultMessage), "内容为苏A1 未登记");
}

// alarmTime is the start of the hour before the clock's time. At 00:05 on 2025-03-05 that is
// "2025-03-04 23:00:00", so the date rolls back across midnight.
TEST_F(AlarmAnnouncement, QueriesFromTheStartOfThePreviousHourAcrossMidnight)
{
    clock.set(QDateTime(QDate(2025, 3, 5), QTime(0, 5)));
    office.answer(Json(R"({"code":0,"data":{"list":[]}})"));
    st::PlayPendingAlarm(ctx, QStringLiteral("A1"), QStringLiteral("2025-03-05"), false, 3, voice);
    EXPECT_EQ(office.requests[0].body["alarmTime"], "2025-03-04 23:00:00");
}

// The monitoring-place variant filters on playSoundSuccessMonitor and a trimmed billDate instead
// of alarmTime and loadometerNo. It speaks the row's loadometerName, a space and
// playSoundContentMonitor.
TEST_F(AlarmAnnouncement, MonitorPlaceAnnouncesWeighbridgeAndItsOwnText)
{
    office.answers = {found, mark};
    // A page size of 0 is sent as 10, and the date argument's spaces are trimmed before it goes
    // out as billDate.
    EXPECT_TRUE(st::PlayPendingAlarm(ctx, QStringLiteral("A1"), QStringLiteral(" 2025-03-05 "), true, 0, voice));
    EXPECT_EQ(office.requests[0].body,
              Json(R"({"pageNum":1,"pageSize":10,"deleteFlag":"0","tMark":"0","playSoundFlag":"1",
                       "playSoundSuccessMonitor":"0","billDate":"2025-03-05","pageSort":"6"})"));
    EXPECT_EQ(spoken, QStringList{QStringLiteral("一号磅 请处理")});
    // Marking uses the monitor path when the monitoring-place mode is selected.
    EXPECT_EQ(Std(office.requests[1].path), "api/sys/iot/device/alarm/log/playIotDeviceAlarmLogMonitor");
}

// One way the alarm query can end with nothing to announce. `answer` is the raw reply text;
// `resultCode` and `message` are what the outcome must carry.
struct QuietCase {
    const char *label;
    const char *answer;
    int resultCode;
    const char *message;
};

class NothingToAnnounce : public AlarmAnnouncement, public ::testing::WithParamInterface<QuietCase> { };

// In every row of the table only the query is sent and nothing is spoken.
TEST_P(NothingToAnnounce, StaysSilentAndMarksNothing)
{
    // The raw text is queued as is, so the empty text of the "NoAnswer" row can stand for a reply
    // with no content.
    office.answer(QString::fromUtf8(GetParam().answer));
    st::TIotDeviceAlarmLog outcome;
    EXPECT_FALSE(
        st::PlayPendingAlarm(ctx, QStringLiteral("A1"), QStringLiteral("2025-03-05"), false, 3, voice, &outcome));
    EXPECT_TRUE(spoken.isEmpty());
    EXPECT_EQ(office.requests.size(), 1u);
    EXPECT_EQ(outcome.resultCode, GetParam().resultCode);
    EXPECT_EQ(Std(outcome.resultMessage), GetParam().message);
}

// An empty list gives code 1. A refused query keeps the back office's code 500 and prefixes "查询失败"
// to its msg. An empty reply gives -1 with its own message.
INSTANTIATE_TEST_SUITE_P(
    Table, NothingToAnnounce,
    ::testing::Values(QuietCase{"NoAlarm", R"({"code":0,"data":{"list":[]}})", 1, "无，没有查询到报警日志"},
                      QuietCase{"Refused", R"({"code":500,"msg":"服务错误"})", 500, "查询失败服务错误"},
                      QuietCase{"NoAnswer", "", -1, "查询异常报错没有应答"}),
    [](const ::testing::TestParamInfo<QuietCase> &info) { return std::string(info.param.label); });

// If speaking fails partway, the alarm is not marked as played, so the next query will offer it
// again.
TEST_F(AlarmAnnouncement, AnAnnouncementThatBrokeOffIsOfferedAgain)
{
    office.answers = {found, mark};
    // Throws on the second utterance. PlayPendingAlarm must catch this, because the test expects a
    // false return, not an exception.
    voice.speak = [this](const QString &text) {
        spoken << text;
        if (spoken.size() == 2)
            throw std::runtime_error("voice gone");
    };
    EXPECT_FALSE(st::PlayPendingAlarm(ctx, QStringLiteral("A1"), QStringLiteral("2025-03-05"), false, 3, voice));
    EXPECT_EQ(spoken.size(), 2);
    // Only the page query went out, so the alarm stays pending.
    EXPECT_EQ(office.requests.size(), 1u) << "not marked played";
}

// A blank id is rejected before any request is sent. A non-zero code in the answer makes the
// marking fail even though a request went out.
TEST_F(RecordCallTest, MarkingAnAlarmNeedsItsId)
{
    EXPECT_FALSE(st::MarkAlarmPlayed(ctx, QStringLiteral(" "), false));
    EXPECT_TRUE(office.requests.empty());
    office.answer(Json(R"({"code":1,"msg":"已播放"})"));
    EXPECT_FALSE(st::MarkAlarmPlayed(ctx, QStringLiteral("31"), true));
    EXPECT_EQ(Std(office.last().path), "api/sys/iot/device/alarm/log/playIotDeviceAlarmLogMonitor");
}

} // namespace
