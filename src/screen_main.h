#pragma once

#include <cstdint>
#include <memory>

#include "screen.h"
#include "vrn_structs.h"

namespace vornsim {

// Edge of one node's box, and the distance between neighbouring boxes: one
// blank column or row between them.
inline constexpr std::int64_t kNodeBoxSize = 17;
inline constexpr std::int64_t kNodeBoxPitch = 18;

// The node-grid view: one empty box per grid entry.
class MainScreen final : public Screen {
 public:
  void drawScreen(term::CellBuffer& cells, Style style) override;
  std::int64_t handleKeyEvent(term::Event event) override;
  void performLayout() override {}

  std::unique_ptr<VRN_CPU> the_cpu;  // null until the first draw builds it
  std::int64_t GameMode = 0;         // 0 until the machine is built
};

}  // namespace vornsim
