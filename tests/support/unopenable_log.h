#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testsupport {

// A FIFO nobody reads, moved over dir's log in one step: the next open of
// the log fails (ENXIO), before a run or during one, and no open in between
// can create a file in its place.
inline void makeTheLogUnopenable(const std::filesystem::path& dir) {
  const std::filesystem::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0664), 0) << std::strerror(errno);
  std::filesystem::rename(fifo, dir / "vornsim_log");
}

}  // namespace testsupport
