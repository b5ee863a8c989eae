#pragma once

#include "devices/speech/SpeechVoice.h"

#include <QString>

namespace st {

// The log stream of the speech output (its own folder per day, always written).
inline const QString SpeechLogStream = QStringLiteral("SAPI_SpVoice_Msg");

// Speaks the trimmed text with a voice made for this call and released after
// it; true when the text was spoken. A blank text creates and logs nothing.
bool SpeakWithNewVoice(const QString &text);
bool SpeakWithNewVoice(const QString &text, SpeechEngine &engine);

// Speaks the trimmed text on `voice` and returns when it has been spoken.
// A blank text or no voice gives false without a log line; a spoken text is
// logged as it was spoken.
bool SpeakWithVoice(const QString &text, SpeechVoice *voice);

} // namespace st
