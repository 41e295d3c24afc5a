#pragma once
// The engine kind: scene objects, components with their callbacks, routines, timed calls, named
// messages, time and the play-mode flags.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/platform.h"
#include "platform/routine.h"

namespace platform {

class Component;
class GameObject;
class Transform;
class Shader;
struct EngineAccess;

using RoutineId = std::uint64_t;  // 0 = no routine

// The flags of a routine that a scheduler on top of the engine stops and pauses by its own ids. The
// engine reads them at every resumption, nested routines included: a routine no longer `Running` ends
// there, a `Paused` one waits frame by frame. A step that throws is contained: logged as an error with
// the stack, its last wait is waited once more, and then that routine counts as finished (its parent
// goes on). When the routine ends by itself or is seen stopped, `Running` is false and `Ended` runs,
// once; a routine dropped by the engine (its component destroyed) ends without it.
struct RoutineGate {
  bool Running = true;
  bool Paused = false;
  virtual ~RoutineGate() = default;
  virtual void Ended() {}
};

class IEngine {
 public:
  virtual ~IEngine() = default;

  // Objects. A new object is active, in the current scene, with no parent.
  virtual GameObject& CreateGameObject(std::string name) = 0;
  // Runs the component's creation callback inside the call, and its enable callback when it is live.
  virtual void AddComponent(GameObject& owner, std::shared_ptr<Component> component) = 0;
  virtual void SetActive(GameObject& object, bool active) = 0;
  virtual void SetEnabled(Component& component, bool enabled) = 0;
  // With `worldPositionStays` the child keeps its world pose; else its local values.
  virtual void SetParent(GameObject& child, GameObject* parent, bool worldPositionStays) = 0;
  // Deferred to the frame's destroy step; the object counts as missing from this call on.
  virtual void Destroy(Object& object) = 0;
  virtual void DestroyImmediate(Object& object) = 0;
  virtual void DontDestroyOnLoad(GameObject& object) = 0;
  // The active scene's roots in order, and apart from them the roots kept across scene loads.
  virtual std::vector<GameObject*> RootObjects() const = 0;
  virtual std::vector<GameObject*> KeptRootObjects() const = 0;
  // Loads a named scene; it activates in a later frame, loads in the order started. An unknown name
  // gives one error line and null.
  virtual std::shared_ptr<class SceneLoadOperation> LoadSceneAsync(std::string_view name) = 0;
  // The first active object named by a "/"-separated path from a root.
  virtual GameObject* Find(std::string_view path) const = 0;
  // Every live component of the type (or derived from it), in creation order; without `includeInactive`
  // only the enabled ones of active objects.
  virtual std::vector<Component*> FindObjectsOfType(const TypeInfo& type, bool includeInactive = false) const = 0;

  // Routines of a component: the first step runs inside the call. Deactivating the object or
  // destroying the component ends them.
  virtual RoutineId StartRoutine(Component& owner, Routine routine) = 0;
  virtual RoutineId StartRoutine(Component& owner, Routine routine, std::shared_ptr<RoutineGate> gate) = 0;
  virtual void StopRoutine(RoutineId id) = 0;
  virtual void StopAllRoutines(Component& owner) = 0;

  // Timed calls in scaled time; they fire while the object is inactive and end with the component.
  virtual void Invoke(Component& owner, std::string method, std::function<void()> fn, float delay) = 0;
  virtual void CancelInvoke(Component& owner, std::string_view method = {}) = 0;
  virtual bool IsInvoking(const Component& owner, std::string_view method) const = 0;

  // Layers by name; an unknown name is -1, an unknown number "".
  virtual int NameToLayer(std::string_view name) const = 0;
  virtual std::string LayerToName(int layer) const = 0;
  // The engine's own shader lookup; null when there is none of that name.
  virtual std::shared_ptr<Shader> FindShader(std::string_view name) const = 0;

  // A named message to the object of that name: at once on the main thread, else at the next frame.
  virtual void SendMessage(std::string objectName, std::string method, std::string argument) = 0;
  // The same to the components of one given object; off the main thread it is dropped when the object is
  // gone by the next frame. An inactive object takes no messages.
  virtual void SendMessage(GameObject& target, std::string method, std::string argument) = 0;

  // Time.
  virtual float time() const = 0;
  virtual float unscaledTime() const = 0;
  virtual float realtimeSinceStartup() const = 0;
  virtual float deltaTime() const = 0;
  virtual float unscaledDeltaTime() const = 0;
  virtual int frameCount() const = 0;
  virtual float timeScale() const = 0;
  virtual void timeScale(float scale) = 0;

  // Flags.
  virtual bool isPlaying() const = 0;
  virtual bool isEditor() const = 0;
  virtual bool isMobilePlatform() const = 0;
  virtual bool isAndroid() const = 0;

  // Screen sleep: seconds without input before the screen dims, or one of the two values below.
  virtual int sleepTimeout() const = 0;
  virtual void sleepTimeout(int seconds) = 0;
};

inline constexpr int kSleepTimeoutNeverSleep = -1;
inline constexpr int kSleepTimeoutSystemSetting = -2;

class Component : public Object {
  QEL_TYPE(Component, "Component", Object)

 public:
  GameObject* gameObject() const { return owner_.lock().get(); }
  inline Transform& transform() const;
  bool enabled() const { return enabled_; }
  void enabled(bool value) { engine().SetEnabled(*this, value); }
  inline bool isActiveAndEnabled() const;

  RoutineId StartCoroutine(Routine routine) { return engine().StartRoutine(*this, std::move(routine)); }
  void StopCoroutine(RoutineId id) { engine().StopRoutine(id); }
  void StopAllCoroutines() { engine().StopAllRoutines(*this); }
  void Invoke(std::string method, std::function<void()> fn, float delay) {
    engine().Invoke(*this, std::move(method), std::move(fn), delay);
  }
  void CancelInvoke(std::string_view method = {}) { engine().CancelInvoke(*this, method); }

  // Callbacks, called by the engine only.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnGUI() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}

 private:
  friend struct EngineAccess;
  std::weak_ptr<GameObject> owner_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
};

// Position, rotation and scale of a scene object relative to its parent, and the world pose they make.
class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}
  GameObject& gameObject() const { return *owner_; }

  Vector3 localPosition() const { return localPosition_; }
  void localPosition(Vector3 v) { localPosition_ = v; }
  Quaternion localRotation() const { return localRotation_; }
  void localRotation(Quaternion q) { localRotation_ = q; }
  Vector3 localScale() const { return localScale_; }
  void localScale(Vector3 v) { localScale_ = v; }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void localEulerAngles(Vector3 e) { localRotation_ = Quaternion::Euler(e); }

  inline Transform* parent() const;
  inline int childCount() const;
  inline Transform* GetChild(int index) const;
  // A descendant by a "/"-separated path of names, inactive objects included.
  inline Transform* Find(std::string_view path) const;
  inline void SetParent(Transform* parent, bool worldPositionStays = true);

  inline Vector3 position() const;
  inline void position(Vector3 world);
  inline Quaternion rotation() const;
  inline void rotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void eulerAngles(Vector3 e) { rotation(Quaternion::Euler(e)); }
  // The world direction of the local +z axis; setting it turns the transform to face that way.
  Vector3 forward() const { return rotation() * Vector3{0, 0, 1}; }
  void forward(Vector3 direction) { rotation(Quaternion::LookRotation(direction)); }
  void LookAt(Vector3 worldPoint, Vector3 worldUp = {0, 1, 0}) {
    const Vector3 d = worldPoint - position();
    if (d.normalized() != Vector3{}) rotation(Quaternion::LookRotation(d, worldUp));
  }
  // The world scale as a product of the local scales (no shear).
  inline Vector3 lossyScale() const;
  // The world pose as matrices: local to world, and its inverse.
  Matrix4x4 localToWorldMatrix() const { return Matrix4x4::TRS(position(), rotation(), lossyScale()); }
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
  // Turns about the transform's own axes.
  void Rotate(Vector3 eulers) { localRotation_ = localRotation_ * Quaternion::Euler(eulers); }

 private:
  GameObject* owner_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_{1, 1, 1};
};

class GameObject final : public Object {
  QEL_TYPE(GameObject, "GameObject", Object)

 public:
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
      if (!o->active_) return false;
    return true;
  }
  void SetActive(bool value) { engine().SetActive(*this, value); }
  int layer() const { return layer_; }
  void layer(int value) { layer_ = value; }
  const std::string& tag() const { return tag_; }
  void tag(std::string value) { tag_ = std::move(value); }
  bool CompareTag(std::string_view value) const { return tag_ == value; }
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  void SetParent(GameObject* parent, bool worldPositionStays = true) {
    engine().SetParent(*this, parent, worldPositionStays);
  }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  bool keptAcrossLoads() const { return kept_; }
  // A named message to this object's components (IEngine::SendMessage).
  void SendMessage(std::string method, std::string argument) {
    engine().SendMessage(*this, std::move(method), std::move(argument));
  }

  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
  template <class T>
  T* AddComponent() {
    auto c = std::make_shared<T>();
    T* raw = c.get();
    engine().AddComponent(*this, std::move(c));
    return raw;
  }
  // The first live component of the type or of a type derived from it.
  Component* GetComponent(const TypeInfo& type) const {
    for (const auto& c : components_)
      if (!c->destroyed() && c->type().IsA(type)) return c.get();
    return nullptr;
  }
  template <class T>
  T* GetComponent() const { return static_cast<T*>(GetComponent(T::StaticType())); }
  // The first live component of the type on this object or its descendants, depth first, parents before
  // children; without `includeInactive` inactive objects and their subtrees are passed over.
  Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const {
    if (destroyed() || (!includeInactive && !activeInHierarchy())) return nullptr;
    if (auto* c = GetComponent(type)) return c;
    for (const auto* child : children_)
      if (auto* c = child->GetComponentInChildren(type, includeInactive)) return c;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
  }

 private:
  friend struct EngineAccess;
  bool active_ = true;
  bool kept_ = false;
  int layer_ = 0;
  std::string tag_ = "Untagged";
  Transform transform_{*this};
  GameObject* parent_ = nullptr;  // kept valid by the engine
  std::vector<GameObject*> children_;
  std::vector<std::shared_ptr<Component>> components_;
};

inline Transform* Transform::parent() const {
  auto* p = owner_->parent();
  return p ? &p->transform() : nullptr;
}
inline int Transform::childCount() const { return static_cast<int>(owner_->children().size()); }
inline Transform* Transform::GetChild(int index) const {
  return &owner_->children().at(static_cast<std::size_t>(index))->transform();
}
inline Transform* Transform::Find(std::string_view path) const {
  const GameObject* at = owner_;
  while (!path.empty()) {
    const auto cut = path.find('/');
    const auto name = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    const GameObject* next = nullptr;
    for (const auto* c : at->children())
      if (!c->destroyed() && c->name() == name) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return const_cast<Transform*>(&at->transform());
}
inline void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  owner_->SetParent(parent ? &parent->gameObject() : nullptr, worldPositionStays);
}
inline Vector3 Transform::position() const {
  const Transform* p = parent();
  return p ? p->position() + p->rotation() * Vector3::Scale(p->lossyScale(), localPosition_) : localPosition_;
}
inline void Transform::position(Vector3 world) {
  const Transform* p = parent();
  if (!p) {
    localPosition_ = world;
    return;
  }
  const Vector3 d = p->rotation().Inverse() * (world - p->position());
  const Vector3 s = p->lossyScale();
  localPosition_ = {s.x != 0 ? d.x / s.x : 0, s.y != 0 ? d.y / s.y : 0, s.z != 0 ? d.z / s.z : 0};
}
inline Quaternion Transform::rotation() const {
  const Transform* p = parent();
  return p ? p->rotation() * localRotation_ : localRotation_;
}
inline void Transform::rotation(Quaternion world) {
  const Transform* p = parent();
  localRotation_ = p ? p->rotation().Inverse() * world : world;
}
inline Vector3 Transform::lossyScale() const {
  const Transform* p = parent();
  return p ? Vector3::Scale(p->lossyScale(), localScale_) : localScale_;
}

inline Transform& Component::transform() const {
  auto* go = gameObject();
  if (!go) throw MissingReferenceException("The component has no scene object");
  return go->transform();
}

inline bool Component::isActiveAndEnabled() const {
  auto* go = gameObject();
  return enabled_ && go && !destroyed() && go->activeInHierarchy();
}

// A scene load a routine can wait on. It stays at 0.9 until it activates; while `allowSceneActivation`
// is false it does not activate, and the loads started after it wait too.
class SceneLoadOperation : public AsyncOperation {
 public:
  explicit SceneLoadOperation(std::string scene) : sceneName(std::move(scene)) {}
  const std::string sceneName;
  bool allowSceneActivation = true;
  bool isDone() const override { return done_; }
  float progress() const override { return done_ ? 1.f : 0.9f; }

 private:
  friend struct EngineAccess;
  bool done_ = false;
};

// The engine's own access to the state it maintains.
struct EngineAccess {
  static std::weak_ptr<GameObject>& owner(Component& c) { return c.owner_; }
  static bool& enabled(Component& c) { return c.enabled_; }
  static bool& awoken(Component& c) { return c.awoken_; }
  static bool& started(Component& c) { return c.started_; }
  static bool& active(GameObject& o) { return o.active_; }
  static bool& kept(GameObject& o) { return o.kept_; }
  static GameObject*& parent(GameObject& o) { return o.parent_; }
  static std::vector<GameObject*>& children(GameObject& o) { return o.children_; }
  static std::vector<std::shared_ptr<Component>>& components(GameObject& o) { return o.components_; }
  static bool& done(SceneLoadOperation& op) { return op.done_; }
};

// The real-time wait: a routine stepped once per frame that ends once `seconds` of real time have passed,
// counted from its first step.
inline Routine WaitForSecondsRealtime(float seconds) {
  const float end = engine().realtimeSinceStartup() + seconds;
  while (engine().realtimeSinceStartup() < end) co_yield NextFrame{};
}

// The engine's destroy calls, for any engine object.
inline void Destroy(Object& o) { engine().Destroy(o); }
inline void DestroyImmediate(Object& o) { engine().DestroyImmediate(o); }

}  // namespace platform

namespace platform {

// A weak handle to a transform: the transform of a live scene object, or null once the object is gone.
class TransformRef {
 public:
  TransformRef() = default;
  TransformRef(std::nullptr_t) {}
  TransformRef(Transform* t) : go_(t ? Ref<GameObject>(&t->gameObject()) : Ref<GameObject>()) {}
  TransformRef(Transform& t) : go_(&t.gameObject()) {}
  Transform* get() const {
    auto* go = go_.get();
    return go ? &go->transform() : nullptr;
  }
  bool missing() const { return get() == nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  Transform* operator->() const { return &go_->transform(); }
  bool operator==(const TransformRef& o) const { return go_ == o.go_; }

 private:
  Ref<GameObject> go_;
};

}  // namespace platform
