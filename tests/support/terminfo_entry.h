#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// Compiles terminfo source (entries may `use=` the system's) with tic into
// dir, for TERMINFO=dir. Empty when it worked; otherwise what went wrong.
std::string compileTerminfo(const std::filesystem::path& dir, std::string_view source);

}  // namespace testsupport
