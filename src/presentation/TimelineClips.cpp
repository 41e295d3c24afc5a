/*
 * Runs the timeline clips: an asset's CreatePlayable copies the authored settings into a new
 * behaviour, whose OnBehaviourPlay then acts on the scene and whose OnBehaviourPause, where there
 * is one, undoes or ends that action. Clips that target a scene node carry both a resolved
 * reference and a hierarchy path, so the node can still be searched for by path when the reference
 * is empty. Clips that load resources keep count of the references they take from QelResManager
 * and hand them back when they end. The animation, spawning, sound, camera and movement clips act
 * only while the engine is playing, whereas the activation and UI clips have no such check.
 */
#include "presentation/TimelineClips.h"

#include "core/QelCoroutineManager.h"
#include "core/log_text.h"
#include "platform/audio.h"
#include "platform/preferences.h"
#include "resource/QelResManager.h"
#include "platform/log.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "presentation/BattleStage.h"
#include "presentation/KinetorExt.h"

using namespace platform;

namespace timeline_clips {

std::string HierarchyPath(const Transform& t) {
  std::string path = t.gameObject().name();
  // Walks upwards and puts each ancestor in front, so node c under b under a gives "a/b/c".
  for (const Transform* p = t.parent(); p; p = p->parent()) path = p->gameObject().name() + "/" + path;
  return path;
}

// An unresolved reference leaves `path` untouched, so the path stored earlier survives as the
// fallback for NodeOrPath. The CreatePlayable methods pass the asset's own `path`, which means
// building a graph can update the asset.
Transform* ResolveWithPath(const ExposedReference<Transform>& ref, std::string& path, const IExposedPropertyTable& table) {
  Transform* t = ref.Resolve(table);
  if (t) path = HierarchyPath(*t);
  return t;
}

}  // namespace timeline_clips

namespace {

using timeline_clips::ResolveWithPath;

bool Playing() { return engine().isPlaying(); }
void EngineError(const std::string& text) { log().Write(LogType::Error, text); }
void EngineLog(const std::string& text) { log().Write(LogType::Log, text); }

// The node remembered at creation, else the active object at the path.
Transform* NodeOrPath(TransformRef& node, const std::string& path) {
  if (auto* t = node.get()) return t;
  if (path.empty()) return nullptr;
  if (auto* go = engine().Find(path)) {
    // Remembering the node spares later starts the search and lets a pause that reads only the
    // reference reach the same object.
    node = TransformRef(go->transform());
    return &go->transform();
  }
  return nullptr;
}

// Depth first, parents before children; the root itself is not a candidate.
GameObject* FindNode(const GameObject& root, const std::string& name) {
  // A match deep under the first child wins over a match that is itself the second child, because
  // each subtree is finished before the next sibling is looked at. Inactive nodes are candidates
  // too.
  for (auto* c : root.children()) {
    // Skips the destroyed child together with everything below it.
    if (c->destroyed()) continue;
    if (c->name() == name) return c;
    if (auto* found = FindNode(*c, name)) return found;
  }
  return nullptr;
}

}  // namespace

// ActiveCameraNode

void ActiveCameraNodePlayableBeheviour::OnBehaviourPlay(Playable&, const FrameData&) {
  Camera* cam = Camera::main();
  if (!cam) cam = Camera::current();
  if (!cam) {
    EngineError("没有找到相机");
    return;
  }
  // Climbs to the topmost ancestor, so the named node may sit in a different branch from the
  // camera.
  GameObject* root = cam->gameObject();
  while (root->parent()) root = root->parent();
  // A failed search leaves cameraGo as it was, so a node found by an earlier start is switched
  // again.
  if (auto* found = FindNode(*root, nodeName)) cameraGo = Ref<GameObject>(found);
  if (auto* go = cameraGo.get()) {
    // The state has to be read before SetActive, since OnBehaviourPause writes it back.
    oldState = go->activeSelf();
    go->SetActive(value);
  }
}

// Does nothing while no start has found a node, because cameraGo is then empty.
void ActiveCameraNodePlayableBeheviour::OnBehaviourPause(Playable&, const FrameData&) {
  if (auto* go = cameraGo.get()) go->SetActive(oldState);
}

// Unlike the pause, this ignores oldState: once the graph stops, the node ends up active even if
// it was inactive before the clip.
void ActiveCameraNodePlayableBeheviour::OnGraphStop(Playable&) {
  if (auto* go = cameraGo.get()) go->SetActive(true);
}

std::shared_ptr<PlayableBehaviour> ActiveCameraNodePlayableAsset::CreatePlayable(PlayableDirector&, GameObject&) {
  auto b = std::make_shared<ActiveCameraNodePlayableBeheviour>();
  b->nodeName = nodeName;
  b->value = value;
  return b;
}

// Each ClipField call ties a field name and a type label to the member holding the value. A new
// authored setting needs an entry here and a copy in CreatePlayable to reach the behaviour.
void ActiveCameraNodePlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "nodeName", &ActiveCameraNodePlayableAsset::nodeName, "string");
  ClipField(t, "value", &ActiveCameraNodePlayableAsset::value, "bool");
}

// ActiveGo

void ActiveGoPlayableBeheviour::OnBehaviourPlay(Playable&, const FrameData&) {
  // There is no Playing() check, so this clip also switches its node when the engine is not in
  // play mode. A missing node is passed over without an error line.
  Transform* t = NodeOrPath(node, path);
  if (!t) return;
  oldState = t->gameObject().activeSelf();
  t->gameObject().SetActive(value);
}

void ActiveGoPlayableBeheviour::OnBehaviourPause(Playable&, const FrameData&) {
  // Reads the reference without a path search, because the start has already stored there whatever
  // it found by path.
  if (resetOnEnd)
    if (auto* t = node.get()) t->gameObject().SetActive(oldState);
}

std::shared_ptr<PlayableBehaviour> ActiveGoPlayableAsset::CreatePlayable(PlayableDirector& graph, GameObject&) {
  auto b = std::make_shared<ActiveGoPlayableBeheviour>();
  b->value = value;
  b->resetOnEnd = resetOnEnd;
  // Must come before the copy of `path`: resolving may rewrite it, and copying first would hand
  // the behaviour the older path.
  b->node = TransformRef(ResolveWithPath(node, path, graph));
  b->path = path;
  return b;
}

void ActiveGoPlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "path", &ActiveGoPlayableAsset::path, "string");
  ClipField(t, "value", &ActiveGoPlayableAsset::value, "bool");
  ClipField(t, "resetOnEnd", &ActiveGoPlayableAsset::resetOnEnd, "bool");
  ClipField(t, "node", &ActiveGoPlayableAsset::node, "ExposedReference<Transform>");
}

// ActiveLightNode

void ActiveLightNodePlayableBeheviour::OnBehaviourPlay(Playable&, const FrameData&) {
  for (auto* root : engine().RootObjects()) {
    // The rfind call with position 0 is a prefix test: "lvl_a" gives 0 and passes, while
    // "my_lvl_a" gives npos and is skipped. Inactive roots are skipped as well.
    if (!root->activeSelf() || root->name().rfind("lvl_", 0) != 0) continue;
    Transform* t = root->transform().Find(path);
    // The path is relative to this root. A root without such a node does not end the search; the
    // first root that has one does.
    if (!t) continue;
    oldState = t->gameObject().activeSelf();
    // Kept so that the pause restores this very object without searching the roots again.
    lightObj = Ref<GameObject>(&t->gameObject());
    t->gameObject().SetActive(value);
    return;
  }
}

void ActiveLightNodePlayableBeheviour::OnBehaviourPause(Playable&, const FrameData&) {
  if (resetOnEnd)
    if (auto* go = lightObj.get()) go->SetActive(oldState);
}

std::shared_ptr<PlayableBehaviour> ActiveLightNodePlayableAsset::CreatePlayable(PlayableDirector&, GameObject&) {
  auto b = std::make_shared<ActiveLightNodePlayableBeheviour>();
  b->value = value;
  b->path = path;
  b->resetOnEnd = resetOnEnd;
  return b;
}

void ActiveLightNodePlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "path", &ActiveLightNodePlayableAsset::path, "string");
  ClipField(t, "value", &ActiveLightNodePlayableAsset::value, "bool");
  ClipField(t, "resetOnEnd", &ActiveLightNodePlayableAsset::resetOnEnd, "bool");
}

// PlayAni

void PlayAniPlayableBehaviour::OnBehaviourPlay(Playable&, const FrameData&) {
  if (!Playing()) return;
  Transform* t = NodeOrPath(parentNode, path);
  if (!t) {
    EngineError("找不到父节点对象>" + path);
    return;
  }
  // Checked after the node lookup, so a missing parent is logged even for a clip that names no
  // animation.
  if (aniName.empty()) return;
  auto* ani = t->gameObject().GetComponentInChildren<Animation>();
  KinetorExt::CrossFade(ani, aniName, fadeTime, FadeMode::FixedDuration);
}

std::shared_ptr<PlayableBehaviour> PlayAniPlayableAsset::CreatePlayable(PlayableDirector& graph, GameObject&) {
  auto b = std::make_shared<PlayAniPlayableBehaviour>();
  b->aniName = aniName;
  b->fadeTime = fadeTime;
  // Resolves first because this may rewrite `path`, which is copied next.
  b->parentNode = TransformRef(ResolveWithPath(parentNode, path, graph));
  b->path = path;
  return b;
}

void PlayAniPlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "path", &PlayAniPlayableAsset::path, "string");
  ClipField(t, "aniName", &PlayAniPlayableAsset::aniName, "string");
  ClipField(t, "fadeTime", &PlayAniPlayableAsset::fadeTime, "float");
  ClipField(t, "parentNode", &PlayAniPlayableAsset::parentNode, "ExposedReference<Transform>");
}

// AddGo

namespace {
using Base::Resource::QelResManager;
// The current reference count of the named resource, or 0 when the map has no record for it or an
// empty one.
int Refs(const std::string& name) {
  auto* r = QelResManager::Singleton().loadedAssetsMap.get(name);
  return r && *r ? (*r)->refNum() : 0;
}
}  // namespace

void AddGoPlayableBeheviour::OnBehaviourPlay(Playable&, const FrameData&) {
  if (!Playing()) return;
  auto& res = QelResManager::Singleton();
  // Set before the load and whatever its result, so that the pause always gives back the
  // references taken here.
  loaded = true;
  // Taken before the load so the difference shows what the load itself added. With 2 before and 3
  // after, taken_ is 1; AddRef below makes 4, and the pause returns 1 + 1 to reach 2 again.
  const int before = Refs(goResName);
  auto got = res.LoadObjSync(goResName);
  // What the load added to the record (a copy taken from it, an asset that is no scene object, a record
  // without the asset) goes back at the end with the clip's own reference; a pooled instance brought its
  // pool reference along and adds none.
  taken_ = std::max(0, Refs(goResName) - before);
  // An asset of another type leaves obj empty, yet its references are still counted and returned.
  obj = got && got->Is<GameObject>() ? Ref<GameObject>(static_cast<GameObject*>(got.get())) : nullptr;
  if (auto* o = obj.get()) {
    // The resolved node wins and the path is searched only without one. If neither gives a parent,
    // the object stays where the load put it.
    GameObject* parent = nullptr;
    if (auto* p = parentNode.get())
      parent = &p->gameObject();
    else if (!path.empty())
      parent = engine().Find(path);
    if (parent) o->SetParent(parent, false);
  }
  // The clip's own reference, taken even when no object came back; the first ReturnObj in the
  // pause matches it.
  res.AddRef(goResName);
}

void AddGoPlayableBeheviour::OnBehaviourPause(Playable&, const FrameData&) {
  // Makes a repeated pause, or one without a start, harmless to the counts: references go back
  // once per start.
  if (!loaded) return;
  loaded = false;
  // The object is destroyed while the clip still holds its references, and only then are they
  // returned.
  if (auto* o = obj.get()) DestroyImmediate(*o);
  auto& res = QelResManager::Singleton();
  res.ReturnObj(goResName);
  // Counts taken_ down to 0, so nothing is left over for the next start.
  for (; taken_ > 0; --taken_) res.ReturnObj(goResName);
}

std::shared_ptr<PlayableBehaviour> AddGoPlayableAsset::CreatePlayable(PlayableDirector& graph, GameObject&) {
  auto b = std::make_shared<AddGoPlayableBeheviour>();
  b->goResName = goResName;
  b->parentNode = TransformRef(ResolveWithPath(parentNode, path, graph));
  b->path = path;
  return b;
}

void AddGoPlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "path", &AddGoPlayableAsset::path, "string");
  ClipField(t, "goResName", &AddGoPlayableAsset::goResName, "string");
  ClipField(t, "parentNode", &AddGoPlayableAsset::parentNode, "ExposedReference<Transform>");
}

// PlayAudio

bool PlayAudioPlayableBehaviour::SoundEnable = true;

namespace {
// Only the initialiser matters: it runs during static initialisation and registers a reset that
// turns sound on again.
[[maybe_unused]] const bool g_soundReset = [] {
  RegisterReset([] { PlayAudioPlayableBehaviour::SoundEnable = true; });
  return true;
}();
}  // namespace

void PlayAudioPlayableBehaviour::StopSound(Play& play) {
  // A restart, a pause and the delayed call may all reach the same Play. The first one clears
  // `loaded` and does the work; the others return here, so the reference goes back once.
  if (!play.loaded) return;
  play.loaded = false;
  QelResManager::Singleton().ReturnObj(play.resName);
  if (auto* o = play.sndObj.get()) DestroyImmediate(*o);
}

void PlayAudioPlayableBehaviour::OnBehaviourPlay(Playable&, const FrameData&) {
  if (!Playing() || !SoundEnable) return;
  if (play_) StopSound(*play_);  // a sound still held by an earlier start ends first
  // A new object rather than a reused one: the delayed call of the previous start still points to
  // the old Play and must not stop this sound.
  play_ = std::make_shared<Play>();
  // Marked before the load, so StopSound also returns the resource when the load yields no audio
  // clip and no sound object is made.
  play_->loaded = true;
  play_->resName = audioResName;
  auto clip = QelResManager::Singleton().LoadObjSync(audioResName, audioResName, &AudioClip::StaticType());
  if (!clip || !clip->Is<AudioClip>()) return;
  auto audio = std::static_pointer_cast<AudioClip>(clip);
  auto& go = engine().CreateGameObject("playable_snd");
  play_->sndObj = Ref<GameObject>(&go);
  auto* src = go.AddComponent<AudioSource>();
  src->clip = audio;
  src->loop = loop;
  // Normal speed makes the playing time equal audio->length, on which the delayed stop below
  // relies.
  src->pitch = 1;
  auto& prefs = preferences();
  // The setting is a whole percentage, so 80 becomes 0.8; without a stored setting the volume is
  // 1.
  src->volume = prefs.HasKey("SettingSound") ? static_cast<float>(prefs.GetInt("SettingSound")) / 100.f : 1.f;
  EngineLog("***timeLine音量：" + Base::ToLogText(src->volume));
  src->Play();
  // Stops this play only: a later start has its own state.
  if (auto* scheduler = Base::QelCoroutineManager::Singleton())
    scheduler->realTimeDelayCall(audio->length + 0.1f, [play = play_] { StopSound(*play); });
}

void PlayAudioPlayableBehaviour::OnBehaviourPause(Playable&, const FrameData&) {
  // With stopOnTLEnd off, the sound plays on past the clip and is left to the delayed call or the
  // next start.
  if (stopOnTLEnd && play_) StopSound(*play_);
}

std::shared_ptr<PlayableBehaviour> PlayAudioPlayableAsset::CreatePlayable(PlayableDirector&, GameObject&) {
  auto b = std::make_shared<PlayAudioPlayableBehaviour>();
  b->loop = loop;
  b->stopOnTLEnd = stopOnTLEnd;
  b->audioResName = audioResName;
  return b;
}

void PlayAudioPlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "stopOnTLEnd", &PlayAudioPlayableAsset::stopOnTLEnd, "bool");
  ClipField(t, "loop", &PlayAudioPlayableAsset::loop, "bool");
  ClipField(t, "audioResName", &PlayAudioPlayableAsset::audioResName, "string");
}

// SkillCameraLook

Vector2 SkillCameraLookBehaviour::CalcPedal(Vector2 planeA, Vector2 planeB, Vector2 P) {
  // Equal x means a line parallel to the y axis: the foot has the line's x and P's own y. Two
  // identical points also end here, so the division below never sees d = 0.
  if (planeA.x == planeB.x) return {planeA.x, P.y};
  if (planeA.y == planeB.y) return {P.x, planeA.y};
  // The line is written as dy*x + dx*y + c = 0 and P is projected onto it. For planeA (0,0),
  // planeB (2,2) and P (2,0): dx = -2, dy = 2, c = 0, d = 8, and the foot is (8/8, 8/8) = (1,1).
  const float dx = planeA.x - planeB.x, dy = planeB.y - planeA.y;
  const float c = planeA.y * planeB.x - planeA.x * planeB.y;
  const float d = dy * dy + dx * dx;
  return {(P.x * dx * dx - P.y * dy * dx - dy * c) / d, (P.y * dy * dy - P.x * dy * dx - dx * c) / d};
}

Vector2 SkillCameraLookBehaviour::MirrorPoint(Vector2 P1, Vector2 P2, Vector2 P) {
  // The foot lies halfway between P and its mirror image, hence twice the foot minus P: foot (1,1)
  // and P (2,0) give (0,2).
  const Vector2 foot = CalcPedal(P1, P2, P);
  return {2 * foot.x - P.x, 2 * foot.y - P.y};
}

void SkillCameraLookBehaviour::OnBehaviourPlay(Playable&, const FrameData&) {
  if (!Playing()) return;
  auto* mgr = StationMgr::Singleton();
  Station* st = mgr ? mgr->StationNow() : nullptr;
  GameObject* cam = cameraGo.get();
  if (!st || !cam) return;
  const bool friendSkill = FightViewState::FriendDoingSkill;
  // The sides swap with whoever is casting: during a friend's skill the enemy stations are the
  // defenders, otherwise the friend stations are.
  const auto& defenders = friendSkill ? st->enemeyStationList : st->friendStationList;
  const auto& attackers = friendSkill ? st->friendStationList : st->enemeyStationList;
  const auto& anchors = lookDefender ? defenders : attackers;
  // The fallback anchor is the camera's own position. It is replaced by the fifth station (index
  // 4) when the list is that long and the slot is set.
  Vector3 anchor = cam->transform().position();
  if (anchors.size() >= 5)
    if (auto* slot = anchors[4].get()) anchor = slot->position();
  Vector3 stand = anchor + standOffset;
  Vector3 look = anchor + lookOffset;
  if (friendSkill) {
    EngineLog("原stand" + Base::ToLogText(stand) + ",look" + Base::ToLogText(look));
    // Works in the ground plane, with world z held in Vector2's y. Both points share the anchor's
    // z, so the mirror line runs along x and only z flips: with anchor z 10 and stand z 13, the
    // mirrored z is 2 * 10 - 13 = 7. Heights are kept.
    const Vector2 p1{anchor.x, anchor.z}, p2{anchor.x - 1, anchor.z};
    const Vector2 s = MirrorPoint(p1, p2, {stand.x, stand.z});
    const Vector2 l = MirrorPoint(p1, p2, {look.x, look.z});
    stand = {s.x, stand.y, s.y};
    look = {l.x, look.y, l.y};
    EngineLog("镜像stand" + Base::ToLogText(stand) + ",look" + Base::ToLogText(look));
  }
  // The camera moves first because LookAt turns it from the position it has at that moment.
  cam->transform().position(stand);
  cam->transform().LookAt(look);
}

// The camera is picked by position among the owner's children: `cam` takes child 0 and `cam1`
// child 1, so reordering those children changes which camera is moved.
std::shared_ptr<PlayableBehaviour> SkillCameraLookAsset::CreatePlayable(PlayableDirector&, GameObject& owner) {
  auto b = std::make_shared<SkillCameraLookBehaviour>();
  b->lookDefender = lookDefender;
  b->lookOffset = lookOffset;
  b->standOffset = standOffset;
  // A camera type outside the owner's children leaves the camera empty.
  const int index = static_cast<int>(cameratype);
  if (index >= 0 && index < owner.transform().childCount())
    b->cameraGo = Ref<GameObject>(&owner.transform().GetChild(index)->gameObject());
  return b;
}

void SkillCameraLookAsset::Describe(TypeInfo& t) {
  ClipField(t, "lookDefender", &SkillCameraLookAsset::lookDefender, "bool");
  ClipField(t, "lookOffset", &SkillCameraLookAsset::lookOffset, "Vector3");
  ClipField(t, "standOffset", &SkillCameraLookAsset::standOffset, "Vector3");
  ClipField(t, "cameratype", &SkillCameraLookAsset::cameratype, "cameraType");
}

// Ossel

std::shared_ptr<PlayableBehaviour> OsselPlayableAsset::CreatePlayable(PlayableDirector& graph, GameObject&) {
  auto b = std::make_shared<OsselPlayableBehaviour>();
  // Resolved directly, with no stored path to fall back on.
  b->OsselNode = TransformRef(OsselNode.Resolve(graph));
  return b;
}

void OsselPlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "OsselNode", &OsselPlayableAsset::OsselNode, "ExposedReference<Transform>");
}

// ToggleUI

void ToggleUIPlayableBeheviour::OnBehaviourPlay(Playable&, const FrameData&) { ui().root().visible(false); }
// Shows the UI root unconditionally; whether it was visible before the clip is not remembered.
void ToggleUIPlayableBeheviour::OnBehaviourPause(Playable&, const FrameData&) { ui().root().visible(true); }

std::shared_ptr<PlayableBehaviour> ToggleUIPlayableAsset::CreatePlayable(PlayableDirector&, GameObject&) {
  return std::make_shared<ToggleUIPlayableBeheviour>();
}

// TweenMove

void TweenMovePlayableBehaviour::OnBehaviourPlay(Playable&, const FrameData&) {
  if (!Playing()) return;
  Transform* t = NodeOrPath(parentNode, path);
  if (!t) {
    EngineError("找不到父节点对象>" + path);
    return;
  }
  // An empty path ends the clip here, so the move animation does not start either.
  if (movePath.empty()) return;
  // Held as a Ref because the completion callback uses it later and has to test it again then.
  Ref<Animation> ani(t->gameObject().GetComponentInChildren<Animation>());
  if (ani && !moveAniName.empty()) KinetorExt::CrossFade(ani.get(), moveAniName, 0, FadeMode::FixedDuration);
  tweener = tweens().DOPath(t->gameObject(), movePath, moveTime, moveEase, 10);
  // Captures copies instead of `this`, so the callback does not depend on the behaviour still
  // existing.
  tweener->OnComplete([ani, endAni = moveEndAni] {
    if (ani && !endAni.empty()) KinetorExt::CrossFade(ani.get(), endAni, 0, FadeMode::FixedDuration);
  });
}

void TweenMovePlayableBehaviour::OnBehaviourPause(Playable&, const FrameData&) {
  // Ends a movement still under way when the clip stops; tweener is null if no start got as far as
  // creating it.
  if (tweener) tweener->Kill();
}

std::shared_ptr<PlayableBehaviour> TweenMovePlayableAsset::CreatePlayable(PlayableDirector& graph, GameObject&) {
  auto b = std::make_shared<TweenMovePlayableBehaviour>();
  b->movePath = movePath;
  b->moveAniName = moveAniName;
  b->moveEndAni = moveEndAni;
  b->moveTime = moveTime;
  b->moveEase = moveEase;
  b->parentNode = TransformRef(ResolveWithPath(parentNode, path, graph));
  b->path = path;
  return b;
}

void TweenMovePlayableAsset::Describe(TypeInfo& t) {
  ClipField(t, "path", &TweenMovePlayableAsset::path, "string");
  ClipField(t, "moveAniName", &TweenMovePlayableAsset::moveAniName, "string");
  ClipField(t, "moveEndAni", &TweenMovePlayableAsset::moveEndAni, "string");
  ClipField(t, "movePath", &TweenMovePlayableAsset::movePath, "Vector3[]");
  ClipField(t, "moveTime", &TweenMovePlayableAsset::moveTime, "float");
  // Labelled "Ease" in the description although the member is a plain int.
  ClipField(t, "moveEase", &TweenMovePlayableAsset::moveEase, "Ease");
  ClipField(t, "parentNode", &TweenMovePlayableAsset::parentNode, "ExposedReference<Transform>");
}

namespace {
// Clip types are found by name when a timeline asset is read: register them with the library.
[[maybe_unused]] const bool g_registered = [] {
  (void)ActiveCameraNodePlayableAsset::StaticType();
  (void)ActiveGoPlayableAsset::StaticType();
  (void)ActiveLightNodePlayableAsset::StaticType();
  (void)PlayAniPlayableAsset::StaticType();
  (void)AddGoPlayableAsset::StaticType();
  (void)PlayAudioPlayableAsset::StaticType();
  (void)SkillCameraLookAsset::StaticType();
  (void)OsselPlayableAsset::StaticType();
  (void)ToggleUIPlayableAsset::StaticType();
  (void)TweenMovePlayableAsset::StaticType();
  // The value only gives the constant something to hold; the StaticType calls above do the
  // registering, so a new clip asset class needs its own call there.
  return true;
}();
}  // namespace
