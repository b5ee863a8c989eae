/*
 * Holds the process-wide clock pointer, falling back to a static system clock.
 */
#include "core/Clock.h"

namespace st {

namespace {
SystemClock g_systemClock;
Clock *g_clock = &g_systemClock;
} // namespace

Clock &clock() { return *g_clock; }

void setClock(Clock *c) { g_clock = c ? c : &g_systemClock; }

} // namespace st
