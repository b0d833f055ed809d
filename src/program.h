#pragma once

namespace vornsim {

// The whole program: takes over the terminal, runs the main loop, gives the
// terminal back and ends the process, on a fatal error too. Returns only when
// the terminal could not be taken over, with the exit status.
int runVornsim();

}  // namespace vornsim
