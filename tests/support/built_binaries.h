#pragma once

namespace testsupport {

// The binaries the end-to-end tests run, as the build passes them in.
inline constexpr const char* kProgramBinary = VORNSIM_BINARY;
inline constexpr const char* kTermDemoBinary = VORNSIM_TERM_DEMO;

}  // namespace testsupport
