/*
 * Runs small bodies through vornsim::runReportingFatalErrors and checks both the status it returns
 * and the exact bytes it writes to the descriptor it is given. Each test passes the write end of
 * an ErrPipe as that descriptor, lets the body throw or return, and then reads the pipe back.
 * Nothing reads while the body runs, so all output has to fit in the pipe's buffer. The status
 * comes first and text() last, because text() closes the write end.
 */
#include "src/fatal_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// A pipe standing for standard error.
class ErrPipe {
 public:
  ErrPipe() { EXPECT_EQ(pipe2(fds_.data(), O_CLOEXEC), 0); }
  ~ErrPipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  ErrPipe(const ErrPipe&) = delete;
  ErrPipe& operator=(const ErrPipe&) = delete;

  int writeFd() const { return fds_[1]; }
  void put(std::string_view text) {
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Everything written so far.
  std::string text() {
    // read() reports end of file only when no write end is open; without this close the loop below
    // would block once the pipe is drained. Hence put() and writeFd() are of no use afterwards.
    // The -1 keeps the destructor from closing a descriptor number that may have been reused.
    close(fds_[1]);
    fds_[1] = -1;
    std::string out;
    std::array<char, 256> buf{};
    ssize_t got = 0;
    while ((got = read(fds_[0], buf.data(), buf.size())) > 0) {
      out.append(buf.data(), static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  std::array<int, 2> fds_{-1, -1};
};

// Stands for the terminal: says when unwinding gives it back.
struct Restorer {
  ErrPipe& err;
  ~Restorer() { err.put("restored\n"); }
};

TEST(FatalErrorReport, ReportsAfterUnwindingAndEndsWithStatusTwo) {
  ErrPipe err;
  const int status = vornsim::runReportingFatalErrors(
      [&err] {
        // Destroyed as the exception leaves the body, so "restored" comes first only if the report
        // is written after unwinding.
        const Restorer terminal{err};
        throw vornsim::FatalError("cannot open vornsim_log: Is a directory");
      },
      err.writeFd());
  EXPECT_EQ(status, vornsim::kFatalExitStatus);
  EXPECT_EQ(err.text(), "restored\nvornsim: cannot open vornsim_log: Is a directory\n");
}

TEST(FatalErrorReport, AnyOtherEscapingErrorIsReportedTheSameWay) {
  ErrPipe err;
  EXPECT_EQ(
      vornsim::runReportingFatalErrors([] { throw std::runtime_error("boom"); }, err.writeFd()),
      vornsim::kFatalExitStatus);
  EXPECT_EQ(err.text(), "vornsim: boom\n");
}

// std::bad_alloc's what() names a C++ type, no words of a user's.
TEST(FatalErrorReport, AllocationFailuresReadOutOfMemory) {
  const std::function<void()> bodies[] = {
      [] { throw std::bad_alloc(); },
      [] { throw std::bad_array_new_length(); },
  };
  for (const auto& body : bodies) {
    ErrPipe err;
    EXPECT_EQ(vornsim::runReportingFatalErrors(body, err.writeFd()), vornsim::kFatalExitStatus);
    EXPECT_EQ(err.text(), "vornsim: out of memory\n");
  }
}

// The line is built without the heap, in room of its own: a reason longer
// than that is cut, and still ends the line.
TEST(FatalErrorReport, AnOverlongReasonIsCutToOneLine) {
  const std::string reason(5000, 'x');
  ErrPipe err;
  EXPECT_EQ(
      vornsim::runReportingFatalErrors([&] { throw std::runtime_error(reason); }, err.writeFd()),
      vornsim::kFatalExitStatus);
  const std::string text = err.text();
  EXPECT_TRUE(text.starts_with("vornsim: xxxxxxxx")) << text.substr(0, 40);
  EXPECT_LT(text.size(), reason.size());
  // The first newline must be the last byte, so there is exactly one. Empty text would pass here,
  // as both sides would be npos; the prefix check above rules that out.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line";
}

TEST(FatalErrorReport, ANormalEndIsSilentWithStatusZero) {
  ErrPipe err;
  bool ran = false;
  EXPECT_EQ(vornsim::runReportingFatalErrors([&ran] { ran = true; }, err.writeFd()), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
