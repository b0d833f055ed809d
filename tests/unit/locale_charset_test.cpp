/*
 * Feeds one table of LC_ALL, LC_CTYPE and LANG values to term::localeCharset and compares the
 * charset it returns with the expected one.
 */
#include "term/platform/locale_charset.h"

#include <gtest/gtest.h>

namespace {

using term::Charset;

TEST(LocaleCharset, TheFirstSetVariableNamesTheCodeset) {
  constexpr Charset kUtf8 = Charset::kUtf8;
  constexpr Charset k8 = Charset::kEightBit;
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    Charset charset;
  };
  // The codeset must match as a whole, so UTF-16 and UTF-8x stay eight-bit, while letter case, a
  // left-out hyphen and a modifier after the @ make no difference.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, k8},
      {"", "", "", k8},
      {nullptr, nullptr, "C", k8},
      {nullptr, nullptr, "POSIX", k8},
      {nullptr, nullptr, "en_US.UTF-8", kUtf8},
      {nullptr, nullptr, "C.UTF-8", kUtf8},
      {nullptr, nullptr, "de_DE.utf8", kUtf8},
      {nullptr, nullptr, "en_US.Utf-8", kUtf8},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", kUtf8},
      {nullptr, nullptr, "en_US", k8},
      {nullptr, nullptr, "de_DE.ISO-8859-1", k8},
      {nullptr, nullptr, "de_DE.ISO-8859-15@euro", k8},
      {nullptr, nullptr, "ja_JP.eucJP", k8},
      {nullptr, nullptr, "en_US.UTF-16", k8},
      {nullptr, nullptr, "en_US.UTF-8x", k8},
      {nullptr, nullptr, "UTF-8", k8},  // a codeset only after the dot
      // LC_ALL over LC_CTYPE over LANG; an empty one counts as unset.
      {"POSIX", "en_US.UTF-8", "en_US.UTF-8", k8},
      {"C.UTF-8", "C", "C", kUtf8},
      {nullptr, "en_US.ISO-8859-1", "en_US.UTF-8", k8},
      {nullptr, "en_US.UTF-8", "C", kUtf8},
      {"", "", "C.UTF-8", kUtf8},
      {"", "C", "C.UTF-8", k8},
  };
  for (const Case& c : cases) {
    // Streaming a null char pointer is undefined, so an unset variable gets a label of its own; an
    // empty one prints as nothing, which keeps the two apart in a failure message.
    const auto text = [](const char* s) { return s == nullptr ? "(unset)" : s; };
    EXPECT_EQ(term::localeCharset(c.lc_all, c.lc_ctype, c.lang), c.charset)
        << "LC_ALL=" << text(c.lc_all) << " LC_CTYPE=" << text(c.lc_ctype)
        << " LANG=" << text(c.lang);
  }
}

}  // namespace
