#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "debug_log.h"

namespace vornsim {

// One trace line: the label followed by the number in decimal.
inline void logValue(std::string_view label, std::int64_t value) {
  WriteToLog(std::string(label) + std::to_string(value) + "\n");
}

}  // namespace vornsim
