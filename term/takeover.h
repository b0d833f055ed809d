#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace term {

// What taking over and giving back a terminal needs, handed to the signal
// handlers through SignalState.
struct TakeoverPlan {
  int tty_fd = -1;
  int notify_fd = -1;  // the signal pipe's write end
  termios saved{};     // the settings to give back
  std::string enter;   // sent on taking over
  std::string leave;   // sent on giving back
};

// Claims SignalState for the one terminal there may be and fills it in; the
// destructor clears it again.
class SignalStateClaim {
 public:
  static std::unique_ptr<SignalStateClaim> claim(const TakeoverPlan& plan, std::string& error);
  ~SignalStateClaim();
  SignalStateClaim(const SignalStateClaim&) = delete;
  SignalStateClaim& operator=(const SignalStateClaim&) = delete;

 private:
  SignalStateClaim() = default;
};

// Raw mode and the enter sequence; the destructor sends the leave sequence
// and puts back the saved settings, in a way no signal can undo halfway.
class Takeover {
 public:
  static std::unique_ptr<Takeover> begin(std::string& error);
  ~Takeover();
  Takeover(const Takeover&) = delete;
  Takeover& operator=(const Takeover&) = delete;

 private:
  Takeover() = default;
};

}  // namespace term
