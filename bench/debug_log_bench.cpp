// The cost of one trace line: an open, a write and a close of the log. The
// main screen writes ten of them per redraw, about 167 a second when idle.

#include <benchmark/benchmark.h>

#include "src/debug_log.h"
#include "tests/support/temp_working_dir.h"

namespace {

void BM_WriteToLogLine(benchmark::State& state) {
  const testsupport::TempWorkingDir dir;  // the log starts empty and is removed after
  for (auto _ : state) {
    vornsim::WriteToLog("Node Col: 3\n");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteToLogLine);

}  // namespace
