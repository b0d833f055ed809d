// The picture vornsim's About screen shows, drawn by the program's own
// screen code, so the references show exactly what it shows.
#pragma once

#include "bench/compare/main_picture.h"

namespace ptymeasure {

// Throws std::runtime_error if the screen draws a colour the Picture cannot
// hold (anything but white on black, bold or not).
Picture AboutScreenPicture(int width, int height);

}  // namespace ptymeasure
