#include "term/frame_encoder.h"

namespace term {

FrameEncoder::FrameEncoder(OutputCaps caps, OutputMode mode) : caps_(caps), mode_(mode) {}

void FrameEncoder::setOutputMode(OutputMode mode) {
  mode_ = mode;
  valid_ = false;
}

void FrameEncoder::encode(const CellBuffer& next, std::string& out) {
  (void)out;
  shown_ = next;
  valid_ = true;
}

void FrameEncoder::invalidate() { valid_ = false; }

}  // namespace term
