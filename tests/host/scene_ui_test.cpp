/*
 * Checks the small scene interface: buttons with their labels and click actions, the event
 * system's selection and text as a sized rectangle. The tests build small object trees, add the
 * components and call them directly, without running frames. Active state, enabled state and
 * destruction of the objects decide what a call returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scene_ui.h"
#include "support/host_fixture.h"

using platform::GameObject;
using platform::SceneButton;
using platform::SceneEventSystem;
using platform::SceneRect;
using platform::SceneText;

namespace {

class SceneUiTest : public HostTest {
 protected:
  // Passing no parent leaves the object at the top of the scene.
  GameObject& Make(const char* name, GameObject* parent = nullptr) {
    auto& go = platform::engine().CreateGameObject(name);
    if (parent) go.SetParent(parent, false);
    return go;
  }
};

TEST_F(SceneUiTest, AButtonsLabelIsFoundUnderInactiveChildren) {
  auto& button = Make("Switch");
  auto* b = button.AddComponent<SceneButton>();
  EXPECT_EQ(b->label(), nullptr);
  auto& holder = Make("Holder", &button);
  // The label sits two levels down under an inactive object, so the search has to go deeper than
  // direct children and must not skip inactive ones.
  holder.SetActive(false);
  auto& text = Make("Text", &holder);
  auto* label = text.AddComponent<SceneText>();
  label->text("ShowRoom");
  ASSERT_EQ(b->label(), label);
  EXPECT_EQ(b->label()->text(), "ShowRoom");
}

TEST_F(SceneUiTest, AClickRunsTheBoundActionsWhileTheButtonIsLive) {
  auto& go = Make("Button");
  auto* b = go.AddComponent<SceneButton>();
  std::vector<std::string> ran;
  b->AddListener([&] { ran.push_back("a"); });
  b->AddListener([&] { ran.push_back("b"); });
  EXPECT_TRUE(b->Click());
  // The actions run in the order they were added.
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  b->enabled(false);
  EXPECT_FALSE(b->Click());
  b->enabled(true);
  go.SetActive(false);
  EXPECT_FALSE(b->Click());
  // Still two entries: the refused clicks returned false and ran no action either.
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(SceneUiTest, TheEventSystemForgetsASelectionThatIsGone) {
  auto* events = Make("EventSystem").AddComponent<SceneEventSystem>();
  auto& a = Make("A");
  auto& b = Make("B");
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
  events->firstSelectedGameObject(&a);
  events->SetSelectedGameObject(&b);
  EXPECT_EQ(events->firstSelectedGameObject(), &a);
  EXPECT_EQ(events->currentSelectedGameObject(), &b);
  // The selection must read as null right after this call, with no frame between, while the first
  // selection keeps pointing to a, which still lives.
  platform::Destroy(b);
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
  EXPECT_EQ(events->firstSelectedGameObject(), &a);
}

TEST_F(SceneUiTest, ATextLabelIsARectangle) {
  auto& go = Make("Label");
  auto* text = go.AddComponent<SceneText>();
  text->SetSize(1214, 571);
  // Asking for the rectangle gives the text component itself, so code that only knows rectangles
  // can size or measure a label.
  EXPECT_EQ(go.GetComponent<SceneRect>(), text);
  EXPECT_EQ(text->size(), (platform::Vector2{1214, 571}));
}

}  // namespace
