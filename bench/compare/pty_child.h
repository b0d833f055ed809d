// One measured program: run in a pseudo-terminal of its own, in a fresh
// working directory, with its output drained and time-stamped as it arrives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ptymeasure {

using Clock = std::chrono::steady_clock;

struct TermSize {
  unsigned short cols;
  unsigned short rows;
};

// Where the program's debug log goes: a real file, or a link to /dev/null
// so that the cost of writing it can be told apart.
enum class LogTarget { kRealFile, kDevNull };

struct ChildOptions {
  LogTarget log = LogTarget::kRealFile;
  // When set, the program runs under this strace, following its threads,
  // and the trace goes to tracePath().
  std::filesystem::path strace;
  // Answer the keyboard-flags query with flags 0, as a terminal speaking
  // the protocol does. The primary device attributes query is answered
  // either way, as every terminal answers it.
  bool answers_keyboard_query = false;
};

// A run of output that ended in silence (or at a cap).
struct Burst {
  std::size_t bytes = 0;
  Clock::time_point first_byte_at;
  Clock::time_point last_byte_at;
  bool settled = false;  // went quiet before the cap
};

struct ExitTiming {
  Clock::duration key_to_exit{};
  int wait_status = 0;
};

// Thrown from any wait once SIGINT, SIGTERM or SIGHUP reached this tool, so
// that the destructors clean up on the way out.
struct Interrupted {};

// Installs the handlers that make the waits throw Interrupted.
void InstallInterruptHandlers();

class PtyChild {
 public:
  // Starts `program` (an absolute path) with TERM set to term and a UTF-8
  // locale; the window size is set before exec. Throws std::runtime_error.
  PtyChild(const std::filesystem::path& program, const std::string& term, TermSize size,
           const ChildOptions& options = {});
  // Kills the child by pid if it still runs, reaps it, removes its directory.
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point startedAt() const { return started_at_; }
  bool exited() const { return reaped_; }
  int waitStatus() const { return wait_status_; }
  std::size_t bytesSoFar() const { return total_bytes_; }
  std::filesystem::path tracePath() const;

  // Output from now on until it has been quiet for `quiet` after its first
  // byte, giving up `cap` after the burst started (or `cap` from now if
  // nothing comes). Returns early, unsettled, if the child exits.
  Burst awaitBurst(Clock::duration quiet, Clock::duration cap);
  // Output since the child started, as awaitBurst, for the first frame.
  Burst awaitFirstBurst(Clock::duration quiet, Clock::duration cap);
  // Drains output until `until` or until the child exits.
  void drainUntil(Clock::time_point until);
  // The kernel sends SIGWINCH to the child's foreground group itself.
  void resize(TermSize size);
  // Queues input for the child, written as fast as the pty takes it while
  // output is drained; returns when the first of it was written.
  Clock::time_point send(std::string_view bytes);
  // Sends bytes and waits up to `limit` (from the first write) for the child
  // to exit; nullopt if it did not (it is killed when this object goes away).
  std::optional<ExitTiming> sendAndAwaitExit(std::string_view bytes, Clock::duration limit);

 private:
  struct Chunk {
    Clock::time_point at;
    std::size_t bytes;
  };

  void pump(const std::function<Clock::time_point()>& deadline);
  Burst burstFrom(std::size_t first_chunk, Clock::time_point since, Clock::duration quiet,
                  Clock::duration cap);
  void readAvailable();
  void writePending();
  void answerQueries(std::string_view output);
  void tryReap();

  std::filesystem::path work_dir_;
  int master_fd_ = -1;
  int pid_fd_ = -1;  // -1 if the kernel has no pidfd; then exits are polled for
  pid_t pid_ = -1;
  bool master_open_ = true;
  bool reaped_ = false;
  int wait_status_ = 0;
  Clock::time_point started_at_;
  Clock::time_point reaped_at_;
  std::size_t total_bytes_ = 0;
  std::vector<Chunk> chunks_;
  std::string pending_input_;
  bool answers_keyboard_query_ = false;
  std::string query_tail_;  // output kept back in case a query is split across reads
};

// "exited with status 2", "killed by signal 11", ...
std::string DescribeWaitStatus(int wait_status);

}  // namespace ptymeasure
