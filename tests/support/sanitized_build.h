#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/process.h"

namespace testsupport {

// True in a build with AddressSanitizer or ThreadSanitizer. Those slow every
// redraw down several times and keep memory of their own (quarantine, shadow,
// history) that grows while the program runs, so tests send less to them
// and do not check resident memory.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// True with ThreadSanitizer. It runs a signal's handler not when the signal
// comes but at the program's next call it intercepts: a SIGTERM to a
// process stopped on SIGTTOU in tcsetattr is queued, the call is made again
// and stops again, and the handler never runs.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizedBuild = true;
#else
inline constexpr bool kThreadSanitizedBuild = false;
#endif
#else
inline constexpr bool kThreadSanitizedBuild = false;
#endif

// A sanitizer reports a SIGSEGV, even a sent one, as a crash of its own and
// exits with its own status; without its handler the program's shows.
inline EnvChanges withoutSanitizerSegvHandler() {
  EnvChanges env;
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    const std::string options = current != nullptr ? std::string(current) + ":" : std::string();
    env.emplace_back(name, options + "handle_segv=0");
  }
  return env;
}

}  // namespace testsupport
