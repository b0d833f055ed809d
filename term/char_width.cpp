/*
 * Gives NUL no columns and every other code point one.
 */
#include "term/char_width.h"

namespace term {

int displayWidth(char32_t cp) { return cp == 0 ? 0 : 1; }

}  // namespace term
