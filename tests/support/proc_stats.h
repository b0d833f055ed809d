#pragma once

#include <chrono>
#include <optional>

namespace testsupport {

// What /proc says about a running process; none (or -1) once it is gone.

// VmRSS, in KiB.
std::optional<long> residentKib(int pid);
// Entries of /proc/<pid>/fd.
int openFdCount(int pid);
// Entries of /proc/<pid>/task.
int threadCount(int pid);
// The state letter of /proc/<pid>/stat: R, S, T, Z, ...
std::optional<char> processState(int pid);
// Peak resident set size (VmHWM), in KiB.
std::optional<long> peakResidentKib(int pid);
// User plus system time of all the process's threads, in nanoseconds where
// the kernel keeps scheduler statistics, else in clock ticks.
std::optional<std::chrono::nanoseconds> cpuTime(int pid);
// The system call thread tid waits in, from /proc; none while it runs.
std::optional<long> waitingInSyscall(int pid, int tid);

}  // namespace testsupport
