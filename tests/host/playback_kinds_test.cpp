// The timeline, animation, audio and path-tween kinds and the engine lookups the battle clips use.
#include <gtest/gtest.h>

#include "core/log_text.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/timeline.h"
#include "platform/tween.h"
#include "support/host_fixture.h"

using namespace platform;

namespace {

// Records the notices it hears, by clip name.
std::vector<std::string>* g_heard = nullptr;

// A clip that does nothing but note what the player tells it. Its three fields cover a plain text,
// a reference resolved at play time and a list, so the timeline reader has different kinds of
// values to parse.
class RecordingClip : public PlayableAsset {
  QEL_TYPE(RecordingClip, "Tests.RecordingClip", PlayableAsset)

 public:
  std::string label;
  ExposedReference<Transform> node;
  std::vector<Vector3> points;

  struct Behaviour : PlayableBehaviour {
    std::string label;
    Transform* resolved = nullptr;
    // Without a listener the notice is dropped, which covers notices sent outside the span between
    // SetUp and TearDown.
    void Note(const std::string& what) {
      if (g_heard) g_heard->push_back(label + " " + what);
    }
    void OnGraphStart(Playable&) override { Note("graph start"); }
    void OnGraphStop(Playable&) override { Note("graph stop"); }
    void OnBehaviourPlay(Playable&, const FrameData& f) override { Note(f.preview ? "play (preview)" : "play"); }
    // The pause notice is recorded as "end" because it comes when a clip runs out as well as when
    // the player is paused or stopped.
    void OnBehaviourPause(Playable&, const FrameData&) override { Note("end"); }
  };
  std::shared_ptr<PlayableBehaviour> CreatePlayable(PlayableDirector& graph, GameObject&) override {
    auto b = std::make_shared<Behaviour>();
    b->label = label;
    // The reference is resolved once, when the behaviour is made, and the result is kept as a
    // plain pointer; a later change of the player's table does not alter this behaviour.
    b->resolved = node.Resolve(graph);
    return b;
  }
  // Ties the field names used in timeline data to the members and their value types. A name not
  // listed here makes the timeline damaged, as the "nope" case shows.
  static void Describe(TypeInfo& t) {
    ClipField(t, "label", &RecordingClip::label, "string");
    ClipField(t, "node", &RecordingClip::node, "ExposedReference<Transform>");
    ClipField(t, "points", &RecordingClip::points, "Vector3[]");
  }
};

class PlaybackTest : public HostTest {
 protected:
  void SetUp() override {
    // The result is dropped: the call is made so that the type is set up before a timeline names
    // it by its text "Tests.RecordingClip".
    HostTest::SetUp();
    (void)RecordingClip::StaticType();
    g_heard = &heard;
  }
  void TearDown() override {
    // Cleared before the host is torn down, so notices sent by players dying with it no longer go
    // into the list.
    g_heard = nullptr;
    HostTest::TearDown();
  }
  static TimelineAsset::ClipRecord Clip(std::string label, double start, double length) {
    return {"Tests.RecordingClip", start, length, {{"label", std::move(label)}}};
  }
  // The clips pass through Write and Read instead of being attached directly, so tests that use
  // this player also exercise the byte format. The game object owns the player; the reference is
  // valid until that object is destroyed.
  PlayableDirector& Player(std::vector<TimelineAsset::ClipRecord> clips) {
    auto& go = engine().CreateGameObject("player");
    auto* d = go.AddComponent<PlayableDirector>();
    d->playableAsset = TimelineAsset::Read(TimelineAsset::Write(clips), "tl");
    return *d;
  }
  std::vector<std::string> heard;
};

TEST_F(PlaybackTest, TimelineBytesAreReadByteByByte) {
  const auto bytes = TimelineAsset::Write({{"Tests.RecordingClip", 0.5, 2, {{"label", "a"}}}});
  // Numbers are stored with the high byte first, and texts follow a two-byte length: 0, 19 stands
  // before the 19 letters of the type name. Comparing whole arrays pins the layout, which a mere
  // round trip through Write and Read would not.
  const std::vector<std::uint8_t> expected = {
      'Q', 'T', 'L', 'N', 0, 1, 0, 1,                                                           // magic, version, one clip
      0, 19, 'T', 'e', 's', 't', 's', '.', 'R', 'e', 'c', 'o', 'r', 'd', 'i', 'n', 'g', 'C', 'l', 'i', 'p',
      0x3f, 0xe0, 0, 0, 0, 0, 0, 0,                                                             // start 0.5
      0x40, 0, 0, 0, 0, 0, 0, 0,                                                                // length 2
      0, 1, 0, 5, 'l', 'a', 'b', 'e', 'l', 0, 1, 'a'};                                           // one field
  EXPECT_EQ(bytes, expected);
  auto tl = TimelineAsset::Read(bytes, "tl");
  ASSERT_TRUE(tl);
  ASSERT_EQ(tl->clips.size(), 1u);
  EXPECT_EQ(tl->clips[0].start, 0.5);
  EXPECT_EQ(tl->clips[0].duration, 2);
  EXPECT_EQ(static_cast<RecordingClip&>(*tl->clips[0].asset).label, "a");
  // The timeline lasts until its last clip ends: start 0.5 plus length 2.
  EXPECT_EQ(tl->duration(), 2.5);
}

TEST_F(PlaybackTest, DamagedTimelineBuildsNothingWithOneErrorLine) {
  auto good = TimelineAsset::Write({Clip("a", 0, 1)});
  auto truncated = good;
  // One byte less cuts the last text short, and one byte more leaves data after the last clip; the
  // reader must refuse both, so it has to use up the input exactly.
  truncated.pop_back();
  auto trailing = good;
  trailing.push_back(0);
  auto badMagic = good;
  badMagic[0] = 'X';
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"truncated", truncated},
      {"trailing", trailing},
      {"magic", badMagic},
      {"unknown type", TimelineAsset::Write({{"NoSuchClip", 0, 1, {}}})},
      {"not a clip type", TimelineAsset::Write({{"GameObject", 0, 1, {}}})},
      {"unknown field", TimelineAsset::Write({{"Tests.RecordingClip", 0, 1, {{"nope", "1"}}}})},
      {"bad value", TimelineAsset::Write({{"Tests.RecordingClip", 0, 1, {{"points", "1,2"}}}})},
      {"negative start", TimelineAsset::Write({{"Tests.RecordingClip", -1, 1, {}}})},
  };
  for (const auto& [what, bytes] : cases) {
    // Clearing the log for each case makes the count of 1 mean one line per damaged timeline, not
    // a running total.
    log().Clear();
    EXPECT_EQ(TimelineAsset::Read(bytes, "tl"), nullptr) << what;
    EXPECT_EQ(log().Count(LogType::Error, "Timeline asset tl is damaged"), 1) << what;
  }
}

TEST_F(PlaybackTest, NoticesFollowScaledTimeAndEndOnPauseAndStop) {
  // Clip a covers 0 to 0.5 and b covers 0.25 to 1.25, so they overlap and the frames below cross
  // one border at a time.
  auto& d = Player({Clip("a", 0, 0.5), Clip("b", 0.25, 1)});
  d.Play();
  EXPECT_EQ(heard, (std::vector<std::string>{"a graph start", "b graph start"}));
  heard.clear();
  frame(0.1);
  EXPECT_EQ(heard, std::vector<std::string>{"a play"});
  frame(0.2);  // 0.3 s
  EXPECT_EQ(heard, (std::vector<std::string>{"a play", "b play"}));
  engine().timeScale(0);
  // Five frames of 0.2 would add a whole second, but at time scale 0 the player stays at 0.3.
  frames(5, 0.2);  // held
  EXPECT_NEAR(d.time(), 0.3, 1e-6);
  engine().timeScale(1);
  frame(0.25);  // 0.55 s: a is over
  EXPECT_EQ(heard.back(), "a end");
  heard.clear();
  // Only b is live at 0.55, so a gets no second end notice.
  d.Pause();
  EXPECT_EQ(heard, std::vector<std::string>{"b end"});
  d.Play();
  frame(0.1);
  EXPECT_EQ(heard.back(), "b play");
  heard.clear();
  // Live clips end first; then each clip hears the graph stop, including a, which was already
  // over. The time goes back to 0, unlike after a pause.
  d.Stop();
  EXPECT_EQ(heard, (std::vector<std::string>{"b end", "a graph stop", "b graph stop"}));
  EXPECT_EQ(d.time(), 0);
  EXPECT_FALSE(d.hasGraph());
}

TEST_F(PlaybackTest, ThePlayerStopsAtTheEndAndWhenDestroyed) {
  auto& d = Player({Clip("a", 0, 0.5)});
  d.Play();
  // Ten frames of 0.1 go well past the clip's 0.5, so repeated notices after the end would show up
  // in the list.
  frames(10, 0.1);
  EXPECT_EQ(heard, (std::vector<std::string>{"a graph start", "a play", "a end", "a graph stop"}));
  EXPECT_EQ(d.state(), PlayState::Paused);
  heard.clear();
  d.Play();
  frame(0.1);
  // Destroyed at 0.1, in the middle of the clip, the player still sends end and graph stop, so a
  // behaviour can rely on them for clean-up.
  DestroyImmediate(*d.gameObject());
  EXPECT_EQ(heard, (std::vector<std::string>{"a graph start", "a play", "a end", "a graph stop"}));
}

TEST_F(PlaybackTest, ExposedReferencesResolveThroughThePlayer) {
  auto& target = engine().CreateGameObject("target");
  // Two clips ask for different names and only "ref1" is bound, so the second resolves to null
  // instead of failing. A bound game object is handed out as its transform.
  auto& d = Player({{"Tests.RecordingClip", 0, 1, {{"node", "ref1"}}}, {"Tests.RecordingClip", 0, 1, {{"node", "other"}}}});
  d.SetReferenceValue("ref1", &target);
  d.Play();
  auto bs = d.behaviours();
  EXPECT_EQ(static_cast<RecordingClip::Behaviour&>(*bs[0]).resolved, &target.transform());
  EXPECT_EQ(static_cast<RecordingClip::Behaviour&>(*bs[1]).resolved, nullptr);
  // Stopping drops the graph, so the next Play makes new behaviours and resolves again. The
  // binding is still in the table, but its target is gone, and the result must be null rather than
  // a stale pointer.
  d.Stop();
  DestroyImmediate(target);
  d.Play();
  EXPECT_EQ(static_cast<RecordingClip::Behaviour&>(*d.behaviours()[0]).resolved, nullptr);
}

TEST_F(PlaybackTest, PreviewOutsidePlayModeEvaluatesWithoutAdvancing) {
  host().engine.options().playing = false;
  auto& d = Player({Clip("a", 0, 1)});
  d.time(0.5);
  // Evaluate alone builds the graph and starts the clip covering 0.5, marked as a preview because
  // the engine is not in play mode.
  d.Evaluate();
  EXPECT_EQ(heard, (std::vector<std::string>{"a graph start", "a play (preview)"}));
  d.Play();
  frames(3, 0.1);
  EXPECT_EQ(d.time(), 0.5);  // the host advances players only in play mode
}

TEST_F(PlaybackTest, AnimationCrossFadesAndAdvancesInScaledTime) {
  auto& go = engine().CreateGameObject("actor");
  auto* ani = go.AddComponent<Animation>();
  auto& idle = ani->AddClip("idle", 1, true);
  auto& run = ani->AddClip("run", 2);
  ani->Play("idle");
  // The fade lasts 0.5 seconds, so after 0.25 the weight of "run" is 0.5 and "idle" still takes
  // part. When the fade is complete, "idle" is switched off.
  ani->CrossFade("run", 0.5f, FadeMode::FixedDuration);
  frame(0.25);
  EXPECT_TRUE(idle.enabled);
  EXPECT_NEAR(run.weight, 0.5f, 1e-5);
  frame(0.25);
  EXPECT_FALSE(idle.enabled);
  EXPECT_EQ(run.weight, 1);
  EXPECT_NEAR(run.time, 0.5f, 1e-5);
  // The time would reach 0.5 + 10 * 0.2 = 2.5, beyond the length of 2.
  frames(10, 0.2);  // past its length: a state without loop stops
  EXPECT_FALSE(ani->isPlaying());
  // Playing a finished state starts it from 0 again, and the disabled component then leaves it
  // there through the next frame.
  ani->Play("run");
  ani->enabled(false);  // a disabled component holds its pose
  frame(0.5);
  EXPECT_EQ(run.time, 0);
  EXPECT_FALSE(ani->Play("missing"));
}

TEST_F(PlaybackTest, AudioPlaysInRealTimeAndStopsAtTheClipsEnd) {
  auto& go = engine().CreateGameObject("snd");
  auto* src = go.AddComponent<AudioSource>();
  src->clip = std::make_shared<AudioClip>();
  src->clip->length = 1;
  src->Play();
  // With game time stopped, the clip must still run out: after 0.9 seconds it plays, after 1.1 it
  // has stopped. Stepping from 9 to 11 frames avoids a check exactly at the end, where rounding
  // would decide.
  engine().timeScale(0);
  frames(9, 0.1);
  EXPECT_TRUE(src->isPlaying());
  frames(2, 0.1);
  EXPECT_FALSE(src->isPlaying());
  src->loop = true;
  src->Play();
  // 1.5 seconds are past the clip's length, so a looping source must have started over.
  frames(15, 0.1);
  EXPECT_TRUE(src->isPlaying());
}

TEST_F(PlaybackTest, PathTweenCompletesKillsAndSurvivesItsTarget) {
  auto& go = engine().CreateGameObject("mover");
  int completed = 0;
  // From the origin the path goes 2 along x and then 2 along z, 4 in all within one second. At
  // 0.25 it has covered 1, at 0.75 it has covered 3, which is past the corner at (2, 0, 1).
  auto t = tweens().DOPath(go, {{2, 0, 0}, {2, 0, 2}}, 1, 1, 10);
  t->OnComplete([&] { ++completed; });
  frame(0.25);  // a quarter of a path 4 long
  EXPECT_NEAR(go.transform().position().x, 1, 1e-5);
  frames(2, 0.25);
  EXPECT_NEAR(go.transform().position().x, 2, 1e-5);
  EXPECT_NEAR(go.transform().position().z, 1, 1e-5);
  // A held frame must not finish the tween; the same step at scale 1 brings it to the end and runs
  // the callback once.
  engine().timeScale(0);
  frame(0.25);
  EXPECT_EQ(completed, 0);
  engine().timeScale(1);
  frame(0.25);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(go.transform().position(), (Vector3{2, 0, 2}));

  auto killed = tweens().DOPath(go, {{0, 0, 2}}, 1, 1, 10);
  killed->OnComplete([&] { ++completed; });
  frames(2, 0.25);
  // Killed halfway from x = 2 to x = 0, the object stays at x = 1 and the completion callback does
  // not run.
  killed->Kill();
  frames(4, 0.25);
  EXPECT_EQ(completed, 1);
  EXPECT_NEAR(go.transform().position().x, 1, 1e-5);

  auto orphan = tweens().DOPath(go, {{5, 5, 5}}, 1, 1, 10);
  orphan->OnComplete([&] { ++completed; });
  // The tween outlives its target: it must notice the loss and become inactive, neither touching
  // the object nor reporting completion.
  DestroyImmediate(go);
  frames(6, 0.25);
  EXPECT_FALSE(orphan->isActive());
  EXPECT_EQ(completed, 1);
}

TEST_F(PlaybackTest, EngineLookupsTagsAndDirections) {
  auto& root = engine().CreateGameObject("root");
  auto& a = engine().CreateGameObject("a");
  auto& b = engine().CreateGameObject("b");
  a.SetParent(&root, false);
  b.SetParent(&a, false);
  auto* deep = b.AddComponent<Animation>();
  EXPECT_EQ(root.tag(), "Untagged");
  root.tag("MainCamera");
  EXPECT_TRUE(root.CompareTag("MainCamera"));
  EXPECT_EQ(root.GetComponentInChildren<Animation>(), deep);
  // Switching off the parent a hides the component on b too, although b itself was not changed.
  // Searches then need the flag that includes inactive objects.
  a.SetActive(false);
  EXPECT_EQ(root.GetComponentInChildren<Animation>(), nullptr);
  EXPECT_EQ(root.GetComponentInChildren<Animation>(true), deep);
  EXPECT_TRUE(engine().FindObjectsOfType(Animation::StaticType()).empty());
  EXPECT_EQ(engine().FindObjectsOfType(Animation::StaticType(), true).size(), 1u);

  auto& t = root.transform();
  t.position({1, 0, 1});
  t.LookAt({1, 0, 5});
  EXPECT_NEAR(t.forward().z, 1, 1e-5);
  t.forward({1, 0, 0});
  EXPECT_NEAR(t.forward().x, 1, 1e-5);
  EXPECT_NEAR(t.eulerAngles().y, 90, 1e-3);
  // The target lies straight below, so the view direction runs along the vertical axis, where a
  // rotation built from a level up direction has no unique answer; it must still point down.
  t.LookAt({1, -3, 1});  // straight down
  EXPECT_NEAR(t.forward().y, -1, 1e-5);
  EXPECT_EQ(Base::ToLogText(Vector3{1, -2.345f, 0.006f}), "(1.00, -2.35, 0.01)");
}

}  // namespace
