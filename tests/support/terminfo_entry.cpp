/*
 * Saves the source as entries.terminfo in dir, then has tic compile that file into the same
 * directory.
 */
#include "tests/support/terminfo_entry.h"

#include <fstream>

#include "tests/support/process.h"

namespace testsupport {

std::string compileTerminfo(const std::filesystem::path& dir, std::string_view source) {
  const std::filesystem::path file = dir / "entries.terminfo";
  {
    // The stream closes with this block, so tic reads the file after its buffer is flushed.
    std::ofstream out(file, std::ios::binary);
    out << source;
    if (!out) {
      return "cannot write " + file.string();
    }
  }
  const ProcessResult r = runProcess({"tic", "-x", "-o", dir.string(), file.string()});
  if (r.status != 0) {
    return "tic exited with " + std::to_string(r.status) + ": " + r.err;
  }
  return {};
}

}  // namespace testsupport
