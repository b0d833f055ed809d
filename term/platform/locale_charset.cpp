/*
 * Picks a charset from the text of the first usable locale variable, falling back to eight-bit
 * when no name or codeset is found.
 */
#include "term/platform/locale_charset.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace term {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // With both ends given, strings of different length are unequal; tolower is undefined for
  // negative chars, hence the casts.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

Charset localeCharset(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) {
    return Charset::kEightBit;
  }
  const std::string_view locale(name);
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) {
    return Charset::kEightBit;
  }
  // In "de_DE.UTF-8@euro" the dot is at 5 and the '@' at 11, so 11 - 5 - 1 = 5 characters remain.
  // Without an '@' the count is huge and substr stops at the end.
  const std::string_view codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  return equalIgnoringCase(codeset, "UTF-8") || equalIgnoringCase(codeset, "utf8")
             ? Charset::kUtf8
             : Charset::kEightBit;
}

Charset environmentCharset() {
  return localeCharset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace term
