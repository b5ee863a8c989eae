/*
 * Tests speech output. SpeakWithNewVoice and SpeakWithVoice are driven against a recording engine,
 * and the Qt-based engine's voice choice, time-out and failure paths are checked directly. The
 * fixture installs a manual clock for its lifetime, so the speech log lands in a predictable
 * per-day file, and logTexts reads that file back. The wrapper tests hand the recording engine in
 * directly, except one that installs it as the process-wide engine and removes it before
 * asserting. The real-engine tests skip themselves when the speechd plug-in, sound output or a
 * usable daemon is absent where they need it.
 */
#include "TempHome.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "devices/speech/QtSpeechEngine.h"
#include "devices/speech/RecordingSpeechEngine.h"
#include "devices/speech/SpeechOutput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextToSpeech>

#include <gtest/gtest.h>

namespace {

using st::RecordingSpeechEngine;

class SpeechOutput : public ::testing::Test {
protected:
    // The clock is installed in the constructor body, after every member is built, and removed in
    // the destructor body, before `clock` is destroyed, so the global never points at a dead
    // object.
    SpeechOutput() { st::setClock(&clock); }
    ~SpeechOutput() override { st::setClock(nullptr); }

    // Built from the same clock time the code under test uses, so it names the file the wrappers
    // write to, or would write to when a test expects no file.
    QString logPath() const { return st::Log::streamFilePath(home.paths(), st::SpeechLogStream, clock.now()); }
    // The texts of the speech log, without their time stamps.
    QStringList logTexts() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << line.mid(24).remove(QLatin1Char('\r'));
        return out;
    }

    TempHome home;
    // Nothing advances this clock, so every log line of a test goes to one file.
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(10, 20, 30))};
    // Records each utterance with its flags and counts the voices made and still alive, which is
    // how the tests see that voices are released.
    RecordingSpeechEngine engine;
};

class BlankText : public SpeechOutput, public ::testing::WithParamInterface<const char *> { };

TEST_P(BlankText, NeitherWrapperMakesSpeaksOrLogsAnything)
{
    const QString text = QString::fromUtf8(GetParam());
    // Blank text is refused before the engine is asked for a voice, which the count of one made
    // voice below confirms.
    EXPECT_FALSE(st::SpeakWithNewVoice(text, engine));
    QString unused;
    auto voice = engine.CreateVoice(unused);
    EXPECT_FALSE(st::SpeakWithVoice(text, voice.get()));
    EXPECT_EQ(engine.voicesMade(), 1) << "only the test's own voice";
    EXPECT_TRUE(engine.utterances.empty());
    EXPECT_FALSE(QFileInfo::exists(logPath()));
}

// The last value mixes ASCII whitespace with a full-width ideographic space, so that space must
// count as blank too.
INSTANTIATE_TEST_SUITE_P(Table, BlankText, ::testing::Values("", "   ", " \t\r\n　"));

TEST_F(SpeechOutput, NewVoiceSpeaksTheTrimmedTextToTheEndLogsItOnceAndIsReleased)
{
    // The surrounding spaces and newline are trimmed, the utterance is spoken with SpeakSync, the
    // voice is gone afterwards and the trimmed text is logged exactly once.
    EXPECT_TRUE(st::SpeakWithNewVoice(QStringLiteral("  车辆 苏A1 请上磅 \n"), engine));
    ASSERT_EQ(engine.utterances.size(), 1u);
    EXPECT_EQ(engine.utterances[0].text, QStringLiteral("车辆 苏A1 请上磅"));
    EXPECT_EQ(engine.utterances[0].flags, st::SpeakSync);
    EXPECT_EQ(engine.voicesAlive(), 0);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("车辆 苏A1 请上磅")});
    // The path holds a folder named for the clock's day of the month.
    EXPECT_TRUE(logPath().contains(QStringLiteral("/05/"))) << "a folder per day: " << logPath().toStdString();
}

TEST_F(SpeechOutput, SpeechLogIsWrittenWhateverTheDebugSwitchSays)
{
    // The debug switch is process-wide, so it is turned back on before any expectation runs,
    // leaving later tests unaffected.
    st::Log::setDebugEnabled(false);
    const bool spoken = st::SpeakWithNewVoice(QStringLiteral("你好"), engine);
    st::Log::setDebugEnabled(true);
    EXPECT_TRUE(spoken);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("你好")});
}

struct FailureCase {
    const char *label;
    bool creationFails;
    // The whole expected log line: the failure prefix followed by the reason the engine gave.
    const char *logged;
};

class SpeechFailure : public SpeechOutput, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(SpeechFailure, IsLoggedWithItsReasonAndAnsweredFalse)
{
    // Either voice creation reports an error, or creation succeeds and speaking fails; both must
    // end in one log line, a false answer and no live voice.
    if (GetParam().creationFails)
        engine.createErrors = {QStringLiteral("没有语音引擎")};
    else
        engine.speakError = [](const QString &, int) { return QStringLiteral("音频设备不可用"); };
    EXPECT_FALSE(st::SpeakWithNewVoice(QStringLiteral("正在启动过磅服务请稍等"), engine));
    EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(GetParam().logged)});
    EXPECT_EQ(engine.voicesAlive(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeechFailure,
                         ::testing::Values(FailureCase{"Creation", true, "加载报错没有语音引擎"},
                                           FailureCase{"Speaking", false, "播放报错音频设备不可用"}),
                         [](const ::testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.label); });

TEST_F(SpeechOutput, NoVoiceIsFalseWithoutALogLine)
{
    // With no voice there is nothing to speak and nothing to log; the call only answers false.
    EXPECT_FALSE(st::SpeakWithVoice(QStringLiteral("你好"), nullptr));
    EXPECT_FALSE(QFileInfo::exists(logPath()));
}

TEST_F(SpeechOutput, ProcessWideEngineIsTheOneNewVoicesComeFrom)
{
    // The engine is removed again before the expectations, since the pointer would dangle once
    // this fixture is destroyed.
    st::setSpeechEngine(&engine);
    const bool spoken = st::SpeakWithNewVoice(QStringLiteral("测试"));
    st::setSpeechEngine(nullptr);
    EXPECT_TRUE(spoken);
    EXPECT_EQ(engine.spokenTexts(), QStringList{QStringLiteral("测试")});
}

// --- the Qt engine -----------------------------------------------------------------

struct VoiceNamesCase {
    const char *label;
    QStringList names;
    int expected;
};

class MandarinVoice : public ::testing::TestWithParam<VoiceNamesCase> { };

TEST_P(MandarinVoice, IsChosenByName)
{
    EXPECT_EQ(st::QtSpeechEngine::MandarinVoiceIndex(GetParam().names), GetParam().expected);
}

// The table fixes the choice rules: -1 when no Mandarin voice exists; an exact code, compared
// case-insensitively, beats an espeak-style name even when listed later; Cantonese and
// Pinyin-reading voices are never taken; sit/cmn beats a plain chinese; a plain voice beats its
// +Adam variant, which is taken only when it is the sole Mandarin voice.
INSTANTIATE_TEST_SUITE_P(
    Table, MandarinVoice,
    ::testing::Values(
        VoiceNamesCase{"None", {}, -1},
        VoiceNamesCase{"OnlyWestern", {"english", "german"}, -1},
        VoiceNamesCase{"EspeakName", {"english", "Chinese_(Mandarin)"}, 1},
        VoiceNamesCase{"ExactCodeWins", {"Chinese_(Mandarin)", "en-us", "CMN"}, 2},
        VoiceNamesCase{"CantoneseNever", {"Chinese_(Cantonese)", "yue"}, -1},
        VoiceNamesCase{"MandarinBeforeCantonese", {"Chinese_(Cantonese)", "Chinese_(Mandarin)"}, 1},
        VoiceNamesCase{"PinyinReaderNever", {"cmn-latn-pinyin", "Chinese_Mandarin_latin_as_Pinyin"}, -1},
        VoiceNamesCase{"PlainChineseLast", {"chinese", "sit/cmn"}, 1},
        // as speech-dispatcher's espeak-ng module names them
        VoiceNamesCase{"SpeechDispatcherNames",
                       {"Bishnupriya Manipuri", "Chinese (Mandarin, latin as Pinyin)", "Hakka Chinese",
                        "Chinese (Mandarin, latin as English)+Adam", "Chinese (Mandarin, latin as English)"},
                       4},
        VoiceNamesCase{"VariantWhenAlone", {"Hakka Chinese+Adam", "Chinese (Mandarin, latin as English)+Adam"}, 1}),
    [](const ::testing::TestParamInfo<VoiceNamesCase> &i) { return std::string(i.param.label); });

TEST(SpeechTimeout, GrowsWithTheTextButStaysBounded)
{
    // The time-out is at least 3000 ms even for two characters, at least 250 ms per character for
    // 40 characters (10000 ms), and capped at 180000 ms however long the text.
    const int shortText = st::QtSpeechEngine::SpeakTimeoutMs(QStringLiteral("你好"));
    const int prompt = st::QtSpeechEngine::SpeakTimeoutMs(QString(40, QChar(0x597d)));
    EXPECT_GE(shortText, 3000) << "a daemon that is still starting";
    EXPECT_GT(prompt, shortText);
    EXPECT_GE(prompt, 40 * 250) << "Mandarin at four syllables a second";
    EXPECT_LE(st::QtSpeechEngine::SpeakTimeoutMs(QString(100000, QLatin1Char('a'))), 180000);
}

struct UnusableCase {
    const char *label;
    const char *engine;
    bool sound;
    bool daemonUnreachable;
    int withinMs; // the daemon's own answer comes before our start time-out
    const char *logged; // the whole line, or its start when the reason is the plug-in's
};

class UnusableEngine : public SpeechOutput, public ::testing::WithParamInterface<UnusableCase> { };

// The station then starts silent: creation fails at once with a reason.
TEST_P(UnusableEngine, FailsCleanlyAndQuickly)
{
    const UnusableCase &c = GetParam();
    // Without the plug-in the daemon case would fail as a missing engine, not as an unreachable
    // daemon, so it is skipped.
    const bool plugin = QTextToSpeech::availableEngines().contains(QString::fromUtf8(c.engine));
    if (c.daemonUnreachable && !plugin)
        GTEST_SKIP() << "no speechd engine plug-in on this machine";
    QTemporaryDir nowhere;
    const QByteArray previous = qgetenv("SPEECHD_ADDRESS");
    // The socket path lies in a folder that does not exist inside a fresh temporary directory, so
    // no daemon can be listening there.
    if (c.daemonUnreachable)
        qputenv("SPEECHD_ADDRESS",
                "unix_socket:" + nowhere.filePath(QStringLiteral("missing/none.sock")).toUtf8());
    st::QtSpeechEngine engine(QString::fromUtf8(c.engine));
    // Overrides the machine's sound check, so the NoSoundOutput case is reached on any machine.
    engine.soundOutputPresent = [&c] { return c.sound; };
    QElapsedTimer t;
    t.start();
    const bool spoken = st::SpeakWithNewVoice(QStringLiteral("你好"), engine);
    const qint64 elapsed = t.elapsed();
    if (c.daemonUnreachable)
        previous.isNull() ? qunsetenv("SPEECHD_ADDRESS") : qputenv("SPEECHD_ADDRESS", previous);
    EXPECT_FALSE(spoken);
    EXPECT_LT(elapsed, c.withinMs);
    const QStringList log = logTexts();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QString::fromUtf8(c.logged))) << log[0].toStdString();
    // The shortest expected start, the four-character prefix of the DaemonUnreachable case, must
    // be followed by the reason.
    EXPECT_GT(log[0].size(), 4) << "a reason follows";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableEngine,
    ::testing::Values(UnusableCase{"NotInstalled", "no-such-engine", true, false, 1000,
                                   "加载报错语音引擎no-such-engine未安装"},
                      UnusableCase{"NoSoundOutput", "speechd", false, false, 1000, "加载报错没有声音输出设备"},
                      // About 2 s on an idle machine; the bound is our start
                      // time-out and the worker's stop, for a loaded sanitizer run.
                      UnusableCase{"DaemonUnreachable", "speechd", true, true, 16000, "加载报错"}),
    [](const ::testing::TestParamInfo<UnusableCase> &i) { return std::string(i.param.label); });

// The real speech-dispatcher engine, where the machine can make sound.
TEST_F(SpeechOutput, SpeechDispatcherSpeaksAShortText)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        GTEST_SKIP() << "no speechd engine plug-in on this machine";
    if (!st::QtSpeechEngine::SoundOutputPresent())
        GTEST_SKIP() << "no sound output on this machine (no sound card, no sound server)";
    st::QtSpeechEngine speechd;
    QString error;
    auto voice = speechd.CreateVoice(error);
    if (!voice)
        GTEST_SKIP() << "speech-dispatcher not usable here: " << error.toStdString();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(st::SpeakWithVoice(QStringLiteral("你好"), voice.get())) << logTexts().join(' ').toStdString();
    EXPECT_FALSE(voice->isSpeaking()) << "a synchronous Speak returns when the text has been spoken";
    // Speaking must finish within its own time-out plus a second of slack.
    EXPECT_LT(t.elapsed(), st::QtSpeechEngine::SpeakTimeoutMs(QStringLiteral("你好")) + 1000);
}

} // namespace
