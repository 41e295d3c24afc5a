#pragma once
// The common base of everything the engine can destroy, the per-type registry, and weak handles that
// notice when their object is gone.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

class Object;

struct FieldInfo {
  std::string name;
  std::string type;
  std::string defaultText;
};

// What the engine knows of one type: names, base, interfaces, serialised fields in declaration order,
// and the handlers of named messages.
struct TypeInfo {
  std::string name;
  std::string fullName;
  const TypeInfo* base = nullptr;
  std::vector<std::string> interfaces;
  std::vector<FieldInfo> fields;
  std::map<std::string, std::function<void(Object&, const std::string&)>, std::less<>> messages;
  std::function<std::shared_ptr<Object>()> create;  // empty for abstract types
  bool isInterface = false;

  bool IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->base)
      if (t == &other) return true;
    return false;
  }
  bool Implements(std::string_view iface) const {
    for (const TypeInfo* t = this; t; t = t->base)
      for (const auto& i : t->interfaces)
        if (i == iface) return true;
    return false;
  }
  // The handler of a named message, looked up along the base chain.
  const std::function<void(Object&, const std::string&)>* FindMessage(std::string_view method) const {
    for (const TypeInfo* t = this; t; t = t->base)
      if (auto it = t->messages.find(method); it != t->messages.end()) return &it->second;
    return nullptr;
  }
};

class TypeRegistry {
 public:
  // Types by short name and by full name; the first registration of a name wins.
  static const TypeInfo* Find(std::string_view name);
  static void Add(TypeInfo& type);

  template <class T>
  static TypeInfo& Make(std::string name, std::string fullName, const TypeInfo* base) {
    auto* t = new TypeInfo;  // lives for the process, like the type itself
    t->name = std::move(name);
    t->fullName = std::move(fullName);
    t->base = base;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      t->create = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    if constexpr (requires(TypeInfo& ti) { T::Describe(ti); }) T::Describe(*t);
    Add(*t);
    return *t;
  }
  static TypeInfo& MakeInterface(std::string name, std::string fullName) {
    auto* t = new TypeInfo;
    t->name = std::move(name);
    t->fullName = std::move(fullName);
    t->isInterface = true;
    Add(*t);
    return *t;
  }
};

// Declares a type to the registry. A class may add `static void Describe(platform::TypeInfo&)` to list
// interfaces, fields and message handlers.
#define QEL_TYPE(Class, FullName, Base)                                                              \
 public:                                                                                            \
  static const ::platform::TypeInfo& StaticType() {                                                 \
    static const ::platform::TypeInfo& t = ::platform::TypeRegistry::Make<Class>(#Class, FullName, &Base::StaticType()); \
    return t;                                                                                       \
  }                                                                                                 \
  const ::platform::TypeInfo& type() const override { return StaticType(); }                        \
                                                                                                    \
 private:

// Declares an interface (a class of pure virtual members that components may implement) to the registry.
#define QEL_INTERFACE(Class, FullName)                                                 \
 public:                                                                              \
  static const ::platform::TypeInfo& StaticType() {                                   \
    static const ::platform::TypeInfo& t = ::platform::TypeRegistry::MakeInterface(#Class, FullName); \
    return t;                                                                         \
  }                                                                                   \
                                                                                      \
 private:

class MissingReferenceException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  static const TypeInfo& StaticType();
  virtual const TypeInfo& type() const { return StaticType(); }

  const std::string& name() const { return name_; }
  // A name kept elsewhere too (a bundle's, an asset's) is copied once, into the name held here.
  void name(const std::string& value) { name_ = value; }
  void name(std::string&& value) { name_ = std::move(value); }

  // True from the destroy call on.
  bool destroyed() const noexcept { return destroyed_; }
  void MarkDestroyed() noexcept { destroyed_ = true; }

  template <class T>
  bool Is() const { return type().IsA(T::StaticType()); }

  // Hidden from the scene's lists and never saved with it (engine-made helpers).
  bool hideAndDontSave() const noexcept { return hideAndDontSave_; }
  // An id no other object of the process has, the same for the object's whole life. Taken at the first
  // call, so that the many objects nobody asks (a bundle, its assets) make no locked step on the shared
  // counter.
  int GetInstanceID() const noexcept {
    const int id = instanceId_.load(std::memory_order_relaxed);
    return id != 0 ? id : TakeInstanceId();
  }
  void hideAndDontSave(bool value) noexcept { hideAndDontSave_ = value; }

 private:
  std::string name_;
  bool destroyed_ = false;
  bool hideAndDontSave_ = false;
  mutable std::atomic<int> instanceId_{0};  // 0: not asked yet
  int TakeInstanceId() const noexcept;
};

// The engine's "missing" test: null, gone, or destroyed.
inline bool IsMissing(const Object* o) { return o == nullptr || o->destroyed(); }

// A weak handle to an engine object. Reading it after its object was destroyed gives null; using it
// through -> then throws instead of touching freed memory.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const std::shared_ptr<T>& p) : p_(p) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& o) : p_(o.lock()) {}
  // From a live object owned by the engine.
  explicit Ref(T* raw) {
    if (raw) p_ = std::static_pointer_cast<T>(raw->shared_from_this());
  }

  T* get() const {
    auto s = p_.lock();
    return (s && !s->destroyed()) ? s.get() : nullptr;
  }
  std::shared_ptr<T> lock() const {
    auto s = p_.lock();
    return (s && !s->destroyed()) ? s : nullptr;
  }
  bool missing() const { return get() == nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const {
    T* t = get();
    if (!t) throw MissingReferenceException("The object has been destroyed but you are still trying to access it.");
    return t;
  }
  T& operator*() const { return *operator->(); }
  // Same object, even when it is already gone.
  bool operator==(const Ref& o) const { return !p_.owner_before(o.p_) && !o.p_.owner_before(p_); }

 private:
  std::weak_ptr<T> p_;
};

}  // namespace platform
