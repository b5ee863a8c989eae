/*
 * Returns the engine given to setSpeechEngine, or else a QtSpeechEngine constructed on the first
 * call.
 */
#include "devices/speech/QtSpeechEngine.h"

namespace st {

namespace {
SpeechEngine *g_engine = nullptr;
}

SpeechEngine &speechEngine()
{
    static QtSpeechEngine system;
    return g_engine ? *g_engine : system;
}

void setSpeechEngine(SpeechEngine *engine) { g_engine = engine; }

} // namespace st
