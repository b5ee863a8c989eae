#pragma once

#include <QString>

#include <memory>

namespace st {

// Flags of a voice's Speak call.
enum SpeakFlag : int {
    SpeakSync = 0,  // returns when the whole text has been spoken
    SpeakAsync = 1, // queues the text and returns at once
    SpeakPurge = 2, // stops what is being spoken and drops the queue first
};

// Running states a voice reports.
enum VoiceRunningState : int { VoiceDone = 1, VoiceIsSpeaking = 2 };

// One voice of the computer's speech output. Every call stays on the thread
// that created the voice; failures come back as false with a reason.
class SpeechVoice {
public:
    virtual ~SpeechVoice() = default;
    // With SpeakPurge and an empty text only the purge happens.
    virtual bool Speak(const QString &text, int flags, QString *error = nullptr) = 0;
    virtual int RunningState() const = 0;
    bool isSpeaking() const { return RunningState() == VoiceIsSpeaking; }
};

// Makes voices: the system's speech engine or a stand-in.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // A new voice, or null with the reason in `error`.
    virtual std::unique_ptr<SpeechVoice> CreateVoice(QString &error) = 0;
};

// The process-wide engine new voices come from: the system's speech-dispatcher
// engine unless a test or the simulator sets another.
SpeechEngine &speechEngine();
void setSpeechEngine(SpeechEngine *engine); // nullptr restores the system engine

} // namespace st
