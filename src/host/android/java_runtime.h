#pragma once
// A small simulated Java runtime: classes with typed static and instance methods and fields, objects,
// interface proxies, lookups by signature, scripted faults, and a record of every call in order.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/java.h"

namespace host::android {

class JavaRuntime;
class SimObject;

// One parameter of a simulated method. For objects, `className` names the class or interface an argument
// must be an instance of ("" takes any object); strings and null pass for any object parameter.
struct JavaParam {
  platform::JavaType type = platform::JavaType::Object;
  std::string className;
};

struct Invocation {
  JavaRuntime& vm;
  std::shared_ptr<SimObject> self;  // null for static methods and constructors
  const std::vector<platform::JavaValue>& args;
};

using MethodBody = std::function<platform::JavaValue(Invocation&)>;

struct JavaMethod {
  std::string name;  // "<init>" for a constructor
  std::vector<JavaParam> params;
  platform::JavaType result = platform::JavaType::Void;
  bool isStatic = true;
  MethodBody body;
};

struct JavaField {
  platform::JavaType type = platform::JavaType::Object;
  std::function<platform::JavaValue(SimObject* self)> read;  // self is null for a static field
};

class JavaClass {
 public:
  std::string name;
  std::vector<std::string> supers;  // every superclass and interface by name
  bool isInterface = false;
  std::vector<JavaMethod> methods;
  std::map<std::string, JavaField, std::less<>> staticFields;
  std::map<std::string, JavaField, std::less<>> fields;

  bool IsA(std::string_view other) const;
  JavaClass& Static(std::string method, std::vector<JavaParam> params, platform::JavaType result, MethodBody body);
  JavaClass& Method(std::string method, std::vector<JavaParam> params, platform::JavaType result, MethodBody body);
  JavaClass& Constructor(std::vector<JavaParam> params, MethodBody body);
};

// An instance of a simulated class, or an interface proxy.
class SimObject : public platform::JavaObject {
 public:
  explicit SimObject(const JavaClass* cls) : cls_(cls) {}
  std::string className() const override { return cls_ ? cls_->name : "java.lang.Object"; }
  const JavaClass* javaClass() const { return cls_; }
  virtual bool IsA(std::string_view name) const { return name == "java.lang.Object" || (cls_ && cls_->IsA(name)); }
  // How the object shows in call records.
  virtual std::string Describe() const { return "<" + className() + ">"; }

 private:
  const JavaClass* cls_;
};

class ProxyObject final : public SimObject {
 public:
  ProxyObject(const JavaClass* proxyClass, std::string interfaceName, std::vector<platform::JavaProxyMethod> methods)
      : SimObject(proxyClass), interface_(std::move(interfaceName)), methods_(std::move(methods)) {}
  bool IsA(std::string_view name) const override { return name == interface_ || SimObject::IsA(name); }
  std::string Describe() const override { return "<proxy " + interface_ + ">"; }
  const std::string& interfaceName() const { return interface_; }
  // The overload whose parameter types match the arguments; null when none does.
  const platform::JavaProxyMethod* Match(std::string_view method, const std::vector<platform::JavaValue>& args) const;

 private:
  std::string interface_;
  std::vector<platform::JavaProxyMethod> methods_;
};

// One call across the bridge, as recorded.
struct JavaCallRecord {
  enum class Kind { FindClass, StaticField, Field, StaticCall, Call, New, Proxy, Callback };
  Kind kind = Kind::Call;
  std::string className;  // the class, or the class of the object called
  std::string member;     // method or field name; "" for FindClass and proxies
  std::vector<platform::JavaValue> args;
  std::thread::id thread;

  // "com.quil.gamesdk.Global.InstallApp(<com.quil.qel.GameActivity>, "/p")" and the like.
  std::string Text() const;
};

// A value as call records show it: null, true, 5, 5L, "text", <class> or the object's own form.
std::string JavaValueText(const platform::JavaValue& value);

class JavaRuntime : public platform::IJavaBridge {
 public:
  JavaRuntime();
  ~JavaRuntime() override;

  // Classes are added while the runtime is made, before any call.
  JavaClass& AddClass(std::string name, std::vector<std::string> supers = {}, bool isInterface = false);
  const JavaClass* FindClassDef(std::string_view name) const;

  // Faults for tests: a class that cannot be found, a method or field that is missing ("class.member"),
  // a method that throws ("class.method" -> "java.lang.IllegalStateException: text").
  void SetMissingClasses(std::set<std::string, std::less<>> names);
  void SetMissingMembers(std::set<std::string, std::less<>> names);
  void SetThrows(std::map<std::string, std::string, std::less<>> throws);

  // Java calling a proxy (or any object) from the Java side; recorded as a callback.
  platform::JavaValue InvokeFromJava(const platform::JavaRef& target, std::string_view method,
                                     std::vector<platform::JavaValue> args);

  std::vector<JavaCallRecord> calls() const;
  // The records whose member is `member`, in order.
  std::vector<JavaCallRecord> CallsOf(std::string_view member) const;
  // Texts of the records whose member is `member`.
  std::vector<std::string> CallTexts(std::string_view member) const;
  void ClearCalls();

  // IJavaBridge
  platform::JavaRef FindClass(std::string_view name) override;
  platform::JavaRef GetObjectClass(const platform::JavaRef& object) override;
  platform::JavaValue GetStaticField(const platform::JavaRef& cls, std::string_view name,
                                     platform::JavaType type) override;
  platform::JavaValue GetField(const platform::JavaRef& object, std::string_view name,
                               platform::JavaType type) override;
  platform::JavaValue CallStatic(const platform::JavaRef& cls, std::string_view method, platform::JavaType result,
                                 std::vector<platform::JavaValue> args) override;
  platform::JavaValue Call(const platform::JavaRef& object, std::string_view method, platform::JavaType result,
                           std::vector<platform::JavaValue> args) override;
  platform::JavaRef NewObject(std::string_view className, std::vector<platform::JavaValue> args) override;
  platform::JavaRef NewProxy(std::string interfaceName, std::vector<platform::JavaProxyMethod> methods) override;

  // True when the value is an object that is an instance of `className`.
  static bool IsInstance(const platform::JavaValue& value, std::string_view className);
  static bool Accepts(const JavaParam& param, const platform::JavaValue& value);

 protected:
  void Record(JavaCallRecord::Kind kind, std::string className, std::string member,
              const std::vector<platform::JavaValue>& args);

 private:
  const JavaClass& ClassOfHandle(const platform::JavaRef& cls, std::string_view member);
  const JavaMethod& Resolve(const JavaClass& cls, std::string_view method, bool isStatic, platform::JavaType result,
                            const std::vector<platform::JavaValue>& args);
  const JavaField& ResolveField(const JavaClass& cls, std::string_view name, bool isStatic, platform::JavaType type);
  void CheckFaults(const std::string& className, std::string_view member);
  platform::JavaValue CallProxy(ProxyObject& proxy, std::string_view method, const std::vector<platform::JavaValue>& args);

  std::map<std::string, std::unique_ptr<JavaClass>, std::less<>> classes_;
  std::map<const JavaClass*, platform::JavaRef> classHandles_;
  const JavaClass* proxyClass_ = nullptr;

  mutable std::mutex faultLock_;
  std::set<std::string, std::less<>> missingClasses_;
  std::set<std::string, std::less<>> missingMembers_;
  std::map<std::string, std::string, std::less<>> throws_;

  mutable std::mutex recordLock_;
  std::vector<JavaCallRecord> records_;
};

}  // namespace host::android
