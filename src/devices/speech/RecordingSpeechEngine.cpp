/*
 * Backs the recording engine's voices. Each voice takes its number from the engine's creation
 * count and keeps the engine's live count up while it exists. All voices share one speaking flag
 * on the engine.
 */
#include "devices/speech/RecordingSpeechEngine.h"

namespace st {

class RecordingSpeechEngine::Voice : public SpeechVoice {
public:
    Voice(RecordingSpeechEngine &engine, int number)
        : m_engine(engine)
        , m_number(number)
    {
        ++m_engine.m_alive;
    }
    ~Voice() override { --m_engine.m_alive; }

    bool Speak(const QString &text, int flags, QString *error) override
    {
        // Appended before the scripted failure is asked, so a Speak that fails still shows in
        // utterances.
        m_engine.utterances.push_back({text, flags, m_number});
        if (m_engine.speakError) {
            const QString reason = m_engine.speakError(text, flags);
            if (!reason.isEmpty()) {
                if (error)
                    *error = reason;
                return false;
            }
        }
        // The purge clears the flag before the text sets it: SpeakPurge|SpeakAsync with text
        // leaves speaking true, while a purge with empty text leaves it false.
        if (flags & SpeakPurge)
            m_engine.speaking = false;
        if (!text.isEmpty())
            m_engine.speaking = (flags & SpeakAsync) != 0;
        return true;
    }
    int RunningState() const override { return m_engine.speaking ? VoiceIsSpeaking : VoiceDone; }

private:
    RecordingSpeechEngine &m_engine;
    int m_number;
};

QStringList RecordingSpeechEngine::spokenTexts() const
{
    QStringList out;
    for (const Utterance &u : utterances)
        if (!u.text.isEmpty())
            out << u.text;
    return out;
}

std::unique_ptr<SpeechVoice> RecordingSpeechEngine::CreateVoice(QString &error)
{
    if (!unavailable.isEmpty()) {
        error = unavailable;
        return nullptr;
    }
    if (!createErrors.isEmpty()) {
        const QString reason = createErrors.takeFirst();
        if (!reason.isEmpty()) {
            error = reason;
            return nullptr;
        }
    }
    // The pre-increment makes the first voice number 1.
    return std::make_unique<Voice>(*this, ++m_made);
}

} // namespace st
