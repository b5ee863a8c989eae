#pragma once

#include "devices/speech/SpeechVoice.h"

#include <QStringList>

#include <functional>

namespace st {

// Voices of Qt's text-to-speech through one of its engines, normally the
// speech-dispatcher plug-in ("speechd") with espeak-ng behind it.
//
// Each voice runs its speech object on a thread of its own: the plug-in
// reports progress through that thread's event queue, so a synchronous Speak
// can block the caller's thread with a plain bounded wait instead of a
// nested event loop on it.
class QtSpeechEngine : public SpeechEngine {
public:
    explicit QtSpeechEngine(QString engineName = QStringLiteral("speechd"));

    std::unique_ptr<SpeechVoice> CreateVoice(QString &error) override;

    // Bound on opening the engine (the plug-in may start the speech daemon).
    int startTimeoutMs = 10000;
    // Without any sound output the daemon takes the text and never finishes
    // it; such a machine gets no voice at all instead of stalled prompts.
    std::function<bool()> soundOutputPresent = &SoundOutputPresent;
    static bool SoundOutputPresent();

    // The Mandarin voice among the engine's voice names: "cmn" itself, or a
    // name that mentions cmn, Mandarin or Chinese (not another Chinese
    // language, not the pinyin reader), plain voices before their "+variant"
    // forms; -1 when there is none. The engine's locale list may not show
    // Chinese, so names decide.
    static int MandarinVoiceIndex(const QStringList &voiceNames);
    // How long a synchronous Speak may take for `text` before it is given up.
    static int SpeakTimeoutMs(const QString &text);

private:
    QString m_engineName;
};

} // namespace st
