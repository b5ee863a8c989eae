#include "station/StationSpeech.h"

#include "backend/IotApi.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "devices/speech/SpeechOutput.h"

namespace st {

StationSpeech::StationSpeech(MessageLog &messages, SpeechEngine *engine)
    : m_messages(messages)
    , m_engine(engine)
{
}

StationSpeech::~StationSpeech() = default;

SpeechEngine &StationSpeech::engine() const { return m_engine ? *m_engine : speechEngine(); }

bool StationSpeech::Start(bool gateMode)
{
    m_started = SpeakWithNewVoice(gateMode ? GatePhrase : WeighingPhrase, engine());
    if (!m_started) {
        // No retry: the station runs without computer speech.
        m_messages.ShowMessageLine(NotStartedLine);
        return false;
    }
    m_messages.ShowMessageLine(StartedLine);
    QString error;
    try {
        m_voice = engine().CreateVoice(error);
    } catch (...) {
        m_voice.reset();
    }
    return true;
}

bool StationSpeech::SpeakPrompt(const QString &text)
{
    // Without a station voice there is nothing to address; the boards and
    // cameras still carry the prompt.
    if (!m_started || !m_voice)
        return true;
    QString error;
    bool queued = false;
    try {
        queued = (!m_voice->isSpeaking() || m_voice->Speak(QString(), SpeakPurge, &error))
            && m_voice->Speak(text, SpeakAsync, &error);
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    if (!queued)
        Log::LogCategory(QStringLiteral("播放报错") + error, SpeechLogStream, true);
    return queued;
}

bool StationSpeech::SpeechTestFailed()
{
    return !SpeakWithNewVoice(TestPhrase, engine());
}

void StationSpeech::ApplyLayout(bool weightMessage)
{
    enableAlarmTimer(m_started && weightMessage);
}

void StationSpeech::AlarmTick(const ApiContext &ctx, const QString &loadometerNo)
{
    enableAlarmTimer(false);
    // Without a station voice nothing could be heard: leave the alarm pending
    // instead of having it marked as announced.
    if (!loadometerNo.trimmed().isEmpty() && m_voice) {
        try {
            AlarmVoice voice;
            SpeechVoice *v = m_voice.get();
            voice.speak = [v](const QString &text) { SpeakWithVoice(text, v); };
            voice.pause = pause;
            const QString today = clock().now().toString(QStringLiteral("yyyy-MM-dd"));
            PlayPendingAlarm(ctx, loadometerNo, today, false, kAlarmRepeat, voice);
        } catch (...) {
            // the next tick offers the alarm again
        }
    }
    enableAlarmTimer(true);
}

void StationSpeech::Release() { m_voice.reset(); }

void StationSpeech::enableAlarmTimer(bool on)
{
    if (setAlarmTimerEnabled)
        setAlarmTimerEnabled(on);
}

} // namespace st
