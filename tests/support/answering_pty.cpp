/*
 * Runs a program on a pseudo-terminal whose far end the test plays, collecting what the program
 * writes and replying to its keyboard-protocol queries. start() forks the program and also opens
 * the slave side. No thread runs behind the test, so output is read only inside pump(), which both
 * waits call over and over. Each chunk goes into output_, answerQueries() scans that from
 * answered_to_ and queues timed pieces, and sendDuePieces() writes those whose time has come.
 */
#include "tests/support/answering_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>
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
constexpr std::chrono::milliseconds kSettleTime{100};

// In the job's child, after the fork: calls that are safe there only.
[[noreturn]] void execJob(const std::string& binary, char* const* envp) {
  ::setpgid(0, 0);
  // Taking the foreground from the background would stop it otherwise.
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  ::tcsetpgrp(STDIN_FILENO, ::getpid());
  // The signal mask survives exec, so without this the program would start with SIGTTOU blocked.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ::execle(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr), envp);
  ::_exit(kChildExecFailed);
}

// The job's parent, as a shell: waits for the program and ends as it ended.
[[noreturn]] void runAsJobParent(const std::string& binary, char* const* envp) {
  const pid_t job = ::fork();
  if (job == 0) {
    execJob(binary, envp);
  }
  int raw = 0;
  // Repeats only when a signal interrupted the wait. A stopped job does not end it, since
  // WUNTRACED is not passed.
  while (job > 0 && ::waitpid(job, &raw, 0) < 0 && errno == EINTR) {
  }
  // Dying of the same signal passes it on to waitForExit(): a job ended by SIGTERM (15) is
  // reported as 128 + 15 = 143.
  if (job > 0 && WIFSIGNALED(raw)) {
    ::signal(WTERMSIG(raw), SIG_DFL);
    ::raise(WTERMSIG(raw));
  }
  ::_exit(job > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : kChildExecFailed);
}

}  // namespace

AnsweringPty::AnsweringPty(const std::string& binary, const std::filesystem::path& dir,
                           QueryAnswer answer)
    : AnsweringPty(binary, dir, PtyOptions{.answer = answer}) {}

AnsweringPty::AnsweringPty(const std::string& binary, const std::filesystem::path& dir,
                           PtyOptions options)
    : options_(std::move(options)) {
  start(binary, dir);
}

void AnsweringPty::start(const std::string& binary, const std::filesystem::path& dir) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options_.width);
  size.ws_row = static_cast<unsigned short>(options_.height);
  // Built before the fork: the child only calls what is safe there.
  EnvChanges changes = options_.env;
  changes.emplace_back("TERM", kTerm);
  std::vector<std::string> environment = environmentWith(withUtf8Locale(changes));
  // These pointers lead into environment's strings, so that vector must stay unchanged until the
  // exec.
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
      if (options_.as_job) {
        runAsJobParent(binary, envp.data());
      }
      ::execle(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr), envp.data());
    }
    ::_exit(kChildExecFailed);
  }
  // O_NOCTTY keeps the pty from becoming the test's own controlling terminal; O_CLOEXEC keeps the
  // descriptor out of programs the test starts later.
  slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    throw std::runtime_error("cannot open the pty's slave side");
  }
}

AnsweringPty::~AnsweringPty() {
  // A set status_ means the child was already reaped, and its pid may by now belong to another
  // process.
  if (!status_) {
    if (options_.as_job) {
      // The program goes first: it is found through its parent's list of children, and killing the
      // parent alone would not end it.
      if (const pid_t program = programPid(); program > 0) {
        ::kill(program, SIGKILL);
      }
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(slave_);
  ::close(master_);
}

pid_t AnsweringPty::programPid() const {
  if (!options_.as_job) {
    return pid_;
  }
  pid_t program = -1;
  const std::string children =
      "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
  // The parent may not have forked yet, so an empty list is read again until a pid appears or the
  // wait runs out.
  waitUntil([&] {
    std::ifstream in(children);
    return static_cast<bool>(in >> program);
  });
  return program;
}

void AnsweringPty::send(std::string_view bytes) const {
  static_cast<void>(term::writeAll(master_, bytes));
}

void AnsweringPty::pump(std::chrono::milliseconds wait) {
  sendDuePieces();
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
    // Only the first poll waits; later rounds just drain what is already there.
    timeout = 0;
  }
  sendDuePieces();
}

void AnsweringPty::answerQueries() {
  const AnswerTiming& timing = options_.timing;
  // Searching the whole output from answered_to_, not just the new chunk, finds a query that was
  // split across two reads.
  for (std::size_t at = output_.find(term::kKeyboardFlagsQuery, answered_to_);
       at != std::string::npos; at = output_.find(term::kKeyboardFlagsQuery, answered_to_)) {
    answered_to_ = at + term::kKeyboardFlagsQuery.size();
    // The query still counts as handled, but nothing is queued, so `then` stays unsent until
    // sendWhatIsLeft().
    if (timing.never) {
      continue;
    }
    std::string answer(kDeviceAttributesReply);
    if (options_.answer == QueryAnswer::kProtocolAndDeviceAttributes) {
      answer.insert(0, kFlagsReply);
    }
    if (!then_sent_) {
      answer += timing.then;
      then_sent_ = true;
    }
    const auto due = std::chrono::steady_clock::now() + timing.delay;
    // The device-attributes reply alone is 9 bytes: split_at 3 queues 3 bytes at due and 6 after
    // split_gap, while 0 or 9 sends it whole.
    if (timing.split_at == 0 || timing.split_at >= answer.size()) {
      pieces_.push_back({due, answer});
    } else {
      pieces_.push_back({due, answer.substr(0, timing.split_at)});
      pieces_.push_back({due + timing.split_gap, answer.substr(timing.split_at)});
    }
  }
  sendDuePieces();
}

void AnsweringPty::sendDuePieces() {
  const auto now = std::chrono::steady_clock::now();
  // Stops at the first piece not yet due, even if a later one is, so that bytes of two answers
  // never change places.
  while (!pieces_.empty() && pieces_.front().due <= now) {
    send(pieces_.front().bytes);
    pieces_.erase(pieces_.begin());
  }
}

void AnsweringPty::sendWhatIsLeft() {
  for (const Piece& piece : pieces_) {
    send(piece.bytes);
  }
  pieces_.clear();
  if (!then_sent_) {
    send(options_.timing.then);
    then_sent_ = true;
  }
}

std::string AnsweringPty::takeQueuedInput() const {
  // Out of canonical mode, a line not yet ended can be read too.
  termios raw{};
  ::tcgetattr(slave_, &raw);
  ::cfmakeraw(&raw);
  // With both at 0 a read returns at once, even with nothing queued.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(slave_, TCSANOW, &raw);
  // What was written to the master reaches the queue a moment later.
  std::string queued;
  pollfd readable{slave_, POLLIN, 0};
  // The wait starts anew after each chunk, so the loop ends once the queue has been quiet for the
  // settle time.
  while (::poll(&readable, 1, static_cast<int>(kSettleTime.count())) > 0) {
    std::array<char, 4096> buf{};
    const ssize_t n = ::read(slave_, buf.data(), buf.size());
    if (n <= 0) {
      break;
    }
    queued.append(buf.data(), static_cast<std::size_t>(n));
  }
  return queued;
}

bool AnsweringPty::waitForOutput(std::string_view needle, std::size_t from,
                                 std::chrono::milliseconds timeout) {
  // `from` counts from the start of all output; passing an earlier output().size() matches only
  // text written since.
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
        // Reading goes on during the wait because a program blocked on a full pty would never get
        // to exit.
        pump(kPollInterval);
        int raw = 0;
        // Once status_ is set the pid is not waited for again, so a second call returns the same
        // status.
        if (!status_ && ::waitpid(pid_, &raw, WNOHANG) == pid_) {
          status_ = WIFSIGNALED(raw) ? kShellSignalBase + WTERMSIG(raw) : WEXITSTATUS(raw);
        }
        return status_.has_value();
      },
      timeout);
  // Picks up what the program wrote between the last read and its end.
  pump();
  return status_;
}

}  // namespace testsupport
