#pragma once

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

}  // namespace testsupport
