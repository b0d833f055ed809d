#pragma once

#include <algorithm>
#include <optional>
#include <utility>

#include "tests/support/process.h"

namespace testsupport {

// The program's output follows the locale's charset, and the pictures the
// tests expect are UTF-8: a program under test gets a UTF-8 locale whatever
// locale (or none) runs the suite. LC_ALL and LC_CTYPE would override LANG.
inline EnvChanges utf8Locale() {
  return {{"LANG", "C.UTF-8"}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}};
}

// changes on top of utf8Locale(): a locale variable that changes names keeps
// the test's own value (or removal).
inline EnvChanges withUtf8Locale(const EnvChanges& changes) {
  EnvChanges out;
  for (auto& base : utf8Locale()) {
    const bool overridden = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      return change.first == base.first;
    });
    if (!overridden) {
      out.push_back(std::move(base));
    }
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

}  // namespace testsupport
