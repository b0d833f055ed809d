/*
 * Starts child processes for tests, either to the end with their output collected or in the
 * background. Both ways build argument and environment arrays and go through spawn(). runProcess()
 * then closes its copies of the write ends, reads until both pipes end and only afterwards reaps
 * the child. BackgroundProcess discards the output and holds the pid until the child is reaped,
 * either by running() or by waitOrKill(), which its destructor calls with no time to wait.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "tests/support/proc_stats.h"

// POSIX leaves declaring it to the program.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace testsupport {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::chrono::milliseconds kReapPollInterval{10};

// Owns both ends of a pipe; -1 marks an end that is closed or was never opened.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of the programs started. The copies that dup2
    // makes on stdout and stderr do not inherit the flag, so those stay open.
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) {
      fds_ = {-1, -1};
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead() { closeFd(fds_[0]); }
  void closeWrite() { closeFd(fds_[1]); }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) {
      ::close(fd);
      // Keeps a second close, such as the destructor's, from hitting a number that has been given
      // out again.
      fd = -1;
    }
  }
  std::array<int, 2> fds_{-1, -1};
};

// The pointers borrow from the strings, which must outlive them unchanged. The final null ends the
// array, as exec requires.
std::vector<char*> pointersOf(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

// Reads both pipes to their end, killing the child once the deadline passes.
void collect(pid_t pid, Pipe& out, Pipe& err, std::chrono::milliseconds timeout,
             ProcessResult& result) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<pollfd, 2> fds{pollfd{out.readEnd(), POLLIN, 0}, pollfd{err.readEnd(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The child is killed once, then reading goes on without a time limit, so that what it had
    // already written is still collected.
    if (left.count() <= 0) {
      if (!result.timed_out) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
      }
    }
    // The time left is cut to whole milliseconds, so one is added: 5.7 ms becomes 5, and poll
    // waits up to 6 rather than waking before the deadline.
    const int ready =
        ::poll(fds.data(), fds.size(), result.timed_out ? -1 : static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) {
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      std::array<char, kReadChunk> buf{};
      const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        sinks[i]->append(buf.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // Poll ignores a negative descriptor, so this one no longer wakes the loop. The Pipe still
        // owns the real one and closes it.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// argv with stdin from /dev/null and stdout and stderr on out_fd and err_fd
// (-1: /dev/null); -1 when it could not be started.
pid_t spawn(std::vector<std::string> argv, const EnvChanges& env_changes, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  for (const auto& [fd, target] :
       {std::pair{out_fd, STDOUT_FILENO}, std::pair{err_fd, STDERR_FILENO}}) {
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    }
  }
  std::vector<std::string> env = environmentWith(env_changes);
  std::vector<char*> arg_ptrs = pointersOf(argv);
  std::vector<char*> env_ptrs = pointersOf(env);
  pid_t pid = -1;
  // The spawn call returns an error number instead of setting errno, and pid counts only when that
  // is 0.
  const int rc =
      posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

// Inherited entries come first, without those named in changes, and then the changes that have a
// value. One without a value therefore removes its variable, and no inherited duplicate can hide a
// new value.
std::vector<std::string> environmentWith(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string entry = *p;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& change : changes) {
      replaced = replaced || change.first == name;
    }
    if (!replaced) {
      env.push_back(entry);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env.push_back(name + "=" + *value);
    }
  }
  return env;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  Pipe out;
  Pipe err;
  if (argv.empty() || !out.ok() || !err.ok()) {
    return result;
  }
  const pid_t pid = spawn(argv, options.env, out.writeEnd(), err.writeEnd());
  // While the parent holds a write end, the pipe never reports its end and collect() would not
  // finish.
  out.closeWrite();
  err.closeWrite();
  if (pid < 0) {
    result.err = "cannot start " + argv[0];
    return result;
  }
  // Reading must come before waiting: a child that fills a pipe blocks until someone reads it, and
  // would never exit.
  collect(pid, out, err, options.timeout, result);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = kShellSignalBase + WTERMSIG(wstatus);
  }
  return result;
}

bool processAlive(int pid) {
  const std::optional<char> state = processState(pid);
  // A zombie still has its /proc entry but has ended, so it does not count as alive.
  return state && *state != 'Z' && *state != 'X';
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const ProcessOptions& options) {
  if (argv.empty()) {
    return;
  }
  // setpriv asks for the parent-death signal before it becomes argv, which
  // keeps it; a child of posix_spawn cannot ask for it itself.
  std::vector<std::string> args{"setpriv", "--pdeathsig", "KILL", "--"};
  // The "--" before these keeps setpriv from taking the program's own options as its own.
  args.insert(args.end(), argv.begin(), argv.end());
  pid_ = spawn(args, options.env, -1, -1);
}

BackgroundProcess::~BackgroundProcess() {
  waitOrKill(std::chrono::milliseconds(0));
}

// Asking also reaps: once the child has ended, pid_ becomes -1 and later calls return false at
// once. A waitpid that fails for another reason than an interruption counts as ended too.
bool BackgroundProcess::running() {
  if (pid_ < 0) {
    return false;
  }
  int wstatus = 0;
  pid_t reaped = -1;
  do {
    reaped = ::waitpid(pid_, &wstatus, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) {
    return true;
  }
  pid_ = -1;
  return false;
}

void BackgroundProcess::waitOrKill(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // With a timeout of 0 the child is checked but not slept for, so one still running is killed
  // right away.
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kReapPollInterval);
  }
  // The child may have ended during the last sleep. If it was reaped, pid_ is -1 and must not
  // reach kill, where -1 means every process that may be signalled.
  if (!running()) {
    return;
  }
  ::kill(pid_, SIGKILL);
  int wstatus = 0;
  // SIGKILL cannot be caught, so this waits for the end without a limit and leaves no zombie.
  while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace testsupport
