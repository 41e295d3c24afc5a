/*
 * Drives an on-screen console that mirrors the platform log. A written message goes to the one
 * console holding the slot, which adds it to its list, rebuilds its text and resizes the text and
 * the scroll content. The tests build a console with Make, write with Say and read the list back
 * with Messages. They cover the cap of 1000 messages, the size rules, the switch between the two
 * views, who owns the slot, and survival of a scene load.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/scene_ui.h"
#include "sdk_panels/ScreenLoger.h"
#include "support/host_fixture.h"

namespace {

using platform::GameObject;
using platform::LogType;

// A console as a test scene places it: the scroll view (inactive) with its content and text, and the
// view shown while hidden.
struct Console {
  ScreenLoger* loger;
  GameObject* root;
  GameObject* scrollView;
  GameObject* callbackView;
  platform::SceneRect* content;
  platform::SceneText* text;
};

class ScreenLogerTest : public HostTest {
 protected:
  static GameObject& Child(GameObject& parent, const char* name) {
    auto& o = platform::engine().CreateGameObject(name);
    o.SetParent(&parent, false);
    return o;
  }
  // The root is active, so the console takes the slot as soon as it is added, while its references
  // are still unset. They have to be filled in before the first Say.
  static Console Make(const std::string& name = "ScreenLoger") {
    Console c{};
    c.root = &platform::engine().CreateGameObject(name);
    c.scrollView = &Child(*c.root, "ScrollView");
    auto& content = Child(*c.scrollView, "Content");
    c.content = content.AddComponent<platform::SceneRect>();
    c.text = Child(content, "LogInfo").AddComponent<platform::SceneText>();
    c.callbackView = &Child(*c.root, "CallbackView");
    c.scrollView->SetActive(false);
    c.loger = c.root->AddComponent<ScreenLoger>();
    c.loger->scrollView = platform::Ref<GameObject>(c.scrollView);
    c.loger->callbackView = platform::Ref<GameObject>(c.callbackView);
    c.loger->logInfo = platform::Ref<platform::SceneText>(c.text);
    c.loger->scrollContent = platform::Ref<GameObject>(&content);
    return c;
  }
  static void Say(const std::string& text, LogType type = LogType::Log) { platform::log().Write(type, text); }
  static std::vector<std::string> Messages(const ScreenLoger& loger) {
    std::vector<std::string> out;
    for (const auto& l : loger.logs) out.push_back(l.message);
    return out;
  }
};

TEST_F(ScreenLogerTest, TheThousandAndFirstMessageWritesOneNoteAndKeepsTheNewestThousand) {
  auto c = Make();
  // Exactly 1000 messages fit without a note; the next one goes over.
  for (int i = 0; i < 1000; ++i) Say("m" + std::to_string(i));
  EXPECT_EQ(log().Count(LogType::Log, "超了啊"), 0);
  Say("m1000", LogType::Warning);

  EXPECT_EQ(log().Count(LogType::Log, "超了啊"), 1);
  ASSERT_EQ(c.loger->logs.size(), 1000u);
  EXPECT_EQ(c.loger->logs.front().message, "m1");
  EXPECT_EQ(c.loger->logs.back().message, "m1000");
  EXPECT_EQ(c.loger->logs.back().type, LogType::Warning);
  // The text was built before the trim: it still shows the oldest message.
  EXPECT_EQ(c.text->text().rfind("m0\nm1\n", 0), 0u);
  // Height is 16.3 for each message and is taken before the trim, so it counts 1001 messages
  // although 1000 remain.
  EXPECT_FLOAT_EQ(c.content->size().y, 16.3f * 1001);

  Say("m1001");
  // The trim leaves the list at 1000 again, so each further message goes over the cap and writes
  // another note.
  EXPECT_EQ(log().Count(LogType::Log, "超了啊"), 2);
  EXPECT_EQ(c.text->text().rfind("m1\nm2\n", 0), 0u);
  EXPECT_EQ(c.loger->logs.back().message, "m1001");
  // The note goes through the same log the console listens to, yet it must stay out of the list,
  // where it would push out real messages.
  for (const auto& l : c.loger->logs) EXPECT_EQ(l.message.find("超了啊"), std::string::npos);
}

TEST_F(ScreenLogerTest, SizesFollowTheLongestShownMessageInUtf16Units) {
  std::string chinese, emoji;
  for (int i = 0; i < 300; ++i) chinese += "超";  // one unit each
  for (int i = 0; i < 200; ++i) emoji += "\xF0\x9F\x98\x80";  // two units each
  const std::string hidden = "The character with Unicode value \\u9999 was not found in the " + chinese + " font";
  struct Case {
    const char* what;
    std::vector<std::string> messages;
    std::string text;
    // Widths are 8 per unit for the text and 5 for the content, with minimums of 1214 and 600. 300
    // Chinese characters give 2400 and 1500; 200 emoji count as 400 units and give 3200 and 2000.
    // The hidden message adds to the height but not to the widths, so that row stays at the
    // minimums with two lines of height.
    float textWidth, contentWidth, contentHeight;
  } cases[] = {
      {"empty", {}, "", 1214, 600, 0},
      {"long Chinese line", {"a", chinese}, "a\n" + chinese + "\n", 2400, 1500, 16.3f * 2},
      {"characters outside the basic plane", {emoji}, emoji + "\n", 3200, 2000, 16.3f},
      {"hidden prefix", {"ok", hidden}, "ok\n", 1214, 600, 16.3f * 2},
  };
  auto c = Make();
  for (const auto& k : cases) {
    // Empties the list between cases; the first case, which writes nothing, checks the sizes that
    // clearing itself sets.
    c.loger->clearLog();
    for (const auto& m : k.messages) Say(m);
    EXPECT_EQ(c.text->text(), k.text) << k.what;
    EXPECT_FLOAT_EQ(c.text->size().x, k.textWidth) << k.what;
    EXPECT_FLOAT_EQ(c.text->size().y, 571) << k.what;
    EXPECT_FLOAT_EQ(c.content->size().x, k.contentWidth) << k.what;
    EXPECT_FLOAT_EQ(c.content->size().y, k.contentHeight) << k.what;
    EXPECT_EQ(c.loger->logs.size(), k.messages.size()) << k.what;
  }
}

TEST_F(ScreenLogerTest, ShowOrHideSwitchesBetweenTheTwoViews) {
  auto c = Make();
  EXPECT_FALSE(c.loger->visible);
  EXPECT_FALSE(c.scrollView->activeSelf());  // the scene's, untouched at creation
  EXPECT_TRUE(c.callbackView->activeSelf());
  // Ends on shown, so the call after the loop is one that hides.
  for (bool shown : {true, false, true}) {
    c.loger->showOrHide();
    EXPECT_EQ(c.loger->visible, shown);
    EXPECT_EQ(c.scrollView->activeSelf(), shown);
    EXPECT_EQ(c.callbackView->activeSelf(), !shown);
  }
  // An unset view is passed over.
  c.loger->callbackView = nullptr;
  c.loger->showOrHide();
  EXPECT_FALSE(c.scrollView->activeSelf());
  // Still inactive from the last switch: with the reference unset, hiding the console could not
  // turn this view back on.
  EXPECT_FALSE(c.callbackView->activeSelf());
}

TEST_F(ScreenLogerTest, TheLastEnabledConsoleOwnsTheSlotAndDisablingClearsIt) {
  auto a = Make("A");
  auto b = Make("B");
  Say("one");
  EXPECT_TRUE(a.loger->logs.empty());
  EXPECT_EQ(Messages(*b.loger), std::vector<std::string>{"one"});

  a.loger->enabled(false);  // clears the slot although b registered since
  // With the slot empty the message reaches neither console; b is not put back as the owner.
  Say("two");
  EXPECT_TRUE(a.loger->logs.empty());
  EXPECT_EQ(Messages(*b.loger), std::vector<std::string>{"one"});

  // Enabling takes the slot again, and what was written in between is not made up for.
  a.loger->enabled(true);
  Say("three");
  EXPECT_EQ(Messages(*a.loger), std::vector<std::string>{"three"});
  EXPECT_EQ(Messages(*b.loger), std::vector<std::string>{"one"});

  // Destroying the owner clears the slot too; nothing reaches the gone console.
  platform::DestroyImmediate(*a.root);
  Say("four");
  EXPECT_EQ(Messages(*b.loger), std::vector<std::string>{"one"});
  // A call into the destroyed console would show up here as a logged exception.
  EXPECT_EQ(log().Count(LogType::Exception), 0);
}

TEST_F(ScreenLogerTest, TheConsoleIsKeptAcrossSceneLoads) {
  auto c = Make();
  // The Ref can tell that its target was destroyed, which the raw pointer cannot, so it is checked
  // before c.loger is used again.
  const platform::Ref<ScreenLoger> loger(c.loger);
  host().engine.RegisterScene("Next", {});
  platform::engine().LoadSceneAsync("Next");
  frames(2);
  ASSERT_FALSE(loger.missing());
  ASSERT_EQ(platform::engine().KeptRootObjects().size(), 1u);
  // The whole root is kept, and with it the text object below it that the last check reads.
  EXPECT_EQ(platform::engine().KeptRootObjects()[0], c.root);
  Say("after the load");
  EXPECT_EQ(Messages(*c.loger).back(), "after the load");
  EXPECT_EQ(c.text->text().find("after the load\n") != std::string::npos, true);
}

}  // namespace
