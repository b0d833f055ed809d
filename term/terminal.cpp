#include "term/terminal.h"

namespace term {

struct Terminal::State {};

std::unique_ptr<Terminal> Terminal::open(std::string& error) {
  error = "not implemented";
  return nullptr;
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}
Terminal::~Terminal() = default;

}  // namespace term
