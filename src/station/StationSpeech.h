#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace st {

class MessageLog;
class SpeechEngine;
class SpeechVoice;
struct ApiContext;

// The station's computer speech: the start-up check that decides for the
// whole run whether it is used, the long-lived station voice, the computer
// voice part of lane prompts, the speech test and the alarm announcements.
//
// The alarm timer (playTimer, 60000 ms) belongs to the station with its other
// timers; this object only says when it runs (setAlarmTimerEnabled) and does
// the work of a tick (AlarmTick).
class StationSpeech {
public:
    static constexpr int kAlarmIntervalMs = 60000;
    static constexpr int kAlarmRepeat = 3;
    static inline const QString GatePhrase = QStringLiteral("正在启动门禁服务请稍等");
    static inline const QString WeighingPhrase = QStringLiteral("正在启动过磅服务请稍等");
    static inline const QString StartedLine = QStringLiteral("成功启动 语音播报提醒");
    static inline const QString NotStartedLine = QStringLiteral("启动失败 语音播报提醒");
    static inline const QString TestPhrase = QStringLiteral("正在测试文字转语音，请稍等");
    static inline const QString TestFailedText = QStringLiteral("文字转语音 播放失败");

    // `engine` null: the process-wide speech engine.
    explicit StationSpeech(MessageLog &messages, SpeechEngine *engine = nullptr);
    ~StationSpeech();
    StationSpeech(const StationSpeech &) = delete;
    StationSpeech &operator=(const StationSpeech &) = delete;

    // Start-up check, once per run: speaks the start phrase with a voice of
    // its own and, when that worked, makes the station voice. A station voice
    // that cannot be made leaves speech started and the voice empty.
    bool Start(bool gateMode);
    bool speechStarted() const { return m_started; }
    SpeechVoice *stationVoice() const { return m_voice.get(); }

    // The computer voice part of a lane prompt: cuts off the prompt being
    // spoken, then queues this one. True when the prompt may go on to the
    // boards: speech off, no station voice, or the text queued; false when
    // the voice refused.
    bool SpeakPrompt(const QString &text);

    // The speech test button: speaks the test phrase with a voice of its own,
    // whether or not speech started. True when TestFailedText is to be shown.
    bool SpeechTestFailed();

    // playTimer: on when speech started and the weightMessage switch is on.
    std::function<void(bool on)> setAlarmTimerEnabled;
    // The pause between alarm repeats; empty: the thread sleeps.
    std::function<void(int ms)> pause;
    void ApplyLayout(bool weightMessage);
    // One tick: announces the pending alarm of `loadometerNo`, if any, on the
    // station voice, and always turns the timer on again afterwards.
    void AlarmTick(const ApiContext &ctx, const QString &loadometerNo);

    // Frees the station voice (main form destruction).
    void Release();

private:
    SpeechEngine &engine() const;
    void enableAlarmTimer(bool on);

    MessageLog &m_messages;
    SpeechEngine *m_engine;
    bool m_started = false;
    std::unique_ptr<SpeechVoice> m_voice;
};

} // namespace st
