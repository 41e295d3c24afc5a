#pragma once
// The engine kind: scene objects, components with their callbacks, routines, timed calls, named
// messages, time and the play-mode flags.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "platform/platform.h"
#include "platform/routine.h"

namespace platform {

class Component;
class GameObject;
struct EngineAccess;

using RoutineId = std::uint64_t;  // 0 = no routine

class IEngine {
 public:
  virtual ~IEngine() = default;

  // Objects. A new object is active, in the current scene, with no parent.
  virtual GameObject& CreateGameObject(std::string name) = 0;
  // Runs the component's creation callback inside the call, and its enable callback when it is live.
  virtual void AddComponent(GameObject& owner, std::shared_ptr<Component> component) = 0;
  virtual void SetActive(GameObject& object, bool active) = 0;
  virtual void SetEnabled(Component& component, bool enabled) = 0;
  virtual void SetParent(GameObject& child, GameObject* parent) = 0;
  // Deferred to the frame's destroy step; the object counts as missing from this call on.
  virtual void Destroy(Object& object) = 0;
  virtual void DestroyImmediate(Object& object) = 0;
  virtual void DontDestroyOnLoad(GameObject& object) = 0;
  virtual std::vector<GameObject*> RootObjects() const = 0;
  // The first active object named by a "/"-separated path from a root.
  virtual GameObject* Find(std::string_view path) const = 0;

  // Routines of a component: the first step runs inside the call. Deactivating the object or
  // destroying the component ends them.
  virtual RoutineId StartRoutine(Component& owner, Routine routine) = 0;
  virtual void StopRoutine(RoutineId id) = 0;
  virtual void StopAllRoutines(Component& owner) = 0;

  // Timed calls in scaled time; they fire while the object is inactive and end with the component.
  virtual void Invoke(Component& owner, std::string method, std::function<void()> fn, float delay) = 0;
  virtual void CancelInvoke(Component& owner, std::string_view method = {}) = 0;
  virtual bool IsInvoking(const Component& owner, std::string_view method) const = 0;

  // A named message to the object of that name: at once on the main thread, else at the next frame.
  virtual void SendMessage(std::string objectName, std::string method, std::string argument) = 0;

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
};

class Component : public Object {
  QEL_TYPE(Component, "Component", Object)

 public:
  GameObject* gameObject() const { return owner_.lock().get(); }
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
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  void SetParent(GameObject* parent) { engine().SetParent(*this, parent); }
  bool keptAcrossLoads() const { return kept_; }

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

 private:
  friend struct EngineAccess;
  bool active_ = true;
  bool kept_ = false;
  int layer_ = 0;
  GameObject* parent_ = nullptr;  // kept valid by the engine
  std::vector<GameObject*> children_;
  std::vector<std::shared_ptr<Component>> components_;
};

inline bool Component::isActiveAndEnabled() const {
  auto* go = gameObject();
  return enabled_ && go && !destroyed() && go->activeInHierarchy();
}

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
