// A clearing while the version saver holds change lists it has not applied yet.
#include <gtest/gtest.h>

#include <future>

#include "resource/JsonRecord.h"
#include "resource/QelABManager.h"
#include "resource/QelPathUtil.h"
#include "support/pack_fixture.h"

namespace {

using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::QelABManager;
using Base::Resource::QelPathUtil;

class SaverClearTest : public PackTest {};

TEST_F(SaverClearTest, ClearBackWithAJobHeldOpenLeavesNoOldKey) {
  packfx::InstallPack(host(), qelpack::PackWriter());
  auto& mgr = QelABManager::Singleton();
  mgr.SetServerVersion("old", "", 1);
  mgr.SaveVersionToDisk();
  mgr.thHandler->Stop();
  ASSERT_TRUE(JsonRecord::Load(mgr.serverPath).Has("old"));

  // The saver is busy with a job that waits; the next save queues behind it.
  std::promise<void> release;
  std::promise<void> started;
  auto go = release.get_future().share();
  mgr.thHandler->Start(600000);
  mgr.thHandler->PushHandler(
      [&started, go](const std::any&) {
        started.set_value();
        go.wait();
      },
      {});
  started.get_future().wait();
  mgr.SetServerVersion("old2", "", 2);
  mgr.SaveVersionToDisk();

  QelPathUtil::ClearBack();
  EXPECT_EQ(mgr.jsonServer, JsonNode::Object());
  EXPECT_EQ(mgr.jsonLocal, JsonNode::Object());
  release.set_value();
  mgr.thHandler->Stop();

  EXPECT_FALSE(platform::files().Exists(mgr.serverPath));  // the dropped list wrote nothing
  EXPECT_FALSE(platform::files().Exists(mgr.localPath));
  mgr.SetServerVersion("new", "", 3);
  mgr.SaveVersionToDisk();
  mgr.thHandler->Stop();
  JsonNode expected = JsonNode::Object();
  expected.Set("new", JsonNode(3));
  EXPECT_EQ(JsonRecord::Load(mgr.serverPath), expected);
  EXPECT_EQ(JsonRecord::Load(mgr.localPath), JsonNode::Object());
}

}  // namespace
