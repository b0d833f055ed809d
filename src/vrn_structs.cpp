/*
 * Builds the machine's grid and gives bounds-checked access to its entries. A new row is appended
 * empty, then filled through addNode, with the steps traced in the log.
 */
#include "vrn_structs.h"

#include <string>

#include "debug_log.h"

namespace vornsim {
namespace {

std::int64_t rowCount(const VRN_CPU& cpu) {
  return static_cast<std::int64_t>(cpu.nodes.size());
}

}  // namespace

bool VRN_CPU::addRow() {
  logValue("PreAdd: ", rowCount(*this));
  auto& row = nodes.emplace_back();
  // A negative count cast to size_t would become huge and make reserve throw; the fill loop below
  // simply does not run for it.
  if (nodes_per_row > 0) {
    row.reserve(static_cast<std::size_t>(nodes_per_row));
  }
  logValue("PostAdd: ", rowCount(*this));
  const std::int64_t last_row = rowCount(*this) - 1;
  for (std::int64_t i = 0; i < nodes_per_row; ++i) {
    static_cast<void>(addNode(last_row));
  }
  return true;
}

bool VRN_CPU::addNode(std::int64_t row) {
  WriteToLog("Add Node (" + std::to_string(row) + "): " + std::to_string(rowCount(*this)) + "\n");
  if (row < 0 || row >= rowCount(*this)) {
    return false;
  }
  logValue("Adding node to row ", row);
  nodes[static_cast<std::size_t>(row)].emplace_back(std::make_unique<VRN_CodeNode>());
  return true;
}

void VRN_CPU::ChangeNodeType(std::int64_t /*x*/, std::int64_t /*y*/, NodeType /*new_type*/) {}

// The pointer aims into the row's own vector, so a later addNode on that row may leave it
// dangling.
VRN_Node* VRN_CPU::GetNode(std::int64_t x, std::int64_t y) {
  if (x < 0 || x >= nodes_per_row || y < 0 || y >= rowCount(*this)) {
    return nullptr;
  }
  auto& row = nodes[static_cast<std::size_t>(y)];
  // A row built by hand may be shorter than nodes_per_row.
  if (static_cast<std::size_t>(x) >= row.size()) {
    return nullptr;
  }
  return &row[static_cast<std::size_t>(x)];
}

std::unique_ptr<VRN_CPU> GetDefaultCPU() {
  auto cpu = std::make_unique<VRN_CPU>();
  // Must be set before addRow reads it: left at 0, both rows would stay empty.
  cpu->nodes_per_row = kDefaultNodesPerRow;
  for (std::int64_t i = 0; i < kDefaultRows; ++i) {
    static_cast<void>(cpu->addRow());
  }
  return cpu;
}

}  // namespace vornsim
