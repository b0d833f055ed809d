/*
 * Runs a program on a pseudo-terminal of its own, records when and how much it writes, and times
 * its answers and its exit. The constructor forks the child into a fresh work directory; the
 * waiting calls then all go through pump, the single poll loop that reads output, answers terminal
 * queries, writes queued input and reaps the child. Output is kept only as timestamped chunk
 * sizes, from which bursts are worked out afterwards. Nothing is read between calls, so a chunk's
 * time is when pump read it. The destructor kills a child still running and removes the directory.
 */
#include "bench/compare/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

// POSIX leaves declaring it to the program.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace ptymeasure {
namespace {

constexpr const char* kTermName = "TERM=";
constexpr const char* kLocaleValue = "LC_ALL=C.UTF-8";
constexpr const char* kLogName = "vornsim_log";
constexpr const char* kDevNull = "/dev/null";
constexpr const char* kWorkDirPattern = "pty_measure.XXXXXX";
constexpr const char* kTraceName = "strace.out";
// Short strings keep the trace cheap; "\3" still shows whole.
constexpr const char* kTraceStringBytes = "8";
// The queries a terminal answers: the keyboard flags only where it speaks
// the protocol (flags 0, nothing pushed yet), and DA1 always, as every
// terminal does (a VT220-class device).
constexpr std::string_view kFlagsQuery = "\x1b[?u";
constexpr std::string_view kFlagsReply = "\x1b[?0u";
constexpr std::string_view kAttributesQuery = "\x1b[c";
constexpr std::string_view kAttributesReply = "\x1b[?62;22c";
constexpr int kExecFailedStatus = 127;
constexpr std::size_t kReadChunkBytes = std::size_t{64} * 1024;
// Without a pidfd an exit is only noticed when poll wakes up.
constexpr int kExitPollMs = 1;
// Bounds each poll so a signal that lands just before it is seen soon anyway.
constexpr int kMaxPollMs = 100;

volatile std::sig_atomic_t g_interrupted = 0;

// Async-signal-safe.
extern "C" void onInterrupt(int) {
  g_interrupted = 1;
}

// Called from the poll loop rather than the handler, so the exception unwinds normally and
// PtyChild's destructor still ends the child. The flag is not cleared here: later calls throw too.
void throwIfInterrupted() {
  if (g_interrupted != 0) {
    throw Interrupted{};
  }
}

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Variables that would override the window size or the terminal type are dropped.
bool inheritable(std::string_view entry) {
  // The equals sign is part of each name, so TERMINFO=... does not match TERM= and is passed on.
  for (std::string_view name : {"TERM=", "LC_ALL=", "LINES=", "COLUMNS="}) {
    if (entry.starts_with(name)) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> childEnvironment(const std::string& term) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (inheritable(*entry)) {
      env.emplace_back(*entry);
    }
  }
  env.emplace_back(kTermName + term);
  env.emplace_back(kLocaleValue);
  return env;
}

std::filesystem::path makeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / kWorkDirPattern).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throwErrno("mkdtemp");
  }
  return pattern;
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Rounds up, since 0.3 ms cut to 0 would make poll spin until the deadline. With 250 ms left the
// result is 100 with a pidfd and 1 without.
int pollTimeoutMs(Clock::duration left, bool have_pid_fd) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  const long long cap = have_pid_fd ? kMaxPollMs : kExitPollMs;
  return static_cast<int>(std::clamp<long long>(ms, 0, cap));
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  // No SA_RESTART is set, so a blocked poll, read or write fails with EINTR and the loop soon gets
  // back to the flag. In the child, execve puts caught signals back to their defaults.
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
}

PtyChild::PtyChild(const std::filesystem::path& program, const std::string& term, TermSize size,
                   const ChildOptions& options)
    : work_dir_(makeWorkDir()), answers_keyboard_query_(options.answers_keyboard_query) {
  try {
    // The child runs in the work directory, so a log opened there under this name goes to
    // /dev/null; otherwise it is a real file, removed with the directory.
    if (options.log == LogTarget::kDevNull &&
        symlink(kDevNull, (work_dir_ / kLogName).c_str()) != 0) {
      throwErrno("symlink");
    }
    // Everything the child needs is built before fork, so it only calls
    // chdir and execve.
    const std::vector<std::string> env = childEnvironment(term);
    // These pointers lead into env's strings, as argv's do into command's, so neither vector may
    // change before the fork.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& entry : env) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<std::string> command;
    if (!options.strace.empty()) {
      // Under strace, pid_ is the tracer's process, and the "--" keeps the program's path from
      // being read as an option.
      command = {options.strace.string(), "-f", "-qq", "-s", kTraceStringBytes, "-o",
                 tracePath().string(),    "--"};
    }
    command.push_back(program.string());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& word : command) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string dir_text = work_dir_.string();

    winsize window{};
    window.ws_col = size.cols;
    window.ws_row = size.rows;
    // Taken before the fork, so times measured from here include fork, exec and the program's own
    // start.
    started_at_ = Clock::now();
    // The size is set before the child runs, so its first size query already gets the right
    // answer.
    pid_ = forkpty(&master_fd_, nullptr, nullptr, &window);
    if (pid_ < 0) {
      throwErrno("forkpty");
    }
    if (pid_ == 0) {
      if (chdir(dir_text.c_str()) == 0) {
        // execve searches no PATH and comes after chdir, so a relative program path would be
        // looked up in the work directory.
        execve(argv[0], argv.data(), envp.data());
      }
      // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
      // otherwise run or be flushed twice.
      _exit(kExecFailedStatus);
    }
    fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    // readAvailable reads until EAGAIN; on a blocking descriptor it would hang there once the
    // output ran dry.
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    pid_fd_ = openPidFd(pid_);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the directory is
    // removed here.
    std::error_code ignored;
    std::filesystem::remove_all(work_dir_, ignored);
    throw;
  }
}

PtyChild::~PtyChild() {
  // Once reaped, the pid may belong to another process and must not be signalled. Waiting for the
  // end also keeps the child from writing into the directory while it is removed.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pid_fd_ >= 0) {
    close(pid_fd_);
  }
  if (master_fd_ >= 0) {
    close(master_fd_);
  }
  // remove_all removes the /dev/null link itself, never its target.
  std::error_code ignored;
  std::filesystem::remove_all(work_dir_, ignored);
}

std::filesystem::path PtyChild::tracePath() const {
  return work_dir_ / kTraceName;
}

// Runs until the deadline passes or the child is reaped. The deadline is a function because it is
// asked again each round: a burst's end moves with each chunk read.
void PtyChild::pump(const std::function<Clock::time_point()>& deadline) {
  for (;;) {
    throwIfInterrupted();
    if (reaped_) {
      return;
    }
    const auto left = deadline() - Clock::now();
    if (left <= Clock::duration::zero()) {
      return;
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    int master_slot = -1;
    int pid_slot = -1;
    // A closed master is left out, as its hang-up would end every poll at once.
    if (master_open_) {
      master_slot = static_cast<int>(count);
      // POLLOUT is asked for only while input waits; a pty with room is always writable and the
      // loop would spin.
      const short events = pending_input_.empty() ? POLLIN : POLLIN | POLLOUT;
      fds[count++] = pollfd{master_fd_, events, 0};
    }
    if (pid_fd_ >= 0) {
      pid_slot = static_cast<int>(count);
      fds[count++] = pollfd{pid_fd_, POLLIN, 0};
    }
    const int ready = poll(fds.data(), count, pollTimeoutMs(left, pid_fd_ >= 0));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      throwErrno("poll");
    }
    if (master_slot >= 0 && fds[static_cast<std::size_t>(master_slot)].revents != 0) {
      readAvailable();
      writePending();
    }
    if (pid_slot < 0 || fds[static_cast<std::size_t>(pid_slot)].revents != 0) {
      tryReap();
    }
  }
}

void PtyChild::readAvailable() {
  std::array<char, kReadChunkBytes> buffer;
  for (;;) {
    const ssize_t got = read(master_fd_, buffer.data(), buffer.size());
    if (got > 0) {
      const auto bytes = static_cast<std::size_t>(got);
      total_bytes_ += bytes;
      chunks_.push_back(Chunk{Clock::now(), bytes});
      answerQueries(std::string_view(buffer.data(), bytes));
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    // EIO (or end of file): every slave descriptor has been closed.
    master_open_ = false;
    return;
  }
}

// Answers in the order the queries came, like a terminal reading its input.
void PtyChild::answerQueries(std::string_view output) {
  // A query may be split between two reads: if one ends in ESC [ and the next begins with c, the
  // kept tail joins them and the query is found.
  const std::string seen = query_tail_ + std::string(output);
  std::size_t at = 0;
  for (;;) {
    const std::size_t flags = seen.find(kFlagsQuery, at);
    const std::size_t attributes = seen.find(kAttributesQuery, at);
    // npos is the largest size_t, so the minimum is the query that comes first, or npos when
    // neither is there.
    const std::size_t first = std::min(flags, attributes);
    if (first == std::string::npos) {
      break;
    }
    if (first == flags) {
      // A terminal without the protocol ignores the query.
      if (answers_keyboard_query_) {
        pending_input_ += kFlagsReply;
      }
      at = flags + kFlagsQuery.size();
    } else {
      pending_input_ += kAttributesReply;
      at = attributes + kAttributesQuery.size();
    }
  }
  // Shorter than either query, so nothing answered is seen again.
  const std::size_t keep = std::min(kFlagsQuery.size() - 1, seen.size() - at);
  // At most three bytes are kept, one less than the flags query, and none from before `at`: output
  // ending in a query just answered leaves an empty tail.
  query_tail_ = seen.substr(seen.size() - keep);
  writePending();
}

void PtyChild::writePending() {
  while (!pending_input_.empty() && master_open_) {
    const ssize_t wrote = write(master_fd_, pending_input_.data(), pending_input_.size());
    if (wrote > 0) {
      pending_input_.erase(0, static_cast<std::size_t>(wrote));
      continue;
    }
    const int error = errno;
    if (wrote < 0 && error == EINTR) {
      continue;
    }
    if (wrote < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
      return;  // the pty's input queue is full: the next poll says when it has room
    }
    if (wrote < 0 && error == EIO) {
      pending_input_.clear();  // the child closed its terminal: nobody reads it
      return;
    }
    errno = error;
    throwErrno("write to pty");
  }
}

void PtyChild::tryReap() {
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    // Taken before the last read below, so that draining does not lengthen the exit time. That
    // read picks up what the child wrote just before it ended.
    reaped_at_ = Clock::now();
    reaped_ = true;
    wait_status_ = status;
    if (master_open_) {
      readAvailable();
    }
  }
}

void PtyChild::drainUntil(Clock::time_point until) {
  pump([until] { return until; });
}

Burst PtyChild::burstFrom(std::size_t first_chunk, Clock::time_point since, Clock::duration quiet,
                          Clock::duration cap) {
  // With quiet 50 ms and cap 500 ms, a chunk at 10 ms sets the end to 60; another at 40 moves it
  // to 90, but never past 510. With no chunk the wait ends at since + cap.
  pump([&] {
    if (chunks_.size() == first_chunk) {
      return since + cap;
    }
    return std::min(chunks_.back().at + quiet, chunks_[first_chunk].at + cap);
  });
  Burst burst;
  if (chunks_.size() == first_chunk) {
    return burst;
  }
  for (std::size_t i = first_chunk; i < chunks_.size(); ++i) {
    burst.bytes += chunks_[i].bytes;
  }
  burst.first_byte_at = chunks_[first_chunk].at;
  burst.last_byte_at = chunks_.back().at;
  // False when the child ended or the cap cut the burst off before the quiet time had passed.
  burst.settled = !reaped_ && Clock::now() - burst.last_byte_at >= quiet;
  return burst;
}

Burst PtyChild::awaitBurst(Clock::duration quiet, Clock::duration cap) {
  // Only chunks read from now on count, but output still unread in the pty is among them;
  // drainUntil beforehand takes it out.
  return burstFrom(chunks_.size(), Clock::now(), quiet, cap);
}

Burst PtyChild::awaitFirstBurst(Clock::duration quiet, Clock::duration cap) {
  // Starts at chunk 0, so output read by earlier calls belongs to the burst as well.
  return burstFrom(0, started_at_, quiet, cap);
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the child's terminal
void PtyChild::resize(TermSize size) {
  winsize window{};
  window.ws_col = size.cols;
  window.ws_row = size.rows;
  // The kernel sends SIGWINCH to the terminal's foreground process group only if the size really
  // changes.
  if (ioctl(master_fd_, TIOCSWINSZ, &window) != 0) {
    throwErrno("TIOCSWINSZ");
  }
}

Clock::time_point PtyChild::send(std::string_view bytes) {
  // Taken before the write, so a measured response includes it. Bytes the pty has no room for go
  // out in a later pump.
  const auto sent_at = Clock::now();
  pending_input_ += bytes;
  writePending();
  return sent_at;
}

std::optional<ExitTiming> PtyChild::sendAndAwaitExit(std::string_view bytes,
                                                     Clock::duration limit) {
  if (reaped_) {
    return std::nullopt;
  }
  const auto sent_at = send(bytes);
  pump([&] { return sent_at + limit; });
  // The child outlived the limit; it keeps running and stays with this object.
  if (!reaped_) {
    return std::nullopt;
  }
  return ExitTiming{reaped_at_ - sent_at, wait_status_};
}

std::string DescribeWaitStatus(int wait_status) {
  if (WIFEXITED(wait_status)) {
    // A program may also return 127 itself, which looks the same from here, hence the question
    // mark.
    if (WEXITSTATUS(wait_status) == kExecFailedStatus) {
      return "exited with status 127 (could not be started?)";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  }
  if (WIFSIGNALED(wait_status)) {
    return "killed by signal " + std::to_string(WTERMSIG(wait_status)) + " (" +
           strsignal(WTERMSIG(wait_status)) + ")";
  }
  return "ended with wait status " + std::to_string(wait_status);
}

}  // namespace ptymeasure
