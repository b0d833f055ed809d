#pragma once

#include <cstdint>
#include <string_view>

namespace vornsim {

// The trace file, resolved against the working directory at every call.
inline constexpr const char* kLogPath = "vornsim_log";

// Appends d to the trace file, opening and closing it each time so that
// every line is in the file, for any reader to see, when this returns (in
// the kernel's cache: nothing waits for the disk). Throws FatalError when
// the file cannot be opened; a line the file cannot take whole is dropped.
void WriteToLog(std::string_view d);

// One trace line: the label followed by the number in decimal.
void logValue(std::string_view label, std::int64_t value);

}  // namespace vornsim
