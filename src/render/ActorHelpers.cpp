/*
 * Keeps flame quads sized to an actor's renderers and turned toward the camera, and fits a shadow
 * projection around a lone actor. A fire holder builds its quads in Awake, takes a numbered slot
 * when enabled, repositions the quads in Update and rotates them from a per-camera callback. For
 * shadows, the light component publishes its light through a static in Update, and the actor
 * component picks it up in LateUpdate. Settings leave through statics of RvnShadowUtils and
 * RvnConfigExtension, so instances share them.
 */
#include "render/ActorHelpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "core/SceneObjectExtension.h"
#include "core/TextureExtension.h"
#include "platform/instantiate.h"
#include "render/FeatureSkeleton.h"
#include "render/RvnConfigExtension.h"
#include "render/RvnPipeline.h"

using platform::Bounds;
using platform::Vector3;

namespace {
// Bounds hold a centre and half-sizes, so the union is taken on min and max corners and converted
// back. On one axis, centre 0 with extent 1 and centre 3 with extent 1 give lo -1 and hi 4, hence
// centre 1.5 and extent 2.5.
Bounds Join(const Bounds& a, const Bounds& b) {
  const Vector3 lo{std::min(a.center.x - a.extents.x, b.center.x - b.extents.x),
                   std::min(a.center.y - a.extents.y, b.center.y - b.extents.y),
                   std::min(a.center.z - a.extents.z, b.center.z - b.extents.z)};
  const Vector3 hi{std::max(a.center.x + a.extents.x, b.center.x + b.extents.x),
                   std::max(a.center.y + a.extents.y, b.center.y + b.extents.y),
                   std::max(a.center.z + a.extents.z, b.center.z + b.extents.z)};
  return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}
}  // namespace

// ---- fire holder --------------------------------------------------------------------------------

void ActorFireHolder::Describe(platform::TypeInfo& t) {
  using F = ActorFireHolder;
  platform::SerializeField(t, "forceOpen", &F::forceOpen, "bool");
  platform::SerializeField(t, "_index", &F::_index, "int");
  platform::SerializeField(t, "splitRender", &F::splitRender, "bool");
  platform::SerializeField(t, "noiseScale", &F::noiseScale, "Vector2");
  platform::SerializeField(t, "flowSize", &F::flowSize, "float");
  platform::SerializeField(t, "flowSpeed", &F::flowSpeed, "Vector2");
  platform::SerializeField(t, "color", &F::color, "Color");
  platform::SerializeField(t, "flow2Size", &F::flow2Size, "float");
  platform::SerializeField(t, "color2", &F::color2, "Color");
  platform::SerializeField(t, "cut", &F::cut, "float");
}

void ActorFireHolder::Awake() {
  if (renderers.empty()) return;
  // Without the shader there is no material, and nothing is written to one.
  if (!fireMat)
    if (auto shader = RvnRes::GetShader("Game/ActorFire")) fireMat = MakeHiddenMaterial(shader);
  // Quads left from an earlier Awake go first, so running it again does not pile up duplicates.
  for (auto& q : fireObjs)
    if (auto* o = q.get()) platform::DestroyImmediate(*o);
  fireObjs.clear();
  auto makeQuad = [&](platform::GameObject& parent) {
    auto& quad = platform::rendering().CreateQuad();
    quad.name("_fire_");
    SceneObjectExtension::removeComponent<platform::Collider>(quad);
    if (auto* r = quad.GetComponent<platform::Renderer>()) r->sharedMaterials = {fireMat};
    quad.SetParent(&parent, true);
    return platform::Ref<platform::GameObject>(&quad);
  };
  if (splitRender) {
    // An empty renderer slot still pushes a null quad, which keeps fireObjs[i] paired with
    // renderers[i] in Refresh.
    for (auto& r : renderers) fireObjs.push_back(r ? makeQuad(*r->gameObject()) : nullptr);
  } else {
    fireObjs.push_back(makeQuad(*gameObject()));
  }
}

void ActorFireHolder::index(std::int32_t value) {
  _index = value;
  if (!platform::engine().isPlaying()) return;
  for (auto& r : renderers)
    if (auto* rd = r.get())
      for (auto& m : rd->materials())
        if (m) m->SetFloat("_ActorFireIndex", static_cast<float>(value));
  if (fireMat) fireMat->SetFloat("_ActorFireIndex", static_cast<float>(value));
}

// Takes the first slot that is empty or already its own, else appends, and uses slot + 1 as index
// so that 0 can mean unregistered. With slots A, empty, C a newcomer lands in slot 1 and gets
// index 2.
void ActorFireHolder::Register() {
  for (std::size_t i = 0; i < hoderList.size(); ++i) {
    auto* h = hoderList[i].get();
    if (!h || h == this) {
      hoderList[i] = platform::Ref<ActorFireHolder>(this);
      index(static_cast<std::int32_t>(i + 1));
      return;
    }
  }
  hoderList.emplace_back(this);
  index(static_cast<std::int32_t>(hoderList.size()));
}

// Empties the slot instead of erasing it, because erasing would shift later holders away from the
// positions their indices came from.
void ActorFireHolder::Unregister() {
  index(0);
  for (auto& slot : hoderList)
    if (slot.get() == this) {
      slot = nullptr;
      break;
    }
}

void ActorFireHolder::OnEnable() {
  // Registering comes first because Refresh writes the index assigned here into fireMat.
  Register();
  Refresh();
  auto& r = platform::rendering();
  r.RemoveBeginCameraRendering(Handler());
  r.AddBeginCameraRendering(Handler());
}

void ActorFireHolder::OnDisable() {
  Unregister();
  Refresh();
  if (platform::Installed().rendering) platform::rendering().RemoveBeginCameraRendering(Handler());
  // The flag is shared, so it also goes off for other holders until one with forceOpen runs Update
  // again.
  RvnConfigExtension::openActorFire = false;
}

void ActorFireHolder::OnDestroy() {
  Unregister();
  for (auto& q : fireObjs)
    if (auto* o = q.get()) platform::DestroyImmediate(*o);
  if (platform::Installed().rendering) platform::rendering().RemoveBeginCameraRendering(Handler());
  RvnConfigExtension::openActorFire = false;
}

void ActorFireHolder::Update() {
  if (forceOpen) RvnConfigExtension::openActorFire = true;
  Refresh();
}

void ActorFireHolder::OnValidate() {
  if (platform::engine().isPlaying() && isActiveAndEnabled()) WriteProperties();
}

void ActorFireHolder::WriteProperties() {
  if (!fireMat) return;
  fireMat->SetTexture("_FlowTex", noiseTex);
  fireMat->SetVector("_FlowScale", {noiseScale.x, noiseScale.y, 0, 0});
  fireMat->SetVector("_MoveSpeed", {flowSpeed.x, flowSpeed.y, 0, 0});
  fireMat->SetFloat("_FlowAmount", flowSize);
  fireMat->SetColor("_Color1", color);
  fireMat->SetColor("_Color2", color2);
  fireMat->SetFloat("_Cut", cut);
  fireMat->SetFloat("_Flow2Scale", flow2Size);
  fireMat->SetFloat("_ActorFireIndex", static_cast<float>(_index));
}

// Scales the quad to 1.2 times the longest side of the bounds, divided by this object's largest
// world scale to offset what a child inherits. Extents (0.5, 1, 0.25) under scale 2 give s = 2 and
// k = 2 * 1.2 / 2 = 1.2. The 0.01 floor avoids dividing by zero.
void ActorFireHolder::Place(platform::GameObject& quad, const Bounds& b) {
  quad.layer(gameObject()->layer());
  quad.transform().position(b.center);
  const float s = 2 * std::max({b.extents.x, b.extents.y, b.extents.z});
  const Vector3 ws = transform().lossyScale();
  const float m = std::max(std::max({ws.x, ws.y, ws.z}), 0.01f);
  const float k = s * 1.2f / m;
  quad.transform().localScale({k, k, k});
}

void ActorFireHolder::Refresh() {
  if (fireObjs.empty()) return;
  const bool on = isActiveAndEnabled();
  for (auto& q : fireObjs)
    if (auto* o = q.get()) o->SetActive(on);  // empty slots are skipped
  if (!on) return;
  WriteProperties();
  if (splitRender) {
    for (std::size_t i = 0; i < renderers.size() && i < fireObjs.size(); ++i) {
      auto* r = renderers[i].get();
      auto* q = fireObjs[i].get();
      if (r && q) Place(*q, r->bounds);
    }
    return;
  }
  // One quad covers the union of the live renderers; if none is left, it keeps its last position
  // and size.
  std::optional<Bounds> joined;
  for (auto& r : renderers)
    if (auto* rd = r.get()) joined = joined ? Join(*joined, rd->bounds) : rd->bounds;
  if (joined && fireObjs.size() == 1)
    if (auto* q = fireObjs[0].get()) Place(*q, *joined);
}

void ActorFireHolder::OnBeginCamera(platform::RenderContext&, platform::Camera& camera) {
  const int layer = gameObject() ? gameObject()->layer() : -1;
  // The range check precedes the shift, since shifting by a negative count or by 32 and more is
  // undefined. Cameras that do not draw this layer leave the quads' rotation alone.
  if (layer < 0 || layer > 31 || !(static_cast<std::uint32_t>(camera.cullingMask) & (1u << layer))) return;
  const auto rotation = camera.transform().rotation();
  for (auto& q : fireObjs)
    if (auto* o = q.get()) o->transform().rotation(rotation);
}

// ---- self-shadow --------------------------------------------------------------------------------

void ActorSelfShadowLightHolder::Describe(platform::TypeInfo& t) {
  platform::SerializeField(t, "ShadowMax", &ActorSelfShadowLightHolder::ShadowMax, "bool");
}

void ActorSelfShadowLightHolder::Awake() {
  _light = platform::Ref<platform::Light>(gameObject() ? gameObject()->GetComponent<platform::Light>() : nullptr);
}

void ActorSelfShadowLightHolder::Update() {
  if (auto* l = _light.get(); ShadowMax && l) l->shadowStrength = 1;
  // Assigned even when _light is empty, so with several holders the last one to update decides the
  // light.
  curLight = _light;
}

void ActorSelfShadowHolder::Awake() {
  renderers.clear();
  std::function<void(platform::GameObject&, bool)> walk = [&](platform::GameObject& o, bool self) {
    // An inactive child is skipped with its whole subtree, while the root is walked even if
    // inactive.
    if (!self && !o.activeSelf()) return;
    for (auto& c : o.components())
      if (!c->destroyed() && c->Is<platform::Renderer>())
        renderers.emplace_back(static_cast<platform::Renderer*>(c.get()));
    for (auto* child : o.children()) walk(*child, false);
  };
  if (auto* go = gameObject()) walk(*go, true);
}

void ActorSelfShadowHolder::Update() { ++enableCount; }

// The shared count tells how many holders ran Update since the last reset. One holder gives 1 and
// gets the fit; with two, the first LateUpdate sees 2 and resets it, the second sees 0, and both
// turn the extern parameters off. This relies on all Updates running before any LateUpdate.
void ActorSelfShadowHolder::LateUpdate() {
  mainLight = ActorSelfShadowLightHolder::curLight;
  auto* light = mainLight.get();
  if (enableCount == 1 && RvnConfigExtension::enableMainLightShadow && light && light->isActiveAndEnabled()) {
    enableCount = 0;
    UpdateAABB();
    FitToScene();
  } else {
    RvnShadowUtils::useExternParam = false;
    enableCount = 0;
  }
}

void ActorSelfShadowHolder::OnDisable() { RvnShadowUtils::useExternParam = false; }
void ActorSelfShadowHolder::OnDestroy() { RvnShadowUtils::useExternParam = false; }

void ActorSelfShadowHolder::UpdateAABB() {
  std::optional<Bounds> joined;
  for (auto& r : renderers) {
    auto* rd = r.get();
    if (!rd || !rd->enabled() || rd->kind == platform::Renderer::Kind::Other) continue;
    joined = joined ? Join(*joined, rd->bounds) : rd->bounds;
  }
  // With no usable renderer the previous bounds stay in force, and boundsSet_ keeps its value.
  if (joined) {
    bounds = *joined;
    boundsSet_ = true;
  }
  const Vector3 lo = bounds.center - bounds.extents, hi = bounds.center + bounds.extents;
  // Bits 0, 1 and 2 of i pick the high side of x, y and z: i = 5 gives (hi.x, lo.y, hi.z).
  for (int i = 0; i < 8; ++i)
    vertexPositions[static_cast<std::size_t>(i)] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
}

void ActorSelfShadowHolder::FitToScene() {
  auto* light = mainLight.get();
  if (!light) return;
  const auto toLight = light->transform().worldToLocalMatrix();
  Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (const auto& p : vertexPositions) {
    const Vector3 l = toLight.MultiplyPoint3x4(p);
    lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
    hi = {std::max(hi.x, l.x), std::max(hi.y, l.y), std::max(hi.z, l.z)};
  }
  const float w = hi.x - lo.x, h = hi.y - lo.y, d = hi.z - lo.z;
  // Bounds never set, or flat or broken, would give an unusable projection: the pipeline keeps its own fit.
  auto usable = [](float v) { return std::isfinite(v) && v != 0; };
  if (!boundsSet_ || !usable(w) || !usable(h) || !usable(d)) {
    RvnShadowUtils::useExternParam = false;
    return;
  }
  // The eye sits 0.1 in front of the box, so the near plane touches its front and the far plane
  // its back. For light-space z from 2 to 5, d is 3, the eye is at 1.9, and planes 0.1 and 3.1
  // land on 2 and 5.
  projMatrix = platform::Matrix4x4::Ortho(-w / 2, w / 2, -h / 2, h / 2, 0.1f, d + 0.1f);
  const Vector3 eye = light->transform().localToWorldMatrix().MultiplyPoint3x4(
      {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, lo.z - 0.1f});
  // The z flip makes points ahead of the light negative in z, as a view matrix that looks down -z
  // expects.
  viewMatrix = platform::Matrix4x4::Scale({1, 1, -1}) *
               platform::Matrix4x4::TRS(eye, light->transform().rotation(), {1, 1, 1}).inverse();
  RvnShadowUtils::externProjMatrix = projMatrix;
  RvnShadowUtils::externViewMatrix(viewMatrix);
}

void DisableCulling::Update() {
  // The box is centred on the renderer's current position, so it has to be set again as the object
  // moves.
  for (auto& r : renders)
    if (auto* rd = r.get()) rd->SetCullingBounds({rd->transform().position(), {1000, 1000, 1000}});
}

namespace {
// The comma expression runs the registration during static initialisation; the variable itself
// just holds 0.
const int registered = (platform::RegisterReset([] {
                          ActorFireHolder::ResetStatics();
                          ActorSelfShadowLightHolder::curLight = nullptr;
                          ActorSelfShadowHolder::enableCount = 0;
                        }),
                        0);
}  // namespace
