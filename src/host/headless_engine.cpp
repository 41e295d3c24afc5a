#include "host/headless_engine.h"

#include <algorithm>
#include <cmath>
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

struct HeadlessEngine::RoutineState {
  RoutineId id = 0;
  std::weak_ptr<Component> owner;
  Routine body;
  std::vector<std::shared_ptr<Routine>> stack;  // nested routines being waited for, innermost last
  Yield::Kind wait = Yield::Kind::NextFrame;
  int yieldFrame = 0;
  std::int64_t resumeAtUs = 0;
  std::shared_ptr<platform::AsyncOperation> operation;
  std::shared_ptr<platform::RoutineGate> gate;
  bool failed = false;  // gated: the innermost routine threw and is waited on once more
  bool finished = false;
  int running = 0;
};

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
  routines_.clear();
  routineById_.clear();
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
  auto s = std::make_shared<RoutineState>();
  s->id = nextRoutineId_++;
  s->owner = std::static_pointer_cast<Component>(owner.shared_from_this());
  s->body = std::move(routine);
  s->gate = std::move(gate);
  routines_.push_back(s);
  routineById_[s->id] = s;
  Step(s.get());
  return s->id;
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

inline void HeadlessEngine::Wait(RoutineState* s, const Yield& y) {
  s->wait = y.kind;
  anyEndOfFrameWait_ |= y.kind == Yield::Kind::EndOfFrame;
  s->yieldFrame = frameCount_;
  if (s->operation || y.operation) s->operation = y.operation;
  s->resumeAtUs = scaledUs_ + (y.kind == Yield::Kind::Seconds ? Micros(std::max(0.f, y.seconds)) : 0);
}

void HeadlessEngine::Step(RoutineState* s) {
  ++s->running;
  struct Done {
    RoutineState& s;
    ~Done() { --s.running; }
  } done{*s};
  platform::RoutineGate* gate = s->gate.get();
  while (!s->finished) {
    if (gate) {
      if (!gate->Running) {
        s->finished = true;
        anyFinished_ = true;
        gate->Ended();
        break;
      }
      if (gate->Paused) {
        Wait(s, platform::NextFrame{});
        break;
      }
    }
    Routine& cur = s->stack.empty() ? s->body : *s->stack.back();
    bool yielded = false;
    if (gate && s->failed) {
      s->failed = false;  // the failed routine counts as finished
    } else if (gate && cur.null()) {
      gate->Running = false;
      continue;
    } else {
      try {
        yielded = cur.MoveNext();
      } catch (...) {
        if (!gate) {  // an exception ends the whole routine
          LogCaught(s->owner.lock().get(), "Coroutine");
          s->finished = true;
          anyFinished_ = true;
          break;
        }
        platform::WriteCaughtError(log_);
        s->failed = true;
      }
      if (s->finished) break;  // stopped during its own step
      if (s->failed) {
        Wait(s, Rewait(cur));
        break;
      }
    }
    if (!yielded) {
      if (!s->stack.empty()) {
        s->stack.pop_back();
        continue;
      }
      if (gate) {
        gate->Running = false;
        continue;
      }
      s->finished = true;
      anyFinished_ = true;
      break;
    }
    const Yield& y = cur.Current();
    if (y.kind == Yield::Kind::Nested) {
      s->stack.push_back(y.nested);
      continue;
    }
    Wait(s, y);
    break;
  }
}

void HeadlessEngine::ResumeRoutines(bool endOfFrame) {
  // Most frames nothing waits for their end: that pass would only walk every routine for nothing.
  if (endOfFrame) {
    if (!anyEndOfFrameWait_) return;
    anyEndOfFrameWait_ = false;
  }
  // Routines started during this pass are appended and wait for the next one.
  const std::size_t count = routines_.size();
  for (std::size_t i = 0; i < count && i < routines_.size(); ++i) {
    // With thousands of routines every state and frame is a cache miss: fetch them a few steps ahead.
    if (i + 16 < routines_.size()) {
      const auto* state = reinterpret_cast<const char*>(routines_[i + 16].get());
      for (std::size_t line = 0; line < sizeof(RoutineState); line += 64) __builtin_prefetch(state + line);
      __builtin_prefetch(state + sizeof(RoutineState) - 1);
    }
    if (i + 8 < routines_.size()) {
      const RoutineState& ahead = *routines_[i + 8];
      (ahead.stack.empty() ? ahead.body : *ahead.stack.back()).PrefetchFrame();
      if (ahead.gate) __builtin_prefetch(ahead.gate.get());
    }
    // No compaction runs during this pass, so the state stays put.
    RoutineState* s = routines_[i].get();
    if (s->finished) continue;
    if (s->running) {
      anyEndOfFrameWait_ |= s->wait == Yield::Kind::EndOfFrame;  // still waiting after this pass
      continue;
    }
    bool ready = false;
    switch (s->wait) {
      case Yield::Kind::EndOfFrame:  // each routine is stepped once per pass, from the snapshot
        ready = endOfFrame;
        break;
      case Yield::Kind::NextFrame:
        ready = !endOfFrame && s->yieldFrame < frameCount_;
        break;
      case Yield::Kind::Seconds:
        ready = !endOfFrame && s->yieldFrame < frameCount_ && scaledUs_ >= s->resumeAtUs;
        break;
      case Yield::Kind::Operation:
        ready = !endOfFrame && s->yieldFrame < frameCount_ && (!s->operation || s->operation->isDone());
        break;
      case Yield::Kind::Nested:
        break;
    }
    if (ready) Step(s);
  }
}

void HeadlessEngine::StopRoutine(RoutineId id) {
  auto it = routineById_.find(id);
  if (it == routineById_.end()) return;
  if (auto s = it->second.lock()) {
    s->finished = true;
    anyFinished_ = true;
  }
  if (phase_ != Phase::Routines && phase_ != Phase::EndOfFrame) CompactRoutines();
}

void HeadlessEngine::DropRoutinesOf(const Component& c) {
  for (const auto& s : routines_)
    if (auto o = s->owner.lock(); !o || o.get() == &c) {
      s->finished = true;
      anyFinished_ = true;
    }
  if (phase_ != Phase::Routines && phase_ != Phase::EndOfFrame) CompactRoutines();
}

void HeadlessEngine::StopAllRoutines(Component& owner) { DropRoutinesOf(owner); }

void HeadlessEngine::CompactRoutines() {
  // Frames are freed outside the container: a frame's destructors may start or stop routines.
  if (!anyFinished_) return;
  anyFinished_ = false;
  // One pass that keeps the order: erasing one by one would shift the whole list for each.
  std::vector<std::shared_ptr<RoutineState>> dead;
  auto kept = routines_.begin();
  for (auto it = routines_.begin(); it != routines_.end(); ++it) {
    if ((*it)->finished && (*it)->running == 0) {
      routineById_.erase((*it)->id);
      dead.push_back(std::move(*it));
    } else {
      anyFinished_ |= (*it)->finished;  // still running its step: next time
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
  }
  routines_.erase(kept, routines_.end());
  dead.clear();
}

std::size_t HeadlessEngine::liveRoutineCount() const {
  std::size_t n = 0;
  for (const auto& s : routines_) n += !s->finished;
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
