/*
 * Runs the program and turns its result into the exit status.
 */
#include "program.h"

int main() {
  return vornsim::runVornsim();
}
