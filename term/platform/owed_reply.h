#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace term {

// The takeover asks the terminal two questions (the keyboard-protocol flags,
// then DA1); their answers come one round trip later, which over ssh can be
// most of a second. An answer that arrives after the program has given the
// terminal back would be typed into the user's shell, so every way out waits
// for it and drops it first.
//
// No byte after the answer may be taken, or it is a key lost to the shell:
// while the answer is owed the terminal is read one byte at a time, and each
// byte is looked at for the answer's end, whoever reads it. The reader and a
// way out never read at once: a way out while the answer is owed takes the
// terminal from the reader for good (until a resume after a stop gives it
// back), and from then on the reader reads nothing.
class OwedReply {
 public:
  // A terminal answers within this long of the query, or not at all.
  static constexpr std::chrono::milliseconds kWait{1000};

  // What readForReader() got.
  struct Read {
    ssize_t got = 0;       // as read(2) returns
    int err = 0;           // its errno, when got < 0
    bool refused = false;  // a way out has the terminal: nothing was read
  };

  // Right after the queries went out. Async-signal-safe.
  void queriesSent();

  // Reader thread: read(2) into `into`, unless a way out has the terminal.
  Read readForReader(int fd, std::span<unsigned char> into);
  // Reader thread: the terminal is a way out's; do not wait on it.
  bool takenByWayOut() const;

  // Every way out, while the terminal is still raw (nothing echoes): while
  // the answer is owed, takes the terminal from the reader, waits for the
  // answer until kWait after the query and drops it. Async-signal-safe.
  void drop(int fd);

  // After a stop's way out, when the terminal is taken over again: the
  // reader may read again. Async-signal-safe.
  void giveBackToReader();

 private:
  enum Holder : int { kNobody, kReader, kWayOut };
  // Room for the longest sequence the decoder still waits on, and more.
  static constexpr std::size_t kScanCapacity = 128;

  // The answer is owed and its time has not run out. Async-signal-safe.
  bool owed();
  // Async-signal-safe.
  void takeFromReader();
  // Adds a byte taken while the answer is owed; clears owed at its end.
  // Async-signal-safe.
  void scan(unsigned char byte);

  std::atomic<bool> owed_{false};
  std::atomic<std::int64_t> deadline_ns_{0};  // steady_clock
  std::atomic<int> holder_{kNobody};
  // Bytes taken while owed that may still begin the answer. Touched only
  // by the holder.
  std::array<unsigned char, kScanCapacity> pending_{};
  std::size_t pending_size_ = 0;
};

// The one terminal's. Async-signal-safe.
OwedReply& owedReply();

// The same for the terminal's own descriptor. Async-signal-safe.
void noteQueriesSent();
void dropOwedReply();

}  // namespace term
