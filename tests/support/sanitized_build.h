#pragma once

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

// True with ThreadSanitizer. It runs a signal's handler only at the
// program's next call it intercepts, never inside one it does not: a
// SIGTERM that comes to a process stopped on SIGTTOU in tcsetattr is queued,
// the call is made again and stops again, and the handler never runs.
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

}  // namespace testsupport
