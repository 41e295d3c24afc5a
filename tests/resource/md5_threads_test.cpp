#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "resource/QelPathUtil.h"

using Base::Resource::QelPathUtil;

namespace {

// The downloader's writer thread digests files while the main thread does too; no platform service is
// installed here, so the digest cannot lean on one.
TEST(Md5ThreadsTest, DigestsOnSeveralThreadsAtOnce) {
  std::vector<std::vector<std::uint8_t>> inputs;
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    inputs.emplace_back(static_cast<std::size_t>(1000 + i * 4099), static_cast<std::uint8_t>(i * 37));
    expected.push_back(QelPathUtil::GetMd5(inputs.back()));
  }
  std::vector<std::vector<std::string>> got(inputs.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < inputs.size(); ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 50; ++round) got[t].push_back(QelPathUtil::GetMd5(inputs[(t + round) % inputs.size()]));
      });
  }
  for (std::size_t t = 0; t < inputs.size(); ++t)
    for (int round = 0; round < 50; ++round) EXPECT_EQ(got[t][round], expected[(t + round) % inputs.size()]);
}

}  // namespace
