#include "program.h"

#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "fatal_error.h"
#include "live_terminal.h"
#include "main_loop.h"
#include "style.h"
#include "term/terminal.h"

namespace vornsim {
namespace {

void runOnTerminal() {
  std::string error;
  const std::unique_ptr<term::Terminal> terminal = term::Terminal::open(error);
  if (!terminal) {
    throw FatalError(error);
  }
  // Outside the try: the loop's reader polls it until the process ends,
  // whichever way the loop ends. Nothing but the terminal needs undoing.
  LiveTerminal io(*terminal);
  try {
    const Style style = defaultStyle();
    terminal->setOutputMode(term::OutputMode::k256);
    mainLoop(io, style);
  } catch (const std::exception& e) {
    terminal->endProcess(kFatalExitStatus, FatalErrorLine(e).text());
  }
  terminal->endProcess(0);
}

}  // namespace

int runVornsim() {
  return runReportingFatalErrors(runOnTerminal, STDERR_FILENO);
}

}  // namespace vornsim
