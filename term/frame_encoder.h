#pragma once

#include <string>

#include "term/attr.h"
#include "term/cell_buffer.h"

namespace term {

// What the output side may rely on about the terminal.
struct OutputCaps {
  bool back_color_erase = false;     // an erase paints the current background
  bool synchronized_output = true;   // bracket frames with DEC mode 2026
};

// Turns a new picture into the bytes that change what the terminal shows into
// it, keeping a model of the terminal's cells, cursor and attributes. Pure:
// it writes to a string, never to a terminal.
class FrameEncoder {
 public:
  explicit FrameEncoder(OutputCaps caps = {}, OutputMode mode = OutputMode::k256);

  void setOutputMode(OutputMode mode);
  OutputMode outputMode() const { return mode_; }

  // Appends to out the bytes that make the terminal show `next`. Appends
  // nothing when the picture is unchanged. A size different from the shown
  // picture's repaints everything.
  void encode(const CellBuffer& next, std::string& out);

  // Forgets what the terminal shows: the next encode repaints everything
  // (after a resume, or when something else may have drawn).
  void invalidate();

  // The picture the terminal shows after the last encode.
  const CellBuffer& shown() const { return shown_; }

 private:
  OutputCaps caps_;
  OutputMode mode_;
  CellBuffer shown_;
  bool valid_ = false;
  // Further model state (cursor, current attributes) is the encoder's own.
};

}  // namespace term
