/*
 * Gathers small scene components that mostly work from per-frame or delayed callbacks: timed
 * effects, followers, a bounded camera target, rotation and texture scrolling, along with typed
 * parameter lookup. Most keep their state in their own fields. The follower's scale threshold and
 * the load hooks are static, shared by all instances and put back by one registered reset. Delayed
 * work is scheduled in Start and continues in the named callback, while the camera target is moved
 * by setters and bounded later in LateUpdate.
 */
#include "presentation/SceneHelpers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>

#include "core/TransformExtension.h"
#include "platform/instantiate.h"
#include "platform/log.h"
#include "platform/particles.h"
#include "platform/platform.h"
#include "platform/timeline.h"

using namespace platform;

namespace {

void EngineError(const std::string& text) { log().Write(LogType::Error, text); }

// A callback the game-logic module installed: its failure is logged and the component goes on.
template <class F>
void Guarded(F&& fn) {
  try {
    fn();
  } catch (...) {
    WriteCaughtError(log());
  }
}

// A decimal 32-bit integer with optional surrounding spaces and sign, as names of grid cells are read.
std::optional<std::int32_t> ParseInt32(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // from_chars accepts a leading minus but not a plus, so the plus is removed by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int32_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: " 12 " gives 12, while "12a", an empty name and the
  // out-of-range 2147483648 give no value.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

[[maybe_unused]] const bool g_reset = [] {
  RegisterReset([] {
    // Restores the same 0.3 the static starts with; the two must be changed together.
    BindTransform::ScaleEdge = 0.3f;
    LoadWrapper::WrapperEnableAction = nullptr;
    LoadWrapper::WrapperDesroyAction = nullptr;
  });
  return true;
}();

}  // namespace

// NodeParams

std::string_view NodeParams::ParamTypeName(ParamType type) {
  switch (type) {
    case ParamType::None: return "None";
    case ParamType::字符串: return "字符串";
    case ParamType::整数: return "整数";
    case ParamType::浮点数: return "浮点数";
    case ParamType::布尔值: return "布尔值";
    case ParamType::Tamber对象: return "Tamber对象";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

// A type mismatch does not stop the typed accessors: each logs an error and still returns its own
// field, so callers must check the type themselves if they need to tell the cases apart.
const std::string& NodeParams::Param::AsString() const {
  if (type != ParamType::字符串) EngineError("参数类型错误，非字符串类型...");
  return strValue;
}
std::int32_t NodeParams::Param::AsInt() const {
  if (type != ParamType::整数) EngineError("参数类型错误，非整数类型...");
  return intValue;
}
float NodeParams::Param::AsFloat() const {
  if (type != ParamType::浮点数) EngineError("参数类型错误，非浮点类型...");
  return floatValue;
}
bool NodeParams::Param::AsBool() const {
  if (type != ParamType::布尔值) EngineError("参数类型错误，非bool类型...");
  return boolValue;
}
Object* NodeParams::Param::AsTamberObject() const {
  if (type != ParamType::Tamber对象) EngineError("参数类型错误，非tamber Object类型...");
  return objectValue.get();
}

// With duplicate names the first entry wins. The pointer refers to the entry inside paramList, so
// it must not be kept across changes to that list.
const NodeParams::Param* NodeParams::GetParam(std::string_view name) const {
  for (const auto& p : paramList)
    if (p.name == name) return &p;
  return nullptr;
}

void NodeParams::Describe(TypeInfo& t) { ReferenceField(t, "paramList", "List<NodeParams.Param>"); }

// BaseEffectNode

void BaseEffectNode::Start() {
  // A RecycleDelay of -1 means the effect is not destroyed by timer. Otherwise the recycle delay
  // counts from when the effect is shown: SpawnDelay 2 and RecycleDelay 5 show it at 2 and destroy
  // it at 7. This relies on Invoke still firing while the object is inactive.
  if (SpawnDelay > 0) {
    gameObject()->SetActive(false);
    Invoke("spawnDelayFun", [this] { spawnDelayFun(); }, SpawnDelay);
  } else if (RecycleDelay != -1) {
    Invoke("recycleSelf", [this] { recycleSelf(); }, RecycleDelay);
  }
}

void BaseEffectNode::spawnDelayFun() {
  gameObject()->SetActive(true);
  if (RecycleDelay != -1) Invoke("recycleSelf", [this] { recycleSelf(); }, RecycleDelay);
}

// `RecycleToPool` is data for the game-logic module: the effect is always destroyed here.
void BaseEffectNode::recycleSelf() {
  if (auto* go = gameObject()) Destroy(*go);
}

void BaseEffectNode::DealLevel(int /*level*/) {}

void BaseEffectNode::Describe(TypeInfo& t) {
  SerializeField(t, "RecycleDelay", &BaseEffectNode::RecycleDelay, "float");
  SerializeField(t, "RecycleToPool", &BaseEffectNode::RecycleToPool, "bool");
  SerializeField(t, "SpawnDelay", &BaseEffectNode::SpawnDelay, "float");
  ReferenceField(t, "MiddleLevelHideObj", "GameObject[]");
  ReferenceField(t, "LowLevelHideObj", "GameObject[]");
}

// BindTransform

float BindTransform::ScaleEdge = 0.3f;

void BindTransform::LateUpdate() {
  if (!relate || !root) {
    // Only this component is removed, not its object. The return must follow at once, since no
    // member may be touched after the destruction.
    DestroyImmediate(*this);
    return;
  }
  Transform* o = org.get();
  if (!o) return;
  if (position) o->position(relate->position());
  if (forward) o->forward(relate->forward());
  const float r = root->lossyScale().x;
  // The near-zero test comes first to keep the division meaningful. With root scale 2 and relate
  // scale 0.5 the ratio is 0.25, below the default edge of 0.3, so the object is moved down to y =
  // -1000.
  if (std::fabs(r) < 0.01f || relate->lossyScale().x / r < ScaleEdge) {
    const Vector3 p = o->position();
    // When position copying is on, the next pass restores the height before testing again, so the
    // object returns once the ratio recovers.
    o->position({p.x, -1000, p.z});
  }
}

void BindTransform::Describe(TypeInfo& t) {
  SerializeField(t, "position", &BindTransform::position, "bool");
  SerializeField(t, "forward", &BindTransform::forward, "bool");
  ReferenceField(t, "relate", "Transform");
  ReferenceField(t, "root", "Transform");
  ReferenceField(t, "org", "Transform");
}

// Delay

void Delay::Start() {
  // An unset target falls back to the component's own object, which is then hidden until the delay
  // ends.
  if (!target) target = Ref<GameObject>(gameObject());
  if (auto* go = target.get()) go->SetActive(false);
  Invoke("DelayFunc", [this] { DelayFunc(); }, delayTime);
}

void Delay::DelayFunc() {
  GameObject* go = target.get();
  if (!go) return;  // gone meanwhile: nothing to show or pause
  go->SetActive(true);
  if (!mIsPause) return;
  if (auto* ps = go->GetComponent<ParticleSystem>()) ps->Pause();
}

void Delay::Describe(TypeInfo& t) {
  SerializeField(t, "delayTime", &Delay::delayTime, "float");
  ReferenceField(t, "target", "GameObject");
  SerializeField(t, "mIsPause", &Delay::mIsPause, "bool");
}

// LerpCamera

void LerpCamera::Init() {
  // The map is built once. It is created before being filled, so even a root without numeric names
  // is not scanned again; a missing GridsRoot leaves it unset and a later call can still build it.
  if (gridMap || !GridsRoot) return;
  gridMap.emplace();
  // Children whose names are not integers are skipped. Names that parse to the same number, such
  // as "7" and "+7", share a key and the later child replaces the earlier.
  for (Transform* t : TransformExtension::getChilds(*GridsRoot.get()))
    if (auto n = ParseInt32(t->gameObject().name())) (*gridMap)[*n] = TransformRef(t);
}

void LerpCamera::LateUpdate() {
  Transform* f = Flow2.get();
  if (!f) return;
  // While isMoveState is set the target may leave its bounds, but its position is still recorded
  // below. std::clamp needs each minimum to be no greater than its maximum.
  if (!isMoveState) {
    Vector3 p = f->position();
    if (is20) {
      p.x = std::clamp(p.x, TargetMinX, TargetMaxX);
      p.z = std::clamp(p.z, TargetMinZ, TargetMaxZ);
    } else {
      p.x = std::clamp(p.x, TargetMinX16, TargetMaxX16);
      p.z = std::clamp(p.z, TargetMinZ16, TargetMaxZ16);
    }
    f->position(p);
  }
  closeVector3 = f->position();
}

void LerpCamera::SetPositionOffSize(Vector2 delta) {
  Transform* f = Flow2.get();
  if (!f) return;
  // Halves round to the even neighbour.
  float a = 0, b = 0;
  // Only the larger component of the drag counts, and a tie goes to y. Rounding precedes the
  // threshold, so 1.4 becomes 1 and is ignored while 1.6 becomes 2 and moves the target.
  if (std::fabs(delta.x) > std::fabs(delta.y)) {
    a = std::nearbyint(delta.x);
    if (std::fabs(a) < 2) return;
  } else {
    b = std::nearbyint(delta.y);
    if (std::fabs(b) < 2) return;
  }
  const float s = DragScale;
  // The factor turns degrees into radians, so the drag is rotated by 20 degrees in the ground
  // plane. A delta of (10, 3) with DragScale 0.1 moves x by about -0.34 and z by about 0.94.
  const float c = std::cos(20.f * 0.017453292f), si = std::sin(20.f * 0.017453292f);
  Vector3 p = f->position();
  p.x += s * (b * c - a * si);
  p.z += s * (b * si + a * c);
  f->position(p);
}

void LerpCamera::SetPosition(float x, float z) {
  // Height is kept. No bounds apply here; the next LateUpdate clamps the result unless isMoveState
  // is set.
  if (Transform* f = Flow2.get()) f->position({x, f->position().y, z});
}

void LerpCamera::SetClosePosition() {
  if (Transform* f = Flow2.get()) f->position(closeVector3);
}

void LerpCamera::Describe(TypeInfo& t) {
  for (const char* n : {"Flow", "Flow2", "VirCream", "LeftLowPos", "LeftUpPos", "RightLowPos", "RightUpPos"})
    ReferenceField(t, n, "Transform");
  SerializeField(t, "targetPos", &LerpCamera::targetPos, "Vector3");
  SerializeField(t, "Limit", &LerpCamera::Limit, "Vector2");
  SerializeField(t, "DragScale", &LerpCamera::DragScale, "float");
  SerializeField(t, "TargetMinX", &LerpCamera::TargetMinX, "float");
  SerializeField(t, "TargetMaxX", &LerpCamera::TargetMaxX, "float");
  SerializeField(t, "TargetMaxZ", &LerpCamera::TargetMaxZ, "float");
  SerializeField(t, "TargetMinZ", &LerpCamera::TargetMinZ, "float");
  SerializeField(t, "TargetMinX16", &LerpCamera::TargetMinX16, "float");
  SerializeField(t, "TargetMaxX16", &LerpCamera::TargetMaxX16, "float");
  SerializeField(t, "TargetMaxZ16", &LerpCamera::TargetMaxZ16, "float");
  SerializeField(t, "TargetMinZ16", &LerpCamera::TargetMinZ16, "float");
  ReferenceField(t, "GridsRoot", "Transform");
  SerializeField(t, "isMoveState", &LerpCamera::isMoveState, "bool");
  SerializeField(t, "is20", &LerpCamera::is20, "bool");
  SerializeField(t, "closeVector3", &LerpCamera::closeVector3, "Vector3");
}

// SelfRotate

void SelfRotate::Update() {
  const float dt = engine().deltaTime();
  // Scaling by the frame time makes the fields rates per second: x = 90 over a 0.02 s frame turns
  // by 1.8.
  transform().Rotate({x * dt, y * dt, z * dt});
}

void SelfRotate::Describe(TypeInfo& t) {
  SerializeField(t, "x", &SelfRotate::x, "float");
  SerializeField(t, "y", &SelfRotate::y, "float");
  SerializeField(t, "z", &SelfRotate::z, "float");
}

// UVAnim

void UVAnim::Start() {
  // A material assigned beforehand stays in use when the object has no renderer.
  if (auto* r = gameObject()->GetComponent<Renderer>()) mat = r->material();
}

// The offset follows the scaled game time, counted from the game's start.
void UVAnim::Update() {
  if (!mat) return;
  const float t = engine().time();
  // Computed afresh from total time, not accumulated: a speed of 0.5 at 4 s gives 2, and changing
  // the speed makes the offset jump.
  vec2 = {t * scrollSpeed_X, t * scrollSpeed_Y};
  mat->mainTextureOffset(vec2);
}

void UVAnim::Describe(TypeInfo& t) {
  SerializeField(t, "scrollSpeed_X", &UVAnim::scrollSpeed_X, "float");
  SerializeField(t, "scrollSpeed_Y", &UVAnim::scrollSpeed_Y, "float");
  ReferenceField(t, "mat", "Material");
  SerializeField(t, "vec2", &UVAnim::vec2, "Vector2");
}

// UVScroller

void UVScroller::Update() {
  const float dt = engine().deltaTime();
  // The offsets accumulate, so a speed change continues from the current offset. They advance even
  // when no renderer or valid slot is found below.
  timeWentX += dt * speedX;
  timeWentY += dt * speedY;
  auto* r = gameObject()->GetComponent<Renderer>();
  if (!r) return;
  const auto& mats = r->materials();
  if (targetMaterialSlot < 0 || static_cast<std::size_t>(targetMaterialSlot) >= mats.size()) return;
  if (auto& m = mats[static_cast<std::size_t>(targetMaterialSlot)]) m->SetTextureOffset("_MainTex", {timeWentX, timeWentY});
}

void UVScroller::Describe(TypeInfo& t) {
  SerializeField(t, "targetMaterialSlot", &UVScroller::targetMaterialSlot, "int");
  SerializeField(t, "speedX", &UVScroller::speedX, "float");
  SerializeField(t, "speedY", &UVScroller::speedY, "float");
  SerializeField(t, "timeWentX", &UVScroller::timeWentX, "float");
  SerializeField(t, "timeWentY", &UVScroller::timeWentY, "float");
}

// LoadWrapper

std::function<void(LoadWrapper*, std::int32_t)> LoadWrapper::WrapperEnableAction;
std::function<void(LoadWrapper*)> LoadWrapper::WrapperDesroyAction;

void LoadWrapper::OnEnable() {
  // The hook is copied before the call, so it can replace the static without destroying the
  // function being run. It receives the count before the increment, and a throwing hook does not
  // prevent the increment.
  if (auto action = WrapperEnableAction) Guarded([&] { action(this, num); });
  num += 1;
}

void LoadWrapper::OnDestroy() {
  if (auto action = WrapperDesroyAction) Guarded([&] { action(this); });
}

void LoadWrapper::Describe(TypeInfo& t) {
  ClipField(t, "wrapperType", &LoadWrapper::wrapperType, "LoadWrapper.WrapperType");
  SerializeField(t, "param", &LoadWrapper::param, "string");
  SerializeField(t, "num", &LoadWrapper::num, "int");
}

void ObjectBehaviour::Describe(TypeInfo& t) { ReferenceField(t, "Objs", "ObjectBehaviour.ObjectInfo[]"); }

// No address lookup takes place and the port is ignored: "host" becomes "host&&ipv4".
std::string NetHelper::GetIPv6(const std::string& mHost, const std::string& /*mPort*/) { return mHost + "&&ipv4"; }
