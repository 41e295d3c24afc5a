#include "host/headless_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "host/gui.h"
#include "host/input.h"
#include "host/threads.h"
#include "platform/assets.h"
#include "platform/instantiate.h"

namespace host {

using platform::Component;
using platform::EngineAccess;
using platform::GameObject;
using platform::Object;
using platform::Routine;
using platform::RoutineId;
using platform::Yield;

namespace {
std::int64_t Micros(double seconds) { return std::llround(seconds * 1e6); }
}  // namespace

// What a step reads beyond the slot: when it waits for time or an operation, steps into or out of a nested
// routine, fails or is stopped.
struct HeadlessEngine::RoutineState {
  RoutineId id = 0;
  std::size_t index = 0;  // of its slot, kept by CompactRoutines
  std::weak_ptr<Component> owner;
  Routine body;
  std::vector<std::shared_ptr<Routine>> stack;  // nested routines being waited for, innermost last
  std::int64_t resumeAtUs = 0;
  std::shared_ptr<platform::AsyncOperation> operation;  // only while it waits for one
  std::shared_ptr<platform::RoutineGate> gate;

  // The routine resumed next: the innermost nested one, else the body.
  Routine& innermost() { return stack.empty() ? body : *stack.back(); }
};

// What the routine pass reads of every routine, in one array in run order: with thousands of routines a
// state to reach through a pointer was one more cache miss per step. A routine waiting for the next frame
// is stepped from its slot alone (ResumeRoutines).
struct HeadlessEngine::RoutineSlot {
  void* frame = nullptr;                  // the routine resumed next (the innermost nested one); null if none
  platform::RoutineGate* gate = nullptr;  // the state's, or one always open for a routine without
  std::unique_ptr<RoutineState> state;
  int yieldFrame = 0;
  struct Marks {
    std::uint8_t wait = 0;  // a Yield::Kind
    bool finished = false;
    bool failed = false;       // gated: the innermost routine threw and is waited on once more
    std::uint8_t running = 0;  // its step is under way
    // A frame wait and nothing else, the common case, in one compare.
    bool plainFrameWait() const { return std::bit_cast<std::uint32_t>(*this) == 0; }
  } marks;
  static_assert(static_cast<int>(Yield::Kind::NextFrame) == 0);
  Yield::Kind kind() const { return static_cast<Yield::Kind>(marks.wait); }
};

namespace {
platform::RoutineGate gOpenGate;  // never closed: the slot's gate for routines that have none
}  // namespace

struct HeadlessEngine::TimedCall {
  std::weak_ptr<Component> owner;
  const Component* ownerKey = nullptr;
  std::string method;
  std::function<void()> fn;
  std::int64_t dueUs = 0;
  std::uint64_t seq = 0;
  bool cancelled = false;
};

HeadlessEngine::HeadlessEngine(platform::ILog& log, HostThreads& threads, ScriptedInput* input, RecordingGui* gui,
                               Options options)
    : log_(log), threads_(threads), input_(input), gui_(gui), options_(options) {
  realStart_ = std::chrono::steady_clock::now();
  const char* builtIn[] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI", "", "", "ActorTop"};
  for (int i = 0; i < 9; ++i) layers_[i] = builtIn[i];
}

HeadlessEngine::~HeadlessEngine() = default;

void HeadlessEngine::Shutdown() {
  for (auto& o : std::vector(objects_))
    if (!o->parent()) DestroyImmediate(*o);
  // Frames are freed outside the container and the table: a frame's destructors may start or stop routines.
  routineById_.clear();
  auto dropped = std::move(routines_);
  routines_.clear();
  dropped.clear();
  timed_.clear();
}

// ---- guarded calls ----------------------------------------------------------------------------

void HeadlessEngine::LogCaught(const Object* who, const char* what) {
  std::string stack = "  at ";
  stack += who ? who->type().fullName : std::string("Engine");
  stack += '.';
  stack += what;
  log_.Write(platform::LogType::Exception, platform::ExceptionText(std::current_exception()), stack);
}

// ---- time and frames --------------------------------------------------------------------------

std::int64_t HeadlessEngine::realMicros() const {
  if (!realClock_) return realUs_;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - realStart_).count();
}

float HeadlessEngine::realtimeSinceStartup() const { return static_cast<float>(realMicros() * 1e-6); }

void HeadlessEngine::runFrame(double dt) { Frame(Micros(dt < 0 ? 0 : dt)); }

void HeadlessEngine::advance(double seconds) {
  if (seconds > 0) realUs_ += Micros(seconds);
}

void HeadlessEngine::runRealTime(int fps, long long maxFrames, double maxSeconds) {
  realClock_ = true;
  realStart_ = std::chrono::steady_clock::now() - std::chrono::microseconds(realUs_);
  const auto frameLength = std::chrono::microseconds(fps > 0 ? 1000000 / fps : 0);
  long long frames = 0;
  std::int64_t last = realMicros();
  while (!quit_ && (maxFrames <= 0 || frames < maxFrames) && (maxSeconds <= 0 || realMicros() < Micros(maxSeconds))) {
    const auto begin = std::chrono::steady_clock::now();
    const std::int64_t now = realMicros();
    Frame(now - last);
    last = now;
    ++frames;
    std::this_thread::sleep_until(begin + frameLength);
  }
}

void HeadlessEngine::Frame(std::int64_t realDeltaUs) {
  // 1. time and input
  if (!realClock_) realUs_ += realDeltaUs;
  const std::int64_t capped = std::min<std::int64_t>(realDeltaUs, Micros(options_.maximumDeltaTime));
  const std::int64_t scaled = std::llround(static_cast<double>(capped) * timeScale_);
  scaledUs_ += scaled;
  unscaledUs_ += realDeltaUs;
  deltaTime_ = static_cast<float>(scaled * 1e-6);
  unscaledDeltaTime_ = static_cast<float>(realDeltaUs * 1e-6);
  ++frameCount_;
  if (input_) input_->Latch();

  // 2. main-thread posts and native messages, in order
  phase_ = Phase::Other;
  RunHooks(clickHooks_, "Clicks");
  if (threads_.HasMainPosts())
    for (auto& fn : threads_.TakeMainQueue()) Guard(nullptr, "MainThreadPost", fn);

  // 3, 4
  ComponentStep(&Component::Start, "Start", true);
  ComponentStep(&Component::Update, "Update", false);

  // 5
  ActivateScenes();
  phase_ = Phase::Routines;
  ResumeRoutines(false);
  FireTimedCalls();
  phase_ = Phase::Other;
  RunHooks(tweenHooks_, "Tweens");
  CompactRoutines();

  // 6, 7
  ComponentStep(&Component::LateUpdate, "LateUpdate", false);
  DestroyPending();

  // 8
  RunHooks(renderHooks_, "Render");

  // 9
  if (gui_) gui_->BeginFrame();
  ComponentStep(&Component::OnGUI, "OnGUI", false);
  if (gui_) gui_->EndFrame();

  // 10
  phase_ = Phase::EndOfFrame;
  ResumeRoutines(true);
  phase_ = Phase::Idle;
  CompactRoutines();
  DestroyPending();
}

void HeadlessEngine::RunHooks(const std::vector<std::function<void()>>& hooks, const char* name) {
  // The hooks there when the step begins, each called on its own copy: a hook may add hooks.
  for (std::size_t i = 0, n = hooks.size(); i < n; ++i) {
    auto hook = hooks[i];
    Guard(nullptr, name, hook);
  }
}

void HeadlessEngine::ComponentStep(void (Component::*callback)(), const char* name, bool start) {
  // The components there when the step begins; the list's storage is kept for the next step (a step
  // run from inside one makes its own).
  auto snapshot = std::move(spareSnapshot_);
  snapshot.assign(components_.begin(), components_.end());
  struct Keep {
    std::vector<std::weak_ptr<Component>>& list;
    std::vector<std::weak_ptr<Component>>& spare;
    ~Keep() {
      list.clear();
      spare = std::move(list);
    }
  } keep{snapshot, spareSnapshot_};
  for (const auto& weak : snapshot) {
    auto c = weak.lock();
    if (!c || !c->isActiveAndEnabled()) continue;
    bool& started = EngineAccess::started(*c);
    if (start) {
      if (started) continue;
      started = true;
    } else if (!started) {
      continue;
    }
    Guard(c.get(), name, [&] { ((*c).*callback)(); });
  }
}

void HeadlessEngine::SetApplicationPaused(bool paused) {
  const auto snapshot = components_;
  for (const auto& weak : snapshot)
    if (auto c = weak.lock(); c && c->isActiveAndEnabled())
      Guard(c.get(), "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

// ---- objects ----------------------------------------------------------------------------------

GameObject& HeadlessEngine::CreateGameObject(std::string name) {
  auto o = std::make_shared<GameObject>();
  o->name(std::move(name));
  objects_.push_back(o);
  return *o;
}

void HeadlessEngine::AddComponent(GameObject& owner, std::shared_ptr<Component> c) {
  if (owner.destroyed()) throw platform::MissingReferenceException("AddComponent on a destroyed object");
  EngineAccess::owner(*c) = std::static_pointer_cast<GameObject>(owner.shared_from_this());
  EngineAccess::components(owner).push_back(c);
  components_.push_back(c);
  if (components_.size() > 64 && components_.size() % 64 == 0)
    std::erase_if(components_, [](const auto& w) { return w.expired(); });
  if (owner.activeInHierarchy()) {
    EngineAccess::awoken(*c) = true;
    Guard(c.get(), "Awake", [&] { c->Awake(); });
    if (!c->destroyed() && c->isActiveAndEnabled()) Guard(c.get(), "OnEnable", [&] { c->OnEnable(); });
  }
}

void HeadlessEngine::Activate(GameObject& o, bool wasLive) {
  if (wasLive || !o.activeInHierarchy() || o.destroyed()) return;
  for (auto& c : std::vector(o.components())) {
    if (c->destroyed()) continue;
    if (!EngineAccess::awoken(*c)) {
      EngineAccess::awoken(*c) = true;
      Guard(c.get(), "Awake", [&] { c->Awake(); });
    }
    if (c->isActiveAndEnabled()) Guard(c.get(), "OnEnable", [&] { c->OnEnable(); });
  }
  for (auto* child : std::vector(o.children())) Activate(*child, !child->activeSelf());
}

void HeadlessEngine::Deactivate(GameObject& o) {
  // Called while o is still live in the hierarchy.
  for (auto& c : std::vector(o.components())) {
    if (c->destroyed()) continue;
    if (c->enabled()) Guard(c.get(), "OnDisable", [&] { c->OnDisable(); });
    DropRoutinesOf(*c);
  }
  for (auto* child : std::vector(o.children()))
    if (child->activeSelf()) Deactivate(*child);
}

void HeadlessEngine::SetActive(GameObject& o, bool active) {
  if (o.destroyed() || o.activeSelf() == active) return;
  const bool wasLive = o.activeInHierarchy();
  if (!active && wasLive) Deactivate(o);
  EngineAccess::active(o) = active;
  if (active) Activate(o, wasLive);
}

void HeadlessEngine::SetEnabled(Component& c, bool enabled) {
  if (c.enabled() == enabled) return;
  auto* go = c.gameObject();
  const bool live = go && go->activeInHierarchy() && !c.destroyed();
  EngineAccess::enabled(c) = enabled;
  if (!live) return;
  if (enabled) {
    if (!EngineAccess::awoken(c)) {
      EngineAccess::awoken(c) = true;
      Guard(&c, "Awake", [&] { c.Awake(); });
    }
    Guard(&c, "OnEnable", [&] { c.OnEnable(); });
  } else {
    Guard(&c, "OnDisable", [&] { c.OnDisable(); });
  }
}

void HeadlessEngine::SetParent(GameObject& child, GameObject* parent, bool worldPositionStays) {
  for (auto* p = parent; p; p = p->parent())
    if (p == &child) throw std::invalid_argument("SetParent would make a cycle");
  auto& t = child.transform();
  const auto position = t.position();
  const auto rotation = t.rotation();
  const auto scale = t.lossyScale();
  if (auto* old = child.parent()) std::erase(EngineAccess::children(*old), &child);
  EngineAccess::parent(child) = parent;
  if (parent) EngineAccess::children(*parent).push_back(&child);
  if (!worldPositionStays) return;
  t.position(position);
  t.rotation(rotation);
  const auto ps = parent ? parent->transform().lossyScale() : platform::Vector3{1, 1, 1};
  t.localScale({ps.x != 0 ? scale.x / ps.x : 0, ps.y != 0 ? scale.y / ps.y : 0, ps.z != 0 ? scale.z / ps.z : 0});
}

int HeadlessEngine::NameToLayer(std::string_view name) const {
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i)
    if (layers_[i] == name) return i;
  return -1;
}

std::string HeadlessEngine::LayerToName(int layer) const { return layer >= 0 && layer < 32 ? layers_[layer] : ""; }

void HeadlessEngine::SetLayerName(int layer, std::string name) {
  if (layer >= 0 && layer < 32) layers_[layer] = std::move(name);
}

std::shared_ptr<platform::Shader> HeadlessEngine::FindShader(std::string_view name) const {
  auto it = shaders_.find(name);
  return it == shaders_.end() ? nullptr : it->second;
}

std::shared_ptr<platform::Shader> HeadlessEngine::AddShader(std::string name, int passCount) {
  auto s = std::make_shared<platform::Shader>();
  s->name(name);
  s->passCount = passCount;
  shaders_[std::move(name)] = s;
  return s;
}

void HeadlessEngine::RemoveShader(std::string_view name) {
  if (auto it = shaders_.find(name); it != shaders_.end()) shaders_.erase(it);
}

void HeadlessEngine::DontDestroyOnLoad(GameObject& o) {
  GameObject* root = &o;
  while (root->parent()) root = root->parent();
  EngineAccess::kept(*root) = true;
}

std::vector<GameObject*> HeadlessEngine::RootObjects() const {
  std::vector<GameObject*> out;
  for (const auto& o : objects_)
    if (!o->parent() && !o->destroyed() && !o->keptAcrossLoads()) out.push_back(o.get());
  return out;
}

std::vector<GameObject*> HeadlessEngine::KeptRootObjects() const {
  std::vector<GameObject*> out;
  for (const auto& o : objects_)
    if (!o->parent() && !o->destroyed() && o->keptAcrossLoads()) out.push_back(o.get());
  return out;
}

void HeadlessEngine::RegisterScene(std::string name, std::vector<std::shared_ptr<const GameObject>> templates) {
  scenes_[std::move(name)] = std::move(templates);
}

std::shared_ptr<platform::SceneLoadOperation> HeadlessEngine::LoadSceneAsync(std::string_view name) {
  if (scenes_.find(name) == scenes_.end()) {
    log_.Write(platform::LogType::Error, "Scene '" + std::string(name) + "' couldn't be loaded because it is not registered");
    return nullptr;
  }
  auto op = std::make_shared<platform::SceneLoadOperation>(std::string(name));
  pendingLoads_.emplace_back(op, frameCount_);
  return op;
}

void HeadlessEngine::ActivateScenes() {
  while (!pendingLoads_.empty() && pendingLoads_.front().first->allowSceneActivation &&
         pendingLoads_.front().second < frameCount_) {
    auto op = pendingLoads_.front().first;
    pendingLoads_.erase(pendingLoads_.begin());
    // Everything not kept goes, with its callbacks, as in the destroy step.
    for (auto* root : RootObjects()) {
      if (!root->destroyed()) MarkDestroyed(*root);
      DestroyNow(*root);
    }
    std::erase_if(components_, [](const auto& w) { return w.expired(); });
    auto it = scenes_.find(op->sceneName);
    if (it != scenes_.end())
      for (const auto& tpl : std::vector(it->second)) {
        if (!tpl) continue;
        Guard(nullptr, "LoadScene", [&] { platform::InstantiateNamed(*tpl, tpl->name()); });
      }
    EngineAccess::done(*op) = true;
  }
}

std::vector<platform::Component*> HeadlessEngine::FindObjectsOfType(const platform::TypeInfo& type,
                                                                    bool includeInactive) const {
  std::vector<platform::Component*> out;
  for (const auto& w : components_) {
    auto c = w.lock();
    if (!c || c->destroyed() || !c->type().IsA(type)) continue;
    if (!includeInactive && !c->isActiveAndEnabled()) continue;
    out.push_back(c.get());
  }
  return out;
}

GameObject* HeadlessEngine::Find(std::string_view path) const {
  if (path.empty()) return nullptr;
  if (path.find('/') == std::string_view::npos) {
    for (const auto& o : objects_)
      if (!o->destroyed() && o->activeInHierarchy() && o->name() == path) return o.get();
    return nullptr;
  }
  if (path.front() == '/') path.remove_prefix(1);
  auto next = [&path]() {
    auto cut = path.find('/');
    auto seg = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    return seg;
  };
  const auto first = next();
  for (const auto& root : objects_) {
    if (root->parent() || root->destroyed() || !root->activeSelf() || root->name() != first) continue;
    GameObject* at = root.get();
    auto rest = path;
    while (at && !rest.empty()) {
      auto cut = rest.find('/');
      auto seg = rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
      GameObject* found = nullptr;
      for (auto* c : at->children())
        if (!c->destroyed() && c->activeSelf() && c->name() == seg) {
          found = c;
          break;
        }
      at = found;
    }
    if (at) return at;
  }
  return nullptr;
}

// ---- destroy ----------------------------------------------------------------------------------

void HeadlessEngine::MarkDestroyed(GameObject& o) {
  o.MarkDestroyed();
  for (auto& c : o.components()) c->MarkDestroyed();
  for (auto* child : o.children()) MarkDestroyed(*child);
}

void HeadlessEngine::Destroy(Object& object) {
  if (object.destroyed()) return;
  if (auto* go = dynamic_cast<GameObject*>(&object)) {
    // Disable callbacks run at the destroy step, so remember who was live before marking.
    pendingDestroy_.push_back(std::static_pointer_cast<Object>(go->shared_from_this()));
    MarkDestroyed(*go);
  } else {
    pendingDestroy_.push_back(object.shared_from_this());
    object.MarkDestroyed();
  }
}

void HeadlessEngine::DestroyImmediate(Object& object) {
  if (auto* go = dynamic_cast<GameObject*>(&object)) {
    if (!go->destroyed()) MarkDestroyed(*go);
    DestroyNow(*go);
  } else if (auto* c = dynamic_cast<Component*>(&object)) {
    c->MarkDestroyed();
    DestroyComponentNow(*c);
  } else {
    object.MarkDestroyed();
  }
}

void HeadlessEngine::DestroyPending() {
  while (!pendingDestroy_.empty()) {
    auto batch = std::exchange(pendingDestroy_, {});
    for (auto& weak : batch) {
      auto o = weak.lock();
      if (!o) continue;
      if (auto* go = dynamic_cast<GameObject*>(o.get()))
        DestroyNow(*go);
      else if (auto* c = dynamic_cast<Component*>(o.get()))
        DestroyComponentNow(*c);
    }
  }
  std::erase_if(components_, [](const auto& w) { return w.expired(); });
}

void HeadlessEngine::DestroyComponentNow(Component& c) {
  auto* go = c.gameObject();
  auto keep = std::static_pointer_cast<Component>(c.shared_from_this());
  const bool live = go && go->activeInHierarchy() && c.enabled();
  const bool awoken = EngineAccess::awoken(c);
  EngineAccess::enabled(c) = false;
  if (live) Guard(&c, "OnDisable", [&] { c.OnDisable(); });
  if (awoken) Guard(&c, "OnDestroy", [&] { c.OnDestroy(); });
  DropRoutinesOf(c);
  CancelInvoke(c);
  if (go) std::erase(EngineAccess::components(*go), keep);
  EngineAccess::owner(c).reset();
}

void HeadlessEngine::DestroyNow(GameObject& o) {
  auto keep = std::static_pointer_cast<GameObject>(o.shared_from_this());
  if (std::find(objects_.begin(), objects_.end(), keep) == objects_.end()) return;  // already gone
  const bool live = o.activeInHierarchy();
  for (auto& c : std::vector(o.components())) {
    const bool wasLive = live && c->enabled();
    EngineAccess::enabled(*c) = false;
    if (wasLive) Guard(c.get(), "OnDisable", [&] { c->OnDisable(); });
  }
  for (auto& c : std::vector(o.components())) {
    if (EngineAccess::awoken(*c)) Guard(c.get(), "OnDestroy", [&] { c->OnDestroy(); });
    DropRoutinesOf(*c);
    CancelInvoke(*c);
  }
  for (auto* child : std::vector(o.children())) DestroyNow(*child);
  if (auto* parent = o.parent()) std::erase(EngineAccess::children(*parent), &o);
  EngineAccess::parent(o) = nullptr;
  for (auto& c : o.components()) EngineAccess::owner(*c).reset();
  EngineAccess::components(o).clear();
  std::erase(objects_, keep);
}

// ---- routines ---------------------------------------------------------------------------------

RoutineId HeadlessEngine::StartRoutine(Component& owner, Routine routine) {
  return StartRoutine(owner, std::move(routine), nullptr);
}

RoutineId HeadlessEngine::StartRoutine(Component& owner, Routine routine,
                                       std::shared_ptr<platform::RoutineGate> gate) {
  auto* go = owner.gameObject();
  if (owner.destroyed() || !go || !go->activeInHierarchy()) {
    log_.Write(platform::LogType::Error, "Coroutine couldn't be started because the game object '" +
                                             (go ? go->name() : std::string()) + "' is inactive!");
    return 0;
  }
  auto owned = std::make_unique<RoutineState>();
  RoutineState* s = owned.get();
  const RoutineId id = nextRoutineId_++;
  s->id = id;
  s->index = routines_.size();
  s->owner = std::static_pointer_cast<Component>(owner.shared_from_this());
  s->body = std::move(routine);
  s->gate = std::move(gate);
  RoutineSlot& slot = routines_.emplace_back();
  slot.frame = s->body.address();
  slot.gate = s->gate ? s->gate.get() : &gOpenGate;
  slot.state = std::move(owned);
  routineById_[id] = s;
  Step(s);
  return id;
}

namespace {
// The wait a failed routine is held on once more: its last one, except that a nested routine or a
// finished operation has nothing left to wait for.
Yield Rewait(const Routine& failed) {
  if (failed.null()) return platform::NextFrame{};
  const Yield& last = failed.Current();
  if (last.kind == Yield::Kind::Nested) return platform::NextFrame{};
  if (last.kind == Yield::Kind::Operation && (!last.operation || last.operation->isDone())) return platform::NextFrame{};
  Yield y = last;
  y.nested.reset();
  return y;
}
}  // namespace

inline HeadlessEngine::RoutineSlot& HeadlessEngine::SlotOf(const RoutineState& s) { return routines_[s.index]; }

inline void HeadlessEngine::Finish(RoutineSlot& r) {
  r.marks.finished = true;
  anyFinished_ = true;
}

inline void HeadlessEngine::Wait(RoutineSlot& r, const Yield& y) {
  // The state is only reached for the waits that need it.
  if (y.kind == Yield::Kind::Seconds) r.state->resumeAtUs = scaledUs_ + Micros(std::max(0.f, y.seconds));
  if (y.kind == Yield::Kind::Operation)
    r.state->operation = y.operation;
  else if (r.kind() == Yield::Kind::Operation)
    r.state->operation.reset();
  r.marks.wait = static_cast<std::uint8_t>(y.kind);
  anyEndOfFrameWait_ |= y.kind == Yield::Kind::EndOfFrame;
  r.yieldFrame = frameCount_;
}

// `resumed`: the frame-wait pass has resumed the innermost routine already, and the step goes on from
// there. The slot is looked up again after anything that can run code: a step may start routines (the
// array grows) or, outside a routine pass, stop some (it is compacted).
void HeadlessEngine::Step(RoutineState* s, bool resumed) {
  ++SlotOf(*s).marks.running;
  struct Done {
    HeadlessEngine& e;
    const RoutineState& s;
    ~Done() { --e.SlotOf(s).marks.running; }
  } done{*this, *s};
  platform::RoutineGate* gate = s->gate.get();
  for (;; resumed = false) {
    if (!resumed) {
      RoutineSlot& r = SlotOf(*s);
      if (r.marks.finished) break;
      if (gate) {
        if (!gate->Running) {
          Finish(r);
          gate->Ended();
          break;
        }
        if (gate->Paused) {
          Wait(r, platform::NextFrame{});
          break;
        }
      }
    }
    Routine& cur = s->innermost();
    bool yielded = false;
    if (!resumed && gate && SlotOf(*s).marks.failed) {
      SlotOf(*s).marks.failed = false;  // the failed routine counts as finished
    } else if (!resumed && gate && cur.null()) {
      gate->Running = false;
      continue;
    } else {
      try {
        yielded = resumed ? cur.Resumed() : cur.MoveNext();
      } catch (...) {
        if (!gate) {  // an exception ends the whole routine
          LogCaught(s->owner.lock().get(), "Coroutine");
          Finish(SlotOf(*s));
          break;
        }
        platform::WriteCaughtError(log_);
        SlotOf(*s).marks.failed = true;
      }
      RoutineSlot& r = SlotOf(*s);
      if (r.marks.finished) break;  // stopped during its own step
      if (r.marks.failed) {
        Wait(r, Rewait(cur));
        break;
      }
    }
    if (!yielded) {
      if (!s->stack.empty()) {
        s->stack.pop_back();
        SlotOf(*s).frame = s->innermost().address();
        continue;
      }
      if (gate) {
        gate->Running = false;
        continue;
      }
      Finish(SlotOf(*s));
      break;
    }
    const Yield& y = cur.Current();
    if (y.kind == Yield::Kind::Nested) {
      s->stack.push_back(y.nested);
      SlotOf(*s).frame = s->innermost().address();
      continue;
    }
    Wait(SlotOf(*s), y);
    break;
  }
}

void HeadlessEngine::ResumeRoutines(bool endOfFrame) {
  // Most frames nothing waits for their end: that pass would only walk every routine for nothing.
  if (endOfFrame) {
    if (!anyEndOfFrameWait_) return;
    anyEndOfFrameWait_ = false;
  }
  // A frame, seconds or operation wait can end only in a frame after the one it began in, never at the
  // end of a frame.
  const int frameWaitsBefore = endOfFrame ? std::numeric_limits<int>::min() : frameCount_;
  // Routines started during this pass are appended and wait for the next one; a step that starts some may
  // move the array. Nothing compacts it during a pass, so the slots keep their places.
  ++passes_;
  struct PassDone {
    int& passes;
    ~PassDone() { --passes; }
  } passDone{passes_};
  const std::size_t count = routines_.size();
  RoutineSlot* slots = routines_.data();
  for (std::size_t i = 0; i < count; ++i) {
    // With thousands of routines every frame and gate is a cache miss: fetch them a few steps ahead.
    if (i + 8 < count) {
      const RoutineSlot& ahead = slots[i + 8];
      __builtin_prefetch(ahead.frame);
      __builtin_prefetch(static_cast<const char*>(ahead.frame) + 64);
      __builtin_prefetch(ahead.gate);
    }
    RoutineSlot& r = slots[i];
    RoutineState* s = r.state.get();
    if (r.marks.plainFrameWait()) {
      if (r.yieldFrame >= frameWaitsBefore) continue;
      // The common step: an open gate, the innermost routine resumed from the slot, and a frame wait
      // again. Only an end, a throw, a stop or a nested routine needs the rest of Step.
      if (r.frame && r.gate->Running && !r.gate->Paused) {
        const auto h = Routine::Handle::from_address(r.frame);
        r.marks.running = 1;
        h.resume();
        slots = routines_.data();
        RoutineSlot& after = slots[i];
        after.marks.running = 0;
        const Yield& y = h.promise().current;
        // A routine that threw is done too. One stopped during its own step is passed over from here on,
        // whatever it yielded.
        if (h.done() || y.kind == Yield::Kind::Nested) [[unlikely]] {
          Step(s, true);
          slots = routines_.data();
        } else if (y.kind != Yield::Kind::NextFrame) [[unlikely]] {
          Wait(after, y);
        } else {
          after.yieldFrame = frameCount_;
        }
      } else {
        Step(s);
        slots = routines_.data();
      }
      continue;
    }
    if (r.marks.finished) continue;
    if (r.marks.running) {
      anyEndOfFrameWait_ |= r.kind() == Yield::Kind::EndOfFrame;  // still waiting after this pass
      continue;
    }
    bool ready = false;
    switch (r.kind()) {
      case Yield::Kind::EndOfFrame:  // each routine is stepped once per pass, from the snapshot
        ready = endOfFrame;
        break;
      case Yield::Kind::NextFrame:  // after a failure
        ready = r.yieldFrame < frameWaitsBefore;
        break;
      case Yield::Kind::Seconds:
        ready = r.yieldFrame < frameWaitsBefore && scaledUs_ >= r.state->resumeAtUs;
        break;
      case Yield::Kind::Operation:
        ready = r.yieldFrame < frameWaitsBefore && (!r.state->operation || r.state->operation->isDone());
        break;
      case Yield::Kind::Nested:
        break;
    }
    if (ready) {
      Step(s);
      slots = routines_.data();
    }
  }
}

void HeadlessEngine::StopRoutine(RoutineId id) {
  auto it = routineById_.find(id);
  if (it == routineById_.end()) return;
  Finish(SlotOf(*it->second));
  if (phase_ != Phase::Routines && phase_ != Phase::EndOfFrame) CompactRoutines();
}

void HeadlessEngine::DropRoutinesOf(const Component& c) {
  for (auto& r : routines_)
    if (auto o = r.state->owner.lock(); !o || o.get() == &c) Finish(r);
  if (phase_ != Phase::Routines && phase_ != Phase::EndOfFrame) CompactRoutines();
}

void HeadlessEngine::StopAllRoutines(Component& owner) { DropRoutinesOf(owner); }

void HeadlessEngine::CompactRoutines() {
  // Frames are freed outside the container: a frame's destructors may start or stop routines. During a
  // routine pass (a step may run a frame of its own) this waits for the pass to end.
  if (!anyFinished_ || passes_ > 0) return;
  anyFinished_ = false;
  // One pass that keeps the order: erasing one by one would shift the whole list for each.
  std::vector<std::unique_ptr<RoutineState>> dead;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < routines_.size(); ++at) {
    RoutineSlot& r = routines_[at];
    if (r.marks.finished && r.marks.running == 0) {
      routineById_.erase(r.state->id);
      dead.push_back(std::move(r.state));
      continue;
    }
    anyFinished_ |= r.marks.finished;  // still running its step: next time
    if (kept != at) {
      r.state->index = kept;
      routines_[kept] = std::move(r);
    }
    ++kept;
  }
  routines_.erase(routines_.begin() + static_cast<std::ptrdiff_t>(kept), routines_.end());
  dead.clear();
}

std::size_t HeadlessEngine::liveRoutineCount() const {
  std::size_t n = 0;
  for (const auto& r : routines_) n += !r.marks.finished;
  return n;
}

// ---- timed calls ------------------------------------------------------------------------------

void HeadlessEngine::Invoke(Component& owner, std::string method, std::function<void()> fn, float delay) {
  auto t = std::make_shared<TimedCall>();
  t->owner = std::static_pointer_cast<Component>(owner.shared_from_this());
  t->ownerKey = &owner;
  t->method = std::move(method);
  t->fn = std::move(fn);
  t->dueUs = scaledUs_ + Micros(std::max(0.f, delay));
  t->seq = timedSeq_++;
  timed_.push_back(std::move(t));
}

void HeadlessEngine::CancelInvoke(Component& owner, std::string_view method) {
  std::erase_if(timed_, [&](const std::shared_ptr<TimedCall>& t) {
    if (t->ownerKey != &owner || (!method.empty() && t->method != method)) return false;
    t->cancelled = true;
    return true;
  });
}

bool HeadlessEngine::IsInvoking(const Component& owner, std::string_view method) const {
  for (const auto& t : timed_)
    if (t->ownerKey == &owner && (method.empty() || t->method == method)) return true;
  return false;
}

void HeadlessEngine::FireTimedCalls() {
  std::vector<std::shared_ptr<TimedCall>> due;
  std::erase_if(timed_, [&](const std::shared_ptr<TimedCall>& t) {
    if (t->dueUs > scaledUs_) return false;
    due.push_back(t);
    return true;
  });
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a->dueUs != b->dueUs ? a->dueUs < b->dueUs : a->seq < b->seq;
  });
  for (const auto& t : due) {
    auto owner = t->owner.lock();
    if (t->cancelled || !owner || owner->destroyed()) continue;
    Guard(owner.get(), t->method.c_str(), t->fn);
  }
}

// ---- messages ---------------------------------------------------------------------------------

void HeadlessEngine::SendMessage(std::string objectName, std::string method, std::string argument) {
  if (threads_.IsMainThread()) {
    DeliverMessage(objectName, method, argument);
    return;
  }
  threads_.PostToMain([this, objectName = std::move(objectName), method = std::move(method),
                       argument = std::move(argument)] { DeliverMessage(objectName, method, argument); });
}

void HeadlessEngine::DeliverMessage(const std::string& objectName, const std::string& method,
                                    const std::string& argument) {
  GameObject* target = Find(objectName);
  if (!target) {
    log_.Write(platform::LogType::Warning, "SendMessage: object " + objectName + " not found, " + method + " dropped");
    return;
  }
  DeliverMessageTo(target, method, argument);
}

void HeadlessEngine::SendMessage(GameObject& target, std::string method, std::string argument) {
  if (threads_.IsMainThread()) {
    DeliverMessageTo(&target, method, argument);
    return;
  }
  threads_.PostToMain([this, target = platform::Ref<GameObject>(&target), method = std::move(method),
                       argument = std::move(argument)] { DeliverMessageTo(target.get(), method, argument); });
}

void HeadlessEngine::DeliverMessageTo(GameObject* target, const std::string& method, const std::string& argument) {
  if (!target || target->destroyed() || !target->activeInHierarchy()) {
    log_.Write(platform::LogType::Warning, "SendMessage: object " + (target ? target->name() : std::string("(gone)")) +
                                               " is gone or inactive, " + method + " dropped");
    return;
  }
  bool handled = false;
  for (auto& c : std::vector(target->components())) {
    if (c->destroyed()) continue;
    if (auto* handler = c->type().FindMessage(method)) {
      handled = true;
      Guard(c.get(), method.c_str(), [&] { (*handler)(*c, argument); });
    }
  }
  if (!handled)
    log_.Write(platform::LogType::Warning, "SendMessage " + method + " has no receiver on " + target->name() + "!");
}

}  // namespace host
