#pragma once

namespace term {

// The takeover asks the terminal two questions (the keyboard-protocol flags,
// then DA1); their answers come one round trip later, which over ssh can be
// most of a second. An answer that arrives after the program has given the
// terminal back would be typed into the user's shell, so every way out
// drops it first.

// Right after the queries went out. Async-signal-safe.
void noteQueriesSent();

// Reader thread, on DA1's answer: nothing more is owed. Async-signal-safe.
void noteDeviceAttributesReply();

// Every way out, while the terminal is still raw (nothing echoes): while
// DA1's answer is owed, waits a bounded while for it and drops it.
// Async-signal-safe.
void dropOwedReply();

}  // namespace term
