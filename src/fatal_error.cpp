#include "src/fatal_error.h"

#include <exception>
#include <ostream>

namespace vornsim {
namespace {

constexpr const char* kMessagePrefix = "vornsim: ";

}  // namespace

int runReportingFatalErrors(const std::function<void()>& body, std::ostream& err) {
  try {
    body();
  } catch (const FatalError& e) {
    err << kMessagePrefix << e.what() << '\n' << std::flush;
    return kFatalExitStatus;
  } catch (const std::exception& e) {
    // Not one of the expected failures, but unwinding has given the terminal
    // back by now: say what happened rather than end in raw mode.
    err << kMessagePrefix << e.what() << '\n' << std::flush;
    return kFatalExitStatus;
  }
  return 0;
}

}  // namespace vornsim
