// Object ids: taken when first asked, they still never repeat, never change, and never read as 0, also
// when several threads ask at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/assets.h"

namespace {

std::shared_ptr<platform::TextAsset> Made() { return std::make_shared<platform::TextAsset>(std::vector<std::uint8_t>{}); }

TEST(ObjectIds, EachObjectKeepsOneIdNoOtherHas) {
  // Asked in another order than made, some objects never asked: still one id each, the same every time.
  std::vector<std::shared_ptr<platform::TextAsset>> objects;
  for (int i = 0; i < 100; ++i) objects.push_back(Made());
  std::set<int> ids;
  for (int i = 99; i >= 0; i -= 2) ids.insert(objects[static_cast<std::size_t>(i)]->GetInstanceID());
  for (int i = 0; i < 100; i += 2) ids.insert(objects[static_cast<std::size_t>(i)]->GetInstanceID());
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.count(0), 0u);
  for (const auto& o : objects) EXPECT_EQ(o->GetInstanceID(), o->GetInstanceID());
  // An object made after them has none of theirs.
  EXPECT_EQ(ids.count(Made()->GetInstanceID()), 0u);
}

TEST(ObjectIds, ThreadsAskingAtOnceSeeOneIdPerObject) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kObjects = 2'000;
  std::vector<std::shared_ptr<platform::TextAsset>> objects;
  for (std::size_t i = 0; i < kObjects; ++i) objects.push_back(Made());
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kObjects));
  std::atomic<std::size_t> ready{0};
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        for (std::size_t i = 0; i < kObjects; ++i) seen[t][i] = objects[i]->GetInstanceID();
      });
  }
  std::set<int> ids;
  for (std::size_t i = 0; i < kObjects; ++i) {
    for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << "object " << i;
    EXPECT_EQ(objects[i]->GetInstanceID(), seen[0][i]);
    ids.insert(seen[0][i]);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kObjects));
  EXPECT_EQ(ids.count(0), 0u);
}

}  // namespace
