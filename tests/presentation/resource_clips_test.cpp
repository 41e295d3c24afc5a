// The clips that take resources: their reference counts, parenting, sounds and delayed stops.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/preferences.h"
#include "presentation/TimelineClips.h"
#include "support/res_fixture.h"

using namespace platform;

namespace {

class ResourceClipsTest : public ResTest {
 protected:
  // Builds a timeline with a single clip from 0 to length, writes it to text and reads it back, so
  // the clip's fields pass through the stored form. The director is returned without being played,
  // which leaves room for binding references first.
  PlayableDirector& Player(const std::string& type, std::vector<std::pair<std::string, std::string>> fields,
                           double length = 1) {
    auto* d = engine().CreateGameObject("director").AddComponent<PlayableDirector>();
    d->playableAsset = TimelineAsset::Read(TimelineAsset::Write({{type, 0, length, std::move(fields)}}), "tl");
    // An ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(d->playableAsset);
    return *d;
  }
  // The bundle's name carries a suffix, while the asset inside and the entry added for it use the
  // plain name that the clips ask for.
  void AddSound(const std::string& name, float length) {
    qelpack::BundleWriter w(name + ".9");
    w.Audio(name, length, 44100, 1);
    Add(name, w);
  }
  void AddText(const std::string& name) {
    qelpack::BundleWriter w(name + ".9");
    w.Text(name, "x");
    Add(name, w);
  }
  template <class B>
  static B& Behaviour(PlayableDirector& d) {
    // The cast is not checked, so B has to match the clip type given to Player. The call needs a
    // playing director, as at(0) throws when there are no behaviours, and the reference is good
    // only while something holds the behaviour.
    return static_cast<B&>(*d.behaviours().at(0));
  }
};

TEST_F(ResourceClipsTest, AddGoGivesBackEveryReferenceItTook) {
  AddGo("fx");
  AddText("note");
  Install();
  res().LoadObjSync("note");  // recorded, count 1
  auto* pooled = res().LoadGoSync("fx", {}, {});
  res().RecycleObj(pooled);  // recorded with one instance waiting in the pool
  const struct {
    const char* name;
    bool object;
  } cases[] = {{"fx", true}, {"fx", true}, {"note", false}, {"missing", false}};  // pool, record, not a scene object, no load
  for (const auto& c : cases) {
    // Taken anew for each case: what matters is that the clip leaves the count as it found it,
    // whatever it was.
    const int before = Refs(c.name);
    auto& d = Player("AddGoPlayableAsset", {{"goResName", c.name}});
    d.Play();
    frame(0.1);
    auto keep = d.behaviours().at(0);  // the graph drops its behaviours when it stops
    auto& b = static_cast<AddGoPlayableBeheviour&>(*keep);
    EXPECT_EQ(b.obj.missing(), !c.object) << c.name;
    Ref<GameObject> spawned = b.obj;
    // 0.1 s plus 5 x 0.25 s is 1.35 s, past the clip's end at 1 s.
    frames(5, 0.25);  // the clip ends
    EXPECT_FALSE(b.loaded) << c.name;
    EXPECT_TRUE(spawned.missing()) << c.name;
    if (before == -999)
      EXPECT_LE(Refs(c.name), 0) << c.name;  // never recorded: nothing held
    else
      EXPECT_EQ(Refs(c.name), before) << c.name;
  }
}

TEST_F(ResourceClipsTest, ATimelineFromAPackPlaysItsClips) {
  AddGo("fx");
  qelpack::BundleWriter w("skill_tl.9");
  w.Timeline("skill_tl", {{"AddGoPlayableAsset", 0, 1, {{"goResName", "fx"}}}});
  Add("skill_tl", w);
  Install();
  // The pack holds the timeline as a text asset, so it is loaded as text first and parsed
  // afterwards.
  auto text = res().LoadObjSync<TextAsset>("skill_tl");
  ASSERT_TRUE(text);
  auto tl = TimelineAsset::Read(*text);
  ASSERT_TRUE(tl);
  auto* d = engine().CreateGameObject("director").AddComponent<PlayableDirector>();
  d->playableAsset = tl;
  d->Play();
  frame(0.1);
  EXPECT_FALSE(Behaviour<AddGoPlayableBeheviour>(*d).obj.missing());
}

TEST_F(ResourceClipsTest, AddGoParentsUnderTheReferenceOrThePathKeepingLocalValues) {
  AddGo("fx");
  Install();
  auto& parent = engine().CreateGameObject("parent");
  parent.transform().position({5, 0, 0});
  auto& d = Player("AddGoPlayableAsset", {{"goResName", "fx"}, {"parentNode", "p"}});
  d.SetReferenceValue("p", &parent);
  d.Play();  // the path becomes "parent"
  d.Stop();
  // With the reference cleared, only the path kept from the first play can lead to the parent.
  d.ClearReferenceValue("p");
  d.Play();
  frame(0.1);
  auto* o = Behaviour<AddGoPlayableBeheviour>(d).obj.get();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->parent(), &parent);
  // The local position stays zero under the parent, so the world position is the parent's own.
  EXPECT_EQ(o->transform().localPosition(), (Vector3{}));
  EXPECT_EQ(o->transform().position(), (Vector3{5, 0, 0}));
}

TEST_F(ResourceClipsTest, PlayAudioSetsTheVolumeAndStopsInRealTime) {
  AddSound("snd", 2);
  Install();
  // -1 stands for no stored setting, which gives full volume; 35 is a percentage and gives 0.35.
  // The unset case must run first, because the preference stays once it is written.
  for (int setting : {-1, 35}) {
    if (setting >= 0) preferences().SetInt("SettingSound", setting);
    // The clip lasts 0.5 s and the sound 2 s. With stopOnTLEnd off, the sound is ended by its own
    // delayed stop and not by the clip.
    auto& d = Player("PlayAudioPlayableAsset", {{"audioResName", "snd"}, {"stopOnTLEnd", "false"}}, 0.5);
    d.Play();
    frame(0.1);
    auto& b = Behaviour<PlayAudioPlayableBehaviour>(d);
    ASSERT_TRUE(b.sndObj());
    const float volume = b.sndObj()->GetComponent<AudioSource>()->volume;
    EXPECT_FLOAT_EQ(volume, setting < 0 ? 1.f : 0.35f);
    EXPECT_EQ(log().Count(LogType::Log, setting < 0 ? "***timeLine音量：1" : "***timeLine音量：0.35"), 1);
    Ref<GameObject> snd(b.sndObj());
    engine().timeScale(0);  // the stop waits in real time
    frames(19, 0.1);  // 2.0 s after the start
    EXPECT_FALSE(snd.missing());
    frames(3, 0.1);  // 2.3 s
    EXPECT_TRUE(snd.missing());
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(Refs("snd"), 0);
    // The clip stood still at scale 0. Another 0.75 s of game time takes it past its end before
    // the next round starts.
    engine().timeScale(1);
    frames(3, 0.25);
  }
}

TEST_F(ResourceClipsTest, ARestartStopsTheHeldSoundAndAnOldStopLeavesTheNewOne) {
  AddSound("snd", 1);
  Install();
  auto& d = Player("PlayAudioPlayableAsset", {{"audioResName", "snd"}, {"stopOnTLEnd", "false"}}, 3);
  d.Play();
  frame(0.1);
  auto& b = Behaviour<PlayAudioPlayableBehaviour>(d);
  Ref<GameObject> first(b.sndObj());
  frames(4, 0.1);
  // Pausing and playing again restarts the clip without ending it, so the behaviour still holds
  // its first sound at that moment.
  d.Pause();
  d.Play();
  frame(0.1);  // 0.6 s: the clip starts again while its first sound is held
  EXPECT_TRUE(first.missing());
  ASSERT_TRUE(b.sndObj());
  // One and not two: the first sound's reference was given back when the second was taken.
  EXPECT_EQ(Refs("snd"), 1);
  frames(7, 0.1);  // 1.3 s: the first play's delayed stop has fired and left the second alone
  EXPECT_TRUE(b.loaded());
  EXPECT_TRUE(b.sndObj());
  EXPECT_EQ(Refs("snd"), 1);
  frames(5, 0.1);  // 1.8 s: the second play's own stop
  EXPECT_FALSE(b.loaded());
  EXPECT_EQ(Refs("snd"), 0);
}

TEST_F(ResourceClipsTest, PlayAudioOfSomethingElsePlaysNothingAndGivesBackAtTheEnd) {
  AddText("note");
  Install();
  auto& d = Player("PlayAudioPlayableAsset", {{"audioResName", "note"}});
  d.Play();
  frame(0.1);
  auto& b = Behaviour<PlayAudioPlayableBehaviour>(d);
  // The asset was loaded and is held, but as it is not a sound no object is made for it. The
  // reference still has to be returned when the clip ends.
  EXPECT_TRUE(b.loaded());
  EXPECT_EQ(b.sndObj(), nullptr);
  EXPECT_EQ(Refs("note"), 1);
  frames(5, 0.25);
  EXPECT_EQ(Refs("note"), 0);

  // With sounds switched off the clip does not even load its resource.
  PlayAudioPlayableBehaviour::SoundEnable = false;
  auto& quiet = Player("PlayAudioPlayableAsset", {{"audioResName", "note"}});
  quiet.Play();
  frame(0.1);
  EXPECT_FALSE(Behaviour<PlayAudioPlayableBehaviour>(quiet).loaded());
}

}  // namespace
