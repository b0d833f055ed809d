#pragma once

namespace testsupport {

// The unit tests' program stands in for tcsetattr: the real call, then,
// once, the hook set here. Inside a give-back that is between the settings
// and the bytes; inside a takeover, between the raw settings and the enter
// sequence.
void runAfterNextSetMode(void (*hook)());

}  // namespace testsupport
