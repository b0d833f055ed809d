#pragma once

namespace vornsim {

// The whole program: takes over the terminal, runs the main loop and gives
// the terminal back. Returns the process's exit status.
int runVornsim();

}  // namespace vornsim
