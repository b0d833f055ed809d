#include "term/platform/signal_state.h"

#include <algorithm>

namespace term {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

bool PreparedBytes::assign(std::string_view data) {
  if (data.size() > kCapacity) {
    return false;
  }
  std::copy(data.begin(), data.end(), bytes_.begin());
  size_ = data.size();
  return true;
}

namespace {
// Constant-initialised, so no guard runs when a handler first reaches it.
constinit SignalState g_signal_state;
}  // namespace

// Async-signal-safe.
SignalState& signalState() {
  return g_signal_state;
}

}  // namespace term
