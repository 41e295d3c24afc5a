/*
 * Lets four threads save to one shared path and to a path of their own at the same time, then
 * checks what is left on disk. The number stored under "writer" tells which tree the shared record
 * must equal, so whichever save came last is accepted as long as its record is whole.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "resource/JsonRecord.h"
#include "support/host_fixture.h"

using Base::JsonNode;
using Base::Resource::JsonRecord;

namespace {

JsonNode TreeOf(int writer) {
  JsonNode root = JsonNode::Object();
  root.Set("writer", writer);
  JsonNode items = JsonNode::Array();
  // The sizes differ by writer, 50, 90, 130 and 170 entries, so a mixture of two saves equals no
  // writer's tree.
  for (int i = 0; i < 50 + writer * 40; ++i) items.Add("entry " + std::to_string(i));
  root.Set("items", std::move(items));
  return root;
}

using JsonRecordThreadsTest = HostTest;

// The version saver rewrites its tables on a worker while the main thread writes other records: each
// writer has its own temporary name, so the target always holds one writer's whole tree.
TEST_F(JsonRecordThreadsTest, ConcurrentSavesNeverTearARecord) {
  const std::string dir = host().dataDir() + "/x71u4id";
  const std::string shared = dir + "/local.conf";
  constexpr int kWriters = 4;
  constexpr int kRounds = 25;
  {
    // The threads join at the closing brace, so the loads below start after the last save.
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        const JsonNode tree = TreeOf(w);
        const std::string own = dir + "/own" + std::to_string(w) + ".conf";
        for (int r = 0; r < kRounds; ++r) {
          JsonRecord::Save(shared, tree);
          JsonRecord::Save(own, tree);
        }
      });
  }
  const JsonNode last = JsonRecord::Load(shared);
  const int writer = last.GetInt("writer");
  ASSERT_GE(writer, 0);
  ASSERT_LT(writer, kWriters);
  EXPECT_EQ(last, TreeOf(writer));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(JsonRecord::Load(dir + "/own" + std::to_string(w) + ".conf"), TreeOf(w));
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().extension(), ".conf") << e.path();
    ++files;
  }
  // Four own records and the shared one; a leftover temporary file would raise the count.
  EXPECT_EQ(files, kWriters + 1u);
}

}  // namespace
