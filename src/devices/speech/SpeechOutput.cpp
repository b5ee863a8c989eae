/*
 * Speaks text synchronously, either on a given voice or on one an engine creates for the call.
 * Exceptions from creation or speech become logged failure reasons, and each text that is spoken
 * is logged to the speech stream.
 */
#include "devices/speech/SpeechOutput.h"

#include "core/Log.h"

namespace st {

namespace {

void logSpeech(const QString &text)
{
    Log::LogCategory(text, SpeechLogStream, true);
}

} // namespace

bool SpeakWithNewVoice(const QString &text)
{
    return SpeakWithNewVoice(text, speechEngine());
}

bool SpeakWithNewVoice(const QString &text, SpeechEngine &engine)
{
    if (text.trimmed().isEmpty())
        return false;
    QString error;
    std::unique_ptr<SpeechVoice> voice;
    try {
        voice = engine.CreateVoice(error);
    } catch (const std::exception &e) {
        // Exceptions are caught so that a failing engine gives false and a log line instead of
        // leaving the caller.
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    // An exception leaves voice null with its reason set; a creation that returns null without a
    // reason logs the prefix alone.
    if (!voice) {
        logSpeech(QStringLiteral("加载报错") + error);
        return false;
    }
    return SpeakWithVoice(text, voice.get());
}

bool SpeakWithVoice(const QString &text, SpeechVoice *voice)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !voice)
        return false;
    QString error;
    bool spoken = false;
    try {
        spoken = voice->Speak(trimmed, SpeakSync, &error);
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (!spoken) {
        logSpeech(QStringLiteral("播放报错") + error);
        return false;
    }
    // The trimmed text is logged, not the caller's text.
    logSpeech(trimmed);
    return true;
}

} // namespace st
