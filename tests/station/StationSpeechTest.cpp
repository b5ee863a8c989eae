/*
 * Tests StationSpeech against a RecordingSpeechEngine, a MessageLog memo and the speech log file.
 * The fixture hooks the alarm-timer switch and the pause callback into vectors so each test can
 * check their exact order. Tests cover the start decision, the alarm timer on layout changes, lane
 * prompts that cut off a running prompt, and alarm ticks that query the back office, speak the
 * alarm and report it played. Engine fields such as createErrors, speakError, speaking and
 * unavailable are set before the call under test to steer each case.
 */
#include "backend/FakeBackOffice.h"

#include "core/Log.h"
#include "core/MessageLog.h"
#include "devices/speech/RecordingSpeechEngine.h"
#include "devices/speech/SpeechOutput.h"
#include "station/StationSpeech.h"

#include <QFile>

namespace {

using st::RecordingSpeechEngine;
using st::StationSpeech;

class StationSpeechTest : public RecordCallTest {
protected:
    StationSpeechTest()
    {
        // Each switch is recorded in order, so {false, true} means the timer was turned off and
        // then back on.
        speech.setAlarmTimerEnabled = [this](bool on) { timerSwitches.push_back(on); };
        speech.pause = [this](int ms) { pauses.push_back(ms); };
    }

    // Matches by suffix because memo lines carry text in front of the message itself.
    bool memoHas(const QString &text) const
    {
        for (const QString &l : messages.lines())
            if (l.endsWith(text))
                return true;
        return false;
    }
    // Reads today's speech log file by the path st::Log builds from the home paths and the fixture
    // clock, returning an empty list when no file exists yet.
    QStringList speechLog() const
    {
        QFile f(st::Log::streamFilePath(home.paths(), st::SpeechLogStream, clock.now()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << line.mid(24);
        return out;
    }
    // Utterances of the station voice (the start phrase has a voice of its own).
    std::vector<RecordingSpeechEngine::Utterance> stationUtterances() const
    {
        // Keeps only utterances on voice stationVoiceNumber, so index 0 is the first station
        // prompt and not the start phrase.
        std::vector<RecordingSpeechEngine::Utterance> out;
        for (const auto &u : engine.utterances)
            if (u.voice == stationVoiceNumber)
                out.push_back(u);
        return out;
    }

    RecordingSpeechEngine engine;
    st::MessageLog messages;
    StationSpeech speech{messages, &engine};
    std::vector<bool> timerSwitches;
    std::vector<int> pauses;
    // Utterances on any other voice number are filtered out by stationUtterances.
    int stationVoiceNumber = 2;
};

// --- start-up check ------------------------------------------------------------------

struct StartCase {
    const char *label;
    bool gateMode;
    QStringList createErrors;
    const char *speakFailure; // the start phrase fails with this
    bool started;
    bool voice;
    const char *phrase;
    const char *memo;
};

class SpeechStart : public StationSpeechTest, public ::testing::WithParamInterface<StartCase> { };

TEST_P(SpeechStart, DecidesOnceFromTheStartPhrase)
{
    const StartCase &c = GetParam();
    engine.createErrors = c.createErrors;
    if (c.speakFailure)
        engine.speakError = [&c](const QString &, int) { return QString::fromUtf8(c.speakFailure); };
    EXPECT_EQ(speech.Start(c.gateMode), c.started);
    EXPECT_EQ(speech.speechStarted(), c.started);
    EXPECT_EQ(speech.stationVoice() != nullptr, c.voice);
    // One voice stays alive only when the station voice was made; the voice that spoke the start
    // phrase must be gone either way.
    EXPECT_EQ(engine.voicesAlive(), c.voice ? 1 : 0) << "the start phrase's voice is released";
    if (c.phrase) {
        ASSERT_FALSE(engine.utterances.empty());
        EXPECT_EQ(engine.utterances[0].text, QString::fromUtf8(c.phrase));
        // The start phrase is spoken synchronously, so its outcome is known before Start returns.
        EXPECT_EQ(engine.utterances[0].flags, st::SpeakSync);
    }
    EXPECT_TRUE(memoHas(QString::fromUtf8(c.memo)));
    // Exactly one of the started and not-started memo lines may appear.
    EXPECT_FALSE(memoHas(c.started ? StationSpeech::NotStartedLine : StationSpeech::StartedLine));
}

// In the StationVoiceFails row the first createErrors entry is empty and the second holds an
// error: the row expects speech to count as started while no station voice exists.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeechStart,
    ::testing::Values(
        StartCase{"Weighing", false, {}, nullptr, true, true, "正在启动过磅服务请稍等", "成功启动 语音播报提醒"},
        StartCase{"GatePost", true, {}, nullptr, true, true, "正在启动门禁服务请稍等", "成功启动 语音播报提醒"},
        StartCase{"NoEngine", false, {"没有语音引擎"}, nullptr, false, false, nullptr, "启动失败 语音播报提醒"},
        StartCase{"PhraseFails", false, {}, "音频设备不可用", false, false, "正在启动过磅服务请稍等",
                  "启动失败 语音播报提醒"},
        StartCase{"StationVoiceFails", false, {"", "语音对象创建失败"}, nullptr, true, false,
                  "正在启动过磅服务请稍等", "成功启动 语音播报提醒"}),
    [](const ::testing::TestParamInfo<StartCase> &i) { return std::string(i.param.label); });

// With the engine unavailable nothing is created or spoken, prompts still report success, and the
// same load error reaches the speech log twice across these calls.
TEST_F(StationSpeechTest, StationWithoutSpeechStaysSilentForTheRun)
{
    engine.unavailable = QStringLiteral("没有声音输出设备");
    EXPECT_FALSE(speech.Start(false));
    EXPECT_TRUE(speech.SpeakPrompt(QStringLiteral("过磅成功")));
    EXPECT_TRUE(speech.SpeechTestFailed());
    EXPECT_EQ(engine.voicesMade(), 0);
    EXPECT_TRUE(engine.utterances.empty());
    EXPECT_EQ(speechLog(), QStringList(2, QStringLiteral("加载报错没有声音输出设备")));
}

TEST_F(StationSpeechTest, FailedStartKeepsTheAlarmTimerOffButTheSpeechTestWorks)
{
    engine.createErrors = {QStringLiteral("没有语音引擎")};
    EXPECT_FALSE(speech.Start(false));
    // ApplyLayout is called twice to show that every call switches the timer, and each switch
    // stays off while speech is not started.
    speech.ApplyLayout(true);
    speech.ApplyLayout(true);
    EXPECT_EQ(timerSwitches, (std::vector<bool>{false, false}));

    EXPECT_FALSE(speech.SpeechTestFailed()) << "the test uses a voice of its own";
    EXPECT_EQ(engine.spokenTexts(), QStringList{StationSpeech::TestPhrase});
    // The test voice is released after speaking TestPhrase.
    EXPECT_EQ(engine.voicesAlive(), 0);

    // The earlier error was used up by Start, since the test voice at 125 was created, so it is
    // set again to make the next creation fail.
    engine.createErrors = {QStringLiteral("没有语音引擎")};
    EXPECT_TRUE(speech.SpeechTestFailed());
}

struct LayoutCase {
    bool startOk;
    bool weightMessage;
    bool timerOn;
};

class AlarmTimerSwitch : public StationSpeechTest, public ::testing::WithParamInterface<LayoutCase> { };

// The timer runs only in the row where start succeeded and the weight-message switch is on; each
// of the three other rows gives a single false.
TEST_P(AlarmTimerSwitch, RunsOnlyWithSpeechAndTheSwitch)
{
    if (!GetParam().startOk)
        engine.createErrors = {QStringLiteral("没有语音引擎")};
    speech.Start(false);
    speech.ApplyLayout(GetParam().weightMessage);
    EXPECT_EQ(timerSwitches, std::vector<bool>{GetParam().timerOn});
}

INSTANTIATE_TEST_SUITE_P(Table, AlarmTimerSwitch,
                         ::testing::Values(LayoutCase{true, true, true}, LayoutCase{true, false, false},
                                           LayoutCase{false, true, false}, LayoutCase{false, false, false}));

// --- lane prompts -------------------------------------------------------------------

TEST_F(StationSpeechTest, NewPromptWhileSpeakingCutsTheOldOneOffFirst)
{
    ASSERT_TRUE(speech.Start(false));
    EXPECT_TRUE(speech.SpeakPrompt(QStringLiteral("苏A1 请上磅")));
    // Without this the second prompt would not need a purge, and the flags checked below would
    // differ.
    ASSERT_TRUE(speech.stationVoice()->isSpeaking());
    EXPECT_TRUE(speech.SpeakPrompt(QStringLiteral("过磅成功")));

    const auto u = stationUtterances();
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[0].text, QStringLiteral("苏A1 请上磅"));
    EXPECT_EQ(u[0].flags, st::SpeakAsync) << "nothing to cut off yet";
    EXPECT_TRUE(u[1].text.isEmpty());
    // An empty SpeakPurge utterance cancels the running prompt before the new one is queued
    // asynchronously.
    EXPECT_EQ(u[1].flags, st::SpeakPurge);
    EXPECT_EQ(u[2].text, QStringLiteral("过磅成功"));
    EXPECT_EQ(u[2].flags, st::SpeakAsync);
}

TEST_F(StationSpeechTest, RefusedPurgeEndsThePromptWithFalse)
{
    ASSERT_TRUE(speech.Start(false));
    // Forces isSpeaking so the second prompt takes the purge path.
    engine.speaking = true;
    engine.speakError = [](const QString &, int flags) {
        return flags == st::SpeakPurge ? QStringLiteral("语音服务断开") : QString();
    };
    EXPECT_FALSE(speech.SpeakPrompt(QStringLiteral("过磅成功")));
    // The single recorded utterance is the refused purge; the prompt after it is never sent.
    EXPECT_EQ(stationUtterances().size(), 1u) << "the prompt itself is not queued";
    EXPECT_EQ(speechLog().last(), QStringLiteral("播放报错语音服务断开"));
}

TEST_F(StationSpeechTest, PromptsWithoutAComputerVoiceGoOnToTheBoards)
{
    // speech not started
    engine.createErrors = {QStringLiteral("没有语音引擎")};
    speech.Start(false);
    EXPECT_TRUE(speech.SpeakPrompt(QStringLiteral("过磅成功")));
    // started, but the station voice could not be made
    StationSpeech started(messages, &engine);
    engine.createErrors = {QString(), QStringLiteral("语音对象创建失败")};
    ASSERT_TRUE(started.Start(false));
    EXPECT_TRUE(started.SpeakPrompt(QStringLiteral("过磅成功")));
    // The prompt is never spoken by a computer voice, yet SpeakPrompt returns true.
    EXPECT_FALSE(engine.spokenTexts().contains(QStringLiteral("过磅成功")));
}

// --- alarm announcements ------------------------------------------------------------

class AlarmTick : public StationSpeechTest {
protected:
    // The alarm content is padded with spaces so the tests can check that it is trimmed before
    // speaking.
    const QString found = QStringLiteral(
        R"({"code":0,"data":{"list":[{"id":"31","playSoundContent":" 苏A1 未登记 "}]}})");
    const QString mark = QStringLiteral(R"({"code":0,"msg":"ok"})");
};

TEST_F(AlarmTick, SpeaksThePendingAlarmFourTimesOnTheStationVoiceAndReportsItPlayed)
{
    ASSERT_TRUE(speech.Start(false));
    office.answers = {found, mark};
    // The weighbridge number is padded too; the query body at 216 expects it trimmed to "A1".
    speech.AlarmTick(ctx, QStringLiteral(" A1 "));

    // The timer is off while the tick runs and back on after it, so ticks cannot overlap.
    EXPECT_EQ(timerSwitches, (std::vector<bool>{false, true}));
    ASSERT_EQ(office.requests.size(), 2u);
    EXPECT_EQ(office.requests[0].body["loadometerNo"], "A1");
    EXPECT_EQ(office.requests[0].body["alarmTime"], "2025-03-05 09:00:00");
    EXPECT_EQ(Std(office.requests[1].path), "api/sys/iot/device/alarm/log/playIotDeviceAlarmLog");
    // The second request marks the alarm with the id taken from the first answer.
    EXPECT_EQ(office.requests[1].body, Json(R"({"id":"31","status":"1"})"));

    const auto u = stationUtterances();
    ASSERT_EQ(u.size(), 4u);
    for (const auto &one : u) {
        EXPECT_EQ(one.text, QStringLiteral("苏A1 未登记"));
        EXPECT_EQ(one.flags, st::SpeakSync);
    }
    // Each of the four repeats is followed by a 1000 ms pause through the pause hook.
    EXPECT_EQ(pauses, std::vector<int>(4, 1000));
    const QStringList log = speechLog();
    // The first log line comes before the alarm; the four after it are one per spoken repeat.
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log.mid(1), QStringList(4, QStringLiteral("苏A1 未登记"))) << "one line per utterance";
}

TEST_F(AlarmTick, EmptyWeighbridgeNumberOnlyTurnsTheTimerBackOn)
{
    ASSERT_TRUE(speech.Start(false));
    // A whitespace-only number is treated as empty, so no query is made.
    speech.AlarmTick(ctx, QStringLiteral("  "));
    EXPECT_EQ(timerSwitches, (std::vector<bool>{false, true}));
    EXPECT_TRUE(office.requests.empty());
    EXPECT_TRUE(stationUtterances().empty());
    EXPECT_TRUE(pauses.empty());
}

TEST_F(AlarmTick, FailuresAreSwallowedAndTheTimerRunsOn)
{
    ASSERT_TRUE(speech.Start(false));
    // Only this single answer is queued, so the tick stops early with nothing spoken.
    office.answer(QString());
    speech.AlarmTick(ctx, QStringLiteral("A1"));
    EXPECT_EQ(timerSwitches, (std::vector<bool>{false, true}));
    EXPECT_TRUE(stationUtterances().empty());

    // a voice that fails: nothing raised, the timer still comes back
    timerSwitches.clear();
    office.requests.clear();
    office.answers = {found, mark};
    // Every utterance fails, yet all four repeats are still attempted.
    engine.speakError = [](const QString &, int) { return QStringLiteral("音频设备不可用"); };
    speech.AlarmTick(ctx, QStringLiteral("A1"));
    EXPECT_EQ(timerSwitches, (std::vector<bool>{false, true}));
    EXPECT_EQ(stationUtterances().size(), 4u);
}

TEST_F(AlarmTick, WithoutAStationVoiceNoAlarmIsTakenAsPlayed)
{
    // Start succeeds but the station voice is not made, so the tick must not query or mark any
    // alarm.
    engine.createErrors = {QString(), QStringLiteral("语音对象创建失败")};
    ASSERT_TRUE(speech.Start(false));
    office.answers = {found, mark};
    speech.AlarmTick(ctx, QStringLiteral("A1"));
    EXPECT_EQ(timerSwitches, (std::vector<bool>{false, true}));
    EXPECT_TRUE(office.requests.empty()) << "the alarm stays pending for a station that can speak it";
    // Only the start phrase, spoken on its own voice, ever reaches the engine.
    EXPECT_EQ(engine.spokenTexts(), QStringList{StationSpeech::WeighingPhrase});
}

} // namespace
