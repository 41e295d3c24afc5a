#pragma once
// The timeline kind: a player component with a timeline asset of clips (start, length, clip asset type
// and its fields), exposed scene references resolved by name through the player, and one behaviour per
// clip made from its asset when the graph is built. Behaviours hear graph start and stop, clip start,
// clip end (also when the player pauses or stops) and a per-frame preparation while their clip plays.
// In play mode the host advances playing players by the frame's scaled delta; outside it `Evaluate`
// previews the current time.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/instantiate.h"

namespace platform {

class PlayableDirector;

struct FrameData {
  float deltaTime = 0;  // scaled seconds since the last step; 0 in a preview
  bool preview = false;
};

// A clip's place in the running graph.
struct Playable {
  PlayableDirector* director = nullptr;
  double start = 0;
  double duration = 0;
  double localTime = 0;  // seconds into the clip at the last step
};

class PlayableBehaviour {
 public:
  virtual ~PlayableBehaviour() = default;
  virtual void OnGraphStart(Playable&) {}
  virtual void OnGraphStop(Playable&) {}
  virtual void OnBehaviourPlay(Playable&, const FrameData&) {}
  virtual void OnBehaviourPause(Playable&, const FrameData&) {}
  virtual void PrepareFrame(Playable&, const FrameData&) {}
};

// Where exposed references find their scene objects.
class IExposedPropertyTable {
 public:
  virtual ~IExposedPropertyTable() = default;
  // The live object stored under the name, or null.
  virtual Object* GetReferenceValue(std::string_view name) const = 0;
};

// A reference to a scene object stored in a clip by name; the player holds what the name stands for.
template <class T>
struct ExposedReference {
  std::string exposedName;
  T* Resolve(const IExposedPropertyTable& table) const {
    Object* o = exposedName.empty() ? nullptr : table.GetReferenceValue(exposedName);
    if constexpr (std::is_same_v<T, Transform>) {
      auto* go = o && !o->destroyed() && o->Is<GameObject>() ? static_cast<GameObject*>(o) : nullptr;
      return go ? &go->transform() : nullptr;
    } else {
      return o && !o->destroyed() && o->Is<T>() ? static_cast<T*>(o) : nullptr;
    }
  }
};

// The data an author sets on one clip; the clip's asset type makes its behaviour.
class PlayableAsset : public Object {
  QEL_TYPE(PlayableAsset, "PlayableAsset", Object)

 public:
  // At graph build; `owner` is the player's scene object.
  virtual std::shared_ptr<PlayableBehaviour> CreatePlayable(PlayableDirector& /*graph*/, GameObject& /*owner*/) {
    return std::make_shared<PlayableBehaviour>();
  }
};

struct TimelineClip {
  double start = 0;
  double duration = 0;
  std::shared_ptr<PlayableAsset> asset;
};

// The bytes of a timeline asset, big-endian; a string is an unsigned 16-bit byte count and UTF-8 bytes.
//   4   magic "QTLN"
//   2   version, 1
//   2   clip count C
//   C times:
//     string  clip asset type (registered name or full name; a `PlayableAsset`)
//     f64     start, seconds (finite, not negative)
//     f64     length, seconds (finite, not negative)
//     2       field count F
//     F times: string field name, string value text (an exposed reference: the name it is stored under)
// Nothing may follow the last clip.
class TimelineAsset : public Object {
  QEL_TYPE(TimelineAsset, "TimelineAsset", Object)

 public:
  std::vector<TimelineClip> clips;
  // The end of the last clip.
  double duration() const;

  // The asset in those bytes, its clip assets made through the type registry with their fields set. A
  // damaged asset, an unknown clip type or a field that does not fit: one error line, and null.
  static std::shared_ptr<TimelineAsset> Read(std::span<const std::uint8_t> bytes, std::string_view name);
  static std::shared_ptr<TimelineAsset> Read(const TextAsset& text) { return Read(text.bytes(), text.name()); }

  // One clip as written: its type, timing and fields by name.
  struct ClipRecord {
    std::string type;
    double start = 0;
    double duration = 0;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  static std::vector<std::uint8_t> Write(const std::vector<ClipRecord>& clips);
};

enum class PlayState { Paused, Playing };

class PlayableDirector : public Component, public IExposedPropertyTable {
  QEL_TYPE(PlayableDirector, "PlayableDirector", Component)

 public:
  std::shared_ptr<TimelineAsset> playableAsset;

  void SetReferenceValue(std::string name, Object* value);
  void ClearReferenceValue(std::string_view name);
  Object* GetReferenceValue(std::string_view name) const override;

  // Builds the graph when there is none (one behaviour per clip) and plays from the current time.
  void Play();
  // Clip end for the clips in play; the graph stays.
  void Pause();
  // Clip end for the clips in play, graph stop, the graph dropped; time back to 0.
  void Stop();
  // Drops the graph (stopping it first) and builds a new one.
  void RebuildGraph();
  // A preview of the current time: builds and starts the graph when needed, then one step with no time.
  void Evaluate();

  double time() const { return time_; }
  void time(double t) { time_ = t; }
  double duration() const { return playableAsset ? playableAsset->duration() : 0; }
  PlayState state() const { return state_; }
  bool hasGraph() const { return built_; }
  // The behaviours of the current graph, one per clip in clip order (null when a clip made none).
  std::vector<std::shared_ptr<PlayableBehaviour>> behaviours() const;

  // Called by the host once per frame in play mode while the component is enabled on an active object.
  void Advance(float scaledDelta);
  void OnDestroy() override;

 private:
  struct Node {
    std::shared_ptr<PlayableBehaviour> behaviour;
    Playable playable;
    bool playing = false;
  };
  void Build();
  void StepAt(const FrameData& frame);
  void EndClips();

  std::vector<std::pair<std::string, Ref<Object>>> references_;
  std::vector<Node> graph_;
  bool built_ = false;
  double time_ = 0;
  PlayState state_ = PlayState::Paused;
};

// Field text of clip assets, beside the scalar forms of `field_text`: a list of points as "x,y,z" texts
// joined by ";"; an exposed reference as its name.
namespace clip_field {
std::string Format(const std::vector<Vector3>& v);
bool Parse(std::string_view text, std::vector<Vector3>& out);
template <class T>
std::string Format(const ExposedReference<T>& r) {
  return r.exposedName;
}
template <class T>
bool Parse(std::string_view text, ExposedReference<T>& r) {
  r.exposedName = std::string(text);
  return true;
}
template <class M>
  requires std::is_enum_v<M>
std::string Format(M v) {
  return std::to_string(static_cast<std::underlying_type_t<M>>(v));
}
template <class M>
  requires std::is_enum_v<M>
bool Parse(std::string_view text, M& out) {
  std::underlying_type_t<M> n{};
  if (!field_text::Parse(text, n)) return false;
  out = static_cast<M>(n);
  return true;
}
template <class M>
  requires(!std::is_enum_v<M>)
std::string Format(const M& v) {
  return field_text::Format(v);
}
template <class M>
  requires(!std::is_enum_v<M>)
bool Parse(std::string_view text, M& out) {
  return field_text::Parse(text, out);
}
}  // namespace clip_field

// Declares a field of a clip asset (or of any component whose fields include lists of points, enums or
// exposed references), from inside T::Describe.
template <class T, class M>
void ClipField(TypeInfo& type, std::string name, M T::*member, std::string typeName = {}) {
  FieldAccess access;
  access.get = [member](const Object& o) { return clip_field::Format(static_cast<const T&>(o).*member); };
  access.set = [member](Object& o, std::string_view text) { return clip_field::Parse(text, static_cast<T&>(o).*member); };
  // The default is the value of a new instance.
  RegisterField(type, FieldInfo{std::move(name), std::move(typeName), clip_field::Format(std::make_unique<T>().get()->*member)},
                std::move(access));
}

// A field whose value is an engine object reference: listed in the type's table with its name, type and
// order; its value reaches the component only from code (no text form).
void ReferenceField(TypeInfo& type, std::string name, std::string typeName);

}  // namespace platform
