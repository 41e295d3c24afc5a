/*
 * Declares the clips as pairs: an asset with the authored values and their defaults, and a
 * behaviour that receives copies of them and keeps the state of a running clip. CreatePlayable
 * links the two, after which the behaviour is driven by its play and pause callbacks. Where a
 * behaviour stores an earlier state or a found object, the play callback fills it and the later
 * callbacks rely on it. Node references are resolved against the director at creation, with a path
 * string carried along as a fallback for some clips.
 */
#pragma once
// The custom timeline clips of the skill and battle timelines: each asset holds what an author set and
// makes one behaviour per clip when the graph is built.
#include <memory>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/timeline.h"
#include "platform/tween.h"

namespace timeline_clips {
// The node's name prefixed by each ancestor's name and "/", root first.
std::string HierarchyPath(const platform::Transform& t);
// Resolves the reference; when it resolves, `path` becomes the node's hierarchy path.
platform::Transform* ResolveWithPath(const platform::ExposedReference<platform::Transform>& ref, std::string& path,
                                     const platform::IExposedPropertyTable& table);
}  // namespace timeline_clips

// Switches a node under the camera's root.
class ActiveCameraNodePlayableBeheviour : public platform::PlayableBehaviour {
 public:
  std::string nodeName;
  // The active state to apply while the clip runs; false hides the node.
  bool value = false;
  // Despite its name this is the node found by nodeName, not the camera used to find it.
  platform::Ref<platform::GameObject> cameraGo;
  // The node's active state from before the last start; it means something only once cameraGo is
  // set.
  bool oldState = false;
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
  void OnBehaviourPause(platform::Playable&, const platform::FrameData&) override;
  void OnGraphStop(platform::Playable&) override;
};
class ActiveCameraNodePlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(ActiveCameraNodePlayableAsset, "ActiveCameraNodePlayableAsset", platform::PlayableAsset)
 public:
  std::string nodeName = "battle_cam_ani";
  bool value = false;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// Sets one scene node active or inactive at the clip's start, and puts the earlier state back at
// the end only if resetOnEnd is set.
class ActiveGoPlayableBeheviour : public platform::PlayableBehaviour {
 public:
  std::string path;
  bool value = true;
  bool resetOnEnd = false;
  // Tried before `path`; a node found by path is stored here.
  platform::TransformRef node;
  bool oldState = false;
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
  void OnBehaviourPause(platform::Playable&, const platform::FrameData&) override;
};
class ActiveGoPlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(ActiveGoPlayableAsset, "ActiveGoPlayableAsset", platform::PlayableAsset)
 public:
  // Overwritten with the node's hierarchy path whenever `node` resolves, so it holds the last
  // known location for when the reference does not.
  std::string path;
  bool value = true;
  bool resetOnEnd = false;
  platform::ExposedReference<platform::Transform> node;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// Switches a node below the first active scene root whose name starts with "lvl_" and which
// contains `path`, so one clip can serve different level scenes.
class ActiveLightNodePlayableBeheviour : public platform::PlayableBehaviour {
 public:
  std::string path;
  bool value = false;
  // On by default, unlike the general node clip, so the earlier state returns when the clip ends.
  bool resetOnEnd = true;
  platform::Ref<platform::GameObject> lightObj;
  bool oldState = false;
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
  void OnBehaviourPause(platform::Playable&, const platform::FrameData&) override;
};
class ActiveLightNodePlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(ActiveLightNodePlayableAsset, "ActiveLightNodePlayableAsset", platform::PlayableAsset)
 public:
  // Relative to the level root, whose own name is not part of it: this means actor_light under the
  // root's child 02.
  std::string path = "02/actor_light";
  bool value = false;
  bool resetOnEnd = true;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// Cross-fades to an animation on the node or one of its children when the clip starts. It has no
// pause callback, so the end of the clip does not stop the animation.
class PlayAniPlayableBehaviour : public platform::PlayableBehaviour {
 public:
  std::string path;
  std::string aniName;
  float fadeTime = 0.15f;
  platform::TransformRef parentNode;
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
};
class PlayAniPlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(PlayAniPlayableAsset, "PlayAniPlayableAsset", platform::PlayableAsset)
 public:
  std::string path;
  std::string aniName;
  float fadeTime = 0.15f;
  platform::ExposedReference<platform::Transform> parentNode;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// Spawns a resource's object for the length of the clip.
class AddGoPlayableBeheviour : public platform::PlayableBehaviour {
 public:
  std::string path;
  std::string goResName;
  platform::TransformRef parentNode;
  // The spawned object; empty when the resource is missing or is not a scene object.
  platform::Ref<platform::GameObject> obj;
  // True from a start until the matching pause, even if nothing was spawned, because references
  // are owed for that time.
  bool loaded = false;
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
  void OnBehaviourPause(platform::Playable&, const platform::FrameData&) override;

 private:
  int taken_ = 0;  // references the load took besides the clip's own
};
class AddGoPlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(AddGoPlayableAsset, "AddGoPlayableAsset", platform::PlayableAsset)
 public:
  std::string path;
  std::string goResName;
  // The parent for the spawned object; it takes precedence over `path`.
  platform::ExposedReference<platform::Transform> parentNode;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// Plays a sound resource; it stops at the clip's end or when the sound has run out in real time.
class PlayAudioPlayableBehaviour : public platform::PlayableBehaviour {
 public:
  // When false, the end of the clip leaves the sound running until its real-time stop.
  bool stopOnTLEnd = true;
  bool loop = false;
  std::string audioResName;
  // Shared by every sound clip and read only at a start, so switching it off does not silence
  // sounds already playing.
  static bool SoundEnable;
  // The current play: whether it holds a reference, and its sound object.
  bool loaded() const { return play_ && play_->loaded; }
  // Null before the first start, and also when the load gave no audio clip.
  platform::GameObject* sndObj() const { return play_ ? play_->sndObj.get() : nullptr; }
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
  void OnBehaviourPause(platform::Playable&, const platform::FrameData&) override;

  // One start's state, shared with its delayed stop, which may outlive the behaviour.
  struct Play {
    // True while a resource reference is owed; clearing it is what makes a second StopSound do
    // nothing.
    bool loaded = false;
    // Kept per start, so the name returned is the one that was loaded.
    std::string resName;
    platform::Ref<platform::GameObject> sndObj;
  };
  // Static and working only on its argument, so the delayed call can use it without the behaviour.
  static void StopSound(Play& play);

 private:
  // Replaced at each start; a pending delayed call keeps the older one alive until it has run.
  std::shared_ptr<Play> play_;
};
class PlayAudioPlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(PlayAudioPlayableAsset, "PlayAudioPlayableAsset", platform::PlayableAsset)
 public:
  bool stopOnTLEnd = true;
  bool loop = false;
  std::string audioResName;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// The numbers are used as child indices under the clip's owner, so they must match the order of
// the camera nodes there.
enum class cameraType { cam = 0, cam1 = 1 };

// Places and aims a camera once, at the clip's start, relative to a station of the attacking or
// defending side. It neither follows the station afterwards nor restores the camera at the end.
class SkillCameraLookBehaviour : public platform::PlayableBehaviour {
 public:
  bool lookDefender = true;
  // Added to the anchor along world axes to give the point looked at. Its z part is reversed
  // during a friend's skill, as is that of standOffset.
  platform::Vector3 lookOffset;
  platform::Vector3 standOffset;
  // Stays empty when the owner has no child at the chosen index, and the clip then does nothing.
  platform::Ref<platform::GameObject> cameraGo;
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;

  // The foot of the perpendicular from P on the line through planeA and planeB.
  static platform::Vector2 CalcPedal(platform::Vector2 planeA, platform::Vector2 planeB, platform::Vector2 P);
  // P mirrored in the line through P1 and P2.
  static platform::Vector2 MirrorPoint(platform::Vector2 P1, platform::Vector2 P2, platform::Vector2 P);
};
class SkillCameraLookAsset : public platform::PlayableAsset {
  QEL_TYPE(SkillCameraLookAsset, "SkillCameraLookAsset", platform::PlayableAsset)
 public:
  bool lookDefender = true;
  platform::Vector3 lookOffset;
  platform::Vector3 standOffset;
  cameraType cameratype = cameraType::cam1;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// Only carries the resolved node; it overrides no callbacks, so the clip itself changes nothing in
// the scene.
class OsselPlayableBehaviour : public platform::PlayableBehaviour {
 public:
  platform::TransformRef OsselNode;
};
class OsselPlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(OsselPlayableAsset, "OsselPlayableAsset", platform::PlayableAsset)
 public:
  platform::ExposedReference<platform::Transform> OsselNode;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};

// Hides the whole UI root for the length of the clip. It has no settings, which is why its asset
// describes no fields.
class ToggleUIPlayableBeheviour : public platform::PlayableBehaviour {
 public:
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
  void OnBehaviourPause(platform::Playable&, const platform::FrameData&) override;
};
class ToggleUIPlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(ToggleUIPlayableAsset, "ToggleUIPlayableAsset", platform::PlayableAsset)
 public:
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
};

// Moves a node along a list of points, with one optional animation at the start and another once
// the path is completed.
class TweenMovePlayableBehaviour : public platform::PlayableBehaviour {
 public:
  std::string path;
  std::string moveAniName;
  // Started from the tween's completion callback; empty means no animation change there.
  std::string moveEndAni;
  // With no points the clip neither moves nor animates the node.
  std::vector<platform::Vector3> movePath;
  float moveTime = 1;
  int moveEase = 1;
  platform::TransformRef parentNode;
  // The running movement, kept so that the pause can kill it.
  std::shared_ptr<platform::PathTween> tweener;
  void OnBehaviourPlay(platform::Playable&, const platform::FrameData&) override;
  void OnBehaviourPause(platform::Playable&, const platform::FrameData&) override;
};
class TweenMovePlayableAsset : public platform::PlayableAsset {
  QEL_TYPE(TweenMovePlayableAsset, "TweenMovePlayableAsset", platform::PlayableAsset)
 public:
  std::string path;
  std::string moveAniName;
  std::string moveEndAni;
  std::vector<platform::Vector3> movePath;
  float moveTime = 1;
  int moveEase = 1;  // the path tween's ease number; 1 is linear
  platform::ExposedReference<platform::Transform> parentNode;
  std::shared_ptr<platform::PlayableBehaviour> CreatePlayable(platform::PlayableDirector&, platform::GameObject&) override;
  static void Describe(platform::TypeInfo& t);
};
