// What /proc says about a running process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace ptymeasure {

// User plus system time of all the process's threads, in nanoseconds where
// the kernel keeps scheduler statistics, else in clock ticks.
std::optional<std::chrono::nanoseconds> CpuTime(pid_t pid);

// Peak resident set size (VmHWM), in KiB.
std::optional<long> PeakResidentKib(pid_t pid);

}  // namespace ptymeasure
