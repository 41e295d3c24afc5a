/*
 * Exercises the UI layer on a headless host, and at the end the device's seeded random draws. The
 * usual path is to put a description and its textures into a map-backed loader, add the package
 * through it, create a component from the package and attach it to the root, where clicks can find
 * it by path. Clicks are queued and delivered by the next frame, and tweens advance with frames,
 * so results are checked after frame() or frames(). Log counts are part of many checks, which is
 * why the log is cleared where an exact count must belong to one step.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PackDescription.h"
#include "platform/ui.h"
#include "support/host_fixture.h"
#include "support/screens_fixture.h"

using namespace platform;

namespace {

// A package loader over objects held in a map; it records every request.
struct MapLoader {
  // Keyed by the exact name a package asks for, so case matters. The map shares ownership, which
  // keeps an object alive for later checks even when a package has let go of it.
  std::map<std::string, std::shared_ptr<Object>> objects;
  // Names in the order they were asked for, including those that had no object.
  std::vector<std::string> requests;
  // Handed out with each answer. It is read at the moment of the request, so a change affects only
  // packages added afterwards.
  UiRelease release = UiRelease::None;

  // Stores the characters without a terminating zero. A second call with the same name replaces
  // the first object, which lets one test try many descriptions under one package name.
  void Text(const std::string& name, const std::string& text) {
    objects[name] = std::make_shared<TextAsset>(std::vector<std::uint8_t>(text.begin(), text.end()));
    objects[name]->name(name);
  }
  // Sets only the name and the size, no pixels. The returned pointer is the object in the map, so
  // a test can compare identity and not just content.
  std::shared_ptr<Texture2D> Texture(const std::string& name, int w, int h) {
    auto t = std::make_shared<Texture2D>();
    t->name(name);
    t->width = w;
    t->height = h;
    objects[name] = t;
    return t;
  }
  // The returned function captures this, so the MapLoader has to outlive every use of it. The
  // requested type is ignored: whatever object is stored under the name is the answer, and null if
  // there is none.
  UiPackageLoader Loader() {
    return [this](const std::string& name, const TypeInfo&, UiRelease& r) -> std::shared_ptr<Object> {
      // Recorded before the lookup, so that a request that finds nothing is seen too.
      requests.push_back(name);
      r = release;
      auto it = objects.find(name);
      return it == objects.end() ? nullptr : it->second;
    };
  }
};

class UiKindTest : public HostTest {
 protected:
  // Gives the host's side of the UI, which queues clicks, finds nodes by path and counts running
  // tweens.
  host::ui::HostUi& hostUi() { return *host().ui; }
  // The example packages, loaded through one loader.
  void LoadExamples() {
    // The text is read under the lower-case resource name but stored under the package name,
    // because that is the name AddPackage asks the loader for.
    for (const auto& [res, pkg] : {std::pair{"loading", "Loading"}, {"common", "Common"}})
      loader.Text(pkg, screensfx::PackageText(res));
    // The textures must be in the map before AddPackage, which requests them while it adds the
    // package.
    for (const auto& p : screensfx::Pictures()) loader.Texture(p.name, p.width, p.height);
    // ASSERT macros return from the enclosing function, so this helper has to be void, and a
    // failure here ends the helper but not the calling test.
    ASSERT_TRUE(ui().AddPackage("Loading", loader.Loader()));
    ASSERT_TRUE(ui().AddPackage("Common", loader.Loader()));
  }
  // Each test gets its own fixture object, so requests, objects and the release mode never carry
  // over.
  MapLoader loader;
};

TEST_F(UiKindTest, RootFollowsTheScreenAndRelationsFollowTheRoot) {
  struct Case {
    int sw, sh;
    float scale, w, h;
  };
  // The scale is the smaller of width / 1280 and height / 720. For 2340x1080 these are 1.83 and
  // 1.5, so 1.5 is used and the root is 1560x720; for 1440x1080 they are 1.125 and 1.5, so the
  // root is 1280x960. The root is thus never smaller than the reference size on either axis.
  const Case cases[] = {{2340, 1080, 1.5f, 1560, 720}, {1440, 1080, 1.125f, 1280, 960}, {1280, 720, 1, 1280, 720},
                        {640, 360, 0.5f, 1280, 720}};
  auto& root = ui().root();
  auto window = std::make_shared<UiComponent>();
  window->SetSize(root.width() + 10, root.height());  // keeps its 10 extra
  window->AddRelation(root, UiRelation::Size);
  auto wide = std::make_shared<UiRect>();
  // The size is set before the relation is added, because the relation keeps the difference that
  // exists at that moment.
  wide->SetSize(5, 7);
  wide->AddRelation(*window, UiRelation::Width);  // follows the window, only in width
  root.AddChild(window);
  window->AddChild(wide);
  ui().SetContentScaleFactor(1280, 720, UiScreenMatch::MatchWidthOrHeight);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    // Only the device profile is changed; the UI takes up the new size during the frame that
    // follows.
    host().device->profile().screenWidth = c.sw;
    host().device->profile().screenHeight = c.sh;
    frame();
    EXPECT_FLOAT_EQ(ui().contentScaleFactor(), c.scale);
    EXPECT_FLOAT_EQ(root.width(), c.w);
    EXPECT_FLOAT_EQ(root.height(), c.h);
    EXPECT_FLOAT_EQ(window->width(), c.w + 10);
    EXPECT_FLOAT_EQ(window->height(), c.h);
    // The root was 1280 wide when the relations were made, so the window was 1290 and this node 5,
    // a difference of 1285. At a root width of 1560 the window is 1570 and the node 285, which is
    // 1560 - 1275.
    EXPECT_FLOAT_EQ(wide->width(), c.w - 1275);
    EXPECT_FLOAT_EQ(wide->height(), 7);
  }
}

TEST_F(UiKindTest, PackagesAskTheirLoaderAndRemovingThemKeepsWhatItGave) {
  // No object is stored for "gone", so the loader answers null for it. The "alpha" mark on "b"
  // makes the package ask for a second texture named "b!a".
  loader.Text("P", R"({"textures": [{"name": "a"}, {"name": "b", "alpha": true}, {"name": "gone"}],
                       "components": {"W": {"children": [{"name": "pic", "kind": "image", "texture": "a"},
                                                         {"name": "none", "kind": "image", "texture": "gone"}]}}})");
  auto a = loader.Texture("a", 4, 4);
  auto b = loader.Texture("b", 8, 8);
  auto ba = loader.Texture("b!a", 8, 8);
  ASSERT_TRUE(ui().AddPackage("P", loader.Loader()));
  // The description comes first, then the textures in their listed order, each alpha texture
  // straight after its colour texture. Everything is requested once, when the package is added and
  // not when a component is created.
  EXPECT_EQ(loader.requests, (std::vector<std::string>{"P", "a", "b", "b!a", "gone"}));
  auto w = ui().CreateObject("P", "W");
  ASSERT_TRUE(w);
  // The very object the loader gave, not a copy.
  EXPECT_EQ(w->GetChild<UiImage>("pic")->texture(), a);
  EXPECT_EQ(w->GetChild<UiImage>("none")->texture(), nullptr);  // a null answer leaves it empty

  // Told to keep them, removing the package destroys nothing; told otherwise, it destroys what it got.
  ui().RemovePackage("P");
  EXPECT_FALSE(ui().HasPackage("P"));
  for (const auto& o : {a, b, ba}) EXPECT_FALSE(o->destroyed());
  EXPECT_EQ(ui().CreateObject("P", "W"), nullptr);
  // Must be set before the package is added again, since the mode arrives with each loaded object.
  loader.release = UiRelease::Destroy;
  ASSERT_TRUE(ui().AddPackage("P", loader.Loader()));
  ui().RemovePackage("P");
  EXPECT_TRUE(a->destroyed());
  EXPECT_TRUE(ba->destroyed());
}

TEST_F(UiKindTest, ABadDescriptionFailsWithOneLogLine) {
  // Each text fails for one reason. In order: a kind that is not accepted, a key that is not
  // accepted, a texture that is not declared, children under a text, a component that is not
  // defined, a top-level key that is not accepted, and something that is not JSON.
  const char* bad[] = {
      R"({"components": {"W": {"kind": "slider"}}})",
      R"({"components": {"W": {"colour": 1}}})",
      R"({"components": {"W": {"children": [{"kind": "image", "texture": "missing"}]}}})",
      R"({"components": {"W": {"kind": "text", "children": [{"name": "x"}]}}})",
      R"({"components": {"W": {"kind": "component", "component": "Nope"}}})",
      R"({"style": {}})",
      "not json",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Cleared for each text, so the count of exactly one below belongs to this text alone.
    log().Clear();
    loader.Text("P", text);
    EXPECT_FALSE(ui().AddPackage("P", loader.Loader()));
    // A failed add leaves nothing behind, which also lets the next text use the same name.
    EXPECT_FALSE(ui().HasPackage("P"));
    EXPECT_EQ(log().Count(LogType::Error, "UI package \"P\""), 1);
  }
  log().Clear();
  // Here the description itself is not found, which is reported with a message of its own.
  EXPECT_FALSE(ui().AddPackage("Absent", loader.Loader()));
  EXPECT_EQ(log().Count(LogType::Error, "no description"), 1);
}

TEST_F(UiKindTest, TweensRunInScaledTimeAndEndWhenTheirValueIsSet) {
  auto bar = std::make_shared<UiProgressBar>();
  ui().root().AddChild(bar);
  int completed = 0;
  // Runs from the bar's current value, 0, to 100 within one second.
  ui().Tween(*bar, UiTweenProperty::Value, 100, 1.f)->OnComplete([&] {
    EXPECT_FLOAT_EQ(bar->value(), 100);  // the final value is set first
    ++completed;
  });
  // Ten frames of 0.1 s would be enough to finish the tween if it ran in real time.
  host().engine.timeScale(0);
  frames(10, 0.1);
  EXPECT_FLOAT_EQ(bar->value(), 0);  // held
  host().engine.timeScale(1);
  // Half of the second has passed, and the tween is linear, so the value is about 50. The
  // tolerance allows for the rounding of summed frame times.
  frames(5, 0.1);
  EXPECT_NEAR(bar->value(), 50, 1e-3);
  frames(5, 0.1);
  EXPECT_EQ(completed, 1);

  // Setting the value ends the tween, without its completion; a new tween of it replaces the old one.
  auto t = ui().Tween(*bar, UiTweenProperty::Value, 0, 1.f);
  t->OnComplete([&] { ++completed; });
  // One frame lets the tween start moving before the value is set from outside.
  frame(0.1);
  bar->value(42);
  // Two seconds, longer than the tween, so one that had survived would have pulled the value to 0
  // and raised the count.
  frames(20, 0.1);
  EXPECT_FLOAT_EQ(bar->value(), 42);
  EXPECT_EQ(completed, 1);
  // Replaced by the next line before any frame runs. Only a tween of the same property on the same
  // node is replaced, and its completion is not called.
  ui().Tween(*bar, UiTweenProperty::Alpha, 0, 1.f)->OnComplete([&] { ++completed; });
  ui().Tween(*bar, UiTweenProperty::Alpha, 0.5f, 0.5f);
  frames(20, 0.1);
  EXPECT_FLOAT_EQ(bar->alpha(), 0.5f);
  EXPECT_EQ(completed, 1);
  // The root has no value to tween, and this is reported by the call itself, not by a later frame.
  EXPECT_THROW(ui().Tween(ui().root(), UiTweenProperty::Value, 1, 1), std::invalid_argument);

  // A disposed node's tween ends quietly.
  ui().Tween(*bar, UiTweenProperty::Alpha, 1, 1.f)->OnComplete([&] { ++completed; });
  bar->Dispose();
  frames(20, 0.1);
  EXPECT_EQ(completed, 1);
  // Disposal must also clear the host's list, not only silence the callback.
  EXPECT_EQ(hostUi().runningTweens(), 0u);
}

TEST_F(UiKindTest, ClicksReachOnlyVisibleEnabledButtonsInQueueOrder) {
  LoadExamples();
  auto w = ui().CreateObject("Common", "ConfirmWindow");
  ui().root().AddChild(w);
  std::vector<std::string> got;
  // The name is captured by value because the loop variable is gone when the click arrives; the
  // string literal it points to lives on.
  for (const char* name : {"cancelBtn", "confirmBtn", "centerYes"})
    w->GetChild<UiButton>(name)->onClick([&got, name] { got.push_back(name); });
  w->GetChild("centerYes")->visible(false);
  w->GetChild("confirmBtn")->enabled(false);
  // A disabled button, a hidden one and a path that leads nowhere are passed over without stopping
  // the rest. The same button queued twice is clicked twice.
  for (const char* path : {"ConfirmWindow/confirmBtn", "ConfirmWindow/centerYes", "ConfirmWindow/nothing",
                           "ConfirmWindow/cancelBtn", "ConfirmWindow/cancelBtn"})
    hostUi().QueueClick(path);
  EXPECT_TRUE(got.empty());  // delivered by the frame
  frame();
  EXPECT_EQ(got, (std::vector<std::string>{"cancelBtn", "cancelBtn"}));

  // A hidden parent hides its buttons; a disposed window takes no click; a throwing handler is logged.
  got.clear();
  // The click is queued and its frame runs while the parent is hidden. It is dropped, not kept: if
  // it were still waiting, the frame after the window is shown again would log two exceptions
  // instead of one.
  w->visible(false);
  hostUi().QueueClick("ConfirmWindow/cancelBtn");
  frame();
  w->visible(true);
  // Replaces the recording handler, which is why the list stays empty to the end. The exception
  // must not escape from the frame.
  w->GetChild<UiButton>("cancelBtn")->onClick([] { throw std::runtime_error("click failed"); });
  hostUi().QueueClick("ConfirmWindow/cancelBtn");
  frame();
  EXPECT_EQ(log().Count(LogType::Exception, "click failed"), 1);
  w->Dispose();
  hostUi().QueueClick("ConfirmWindow/cancelBtn");
  frame();
  EXPECT_TRUE(got.empty());
}

TEST_F(UiKindTest, ListsRenderEveryItemWhenTheCountIsSet) {
  LoadExamples();
  auto w = ui().CreateObject("Common", "SelectLanguageWindow");
  ui().root().AddChild(w);
  auto* list = w->GetChild<UiList>("list");
  ASSERT_NE(list, nullptr);
  std::vector<int> rendered;
  // The renderer runs inside numItems(n), once per index in rising order, so it has to be set
  // before the count.
  list->itemRenderer([&](int i, UiComponent& item) {
    rendered.push_back(i);
    item.GetChild<UiTextField>("title")->text("item " + std::to_string(i));
    // The index is copied, since the handler runs long after this renderer call has returned.
    item.GetChild<UiButton>("selectBtn")->onClick([&, i] {
      list->numItems(i + 1);  // a click that re-renders the list from its own handler
    });
  });
  list->numItems(3);
  EXPECT_EQ(rendered, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list->numItems(), 3);
  // List items have no name of their own in the path; their index takes its place.
  EXPECT_EQ(hostUi().Find("SelectLanguageWindow/list/2/title")->path(), "SelectLanguageWindow/list/2/title");
  EXPECT_EQ(static_cast<UiTextField*>(hostUi().Find("SelectLanguageWindow/list/2/title"))->text(), "item 2");
  rendered.clear();
  // Item 1 asks for i + 1 = 2 items, so items 0 and 1 are rendered again while the click is still
  // being handled, and item 2 goes away.
  hostUi().QueueClick("SelectLanguageWindow/list/1/selectBtn");
  frame();
  EXPECT_EQ(rendered, (std::vector<int>{0, 1}));
  EXPECT_EQ(hostUi().Find("SelectLanguageWindow/list/2"), nullptr);
}

TEST_F(UiKindTest, ChildrenSortAndAreFoundDepthFirst) {
  LoadExamples();
  auto w = ui().CreateObject("Common", "ConfirmWindow");
  ASSERT_TRUE(w);
  // The window finds the title inside its panel, so a lookup goes down into nested components and
  // is not limited to direct children.
  EXPECT_EQ(w->GetChild<UiTextField>("title"), w->GetChild<UiComponent>("bgpanel")->GetChild<UiTextField>("title"));
  EXPECT_NE(w->GetChild<UiRichTextField>("tipLabel"), nullptr);
  EXPECT_EQ(w->GetChild("absent"), nullptr);
  auto top = std::make_shared<UiRect>();
  top->sortingOrder(20);
  auto under = std::make_shared<UiComponent>();
  auto first = std::make_shared<UiImage>();
  ui().root().AddChild(top);
  ui().root().AddChild(under);
  // Inserting at 0 puts it below the other nodes of order 0. The result is first, under, top,
  // although top was added before both.
  ui().root().AddChildAt(first, 0);
  EXPECT_EQ(ui().root().GetChildAt(0), first.get());
  EXPECT_EQ(ui().root().GetChildAt(1), under.get());
  EXPECT_EQ(ui().root().GetChildAt(2), top.get());  // a higher order stays above
  EXPECT_EQ(ui().CreateObject("Common", "Absent"), nullptr);
  EXPECT_EQ(log().Count(LogType::Error, "no component \"Absent\""), 1);
}

TEST_F(UiKindTest, APanelMakesItsComponentFittedToTheScreenAndDisposesItWhenDestroyed) {
  LoadExamples();
  ui().SetContentScaleFactor(1280, 720, UiScreenMatch::MatchWidthOrHeight);
  auto& go = engine().CreateGameObject("panel");
  auto* panel = go.AddComponent<UiPanel>();
  // The names and the fit mode are set before CreateUI, which builds the component from them.
  panel->packageName = "Common";
  panel->componentName = "SelectLanguageWindow";
  panel->fitScreen = UiFitScreen::FitSize;
  panel->CreateUI();
  ASSERT_NE(panel->ui(), nullptr);
  panel->SetSortingOrder(100, true);
  EXPECT_EQ(panel->ui()->sortingOrder(), 100);
  host().device->profile().screenWidth = 2340;
  host().device->profile().screenHeight = 1080;
  // The scale is 1.5 for this screen, so the fitted component becomes 2340 / 1.5 = 1560 wide.
  frame();
  EXPECT_FLOAT_EQ(panel->ui()->width(), 1560);
  // A Ref can tell that its object is gone, where a plain pointer would dangle after the
  // destruction.
  Ref<UiComponent> made(panel->ui());
  DestroyImmediate(go);
  EXPECT_TRUE(made.missing());
  EXPECT_EQ(ui().root().numChildren(), 0);
}

TEST_F(UiKindTest, FontsAndTheShaderSource) {
  auto font = std::make_shared<Font>();
  ui().RegisterFont("JiangChengYuanTi", font);
  // Only the name is stored: no font is registered under it, and it is still returned unchanged.
  ui().defaultFont("JiangChengYuanTi_english");
  EXPECT_EQ(ui().GetFont("JiangChengYuanTi"), font);
  EXPECT_EQ(ui().GetFont("other"), nullptr);
  EXPECT_EQ(ui().defaultFont(), "JiangChengYuanTi_english");
  auto engineShader = host().engine.AddShader("UI/Default");
  EXPECT_EQ(ui().FindShader("UI/Default"), engineShader);  // the engine's, until a source is set
  auto own = std::make_shared<Shader>();
  // Once set, the source's shader is returned even though the engine has one of the same name.
  ui().shaderSource([own](std::string_view name) { return name == "UI/Default" ? own : nullptr; });
  EXPECT_EQ(ui().FindShader("UI/Default"), own);
}

// The example folder's pack, built by the pack tool, holds exactly what the tests build, and each
// package loads with every child the screens look up.
TEST_F(UiKindTest, TheExamplePackagesMatchTheTestContentAndLoad) {
  const auto built = qelpack::BuildFromFile(screensfx::ExampleDir() + "/pack.json");
  const auto* pack = built.Find(qelpack::PackWriter::kPackName);
  ASSERT_NE(pack, nullptr);
  qelpack::PackWriter mine;
  screensfx::AddTo(mine);
  EXPECT_TRUE(*pack == mine.Build());

  LoadExamples();
  // The children are checked by name here, and some again by type further down.
  const std::map<std::string, std::vector<std::string>> lookups{
      {"LoadingWindow", {"tipTxt", "loadingProgress", "bg"}},
      {"ConfirmWindow", {"cancelBtn", "confirmBtn", "tipLabel", "centerYes", "bgpanel"}},
      {"SelectLanguageWindow", {"closeBtn", "list"}},
      {"LanguageItem", {"title", "selectBtn"}},
  };
  for (const auto& [component, children] : lookups) {
    auto w = ui().CreateObject(component == "LoadingWindow" ? "Loading" : "Common", component);
    ASSERT_TRUE(w) << component;
    for (const auto& c : children) EXPECT_NE(w->GetChild(c), nullptr) << component << "/" << c;
  }
  auto loading = ui().CreateObject("Loading", "LoadingWindow");
  EXPECT_NE(loading->GetChild<UiTextField>("tipTxt"), nullptr);
  EXPECT_NE(loading->GetChild<UiProgressBar>("loadingProgress"), nullptr);
  EXPECT_NE(loading->GetChild<UiLoader>("bg"), nullptr);
  auto confirm = ui().CreateObject("Common", "ConfirmWindow");
  EXPECT_NE(confirm->GetChild<UiComponent>("bgpanel")->GetChild<UiTextField>("title"), nullptr);

  // A description given inline is stored in the tree's text form, which reads back the same.
  auto inline_ = Base::JsonNode::Parse(R"({"name": "u", "type": "UIPackage", "package": {"components":
      {"W": {"children": [{"name": "t", "kind": "text", "x": 12.5, "visible": false, "text": "hi"}]}}}})");
  ASSERT_TRUE(inline_);
  qelpack::BundleWriter w("u");
  qelpack::AddAsset(w, inline_.node, ".");
  const auto text = qelpack::UiPackageText(inline_.node, ".");
  loader.Text("U", text);
  ASSERT_TRUE(ui().AddPackage("U", loader.Loader()));
  auto u = ui().CreateObject("U", "W");
  auto* t = u->GetChild<UiTextField>("t");
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->x(), 12.5f);
  EXPECT_FALSE(t->visible());
  EXPECT_EQ(t->text(), "hi");
}

class DeviceRandomTest : public HostTest {};

TEST_F(DeviceRandomTest, TheSeedRepeatsTheDrawsWithinTheInclusiveRange) {
  // Each call continues the generator's sequence, so the seed has to be set again before a second
  // run can be compared with the first.
  auto draws = [&] {
    std::vector<std::int64_t> out;
    for (int i = 0; i < 200; ++i) out.push_back(device().RandomRange(1, 3));
    return out;
  };
  host().device->Reseed(7);
  const auto first = draws();
  host().device->Reseed(7);
  EXPECT_EQ(draws(), first);
  // Both ends must turn up. With 200 draws from three values a miss is practically impossible, and
  // the fixed seed makes the outcome the same on each run.
  for (std::int64_t v : {1, 2, 3}) EXPECT_NE(std::find(first.begin(), first.end(), v), first.end()) << v;
  for (auto v : first) EXPECT_TRUE(v >= 1 && v <= 3);
  EXPECT_EQ(device().RandomRange(5, 5), 5);
  // The lowest 64-bit value checks that a range of one value is handled at the edge, where
  // careless arithmetic on the bounds would overflow.
  EXPECT_EQ(device().RandomRange(INT64_MIN, INT64_MIN), INT64_MIN);
  EXPECT_THROW(device().RandomRange(2, 1), std::invalid_argument);
}

}  // namespace
