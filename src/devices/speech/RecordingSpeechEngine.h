#pragma once

#include "devices/speech/SpeechVoice.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace st {

// A speech engine that speaks nothing: it records every Speak of every voice
// it made, in order, and fails where its script says. For tests and for a
// station run without sound.
class RecordingSpeechEngine : public SpeechEngine {
public:
    struct Utterance {
        QString text;
        int flags = SpeakSync;
        int voice = 0; // 1 for the first voice made, 2 for the next...
    };

    std::vector<Utterance> utterances;
    // Non-empty: every creation fails with this reason (a station without
    // speech).
    QString unavailable;
    // Otherwise each creation takes the first entry, if any: empty succeeds,
    // any other text fails with that reason.
    QStringList createErrors;
    // A non-empty answer makes that Speak fail with it.
    std::function<QString(const QString &text, int flags)> speakError;
    // What the voices report: an async Speak sets it, a purge or a
    // synchronous Speak clears it.
    bool speaking = false;

    int voicesMade() const { return m_made; }
    int voicesAlive() const { return m_alive; }
    // The texts of the utterances, in order (purges without text left out).
    QStringList spokenTexts() const;

    std::unique_ptr<SpeechVoice> CreateVoice(QString &error) override;

private:
    class Voice;
    int m_made = 0;
    int m_alive = 0;
};

} // namespace st
