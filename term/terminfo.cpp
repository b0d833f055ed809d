#include "term/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdint>

namespace terminfo {

Entry::Entry(const char* term_name, int fd) {
  int found = 0;
  // With errret given, setupterm reports instead of printing and exiting.
  loaded_ = setupterm(term_name, fd, &found) == OK && found == 1;
}

Entry::~Entry() {
  if (cur_term != nullptr) {
    del_curterm(cur_term);
    cur_term = nullptr;
  }
}

std::string Entry::string(const char* name) const {
  if (!loaded_) {
    return {};
  }
  const char* s = tigetstr(name);
  // tigetstr's two failures: absent, and not a string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the library's own marker value
  if (s == nullptr || s == reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1))) {
    return {};
  }
  return s;
}

bool Entry::flag(const char* name) const {
  return loaded_ && tigetflag(name) > 0;
}

}  // namespace terminfo
