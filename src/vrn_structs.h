#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vornsim {

// A node-kind code; no kinds are defined yet.
using NodeType = std::int64_t;

inline constexpr std::size_t kCodeLines = 15;
inline constexpr std::int64_t kDefaultNodesPerRow = 4;
inline constexpr std::int64_t kDefaultRows = 2;

// A port buffer between two nodes. No kind of buffer exists yet, so every
// reference to one is null.
struct VRN_Buffer {};

// A node that runs a program of up to fifteen lines.
struct VRN_CodeNode {
  std::int64_t Reg_ACC = 0;
  std::int64_t Reg_BAK = 0;
  std::array<std::string, kCodeLines> code{};
  VRN_Buffer* UpBuffer = nullptr;
  VRN_Buffer* RightBuffer = nullptr;
  VRN_Buffer* DownBuffer = nullptr;
  VRN_Buffer* LeftBuffer = nullptr;
};

// One grid entry: empty (null), or owning a node of one of the kinds listed.
using VRN_Node = std::variant<std::monostate, std::unique_ptr<VRN_CodeNode>>;

// The machine: rows of entries, outer index the row y, inner the position x.
struct VRN_CPU {
  std::vector<std::vector<VRN_Node>> nodes;
  std::int64_t nodes_per_row = 0;

  // Appends a row and fills it with nodes_per_row code nodes. Always true.
  bool addRow();
  // Appends a fresh code node to the row; false when there is no such row.
  bool addNode(std::int64_t row);
  // Reserved for node kinds to come; changes nothing.
  void ChangeNodeType(std::int64_t x, std::int64_t y, NodeType new_type);
  // The grid slot itself (storing through it replaces the entry), or null
  // when x or y is out of range.
  VRN_Node* GetNode(std::int64_t x, std::int64_t y);
};

// Two rows of four code nodes, each step traced in the debug log.
std::unique_ptr<VRN_CPU> GetDefaultCPU();

}  // namespace vornsim
