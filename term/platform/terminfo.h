#pragma once

#include <string>

// Kept apart from namespace term: the terminfo header declares a global
// `struct term`, and it makes a macro of every capability's long name.
namespace terminfo {

// The terminfo entry of one terminal type, loaded for reading and freed on
// destruction. Never prints and never exits.
class Entry {
 public:
  // loaded() tells whether the type has an entry.
  Entry(const char* term_name, int fd);
  ~Entry();
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  bool loaded() const { return loaded_; }
  // Empty when absent.
  std::string string(const char* name) const;
  bool flag(const char* name) const;
  // The string capability with its first two parameters filled in, as the
  // terminal would be sent it; empty when absent.
  std::string withParameters(const char* name, int p1, int p2) const;

 private:
  bool loaded_ = false;
};

}  // namespace terminfo
