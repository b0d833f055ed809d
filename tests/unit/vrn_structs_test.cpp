/*
 * Checks the machine's grid of nodes: how the default one is built, looked up, overwritten and
 * extended, and what each step adds to the trace log. The grid is a vector of rows whose entries
 * are variants owning their nodes, so tests compare raw pointers to tell nodes apart. The log
 * accumulates within a test, so those that build a machine first save its text and compare against
 * that.
 */
#include "src/vrn_structs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/temp_working_dir.h"
#include "tests/support/trace_log.h"

namespace {

using testsupport::kModelBuildTrace;
using testsupport::readLog;
using vornsim::VRN_CodeNode;
using vornsim::VRN_CPU;
using vornsim::VRN_Node;

// Null both when the entry holds another alternative and when it holds an empty pointer.
const VRN_CodeNode* codeNode(const VRN_Node& entry) {
  const auto* owner = std::get_if<std::unique_ptr<VRN_CodeNode>>(&entry);
  return owner == nullptr ? nullptr : owner->get();
}

class VrnStructsTest : public testing::Test {
 protected:
  // Set up before each test body and removed after it, so the exact log comparisons see no other
  // test's trace.
  testsupport::TempWorkingDir dir_;
};

TEST_F(VrnStructsTest, DefaultMachineIsTwoRowsOfFourFreshDistinctCodeNodes) {
  const std::unique_ptr<VRN_CPU> cpu = vornsim::GetDefaultCPU();
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->nodes_per_row, 4);
  ASSERT_EQ(cpu->nodes.size(), 2U);
  std::set<const VRN_CodeNode*> seen;
  for (const auto& row : cpu->nodes) {
    ASSERT_EQ(row.size(), 4U);
    for (const VRN_Node& entry : row) {
      const VRN_CodeNode* node = codeNode(entry);
      ASSERT_NE(node, nullptr);
      // insert() reports false for a pointer already in the set, which exposes a node shared
      // within a row or across rows.
      EXPECT_TRUE(seen.insert(node).second) << "two entries share a node";
      EXPECT_EQ(node->Reg_ACC, 0);
      EXPECT_EQ(node->Reg_BAK, 0);
      for (const std::string& line : node->code) {
        EXPECT_EQ(line, "");
      }
      EXPECT_EQ(node->UpBuffer, nullptr);
      EXPECT_EQ(node->RightBuffer, nullptr);
      EXPECT_EQ(node->DownBuffer, nullptr);
      EXPECT_EQ(node->LeftBuffer, nullptr);
    }
  }
  EXPECT_EQ(readLog(), kModelBuildTrace);
}

TEST_F(VrnStructsTest, TwoDefaultMachinesAreIndependentAndTracedTwice) {
  const auto first = vornsim::GetDefaultCPU();
  const auto second = vornsim::GetDefaultCPU();
  EXPECT_NE(codeNode(first->nodes[0][0]), codeNode(second->nodes[0][0]));
  EXPECT_EQ(readLog(), std::string(kModelBuildTrace) + std::string(kModelBuildTrace));
}

TEST_F(VrnStructsTest, GetNodeGivesTheSlotInRangeAndNullOutsideWithoutTracing) {
  const auto cpu = vornsim::GetDefaultCPU();
  const std::string trace_before = readLog();
  struct Case {
    std::int64_t x, y;
    bool found;
  };
  // x picks the column and y the row: in two rows of four, (3, 1) is the last slot, while (4, 0)
  // and (0, 2) are each one past an edge.
  const Case cases[] = {{0, 0, true},  {3, 1, true},   {4, 0, false},
                        {0, 2, false}, {-1, 0, false}, {0, -1, false}};
  for (const Case& c : cases) {
    VRN_Node* slot = cpu->GetNode(c.x, c.y);
    if (c.found) {
      EXPECT_EQ(slot, &cpu->nodes[static_cast<std::size_t>(c.y)][static_cast<std::size_t>(c.x)]);
    } else {
      EXPECT_EQ(slot, nullptr) << c.x << "," << c.y;
    }
  }
  EXPECT_EQ(readLog(), trace_before);
}

TEST_F(VrnStructsTest, StoringThroughGetNodeReplacesTheGridEntry) {
  const auto cpu = vornsim::GetDefaultCPU();
  auto replacement = std::make_unique<VRN_CodeNode>();
  replacement->Reg_ACC = 7;
  // Taken before the move, which leaves replacement null.
  const VRN_CodeNode* raw = replacement.get();
  *cpu->GetNode(2, 1) = std::move(replacement);
  // GetNode takes column then row, the grid row then column, so (2, 1) is nodes[1][2].
  EXPECT_EQ(codeNode(cpu->nodes[1][2]), raw);

  *cpu->GetNode(0, 0) = std::monostate{};
  EXPECT_EQ(codeNode(cpu->nodes[0][0]), nullptr);
}

TEST_F(VrnStructsTest, AddNodeOutsideTheRowsTracesOnceAndChangesNothing) {
  const auto cpu = vornsim::GetDefaultCPU();
  const std::string trace_before = readLog();
  EXPECT_FALSE(cpu->addNode(2));
  EXPECT_FALSE(cpu->addNode(-1));
  // Refused calls are traced too, with the row asked for in brackets; the 2 after the colon
  // matches the row count.
  EXPECT_EQ(readLog(), trace_before + "Add Node (2): 2\nAdd Node (-1): 2\n");
  ASSERT_EQ(cpu->nodes.size(), 2U);
  EXPECT_EQ(cpu->nodes[0].size(), 4U);
  EXPECT_EQ(cpu->nodes[1].size(), 4U);
}

TEST_F(VrnStructsTest, AddRowWithNoNodesPerRowAppendsAnEmptyRow) {
  VRN_CPU cpu;
  EXPECT_TRUE(cpu.addRow());
  ASSERT_EQ(cpu.nodes.size(), 1U);
  EXPECT_TRUE(cpu.nodes[0].empty());
  // The traced count goes from 0 to 1 although the new row holds no nodes.
  EXPECT_EQ(readLog(), "PreAdd: 0\nPostAdd: 1\n");
}

}  // namespace
