#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "term/fd_io.h"
#include "term/platform/capabilities.h"
#include "term/platform/takeover.h"
#include "tests/support/same_settings.h"

namespace testsupport {

inline constexpr std::string_view kDeviceAttributesAnswer = "\x1b[?62c";

// A pty of the test's own, claimed for the takeover with the built-in
// capabilities; the test reads what the terminal receives. The handlers
// only ever call the takeover's functions that the tests call directly.
class TakenOverPty : public testing::Test {
 protected:
  void SetUp() override {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    master_ = term::UniqueFd(master);
    slave_ = term::UniqueFd(slave);
    ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::tcgetattr(slave, &cooked_), 0);
    term::TakeoverPlan plan;
    plan.tty_fd = slave;
    plan.saved = cooked_;
    claim_ = term::SignalStateClaim::claim(plan, term::builtinCapabilities());
  }

  void TearDown() override {
    takeover_.reset();
    claim_.reset();
  }

  void begin() {
    takeover_ = term::Takeover::begin();
    // Answered at once, as a local terminal does, so no give-back waits.
    ASSERT_EQ(term::writeAll(master_.get(), kDeviceAttributesAnswer), 0);
  }

 public:
  // What the terminal received since the last call.
  std::string drain() const {
    std::string got;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = ::read(master_.get(), buf.data(), buf.size())) > 0) {
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    return got;
  }

  termios modeNow() const {
    termios now{};
    ::tcgetattr(slave_.get(), &now);
    return now;
  }

  bool cooked() const { return sameSettings(modeNow(), cooked_); }

 protected:
  term::UniqueFd master_;
  term::UniqueFd slave_;
  termios cooked_{};
  std::unique_ptr<term::SignalStateClaim> claim_;
  std::unique_ptr<term::Takeover> takeover_;
};

}  // namespace testsupport
