/*
 * Turns timeline bytes into an asset of clips, writes such bytes from plain records, and runs an
 * asset as a graph with one node per clip. Reading goes through a bounds-checked cursor and makes
 * each clip asset from its registered type name. The player builds the graph from its asset, and a
 * step compares the current time with each clip's range and tells the clip's behaviour when it is
 * entered, left or prepared. Playing and previewing build the graph on demand; stopping drops it,
 * so the next of those calls makes new behaviours.
 */
#include "platform/timeline.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/log.h"

namespace platform {

namespace {

// Marks malformed input. Read catches only this type and turns it into a log line and null; other
// exceptions, such as a failed allocation, reach its caller.
class Damaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A big-endian cursor. `at` never passes the end because each read calls Need first, which also
// keeps the unsigned subtraction there from wrapping.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  void Need(std::size_t n) {
    if (bytes.size() - at < n) throw Damaged("truncated at byte " + std::to_string(at));
  }
  std::uint16_t U16() {
    Need(2);
    const auto v = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
    at += 2;
    return v;
  }
  double F64() {
    Need(8);
    std::uint64_t v = 0;
    // Shifting byte by byte gives the same value on any host byte order; the bits are then taken
    // as a double.
    for (int i = 0; i < 8; ++i) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
    at += 8;
    return std::bit_cast<double>(v);
  }
  std::string Str() {
    const std::size_t n = U16();
    Need(n);
    std::string s(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    return s;
  }
};

void PutU16(std::vector<std::uint8_t>& out, std::size_t v) {
  // Without this check the casts below would drop the high bits: 65536 would be written as 0.
  if (v > 0xffff) throw std::length_error("timeline text or count above 65535");
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void PutF64(std::vector<std::uint8_t>& out, double d) {
  const auto v = std::bit_cast<std::uint64_t>(d);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutStr(std::vector<std::uint8_t>& out, std::string_view s) {
  PutU16(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

double TimelineAsset::duration() const {
  double end = 0;
  // The latest end counts, not the last in list order: clips covering 0 to 5 and 1 to 2 give 5. No
  // clips give 0.
  for (const auto& c : clips) end = std::max(end, c.start + c.duration);
  return end;
}

std::shared_ptr<TimelineAsset> TimelineAsset::Read(std::span<const std::uint8_t> bytes, std::string_view name) {
  try {
    Reader r{bytes};
    // The magic is compared straight from the buffer, so its length is checked here first.
    r.Need(4);
    if (std::memcmp(bytes.data(), "QTLN", 4) != 0) throw Damaged("no timeline magic");
    r.at = 4;
    if (const auto v = r.U16(); v != 1) throw Damaged("version " + std::to_string(v));
    const std::size_t count = r.U16();
    auto asset = std::make_shared<TimelineAsset>();
    asset->name(std::string(name));
    for (std::size_t i = 0; i < count; ++i) {
      const std::string typeName = r.Str();
      TimelineClip clip;
      clip.start = r.F64();
      clip.duration = r.F64();
      // Finiteness is tested separately because a NaN passes both `< 0` tests.
      if (!std::isfinite(clip.start) || !std::isfinite(clip.duration) || clip.start < 0 || clip.duration < 0)
        throw Damaged("clip " + std::to_string(i) + " has a bad start or length");
      const TypeInfo* type = TypeRegistry::Find(typeName);
      // The IsA test is what makes the static cast below valid.
      if (!type || !type->create || !type->IsA(PlayableAsset::StaticType()))
        throw Damaged("unknown clip type " + typeName);
      clip.asset = std::static_pointer_cast<PlayableAsset>(type->create());
      clip.asset->name(typeName);
      const std::size_t fields = r.U16();
      for (std::size_t f = 0; f < fields; ++f) {
        const std::string field = r.Str();
        const std::string value = r.Str();
        // One refused field fails the whole asset; the partly filled one is released as the
        // exception leaves this scope.
        if (!SetFieldText(*clip.asset, field, value))
          throw Damaged("field " + field + " of " + typeName + " does not take \"" + value + "\"");
      }
      asset->clips.push_back(std::move(clip));
    }
    if (r.at != bytes.size()) throw Damaged("bytes after the last clip");
    return asset;
  } catch (const Damaged& e) {
    log().Write(LogType::Error, "Timeline asset " + std::string(name) + " is damaged: " + e.what());
    return nullptr;
  }
}

std::vector<std::uint8_t> TimelineAsset::Write(const std::vector<ClipRecord>& clips) {
  std::vector<std::uint8_t> out{'Q', 'T', 'L', 'N'};
  PutU16(out, 1);
  PutU16(out, clips.size());
  for (const auto& c : clips) {
    PutStr(out, c.type);
    PutF64(out, c.start);
    PutF64(out, c.duration);
    PutU16(out, c.fields.size());
    for (const auto& [k, v] : c.fields) {
      PutStr(out, k);
      PutStr(out, v);
    }
  }
  return out;
}

void PlayableDirector::SetReferenceValue(std::string name, Object* value) {
  // Replacing the entry in place keeps names unique, so a lookup can stop at its first match.
  for (auto& [k, v] : references_)
    if (k == name) {
      v = Ref<Object>(value);
      return;
    }
  references_.emplace_back(std::move(name), Ref<Object>(value));
}

void PlayableDirector::ClearReferenceValue(std::string_view name) {
  std::erase_if(references_, [&](const auto& e) { return e.first == name; });
}

Object* PlayableDirector::GetReferenceValue(std::string_view name) const {
  for (const auto& [k, v] : references_)
    if (k == name) return v.get();
  return nullptr;
}

std::vector<std::shared_ptr<PlayableBehaviour>> PlayableDirector::behaviours() const {
  std::vector<std::shared_ptr<PlayableBehaviour>> out;
  for (const auto& n : graph_) out.push_back(n.behaviour);
  return out;
}

void PlayableDirector::Build() {
  graph_.clear();
  // Set even when there is no asset or owner: the graph then counts as built but empty, and Play
  // does not try again until Stop or RebuildGraph.
  built_ = true;
  if (!playableAsset) return;
  GameObject* owner = gameObject();
  if (!owner) return;
  for (const auto& clip : playableAsset->clips) {
    Node n;
    n.playable = {this, clip.start, clip.duration, 0};
    if (clip.asset) n.behaviour = clip.asset->CreatePlayable(*this, *owner);
    graph_.push_back(std::move(n));
  }
  // A second pass, so every behaviour exists and the node list has stopped growing before the
  // first start notice.
  for (auto& n : graph_)
    if (n.behaviour) n.behaviour->OnGraphStart(n.playable);
}

void PlayableDirector::EndClips() {
  const FrameData frame{0, !engine().isPlaying()};
  for (auto& n : graph_)
    if (n.playing) {
      // Cleared before the notice, so a Pause called from inside it does not end this clip twice.
      n.playing = false;
      if (n.behaviour) n.behaviour->OnBehaviourPause(n.playable, frame);
    }
}

void PlayableDirector::StepAt(const FrameData& frame) {
  // A copy of the list: a notice may stop or rebuild the graph.
  for (std::size_t i = 0; i < graph_.size(); ++i) {
    // This owning copy keeps the behaviour alive if its own notice drops the graph.
    auto behaviour = graph_[i].behaviour;
    Playable& p = graph_[i].playable;
    // The end is exclusive: start 2 and length 3 cover 2 up to but not including 5, so
    // back-to-back clips do not overlap and a clip of length 0 never plays.
    const bool inside = time_ >= p.start && time_ < p.start + p.duration;
    // Outside the clip the last inside time stays, which is what the pause notice sees.
    p.localTime = inside ? time_ - p.start : p.localTime;
    if (inside && !graph_[i].playing) {
      graph_[i].playing = true;
      if (behaviour) behaviour->OnBehaviourPlay(p, frame);
    } else if (!inside && graph_[i].playing) {
      graph_[i].playing = false;
      if (behaviour) behaviour->OnBehaviourPause(p, frame);
    }
    // A notice may have emptied the graph through Stop, so the index is checked and the node read
    // again.
    if (i >= graph_.size()) break;
    if (inside && graph_[i].playing && behaviour) behaviour->PrepareFrame(graph_[i].playable, frame);
  }
}

// Takes no step itself: clips start at the next Advance. After a Pause the old graph is reused
// without another start notice.
void PlayableDirector::Play() {
  if (!built_) Build();
  state_ = PlayState::Playing;
}

void PlayableDirector::Pause() {
  EndClips();
  state_ = PlayState::Paused;
}

void PlayableDirector::Stop() {
  // Clips end while their nodes are still in the graph; the graph stop notices come last, when the
  // player already reads as stopped, at time 0 and without a graph.
  EndClips();
  auto nodes = std::move(graph_);
  graph_.clear();
  const bool wasBuilt = built_;
  built_ = false;
  state_ = PlayState::Paused;
  time_ = 0;
  if (wasBuilt)
    for (auto& n : nodes)
      if (n.behaviour) n.behaviour->OnGraphStop(n.playable);
}

void PlayableDirector::RebuildGraph() {
  // Stop resets both values, so they are saved. Time returns before Build so new behaviours can
  // read it; the state returns after, so they see a paused player while starting.
  const auto keep = time_;
  const auto st = state_;
  Stop();
  time_ = keep;
  Build();
  state_ = st;
}

void PlayableDirector::Evaluate() {
  if (!built_) Build();
  StepAt({0, !engine().isPlaying()});
}

void PlayableDirector::Advance(float scaledDelta) {
  if (state_ != PlayState::Playing) return;
  time_ += scaledDelta;
  // Reaching the end stops the player instead of stepping: at length 5, time 4.9 plus 0.2 gives
  // 5.1, so clips in play end and time returns to 0.
  if (time_ >= duration()) {
    Stop();
    return;
  }
  StepAt({scaledDelta, false});
}

void PlayableDirector::OnDestroy() {
  if (built_) Stop();
}

namespace clip_field {
std::string Format(const std::vector<Vector3>& v) {
  std::string out;
  for (const auto& p : v) {
    if (!out.empty()) out += ';';
    out += field_text::Format(p);
  }
  return out;
}
// Empty text is an empty list, and one trailing ";" is accepted. `out` changes only when every
// point parses.
bool Parse(std::string_view text, std::vector<Vector3>& out) {
  std::vector<Vector3> list;
  while (!text.empty()) {
    const auto cut = text.find(';');
    Vector3 p;
    if (!field_text::Parse(text.substr(0, cut), p)) return false;
    list.push_back(p);
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
  }
  out = std::move(list);
  return true;
}
}  // namespace clip_field

void ReferenceField(TypeInfo& type, std::string name, std::string typeName) {
  FieldAccess access;
  // Reading the field as text gives an empty string, and setting it from text is refused.
  access.get = [](const Object&) { return std::string(); };
  access.set = [](Object&, std::string_view) { return false; };
  RegisterField(type, FieldInfo{std::move(name), std::move(typeName), {}}, std::move(access));
}

}  // namespace platform
