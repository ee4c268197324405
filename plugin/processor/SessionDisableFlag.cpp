/*
 * Defines the process-wide pass-through flag, cleared at start so no instance is forced to pass
 * MIDI straight through.
 */
#include "SessionDisableFlag.h"

std::atomic<bool> sessionDisableFlag { false };
