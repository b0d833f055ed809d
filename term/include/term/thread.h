#pragma once

#include <functional>

namespace term {

// Starts every thread of the program but the drawing one: body runs with
// the terminal's signals held from the thread's first instant (their
// handlers then only ever run on the drawing thread, between frames) and
// on a signal stack of its own for the crash handlers. The thread is never
// joined; one that is still running when the process ends ends with it.
// Throws std::system_error ("cannot start a thread: " and the system's
// reason) when it cannot.
void startThread(std::function<void()> body);

}  // namespace term
