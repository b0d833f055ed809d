#include "program.h"

#include <unistd.h>

#include <exception>
#include <memory>
#include <string_view>

#include "fatal_error.h"
#include "live_terminal.h"
#include "main_loop.h"
#include "style.h"
#include "term/fd_io.h"
#include "term/terminal.h"

namespace vornsim {
namespace {

constexpr std::string_view kCannotGiveBack = "cannot give the terminal back";

// Gives the terminal back, then says why the run ended (error, if any) and
// what could not be given back, in that order; a failed give-back makes
// the status 2.
[[noreturn]] void endRun(term::Terminal& terminal, int status, const std::exception* error) {
  const int err = terminal.giveBack();
  // Nothing is left to report a failed write to.
  if (error != nullptr) {
    static_cast<void>(term::writeAll(STDERR_FILENO, FatalErrorLine(*error).text()));
  }
  if (err != 0) {
    static_cast<void>(term::writeAll(STDERR_FILENO, FatalErrorLine(kCannotGiveBack, err).text()));
    status = kFatalExitStatus;
  }
  terminal.endProcess(status);
}

void runOnTerminal() {
  const std::unique_ptr<term::Terminal> terminal = term::Terminal::open();
  // Outside the try: the loop's reader polls it until the process ends,
  // whichever way the loop ends. Nothing but the terminal needs undoing.
  LiveTerminal io(*terminal);
  try {
    const Style style = defaultStyle();
    terminal->setOutputMode(term::OutputMode::k256);
    mainLoop(io, style);
  } catch (const std::exception& e) {
    endRun(*terminal, kFatalExitStatus, &e);
  }
  endRun(*terminal, 0, nullptr);
}

}  // namespace

int runVornsim() {
  return runReportingFatalErrors(runOnTerminal, STDERR_FILENO);
}

}  // namespace vornsim
