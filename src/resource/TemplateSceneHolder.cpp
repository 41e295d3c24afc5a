/*
 * Keeps scene holders registered by tag and copies the chosen one's light maps, ambient light and
 * fog into the engine's global render settings. A holder registers in Awake and may select itself
 * there; setTag searches the map and resetScene applies what it finds. While a temporary tag is in
 * force, ResetCurrentScene only notes the requested tag, and ending the temporary state applies
 * it. The map, the current holder and the temporary state are static, shared by all holders. Item
 * holders bind their renderers in Start if their tag is the current one.
 */
#include "resource/TemplateSceneHolder.h"

#include <algorithm>
#include <cmath>

#include "core/QelDebuger.h"
#include "platform/instantiate.h"
#include "platform/timeline.h"

using namespace platform;

// These three form one state: realTag is the tag to return to and counts only while hasReal is
// true. The separate flag lets an empty tag be stored as a real request.
bool TemplateSceneHolder::temporariy = false;
std::string TemplateSceneHolder::realTag;
bool TemplateSceneHolder::hasReal = false;

namespace {
Ref<TemplateSceneHolder> g_current;

Base::OrderedMap<std::string, Ref<TemplateSceneHolder>>& Map() {
  // Built on first use, so the map exists whichever static initialiser or holder asks for it
  // first.
  static Base::OrderedMap<std::string, Ref<TemplateSceneHolder>> map;
  return map;
}

[[maybe_unused]] const bool g_reset = [] {
  RegisterReset([] {
    g_current = nullptr;
    Map().clear();
    TemplateSceneHolder::temporariy = false;
    TemplateSceneHolder::realTag.clear();
    TemplateSceneHolder::hasReal = false;
  });
  return true;
}();

// Squared distance from a point to a box; 0 inside it.
float SqrDistance(const Bounds& b, const Vector3& p) {
  // Per axis, only the part beyond the box face counts: with centre 0 and extent 2, v = 5 gives 3
  // and adds 9, while v = 1 gives 0.
  auto axis = [](float v, float c, float e) {
    const float d = std::max(0.f, std::fabs(v - c) - e);
    return d * d;
  };
  return axis(p.x, b.center.x, b.extents.x) + axis(p.y, b.center.y, b.extents.y) +
         axis(p.z, b.center.z, b.extents.z);
}

// The indices point into the light map list in force, so that list has to be set before the
// renderers are bound. Renderers that no longer resolve are skipped.
void Bind(const std::vector<TemplateSceneHolder::LightMapInfo>& list) {
  for (const auto& info : list)
    if (auto* r = info.render.get()) {
      r->lightmapIndex = info.lightMapIdx;
      r->lightmapScaleOffset = info.lightMapScaleOffset;
    }
}
}  // namespace

TemplateSceneHolder* TemplateSceneHolder::currentHolder() { return g_current.get(); }
void TemplateSceneHolder::currentHolder(TemplateSceneHolder* holder) { g_current = Ref<TemplateSceneHolder>(holder); }
Base::OrderedMap<std::string, Ref<TemplateSceneHolder>>& TemplateSceneHolder::holderMap() { return Map(); }

// Registration precedes selection because setTag finds holders through the map. If a live current
// holder already has this tag, setTag returns early and that holder stays current.
void TemplateSceneHolder::Awake() {
  Map().erase(holderTag);  // a later registration of a tag goes last
  Map()[holderTag] = Ref<TemplateSceneHolder>(this);
  if (autoSet) ResetCurrentScene(holderTag);
}

void TemplateSceneHolder::OnDestroy() {
  // Only an entry that names this holder: a newer holder of the same tag stays registered.
  if (auto* entry = Map().get(holderTag); entry && (entry->get() == this || entry->missing()))
    Map().erase(holderTag);
  if (g_current.get() == this || g_current.missing()) g_current = nullptr;
}

void TemplateSceneHolder::ResetCurrentScene(const std::string& tag) {
  if (!temporariy) {
    hasReal = false;
    setTag(tag);
  } else {
    hasReal = true;
    realTag = tag;
  }
}

void TemplateSceneHolder::setTag(const std::string& tag) {
  // The search below compares holderTag, not the map key, so the object tags used as keys here
  // only decide which holder survives when two objects share a tag: the later one.
  if (!engine().isPlaying()) {
    // In the editor the open scenes' holders count, keyed by their objects' tags.
    Map().clear();
    for (auto* c : engine().FindObjectsOfType(TemplateSceneHolder::StaticType(), true))
      Map()[c->gameObject()->tag()] = Ref<TemplateSceneHolder>(static_cast<TemplateSceneHolder*>(c));
  }
  // With a live current holder, an empty or equal tag changes nothing and applies nothing again.
  // Otherwise the current holder is dropped before the search; if it were kept, the setTag("")
  // fallback at the end would return here and leave the old scene in force.
  if (auto* cur = g_current.get()) {
    if (tag.empty() || tag == cur->holderTag) return;
    g_current = nullptr;
  }
  for (auto& entry : Map()) {
    auto* h = entry.value().get();
    if (!h) continue;
    if (tag.empty() || h->holderTag == tag) {
      g_current = Ref<TemplateSceneHolder>(h);
      h->resetScene();
      return;
    }
  }
  // A live entry is required before falling back, which ends the recursion: setTag("") takes the
  // first live holder in map order. With A and B registered, asking for C logs the error and
  // selects A; with no live holder, the current one stays null.
  const bool any = std::any_of(Map().begin(), Map().end(), [](const auto& e) { return !e.value().missing(); });
  if (!any) return;
  Base::QelDebuger::Err("配置错误 --------- 当前场景找不到光照信息标签 > " + tag + "强制设置为空");
  setTag("");
}

// Goes past the tag search and the temporary state, and applies the settings again even when this
// holder is already current.
void TemplateSceneHolder::SetCurrent(GameObject* holderObj) {
  if (IsMissing(holderObj)) return;
  auto* h = holderObj->GetComponent<TemplateSceneHolder>();
  if (!h) return;
  g_current = Ref<TemplateSceneHolder>(h);
  h->resetScene();
}

void TemplateSceneHolder::ChangeTagTemporarily(bool changeOrBack, const std::string& tag) {
  if (changeOrBack) {
    // hasReal stops a second temporary change from overwriting the tag to return to. From "day",
    // changing to "x" and then "y" still goes back to "day", unless ResetCurrentScene stored
    // another tag in between.
    if (auto* cur = g_current.get(); cur && !hasReal) {
      realTag = cur->holderTag;
      hasReal = true;
    }
    temporariy = true;
    setTag(tag);
  } else {
    if (hasReal) setTag(realTag);
    hasReal = false;
    temporariy = false;
  }
}

void TemplateSceneHolder::UpdateItems(Vector3 pos, float distance) {
  if (auto* cur = g_current.get()) cur->UpdateDynamicItems(pos, distance);
}

void TemplateSceneHolder::UpdateDynamicItems(Vector3 pos, float distance) {
  if (!sceneItems) return;
  for (auto& entry : dynamicMap) {
    auto& item = *entry.value();
    // d is a squared distance and is compared with `distance` directly: an item 3 units away has d
    // = 9 and is hidden once distance is below 9. Equality matches neither branch, so the item
    // keeps its state.
    const float d = SqrDistance(item.bounds, pos);
    if (item.showing && distance < d) {
      item.showing = false;
      if (auto* o = item.obj.get()) o->SetActive(false);
    } else if (!item.showing && distance > d) {
      // Records the wanted state even when the object is not loaded yet. Later passes find showing
      // already set, so they do not activate it from here.
      item.showing = true;
      if (auto* o = item.obj.get(); o && item.loaded) o->SetActive(true);
    }
  }
}

void TemplateSceneHolder::resetScene() {
  // Enabling runs first, so an object in both lists ends up inactive.
  for (auto& o : enableObjs)
    if (auto* go = o.get()) go->SetActive(true);
  for (auto& o : disableObjs)
    if (auto* go = o.get()) go->SetActive(false);
  // Filled once, so the items' showing flags outlive a switch to another holder and back. Null
  // items are left out because UpdateDynamicItems dereferences each entry unchecked.
  if (dynamicMap.empty() && sceneItems)
    for (const auto& item : *sceneItems)
      if (item) dynamicMap[item->resName] = item;  // a repeated name: the later item
  resetLightMapSetting();
  resetAmbientSource();
  resetFog();
}

void TemplateSceneHolder::resetLightMapSetting() {
  if (!lightMapTexArr) return;
  auto& l = rendering().lighting();
  std::vector<LightmapData> maps;
  // The textures lie flat in groups of three, one group per light map. An incomplete last group is
  // ignored: 7 textures give two maps, from i = 0 and i = 3. A null array leaves the engine's
  // previous maps in place, while an empty one clears them.
  for (std::size_t i = 0; i + 2 < lightMapTexArr->size(); i += 3)
    maps.push_back({(*lightMapTexArr)[i], (*lightMapTexArr)[i + 1], (*lightMapTexArr)[i + 2]});
  l.lightmaps = std::move(maps);
  Bind(lightMapRenderArr);
}

// `lmMode` is kept with the holder; the mode applied is always the non-directional one.
void TemplateSceneHolder::resetAmbientSource() {
  auto& l = rendering().lighting();
  l.lightmapsMode = LightmapsMode::NonDirectional;
  l.ambientMode = ambientMode;
  l.ambientSkyColor = ambientSkyColor;
  l.ambientEquatorColor = ambientEquatorColor;
  l.ambientGroundColor = ambientGroundColor;
  l.ambientLight = ambientLight;
  l.ambientIntensity = ambientIntensity;
}

void TemplateSceneHolder::resetFog() {
  rendering().fog(fog);
  auto& l = rendering().lighting();
  l.fogMode = fogMode;
  l.fogColor = fogColor;
  l.fogDensity = fogDensity;
  l.fogStartDistance = fogStartDistance;
  l.fogEndDistance = fogEndDistance;
}

// ReferenceField receives only a name and a type text, no member pointer, so the compiler does not
// notice when such a member is renamed.
void TemplateSceneHolder::Describe(TypeInfo& t) {
  SerializeField(t, "holderTag", &TemplateSceneHolder::holderTag, "string");
  SerializeField(t, "autoSet", &TemplateSceneHolder::autoSet, "bool");
  SerializeField(t, "asyncRevert", &TemplateSceneHolder::asyncRevert, "bool");
  ReferenceField(t, "enableObjs", "GameObject[]");
  ReferenceField(t, "disableObjs", "GameObject[]");
  ReferenceField(t, "sceneItems", "TemplateSceneHolder.DynamicSceneItem[]");
  ReferenceField(t, "dynamicMap", "Dictionary<string, TemplateSceneHolder.DynamicSceneItem>");
  ClipField(t, "lmMode", &TemplateSceneHolder::lmMode, "LightmapsMode");
  ReferenceField(t, "lightMapTexArr", "Texture2D[]");
  ReferenceField(t, "lightMapRenderArr", "TemplateSceneHolder.LightMapInfo[]");
  SerializeField(t, "fog", &TemplateSceneHolder::fog, "bool");
  ClipField(t, "fogMode", &TemplateSceneHolder::fogMode, "FogMode");
  SerializeField(t, "fogColor", &TemplateSceneHolder::fogColor, "Color");
  SerializeField(t, "fogDensity", &TemplateSceneHolder::fogDensity, "float");
  SerializeField(t, "fogStartDistance", &TemplateSceneHolder::fogStartDistance, "float");
  SerializeField(t, "fogEndDistance", &TemplateSceneHolder::fogEndDistance, "float");
  ClipField(t, "ambientMode", &TemplateSceneHolder::ambientMode, "AmbientMode");
  SerializeField(t, "ambientSkyColor", &TemplateSceneHolder::ambientSkyColor, "Color");
  SerializeField(t, "ambientEquatorColor", &TemplateSceneHolder::ambientEquatorColor, "Color");
  SerializeField(t, "ambientGroundColor", &TemplateSceneHolder::ambientGroundColor, "Color");
  SerializeField(t, "ambientLight", &TemplateSceneHolder::ambientLight, "Color");
  SerializeField(t, "ambientIntensity", &TemplateSceneHolder::ambientIntensity, "float");
}

void TemplateSceneItemHolder::Start() {
  auto* cur = TemplateSceneHolder::currentHolder();
  // The tag is compared only at this moment; selecting the matching holder later does not bind
  // these renderers.
  if (!cur || cur->holderTag != holderTag) return;
  Bind(lightMapRenderArr);
}

void TemplateSceneItemHolder::Describe(TypeInfo& t) {
  SerializeField(t, "holderTag", &TemplateSceneItemHolder::holderTag, "string");
  ReferenceField(t, "lightMapRenderArr", "TemplateSceneHolder.LightMapInfo[]");
}
