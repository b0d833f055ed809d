#include "term/platform/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cerrno>
#include <cstdint>
#include <new>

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

std::string Entry::withParameters(const char* name, int p1, int p2) const {
  const std::string capability = string(name);
  if (capability.empty()) {
    return {};
  }
  // tiparm points into a buffer of the library's own, valid until its next call.
  errno = 0;
  const char* filled = tiparm(capability.c_str(), p1, p2);
  // Null for a malformed capability, and for a buffer it could not get:
  // only the first tells anything about the terminal.
  if (filled == nullptr && errno == ENOMEM) {
    throw std::bad_alloc();
  }
  return filled != nullptr ? filled : std::string();
}

bool Entry::flag(const char* name) const {
  return loaded_ && tigetflag(name) > 0;
}

}  // namespace terminfo
