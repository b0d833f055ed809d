#include "src/program.h"

int main() {
  return vornsim::runVornsim();
}
