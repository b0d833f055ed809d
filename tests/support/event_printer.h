#pragma once

#include <ostream>

#include "term/event.h"

namespace term {

// How GoogleTest shows an event in a failure, instead of its bytes.
inline void PrintTo(const Event& e, std::ostream* os) {
  *os << "{kind " << int{e.kind} << " key " << e.key << " ch " << e.ch << " mod " << int{e.modifier}
      << " err " << e.err << "}";
}

}  // namespace term
