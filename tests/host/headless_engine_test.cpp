/*
 * Runs a headless engine frame by frame and compares what happened with an expected list of lines.
 * Probe components, routines, timed calls and hooks all append to one trace held by the fixture,
 * so a line's place in it is the moment of its call. Tests clear the trace after their setup, so
 * that the comparison covers just the step in question. What the engine drops or catches is read
 * from the log instead, whose counts add up over a test and are not reset with the trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "support/host_fixture.h"
#include "support/trace_fixture.h"

using platform::Component;
using platform::GameObject;
using platform::Routine;

namespace {

// Lets components and routines, which are not members of the fixture, write to the fixture's
// trace.
void Trace(std::string s) { TraceHostTest::Trace(std::move(s)); }

// Records every callback it receives, tagged with the object's name.
class Probe : public Component {
  QEL_TYPE(Probe, "Tests.Probe", Component)
 public:
  // The owner can be null once the object is gone, so the component's own name stands in.
  std::string tag() const { return gameObject() ? gameObject()->name() : name(); }
  void Awake() override { Trace(tag() + ".Awake"); }
  void OnEnable() override { Trace(tag() + ".OnEnable"); }
  void Start() override { Trace(tag() + ".Start"); }
  void Update() override { Trace(tag() + ".Update"); }
  void LateUpdate() override { Trace(tag() + ".LateUpdate"); }
  void OnGUI() override { Trace(tag() + ".OnGUI"); }
  void OnDisable() override { Trace(tag() + ".OnDisable"); }
  void OnDestroy() override { Trace(tag() + ".OnDestroy"); }
};

class Thrower : public Component {
  QEL_TYPE(Thrower, "Tests.Thrower", Component)
 public:
  // Throws at every update, so two frames must leave two log entries.
  void Update() override { throw std::runtime_error("update failed"); }
};

class Receiver : public Component {
  QEL_TYPE(Receiver, "Tests.Receiver", Component)
 public:
  static void Describe(platform::TypeInfo& t) {
    // The handler belongs to the type and ignores the object it is given, so two receivers produce
    // two identical lines. A test can therefore count deliveries but not tell the receivers of one
    // message apart.
    t.messages["Ping"] = [](platform::Object&, const std::string& arg) { Trace("Ping(" + arg + ")"); };
  }
};

class EngineTest : public TraceHostTest {
 protected:
  platform::IEngine& engine() { return platform::engine(); }
};

// Each stretch between two yields leaves one line, which shows where in a frame that kind of wait
// resumes.
Routine Steps(std::string tag) {
  Trace(tag + ".routine0");
  co_yield platform::NextFrame{};
  Trace(tag + ".routine1");
  co_yield platform::WaitForEndOfFrame{};
  Trace(tag + ".endOfFrame");
}

TEST_F(EngineTest, OneFrameRunsItsStepsInOrder) {
  auto& a = engine().CreateGameObject("a");
  auto* probe = a.AddComponent<Probe>();
  EXPECT_EQ(trace, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));  // inside the call
  trace.clear();

  probe->StartCoroutine(Steps("a"));
  EXPECT_EQ(trace, (std::vector<std::string>{"a.routine0"}));  // first step inside the call
  trace.clear();

  // A timed call on an object that is inactive by then still fires; a post is delivered first.
  auto& timerHost = engine().CreateGameObject("timer");
  auto* timer = timerHost.AddComponent<Component>();
  // A delay of 0 still does not fire inside this call: the line "timed" appears only in the next
  // frame, after the routines.
  timer->Invoke("Tick", [] { Trace("timed"); }, 0);
  timerHost.SetActive(false);
  platform::threads().PostToMain([] { Trace("post"); });
  // A queued UI click comes before the posts; a tween ends after the routines and timed calls.
  auto button = std::make_shared<platform::UiButton>();
  button->name("ok");
  button->onClick([] { Trace("click"); });
  platform::ui().root().AddChild(button);
  host().ui->QueueClick("ok");
  // With both numbers zero the tween ends in the first frame that steps it, so its completion
  // lands in the trace below.
  platform::ui().Tween(*button, platform::UiTweenProperty::Alpha, 0, 0)->OnComplete([] { Trace("tween"); });
  trace.clear();

  frame();
  // Start comes here and not at creation, just before the first update. The routine resumes after
  // the updates, then yields for the end of the frame, which is reached after OnGUI of this same
  // frame. The timer object has a plain component and leaves only its timed call.
  EXPECT_EQ(trace, (std::vector<std::string>{"click", "post", "a.Start", "a.Update", "a.routine1", "timed", "tween",
                                             "a.LateUpdate", "a.OnGUI", "a.endOfFrame"}));
}

TEST_F(EngineTest, DeferredDestroyTakesEffectBeforeRenderingAndAgainAtTheEnd) {
  auto& a = engine().CreateGameObject("a");
  a.AddComponent<Probe>();
  auto& b = engine().CreateGameObject("b");
  b.AddComponent<Probe>();
  // Gets the Start calls out of the way, so the next frame's trace holds none from the probes.
  frame();
  trace.clear();

  struct Killer : Component {
    platform::Ref<GameObject> victim;
    void LateUpdate() override {
      if (auto* v = victim.get()) {
        platform::Destroy(*v);
        // The pointer can still be used here because the destruction is only requested: the object
        // already reads as missing, while its OnDisable and OnDestroy come after the late updates.
        Trace("destroy requested, missing=" + std::to_string(platform::IsMissing(v)));
      }
    }
  };
  // Added after both probes, so its late update runs last although it sits on the first object.
  // That is why "b.LateUpdate" is still in the trace before the request.
  auto* killer = a.AddComponent<Killer>();
  killer->victim = platform::Ref<GameObject>(&b);
  // The hook marks the render step: the victim's teardown must come before this line, and no
  // "b.OnGUI" may follow it.
  host().engine.AddRenderHook([] { Trace("render"); });
  frame();  // the killer starts at step 3 of this frame, so its late update runs in it
  const std::vector<std::string> expect{"a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate",
                                        "destroy requested, missing=1", "b.OnDisable", "b.OnDestroy",
                                        "render", "a.OnGUI"};
  EXPECT_EQ(trace, expect);
  EXPECT_TRUE(killer->victim.missing());
}

TEST_F(EngineTest, ActivationAndEnableRunTheirCallbacksInsideTheCall) {
  auto& parent = engine().CreateGameObject("p");
  auto& child = engine().CreateGameObject("c");
  child.SetParent(&parent);
  parent.SetActive(false);
  // The child's own flag is untouched, but its inactive parent makes it inactive too, so even
  // Awake is held back.
  child.AddComponent<Probe>();
  EXPECT_TRUE(trace.empty());  // creation waits for activation
  parent.SetActive(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  trace.clear();
  auto* probe = child.GetComponent<Probe>();
  probe->enabled(false);
  probe->enabled(true);
  parent.SetActive(false);
  // Enabling again repeats OnEnable but not Awake, and switching off the parent disables the
  // child's component. Start is absent since no frame has run.
  EXPECT_EQ(trace, (std::vector<std::string>{"c.OnDisable", "c.OnEnable", "c.OnDisable"}));
}

TEST_F(EngineTest, DeactivatingEndsRoutinesAndDestroyFreesThem) {
  auto& a = engine().CreateGameObject("a");
  auto* probe = a.AddComponent<Probe>();
  probe->StartCoroutine(Steps("a"));
  EXPECT_EQ(host().engine.liveRoutineCount(), 1u);
  a.SetActive(false);
  // The count drops inside the SetActive call; no frame is needed to clear the routine away.
  EXPECT_EQ(host().engine.liveRoutineCount(), 0u);
  a.SetActive(true);
  probe->StartCoroutine(Steps("a"));
  // Unlike the deferred Destroy, this takes effect before it returns, so both counts are zero with
  // no frame run.
  platform::DestroyImmediate(a);
  EXPECT_EQ(host().engine.liveRoutineCount(), 0u);
  EXPECT_EQ(host().engine.objectCount(), 0u);
}

TEST_F(EngineTest, ExceptionsInCallbacksAreLoggedAndTheFrameGoesOn) {
  auto& a = engine().CreateGameObject("a");
  a.AddComponent<Thrower>();
  // Added after the thrower, so its update comes later in the same step. Its two updates show that
  // the exception ends one callback and not the step.
  a.AddComponent<Probe>();
  frames(2);
  EXPECT_EQ(log().Count(platform::LogType::Exception, "update failed"), 2);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "a.Update"), 2);
  const auto entries = log().entries();
  // The stack names the registered type and the callback, which is how a logged failure leads back
  // to its component.
  EXPECT_NE(entries.back().stack.find("Tests.Thrower.Update"), std::string::npos);
}

TEST_F(EngineTest, WaitsResumeAtTheRightFrame) {
  auto& a = engine().CreateGameObject("a");
  auto* c = a.AddComponent<Component>();
  struct Op : platform::AsyncOperation {
    bool done = false;
    bool isDone() const override { return done; }
  };
  auto op = std::make_shared<Op>();
  std::vector<int> seen;
  // The routine gets what it needs as arguments, because a coroutine keeps its parameters in its
  // own frame. Captures would stay in the lambda object and dangle if that went first.
  auto body = [](std::vector<int>* out, std::shared_ptr<Op> o) -> Routine {
    co_yield platform::WaitForSeconds{0};
    out->push_back(platform::engine().frameCount());
    co_yield platform::WaitForSeconds{0.5f};
    out->push_back(platform::engine().frameCount());
    co_yield o;
    out->push_back(platform::engine().frameCount());
  };
  c->StartCoroutine(body(&seen, op));
  frame(0.25);  // frame 1: the zero wait ends
  frame(0.25);  // frame 2: 0.25 of 0.5
  frame(0.25);  // frame 3: 0.5 elapsed
  // The half-second wait starts at frame 1, has 0.25 behind it at frame 2 and exactly 0.5 at frame
  // 3. Reaching the duration is enough, and these values are exact in binary, so rounding cannot
  // move the result.
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  // Frame 4 passes with the operation pending. The flag set after it is seen at frame 5.
  frame(0.25);
  op->done = true;
  frame(0.25);
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 5}));
}

TEST_F(EngineTest, TimeIsCappedAndScaled) {
  engine().timeScale(0.5f);
  frame(1.0);  // capped to a third of a second, then halved
  EXPECT_NEAR(engine().time(), 1.0 / 6, 1e-6);
  EXPECT_NEAR(engine().realtimeSinceStartup(), 1.0, 1e-6);
  // Moves the real clock without running a frame: 1 + 2 gives 3 seconds, while the frame count
  // stays at 1. The cap and the scale above do not touch real time.
  host().advance(2.0);
  EXPECT_NEAR(engine().realtimeSinceStartup(), 3.0, 1e-6);
  EXPECT_EQ(engine().frameCount(), 1);
}

TEST_F(EngineTest, MessagesFromOtherThreadsArriveAtTheNextFrameInOrder) {
  auto& r = engine().CreateGameObject("[R]");
  r.AddComponent<Receiver>();
  // On the main thread the message is delivered inside the call.
  engine().SendMessage("[R]", "Ping", "main");
  EXPECT_EQ(trace, (std::vector<std::string>{"Ping(main)"}));
  trace.clear();
  std::thread([this] {
    engine().SendMessage("[R]", "Ping", "1");
    engine().SendMessage("[R]", "Ping", "2");
    engine().SendMessage("[gone]", "Ping", "3");
  }).join();
  // The thread has been joined, so all three sends are over and reading the trace cannot race with
  // them. Its being empty shows that the messages wait for the frame.
  EXPECT_TRUE(trace.empty());
  frame();
  EXPECT_EQ(trace, (std::vector<std::string>{"Ping(1)", "Ping(2)"}));
  EXPECT_EQ(log().Count(platform::LogType::Warning, "[gone]"), 1);
}

TEST_F(EngineTest, AMessageToOneObjectReachesOnlyItsComponents) {
  // Two objects of one name: the message goes to the one given, not to the first found by name.
  auto& first = engine().CreateGameObject("[R]");
  first.AddComponent<Receiver>();
  auto& second = engine().CreateGameObject("[R]");
  second.AddComponent<Receiver>();
  // A second receiver on the same object: one message reaches both, hence two lines for one send.
  second.AddComponent<Receiver>();
  second.SendMessage("Ping", "main");
  EXPECT_EQ(trace, (std::vector<std::string>{"Ping(main)", "Ping(main)"}));
  trace.clear();

  std::thread([&] {
    engine().SendMessage(first, "Ping", "1");
    engine().SendMessage(second, "Ping", "2");
  }).join();
  // The message to this object is already under way, so it is dropped with a warning at delivery,
  // while the one to the first object still arrives.
  platform::Destroy(second);  // gone before the frame delivers
  EXPECT_TRUE(trace.empty());
  frame();
  EXPECT_EQ(trace, (std::vector<std::string>{"Ping(1)"}));
  EXPECT_EQ(log().Count(platform::LogType::Warning, "Ping dropped"), 1);

  trace.clear();
  first.SetActive(false);
  first.SendMessage("Ping", "inactive");
  EXPECT_TRUE(trace.empty());
  // An inactive object drops its message too. The count is 2 because it includes the earlier drop.
  EXPECT_EQ(log().Count(platform::LogType::Warning, "Ping dropped"), 2);
  first.SetActive(true);
  first.SendMessage("Pong", "x");
  // An active object without a handler for the name gets a different warning, so the count of
  // drops is not affected.
  EXPECT_EQ(log().Count(platform::LogType::Warning, "SendMessage Pong has no receiver on [R]!"), 1);
}

TEST_F(EngineTest, FindWalksActiveObjectsByPath) {
  auto& root = engine().CreateGameObject("root");
  auto& mid = engine().CreateGameObject("mid");
  auto& leaf = engine().CreateGameObject("leaf");
  mid.SetParent(&root);
  leaf.SetParent(&mid);
  EXPECT_EQ(engine().Find("root/mid/leaf"), &leaf);
  EXPECT_EQ(engine().Find("/root/mid"), &mid);
  // A name without a slash matches at any depth, while a path is followed from a root, with or
  // without the leading slash.
  EXPECT_EQ(engine().Find("leaf"), &leaf);
  // Hides the leaf as well: it is inactive through its parent, so neither the path nor the bare
  // name finds it.
  mid.SetActive(false);
  EXPECT_EQ(engine().Find("root/mid/leaf"), nullptr);
  EXPECT_EQ(engine().Find("leaf"), nullptr);
}

TEST_F(EngineTest, StaleHandlesReadAsMissing) {
  auto& a = engine().CreateGameObject("a");
  platform::Ref<GameObject> ref(&a);
  EXPECT_EQ(ref.get(), &a);
  platform::Destroy(a);
  EXPECT_TRUE(ref.missing());  // from the destroy call on
  frame();
  EXPECT_TRUE(ref.missing());
  // Going through the handle throws instead of reaching the destroyed object, which a raw pointer
  // would not do.
  EXPECT_THROW(ref->name(), platform::MissingReferenceException);
}

}  // namespace

namespace {

// A scene-object template outside every scene, with one probe.
std::shared_ptr<const GameObject> ProbeTemplate(const std::string& name) {
  auto o = std::make_shared<GameObject>();
  o->name(name);
  auto c = std::make_shared<Probe>();
  // Both directions are linked by hand. The owner link is weak and the component list holds its
  // entries, so returning the object keeps the pair alive without a cycle.
  platform::EngineAccess::owner(*c) = o;
  platform::EngineAccess::components(*o).push_back(c);
  return o;
}

Routine AwaitLoad(std::shared_ptr<platform::SceneLoadOperation> op) {
  co_yield op;
  // Reading the progress after the wait shows that the load is complete by the time its waiter
  // resumes.
  Trace("loaded " + std::to_string(op->progress()));
}

TEST_F(EngineTest, SceneLoadActivatesAtTheStartOfTheRoutineStep) {
  host().engine.RegisterScene("Battle", {ProbeTemplate("first"), ProbeTemplate("second")});
  auto& kept = engine().CreateGameObject("kept");
  auto* keeper = kept.AddComponent<Probe>();
  // Marks the object to outlive the load. It is then listed among the kept roots and no longer
  // among the scene's own.
  engine().DontDestroyOnLoad(kept);
  auto& old = engine().CreateGameObject("old");
  auto* oldProbe = old.AddComponent<Probe>();
  oldProbe->Invoke("Later", [] { Trace("old timed call"); }, 5);
  // Never ends by itself, so it can leave the count only when the load destroys its component's
  // object.
  oldProbe->StartCoroutine([]() -> Routine {
    for (;;) co_yield platform::NextFrame{};
  }());
  frame();
  const auto routines = host().engine.liveRoutineCount();

  auto op = engine().LoadSceneAsync("Battle");
  ASSERT_NE(op, nullptr);
  // Progress is held at 0.9 until activation, which takes it to 1.
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  keeper->StartCoroutine(AwaitLoad(op));
  trace.clear();
  frame();
  // The old scene still gets its update, then is torn down before the new objects wake. The
  // waiting routine resumes in the same step, after activation. The new objects get no late update
  // or OnGUI in this frame.
  EXPECT_EQ(trace, (std::vector<std::string>{"kept.Update", "old.Update", "old.OnDisable", "old.OnDestroy",
                                             "first.Awake", "first.OnEnable", "second.Awake", "second.OnEnable",
                                             "loaded 1.000000", "kept.LateUpdate", "kept.OnGUI"}));
  EXPECT_TRUE(op->isDone());
  // The endless routine went with its object, and the waiting one, started after the count was
  // taken, has finished. One fewer than before is left.
  EXPECT_EQ(host().engine.liveRoutineCount(), routines - 1);
  ASSERT_EQ(engine().RootObjects().size(), 2u);
  EXPECT_EQ(engine().RootObjects()[0]->name(), "first");
  EXPECT_EQ(engine().RootObjects()[1]->name(), "second");
  ASSERT_EQ(engine().KeptRootObjects().size(), 1u);
  EXPECT_EQ(engine().KeptRootObjects()[0], &kept);
  trace.clear();
  frame();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0], "first.Start");  // the new roots start at the next frame
  EXPECT_EQ(trace[1], "second.Start");
  // The Start calls of the new objects are all done before the first update, even that of the
  // older kept object.
  EXPECT_EQ(trace[2], "kept.Update");
  host().advance(10);
  frames(2, 3);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "old timed call"), 0);
}

TEST_F(EngineTest, SceneLoadsWaitForTheActivationFlagInOrder) {
  host().engine.RegisterScene("A", {ProbeTemplate("a")});
  host().engine.RegisterScene("B", {ProbeTemplate("b")});
  auto first = engine().LoadSceneAsync("A");
  auto second = engine().LoadSceneAsync("B");
  // Holding back the first load also holds back the second, whose own flag was left alone, because
  // loads activate in the order they were requested.
  first->allowSceneActivation = false;
  frames(2);
  EXPECT_FALSE(first->isDone());
  EXPECT_FALSE(second->isDone());
  EXPECT_TRUE(engine().RootObjects().empty());
  first->allowSceneActivation = true;
  frame();
  EXPECT_TRUE(first->isDone());
  EXPECT_TRUE(second->isDone());
  // Both activate in this one frame, and the second scene replaces the first, so only its root is
  // left.
  ASSERT_EQ(engine().RootObjects().size(), 1u);
  EXPECT_EQ(engine().RootObjects()[0]->name(), "b");

  // A load started in a frame's update activates in the next frame.
  auto& starter = engine().CreateGameObject("starter");
  struct Starter : Component {
    std::shared_ptr<platform::SceneLoadOperation> op;
    void Update() override {
      // The guard makes this load once. Without it each further update would request another.
      if (!op) op = platform::engine().LoadSceneAsync("A");
    }
  };
  auto* s = starter.AddComponent<Starter>();
  frame();
  const auto started = s->op;  // the load destroys the starter
  ASSERT_NE(started, nullptr);
  EXPECT_FALSE(started->isDone());
  frame();
  EXPECT_TRUE(started->isDone());

  // An unknown scene gives null and an error in the log, so a caller must check the result before
  // waiting on it.
  EXPECT_EQ(engine().LoadSceneAsync("Nowhere"), nullptr);
  EXPECT_EQ(log().Count(platform::LogType::Error, "Nowhere"), 1);
  frame();
  // The failed request left the current scene in place.
  EXPECT_EQ(engine().RootObjects()[0]->name(), "a");
}

}  // namespace

namespace {

// On its first update, adds `count` probes to the object "new".
class Spawner : public Component {
  QEL_TYPE(Spawner, "Tests.Spawner", Component)
 public:
  int count = 0;
  void Update() override {
    // Zero means idle, so the first frame passes without spawning. Clearing the value before the
    // work makes the spawner act once for each time a test sets it.
    if (std::exchange(count, 0) == 0) return;
    auto& o = platform::engine().CreateGameObject("new");
    for (int i = 0; i < 130; ++i) o.AddComponent<Probe>();
  }
};

TEST_F(EngineTest, AStepCallsTheComponentsThereWhenItBeganWhileTheListChanges) {
  // An earlier component gone and enough added during the step to reach the list's compaction: the
  // components after the spawner are still called once, the new ones only from the next frame on.
  auto& gone = engine().CreateGameObject("gone");
  auto* goneProbe = gone.AddComponent<Probe>();
  auto& spawner = engine().CreateGameObject("spawner");
  auto* s = spawner.AddComponent<Spawner>();
  // Comes behind the spawner in the list, so its turn is still ahead when the list grows; a
  // skipped or repeated call would show in its counts.
  engine().CreateGameObject("after").AddComponent<Probe>();
  frame();
  platform::DestroyImmediate(*goneProbe);
  s->count = 130;
  trace.clear();
  frame();
  // Reads the trace as it is at each call, so it stays usable after the trace is cleared.
  const auto count = [&](const std::string& line) { return std::count(trace.begin(), trace.end(), line); };
  EXPECT_EQ(count("after.Update"), 1);
  EXPECT_EQ(count("after.LateUpdate"), 1);
  // Awake runs inside each AddComponent, even in the middle of an update step, while Start and
  // Update wait for the next frame.
  EXPECT_EQ(count("new.Awake"), 130);
  EXPECT_EQ(count("new.Start"), 0);
  EXPECT_EQ(count("new.Update"), 0);
  EXPECT_EQ(count("gone.Update"), 0);
  trace.clear();
  frame();
  EXPECT_EQ(count("after.Update"), 1);
  EXPECT_EQ(count("new.Start"), 130);
  EXPECT_EQ(count("new.Update"), 130);
}

TEST_F(EngineTest, AComponentSeesItsObjectOnlyWhileTheObjectLives) {
  auto first = std::make_shared<GameObject>();
  auto second = std::make_shared<GameObject>();
  auto c = std::make_shared<Probe>();
  EXPECT_EQ(c->gameObject(), nullptr);
  // The link does not keep the object alive, so the test must hold the objects itself.
  platform::EngineAccess::owner(*c) = first;
  EXPECT_EQ(c->gameObject(), first.get());
  platform::EngineAccess::owner(*c) = second;
  EXPECT_EQ(c->gameObject(), second.get());
  // This was the last strong reference, so the object is freed and the component's link expires to
  // null instead of dangling.
  second.reset();  // freed with no word to the component
  EXPECT_EQ(c->gameObject(), nullptr);
  platform::EngineAccess::owner(*c) = first;
  // Clearing the link alone has the same effect, though the object itself is still alive.
  platform::EngineAccess::owner(*c).reset();
  EXPECT_EQ(c->gameObject(), nullptr);
}

}  // namespace
