#pragma once

#include "term/shown_glyph.h"

namespace term {

// The charset of LC_CTYPE as the environment gives it, without setlocale:
// the first set and non-empty of LC_ALL, LC_CTYPE and LANG, as POSIX
// orders them. UTF-8 only when its codeset (after the '.', before any '@')
// is UTF-8 or utf8 in any case; C, POSIX, none and every other codeset are
// 8-bit. Null stands for an unset variable.
Charset localeCharset(const char* lc_all, const char* lc_ctype, const char* lang);

// localeCharset of this process's environment.
Charset environmentCharset();

}  // namespace term
