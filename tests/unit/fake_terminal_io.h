#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/terminal_io.h"

namespace testsupport {

// A terminal that hands out a script of events, then blocks for good (or,
// if asked, sends Ctrl+C once enough frames have been flushed). It records
// every frame it is asked to show.
//
// The loop's reader polls its terminal for as long as the process runs, as
// the program's does, so a fake given to a loop must never go away: make it
// with keptFakeTerminal().
class FakeTerminalIo final : public vornsim::TerminalIo {
 public:
  FakeTerminalIo(int width, int height, std::vector<term::Event> script)
      : cells_(width, height), script_(std::move(script)) {}

  // After the script: send Ctrl+C once this many frames have been flushed.
  void endAfterFlushes(std::size_t count) {
    const std::lock_guard lock(mutex_);
    end_after_flushes_ = count;
  }

  // Runs on the main task inside flush(), with the frame's 0-based number.
  std::function<void(std::size_t)> on_flush;
  // Main task only: "clear", "flush" and "invalidate" in order, for tests of
  // the redraw.
  std::vector<std::string>* call_log = nullptr;

  term::Event poll() override {
    std::unique_lock lock(mutex_);
    polled_before_first_flush_ = polled_before_first_flush_ || frames_.empty();
    term::Event event = term::Event::none();
    if (next_ < script_.size()) {
      event = script_[next_++];
      if (event.kind == term::kEventResize) {
        pending_size_ = std::pair{event.width, event.height};
      }
    } else {
      changed_.wait(lock, [&] { return endDue(); });
      sent_end_ = true;
      event = term::Event::keyPress(term::kKeyCtrlC);
    }
    return event;
  }

  void clear(term::Attr fg, term::Attr bg) override {
    if (call_log != nullptr) {
      call_log->push_back("clear " + std::to_string(fg) + " " + std::to_string(bg));
    }
    std::optional<std::pair<int, int>> size;
    {
      const std::lock_guard lock(mutex_);
      size = std::exchange(pending_size_, std::nullopt);
    }
    if (size) {
      cells_.reset(size->first, size->second);
    }
    cells_.fill(term::Cell{U' ', fg, bg});
  }

  term::CellBuffer& back() override { return cells_; }

  void invalidate() override {
    if (call_log != nullptr) {
      call_log->push_back("invalidate");
    }
  }

  void flush() override {
    if (call_log != nullptr) {
      call_log->push_back("flush");
    }
    std::size_t index = 0;
    {
      const std::lock_guard lock(mutex_);
      index = frames_.size();
      frames_.push_back(cells_);
      changed_.notify_all();
    }
    if (on_flush) {
      on_flush(index);
    }
  }

  // Read these once the loop has returned; the reader may still be polling.
  const std::vector<term::CellBuffer>& frames() const { return frames_; }
  bool polledBeforeFirstFlush() const {
    const std::lock_guard lock(mutex_);
    return polled_before_first_flush_;
  }

 private:
  bool endDue() const {
    return end_after_flushes_ && !sent_end_ && frames_.size() >= *end_after_flushes_;
  }

  term::CellBuffer cells_;  // main task only
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  std::vector<term::Event> script_;
  std::size_t next_ = 0;
  std::vector<term::CellBuffer> frames_;
  std::optional<std::pair<int, int>> pending_size_;
  std::optional<std::size_t> end_after_flushes_;
  bool sent_end_ = false;
  bool polled_before_first_flush_ = false;
};

// Lives until the process ends: see FakeTerminalIo. Kept in a list that is
// never destroyed, so a leak check still sees each fake as reachable.
inline FakeTerminalIo& keptFakeTerminal(int width, int height, std::vector<term::Event> script) {
  static auto* const kept = new std::vector<std::unique_ptr<FakeTerminalIo>>;
  return *kept->emplace_back(std::make_unique<FakeTerminalIo>(width, height, std::move(script)));
}

}  // namespace testsupport
