#include "tests/support/answering_pty.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "term/fd_io.h"
#include "term/pure/control_sequences.h"
#include "tests/support/process.h"
#include "tests/support/utf8_locale.h"

namespace testsupport {
namespace {

// What a kitty-protocol terminal reports with no flags pushed yet.
constexpr std::string_view kFlagsReply = "\x1b[?0u";
// A VT220-class terminal's DA1.
constexpr std::string_view kDeviceAttributesReply = "\x1b[?62;22c";
constexpr int kChildExecFailed = 127;
constexpr const char* kTerm = "xterm-256color";

}  // namespace

AnsweringPty::AnsweringPty(const std::string& binary, const std::filesystem::path& dir,
                           QueryAnswer answer, int width, int height, const EnvChanges& env)
    : answer_(answer) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = static_cast<unsigned short>(height);
  // Built before the fork: the child only calls what is safe there.
  EnvChanges changes = env;
  changes.emplace_back("TERM", kTerm);
  std::vector<std::string> environment = environmentWith(withUtf8Locale(changes));
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& e : environment) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    throw std::runtime_error("forkpty failed");
  }
  if (pid_ == 0) {
    if (::chdir(dir.c_str()) == 0) {
      ::execle(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr), envp.data());
    }
    ::_exit(kChildExecFailed);
  }
}

AnsweringPty::~AnsweringPty() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(master_);
}

void AnsweringPty::send(std::string_view bytes) const {
  static_cast<void>(term::writeAll(master_, bytes));
}

void AnsweringPty::pump(std::chrono::milliseconds wait) {
  pollfd readable{master_, POLLIN, 0};
  int timeout = static_cast<int>(wait.count());
  while (::poll(&readable, 1, timeout) > 0) {
    std::array<char, 4096> buf{};
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) {
      return;  // EIO once the program and every holder of the pty are gone
    }
    output_.append(buf.data(), static_cast<std::size_t>(n));
    answerQueries();
    timeout = 0;
  }
}

void AnsweringPty::answerQueries() {
  for (std::size_t at = output_.find(term::kKeyboardFlagsQuery, answered_to_);
       at != std::string::npos; at = output_.find(term::kKeyboardFlagsQuery, answered_to_)) {
    answered_to_ = at + term::kKeyboardFlagsQuery.size();
    if (answer_ == QueryAnswer::kProtocolAndDeviceAttributes) {
      send(kFlagsReply);
    }
    send(kDeviceAttributesReply);
  }
}

bool AnsweringPty::waitForOutput(std::string_view needle, std::size_t from,
                                 std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        pump(kPollInterval);
        return output_.find(needle, from) != std::string::npos;
      },
      timeout);
}

std::optional<int> AnsweringPty::waitForExit(std::chrono::milliseconds timeout) {
  waitUntil(
      [&] {
        pump(kPollInterval);
        int raw = 0;
        if (!status_ && ::waitpid(pid_, &raw, WNOHANG) == pid_) {
          status_ = WIFSIGNALED(raw) ? kShellSignalBase + WTERMSIG(raw) : WEXITSTATUS(raw);
        }
        return status_.has_value();
      },
      timeout);
  pump();
  return status_;
}

}  // namespace testsupport
