#pragma once
// The Java bridge kind: classes by name, static and instance fields, typed calls, string maps, interface
// proxies and runnables. Every member may be called from any thread. Every failure (no such class, method
// or field, a wrong argument or result type, a Java exception, a call on null) is thrown as JavaException.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The engine's Android player class and its static field holding the current activity.
inline constexpr const char* kAndroidPlayerClass = "com.quil.engine.QelPlayer";
inline constexpr const char* kCurrentActivityField = "currentActivity";

// A Java object (or class) as the native side holds it. Handles are shared; a null handle is Java null.
class JavaObject {
 public:
  virtual ~JavaObject() = default;
  // The object's class name ("java.util.HashMap"); for a class handle, the name of that class.
  virtual std::string className() const = 0;
  virtual bool isClass() const { return false; }
};
using JavaRef = std::shared_ptr<JavaObject>;

enum class JavaType : std::uint8_t { Void, Bool, Int, Long, String, Object };

inline const char* JavaTypeName(JavaType type);

// What the native side hands to Java and gets back: null, a boolean, an int, a long, a string or an object.
class JavaValue {
 public:
  JavaValue() = default;  // null
  JavaValue(std::nullptr_t) {}
  JavaValue(bool v) : v_(v) {}
  JavaValue(std::int32_t v) : v_(v) {}
  JavaValue(std::int64_t v) : v_(v) {}
  JavaValue(std::string v) : v_(std::move(v)) {}
  JavaValue(std::string_view v) : v_(std::string(v)) {}
  JavaValue(const char* v) : v_(v ? Variant(std::in_place_index<4>, v) : Variant()) {}
  JavaValue(std::optional<std::string> v)
      : v_(v ? Variant(std::in_place_index<4>, std::move(*v)) : Variant()) {}
  template <class T>
    requires std::is_base_of_v<JavaObject, T>
  JavaValue(std::shared_ptr<T> v) : v_(v ? Variant(std::in_place_index<5>, std::move(v)) : Variant()) {}

  bool isNull() const { return v_.index() == 0; }
  // A null value counts as an object.
  JavaType type() const {
    switch (v_.index()) {
      case 1: return JavaType::Bool;
      case 2: return JavaType::Int;
      case 3: return JavaType::Long;
      case 4: return JavaType::String;
      default: return JavaType::Object;
    }
  }
  bool isString() const { return v_.index() == 4; }
  bool isObject() const { return v_.index() == 5; }

  // Each throws JavaException when the value is of another type.
  bool asBool() const { return Get<bool>(JavaType::Bool); }
  std::int32_t asInt() const { return Get<std::int32_t>(JavaType::Int); }
  std::int64_t asLong() const { return Get<std::int64_t>(JavaType::Long); }
  // Null gives an empty optional.
  std::optional<std::string> asString() const;
  // Null gives a null handle.
  JavaRef asObject() const;

  bool operator==(const JavaValue& o) const { return v_ == o.v_; }

 private:
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::string, JavaRef>;
  template <class T>
  T Get(JavaType want) const;
  Variant v_;
};

// A Java exception or a failed lookup, as "java.lang.ClassNotFoundException: com.x.Y".
class JavaException : public std::runtime_error {
 public:
  JavaException(std::string javaClass, std::string message)
      : std::runtime_error(message.empty() ? javaClass : javaClass + ": " + message),
        javaClass_(std::move(javaClass)),
        message_(std::move(message)) {}
  const std::string& javaClass() const { return javaClass_; }
  const std::string& javaMessage() const { return message_; }

 private:
  std::string javaClass_;
  std::string message_;
};

// One method of an interface proxy. Overloads share a name and differ in their parameter types; a call
// from Java runs the overload whose parameters match its arguments.
struct JavaProxyMethod {
  std::string name;
  std::vector<JavaType> parameters;
  std::function<JavaValue(const std::vector<JavaValue>& args)> body;
};

class IJavaBridge {
 public:
  virtual ~IJavaBridge() = default;

  virtual JavaRef FindClass(std::string_view name) = 0;
  // The class of an object.
  virtual JavaRef GetObjectClass(const JavaRef& object) = 0;
  virtual JavaValue GetStaticField(const JavaRef& cls, std::string_view name, JavaType type) = 0;
  virtual JavaValue GetField(const JavaRef& object, std::string_view name, JavaType type) = 0;
  // `result` is the method's result type; Void calls a method of any result type and drops the result.
  virtual JavaValue CallStatic(const JavaRef& cls, std::string_view method, JavaType result,
                               std::vector<JavaValue> args) = 0;
  virtual JavaValue Call(const JavaRef& object, std::string_view method, JavaType result,
                         std::vector<JavaValue> args) = 0;
  virtual JavaRef NewObject(std::string_view className, std::vector<JavaValue> args) = 0;
  // An object implementing the named Java interface; Java's calls of it run the matching method, on the
  // calling Java thread.
  virtual JavaRef NewProxy(std::string interfaceName, std::vector<JavaProxyMethod> methods) = 0;
};

// ---- typed forms --------------------------------------------------------------------------------------

template <class R>
struct JavaResult;
template <>
struct JavaResult<void> {
  static constexpr JavaType type = JavaType::Void;
  static void From(const JavaValue&) {}
};
template <>
struct JavaResult<bool> {
  static constexpr JavaType type = JavaType::Bool;
  static bool From(const JavaValue& v) { return v.asBool(); }
  static bool Default() { return false; }
};
template <>
struct JavaResult<std::int32_t> {
  static constexpr JavaType type = JavaType::Int;
  static std::int32_t From(const JavaValue& v) { return v.asInt(); }
  static std::int32_t Default() { return 0; }
};
template <>
struct JavaResult<std::int64_t> {
  static constexpr JavaType type = JavaType::Long;
  static std::int64_t From(const JavaValue& v) { return v.asLong(); }
  static std::int64_t Default() { return 0; }
};
template <>
struct JavaResult<std::optional<std::string>> {
  static constexpr JavaType type = JavaType::String;
  static std::optional<std::string> From(const JavaValue& v) { return v.asString(); }
  static std::optional<std::string> Default() { return std::nullopt; }
};
template <>
struct JavaResult<JavaRef> {
  static constexpr JavaType type = JavaType::Object;
  static JavaRef From(const JavaValue& v) { return v.asObject(); }
  static JavaRef Default() { return nullptr; }
};

// R is void, bool, std::int32_t, std::int64_t, std::optional<std::string> or JavaRef.
template <class R = void>
R CallJavaStatic(const JavaRef& cls, std::string_view method, std::vector<JavaValue> args = {}) {
  return JavaResult<R>::From(java().CallStatic(cls, method, JavaResult<R>::type, std::move(args)));
}
template <class R = void>
R CallJava(const JavaRef& object, std::string_view method, std::vector<JavaValue> args = {}) {
  return JavaResult<R>::From(java().Call(object, method, JavaResult<R>::type, std::move(args)));
}
template <class R>
R GetJavaStaticField(const JavaRef& cls, std::string_view name) {
  return JavaResult<R>::From(java().GetStaticField(cls, name, JavaResult<R>::type));
}
template <class R>
R GetJavaField(const JavaRef& object, std::string_view name) {
  return JavaResult<R>::From(java().GetField(object, name, JavaResult<R>::type));
}

// A new java.util.HashMap holding the pairs, put in their order; a null map gives Java null.
template <class Map>
JavaRef NewJavaStringMap(const Map* pairs) {
  if (!pairs) return nullptr;
  JavaRef map = java().NewObject("java.util.HashMap", {});
  for (const auto& [key, value] : *pairs)
    java().Call(map, "put", JavaType::Object, {JavaValue(std::string(key)), JavaValue(std::string(value))});
  return map;
}

// A java.lang.Runnable whose run() calls `run` on the Java thread that runs it.
inline JavaRef NewJavaRunnable(std::function<void()> run) {
  return java().NewProxy("java.lang.Runnable", {{"run", {}, [run = std::move(run)](const std::vector<JavaValue>&) {
                                                   run();
                                                   return JavaValue();
                                                 }}});
}

// ---- JavaValue members --------------------------------------------------------------------------------

template <class T>
T JavaValue::Get(JavaType want) const {
  if (const T* p = std::get_if<T>(&v_)) return *p;
  throw JavaException("java.lang.ClassCastException",
                      std::string(JavaTypeName(type())) + " cannot be read as " + JavaTypeName(want));
}

inline std::optional<std::string> JavaValue::asString() const {
  if (isNull()) return std::nullopt;
  return Get<std::string>(JavaType::String);
}

inline JavaRef JavaValue::asObject() const {
  if (isNull()) return nullptr;
  return Get<JavaRef>(JavaType::Object);
}

inline const char* JavaTypeName(JavaType type) {
  switch (type) {
    case JavaType::Void: return "void";
    case JavaType::Bool: return "boolean";
    case JavaType::Int: return "int";
    case JavaType::Long: return "long";
    case JavaType::String: return "java.lang.String";
    case JavaType::Object: return "java.lang.Object";
  }
  return "?";
}

}  // namespace platform
