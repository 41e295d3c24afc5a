/*
 * Answers Java-style calls from a table of classes whose methods, fields and constructors are C++
 * functions. A call is recorded, then Resolve applies the scripted faults and picks the first
 * overload that fits, and its body runs with an Invocation made from the runtime, the target and
 * the arguments. Failures leave as JavaException carrying a Java exception class name. Records and
 * faults have separate locks, and neither is held while a body runs, so a body may call back into
 * the runtime. The class table has no lock: add classes before other threads start calling.
 */
#include "host/android/java_runtime.h"

#include <algorithm>

namespace host::android {

using platform::JavaException;
using platform::JavaRef;
using platform::JavaType;
using platform::JavaValue;

namespace {

// Stands for a class itself, not an instance. className() gives the name of the class described,
// so isClass() is what tells the two apart. The pointer leads into the runtime's class table and
// must not be used after the runtime is gone.
class ClassHandle final : public platform::JavaObject {
 public:
  explicit ClassHandle(const JavaClass* cls) : cls_(cls) {}
  std::string className() const override { return cls_->name; }
  bool isClass() const override { return true; }
  const JavaClass* cls() const { return cls_; }

 private:
  const JavaClass* cls_;
};

// "name(int, java.lang.String)" for the arguments of a call that found no method.
std::string Signature(std::string_view method, const std::vector<JavaValue>& args) {
  std::string s(method);
  s += '(';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    if (args[i].isNull())
      s += "null";
    else if (args[i].isObject())
      s += args[i].asObject()->className();
    else
      s += platform::JavaTypeName(args[i].type());
  }
  return s + ')';
}

// "java.lang.IllegalStateException: text" as a Java exception.
JavaException ParseException(const std::string& text) {
  // Splits at the first separator only: "java.io.IOException: open: denied" gives the class
  // java.io.IOException and the message "open: denied". Text without a separator is taken as a
  // class name with an empty message.
  const auto colon = text.find(": ");
  if (colon == std::string::npos) return JavaException(text, "");
  return JavaException(text.substr(0, colon), text.substr(colon + 2));
}

JavaException NullCall(std::string_view member) {
  return JavaException("java.lang.NullPointerException",
                       "Attempt to use '" + std::string(member) + "' on a null object reference");
}

}  // namespace

// ---- classes ------------------------------------------------------------------------------------------

bool JavaClass::IsA(std::string_view other) const {
  // `supers` is a flat list and is not followed further. If C lists only B, and B lists A, then C
  // is not an A; a class must list its indirect parents and interfaces as well.
  return other == name || std::find(supers.begin(), supers.end(), other) != supers.end();
}

// Returns the class so that definitions can be chained. The order of adding matters, because
// Resolve takes the first method that fits.
JavaClass& JavaClass::Static(std::string method, std::vector<JavaParam> params, JavaType result, MethodBody body) {
  methods.push_back({std::move(method), std::move(params), result, true, std::move(body)});
  return *this;
}

JavaClass& JavaClass::Method(std::string method, std::vector<JavaParam> params, JavaType result, MethodBody body) {
  methods.push_back({std::move(method), std::move(params), result, false, std::move(body)});
  return *this;
}

JavaClass& JavaClass::Constructor(std::vector<JavaParam> params, MethodBody body) {
  // A constructor is kept as a static method named "<init>" with an Object result, since no target
  // exists yet; its body makes the object. NewObject searches with exactly these values.
  methods.push_back({"<init>", std::move(params), JavaType::Object, true, std::move(body)});
  return *this;
}

const platform::JavaProxyMethod* ProxyObject::Match(std::string_view method, const std::vector<JavaValue>& args) const {
  for (const auto& m : methods_) {
    if (m.name != method || m.parameters.size() != args.size()) continue;
    bool ok = true;
    // Proxy parameters carry a type but no class name. The empty name makes Accepts take an object
    // of any class.
    for (std::size_t i = 0; i < args.size() && ok; ++i) ok = JavaRuntime::Accepts({m.parameters[i], {}}, args[i]);
    if (ok) return &m;
  }
  return nullptr;
}

// ---- records ------------------------------------------------------------------------------------------

std::string JavaValueText(const JavaValue& v) {
  // Tested before the switch, because a null string would otherwise be dereferenced there.
  if (v.isNull()) return "null";
  switch (v.type()) {
    case JavaType::Bool: return v.asBool() ? "true" : "false";
    case JavaType::Int: return std::to_string(v.asInt());
    // The suffix keeps a long 5 ("5L") apart from an int 5 ("5"), which are different arguments
    // when an overload is chosen.
    case JavaType::Long: return std::to_string(v.asLong()) + "L";
    case JavaType::String: return "\"" + *v.asString() + "\"";
    default: break;
  }
  const JavaRef o = v.asObject();
  if (auto* sim = dynamic_cast<const SimObject*>(o.get())) return sim->Describe();
  return "<" + o->className() + ">";
}

std::string JavaCallRecord::Text() const {
  std::string s = className;
  if (!member.empty()) s += "." + member;
  // Class look-ups and field reads end without brackets, as in "a.B.size", while a call gives
  // "a.B.run(1, "x")". A proxy is recorded with no member, so its text is the interface name and
  // "()".
  if (kind == Kind::FindClass || kind == Kind::StaticField || kind == Kind::Field) return s;
  s += '(';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    s += JavaValueText(args[i]);
  }
  return s + ')';
}

// ---- runtime ------------------------------------------------------------------------------------------

JavaRuntime::JavaRuntime() {
  AddClass("java.lang.Object");
  AddClass("java.lang.String", {"java.lang.Object", "java.lang.CharSequence"});
  AddClass("java.lang.Runnable", {}, true);
  // The pointer stays valid as classes are added, because the table owns each definition through a
  // unique_ptr. NewProxy gives this class to every proxy it makes.
  proxyClass_ = &AddClass("java.lang.reflect.Proxy", {"java.lang.Object"});
}

JavaRuntime::~JavaRuntime() = default;

// Add each name once: a second definition would replace the one that earlier references and
// handles point to.
JavaClass& JavaRuntime::AddClass(std::string name, std::vector<std::string> supers, bool isInterface) {
  auto cls = std::make_unique<JavaClass>();
  cls->name = name;
  cls->supers = std::move(supers);
  cls->isInterface = isInterface;
  auto& ref = *cls;
  // One handle is made per class, so repeated look-ups of a class return the same object.
  classHandles_[&ref] = std::make_shared<ClassHandle>(&ref);
  classes_[std::move(name)] = std::move(cls);
  return ref;
}

const JavaClass* JavaRuntime::FindClassDef(std::string_view name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second.get();
}

// Like the two setters below, this replaces the whole table rather than adding to it, so an empty
// argument ends these faults. The lock lets a script change while other threads are calling.
void JavaRuntime::SetMissingClasses(std::set<std::string, std::less<>> names) {
  std::lock_guard g(faultLock_);
  missingClasses_ = std::move(names);
}

void JavaRuntime::SetMissingMembers(std::set<std::string, std::less<>> names) {
  std::lock_guard g(faultLock_);
  missingMembers_ = std::move(names);
}

void JavaRuntime::SetThrows(std::map<std::string, std::string, std::less<>> throws) {
  std::lock_guard g(faultLock_);
  throws_ = std::move(throws);
}

// Callers record before they look up the member, so a call that ends in NoSuchMethodError is in
// the list too. The thread id shows which thread made the call.
void JavaRuntime::Record(JavaCallRecord::Kind kind, std::string className, std::string member,
                         const std::vector<JavaValue>& args) {
  std::lock_guard g(recordLock_);
  records_.push_back({kind, std::move(className), std::move(member), args, std::this_thread::get_id()});
}

// Returns a copy, so the caller can walk it while other threads go on recording.
std::vector<JavaCallRecord> JavaRuntime::calls() const {
  std::lock_guard g(recordLock_);
  return records_;
}

std::vector<JavaCallRecord> JavaRuntime::CallsOf(std::string_view member) const {
  std::lock_guard g(recordLock_);
  std::vector<JavaCallRecord> out;
  for (const auto& r : records_)
    if (r.member == member) out.push_back(r);
  return out;
}

std::vector<std::string> JavaRuntime::CallTexts(std::string_view member) const {
  std::vector<std::string> out;
  for (const auto& r : CallsOf(member)) out.push_back(r.Text());
  return out;
}

void JavaRuntime::ClearCalls() {
  std::lock_guard g(recordLock_);
  records_.clear();
}

// The key is made from the class the call was made on, not the super that defines the member: a
// fault for "a.Child.run" leaves "a.Parent.run" alone. A constructor's key ends in ".<init>". When
// both tables hold the key, the missing member wins over the scripted exception.
void JavaRuntime::CheckFaults(const std::string& className, std::string_view member) {
  std::string key = className + "." + std::string(member);
  std::lock_guard g(faultLock_);
  if (missingMembers_.contains(key)) throw JavaException("java.lang.NoSuchMethodError", "no method " + key);
  if (auto it = throws_.find(key); it != throws_.end()) throw ParseException(it->second);
}

// Only a SimObject can be an instance; null, strings and class handles give false.
bool JavaRuntime::IsInstance(const JavaValue& value, std::string_view className) {
  if (!value.isObject()) return false;
  const JavaRef o = value.asObject();
  auto* sim = dynamic_cast<const SimObject*>(o.get());
  return sim && sim->IsA(className);
}

bool JavaRuntime::Accepts(const JavaParam& p, const JavaValue& v) {
  switch (p.type) {
    case JavaType::Bool:
    case JavaType::Int:
    // The types must be equal, with no widening: an int argument does not fit a long parameter,
    // and null fits none of these three.
    case JavaType::Long: return !v.isNull() && v.type() == p.type;
    case JavaType::String: return v.isNull() || v.isString();
    case JavaType::Object:
      if (v.isNull()) return true;
      // Strings travel as a value kind of their own, not as a SimObject, so IsInstance cannot
      // judge them. The class names a string may pass for are therefore listed here.
      if (v.isString())
        return p.className.empty() || p.className == "java.lang.Object" || p.className == "java.lang.String" ||
               p.className == "java.lang.CharSequence";
      if (v.isObject()) return p.className.empty() || IsInstance(v, p.className);
      return false;  // no boxing across the bridge
    case JavaType::Void: return false;
  }
  return false;
}

// `member` serves only the text of the null error. An ordinary object passed where a class handle
// is needed is refused.
const JavaClass& JavaRuntime::ClassOfHandle(const JavaRef& cls, std::string_view member) {
  if (!cls) throw NullCall(member);
  auto* h = dynamic_cast<const ClassHandle*>(cls.get());
  if (!h) throw JavaException("java.lang.IllegalArgumentException", cls->className() + " is not a class handle");
  return *h->cls();
}

// Searches the class, then its supers in listed order, and takes the first fit rather than the
// closest. If f(Object) is added before f(String) in one class, f("a") runs f(Object), so narrower
// overloads must be added first.
const JavaMethod& JavaRuntime::Resolve(const JavaClass& cls, std::string_view method, bool isStatic, JavaType result,
                                       const std::vector<JavaValue>& args) {
  // Comes before the search, so a scripted fault works even for a member that no class defines.
  CheckFaults(cls.name, method);
  auto search = [&](const JavaClass& c) -> const JavaMethod* {
    for (const auto& m : c.methods) {
      if (m.name != method || m.isStatic != isStatic || m.params.size() != args.size()) continue;
      // Asking for Void accepts a method of any result type, which InvokeFromJava relies on. Any
      // other request needs the exact type.
      if (result != JavaType::Void && m.result != result) continue;
      bool ok = true;
      for (std::size_t i = 0; i < args.size() && ok; ++i) ok = Accepts(m.params[i], args[i]);
      if (ok) return &m;
    }
    return nullptr;
  };
  if (auto* m = search(cls)) return *m;
  // A super without a definition is passed over, so a name may be listed for IsA alone.
  for (const auto& s : cls.supers)
    if (auto* c = FindClassDef(s))
      if (auto* m = search(*c)) return *m;
  throw JavaException("java.lang.NoSuchMethodError",
                      std::string(isStatic ? "no static method " : "no method ") + cls.name + "." +
                          Signature(method, args) + " returning " + platform::JavaTypeName(result));
}

const JavaField& JavaRuntime::ResolveField(const JavaClass& cls, std::string_view name, bool isStatic, JavaType type) {
  CheckFaults(cls.name, name);
  auto search = [&](const JavaClass& c) -> const JavaField* {
    const auto& table = isStatic ? c.staticFields : c.fields;
    auto it = table.find(name);
    // The type is part of the match. A field with the right name but another type is passed over,
    // and a super may still supply one that fits.
    return it != table.end() && it->second.type == type ? &it->second : nullptr;
  };
  if (auto* f = search(cls)) return *f;
  for (const auto& s : cls.supers)
    if (auto* c = FindClassDef(s))
      if (auto* f = search(*c)) return *f;
  throw JavaException("java.lang.NoSuchFieldError", std::string(isStatic ? "no static field " : "no field ") +
                                                        cls.name + "." + std::string(name) + " of type " +
                                                        platform::JavaTypeName(type));
}

JavaRef JavaRuntime::FindClass(std::string_view name) {
  Record(JavaCallRecord::Kind::FindClass, std::string(name), "", {});
  {
    // Checked before the table, so a script can hide a class that is defined. The braces release
    // the lock before the look-up.
    std::lock_guard g(faultLock_);
    if (missingClasses_.contains(name)) throw JavaException("java.lang.ClassNotFoundException", std::string(name));
  }
  const JavaClass* cls = FindClassDef(name);
  if (!cls) throw JavaException("java.lang.ClassNotFoundException", std::string(name));
  return classHandles_.at(cls);
}

// Leaves no record, unlike FindClass.
JavaRef JavaRuntime::GetObjectClass(const JavaRef& object) {
  if (!object) throw NullCall("getClass");
  // A handle is not a SimObject and would be refused below, so its class is given as
  // java.lang.Object.
  if (object->isClass()) return classHandles_.at(FindClassDef("java.lang.Object"));
  auto* sim = dynamic_cast<const SimObject*>(object.get());
  const JavaClass* cls = sim ? sim->javaClass() : nullptr;
  if (!cls) throw JavaException("java.lang.IllegalArgumentException", "not an object of this runtime");
  return classHandles_.at(cls);
}

JavaValue JavaRuntime::GetStaticField(const JavaRef& cls, std::string_view name, JavaType type) {
  const JavaClass& c = ClassOfHandle(cls, name);
  Record(JavaCallRecord::Kind::StaticField, c.name, std::string(name), {});
  // A static field has no object to read from, hence the null.
  return ResolveField(c, name, true, type).read(nullptr);
}

JavaValue JavaRuntime::GetField(const JavaRef& object, std::string_view name, JavaType type) {
  if (!object) throw NullCall(name);
  auto sim = std::dynamic_pointer_cast<SimObject>(object);
  // Proxies offer methods only, so they are refused without a search. A refusal here comes before
  // Record and leaves no entry.
  if (!sim || !sim->javaClass() || dynamic_cast<ProxyObject*>(sim.get()))
    throw JavaException("java.lang.NoSuchFieldError", object->className() + "." + std::string(name));
  Record(JavaCallRecord::Kind::Field, sim->className(), std::string(name), {});
  return ResolveField(*sim->javaClass(), name, false, type).read(sim.get());
}

JavaValue JavaRuntime::CallStatic(const JavaRef& cls, std::string_view method, JavaType result,
                                  std::vector<JavaValue> args) {
  const JavaClass& c = ClassOfHandle(cls, method);
  Record(JavaCallRecord::Kind::StaticCall, c.name, std::string(method), args);
  const JavaMethod& m = Resolve(c, method, true, result, args);
  Invocation inv{*this, nullptr, args};
  return m.body(inv);
}

JavaValue JavaRuntime::Call(const JavaRef& object, std::string_view method, JavaType result,
                            std::vector<JavaValue> args) {
  if (!object) {
    // The attempt is recorded under the class name "null" before the exception, so a call on a
    // null object still shows in the list.
    Record(JavaCallRecord::Kind::Call, "null", std::string(method), args);
    throw NullCall(method);
  }
  auto sim = std::dynamic_pointer_cast<SimObject>(object);
  if (!sim) throw JavaException("java.lang.IllegalArgumentException", "not an object of this runtime");
  Record(JavaCallRecord::Kind::Call, sim->className(), std::string(method), args);
  // Must come before Resolve: a proxy's methods are held by the object itself, not by its class.
  if (auto* proxy = dynamic_cast<ProxyObject*>(sim.get())) return CallProxy(*proxy, method, args);
  if (!sim->javaClass()) throw JavaException("java.lang.NoSuchMethodError", Signature(method, args));
  const JavaMethod& m = Resolve(*sim->javaClass(), method, false, result, args);
  Invocation inv{*this, sim, args};
  return m.body(inv);
}

JavaRef JavaRuntime::NewObject(std::string_view className, std::vector<JavaValue> args) {
  Record(JavaCallRecord::Kind::New, std::string(className), "<init>", args);
  {
    std::lock_guard g(faultLock_);
    if (missingClasses_.contains(className))
      throw JavaException("java.lang.ClassNotFoundException", std::string(className));
  }
  const JavaClass* cls = FindClassDef(className);
  if (!cls) throw JavaException("java.lang.ClassNotFoundException", std::string(className));
  if (cls->isInterface) throw JavaException("java.lang.InstantiationException", std::string(className));
  // These arguments match the way Constructor stores its entry; a class for which no fitting one
  // is found ends in NoSuchMethodError.
  const JavaMethod& m = Resolve(*cls, "<init>", true, JavaType::Object, args);
  Invocation inv{*this, nullptr, args};
  return m.body(inv).asObject();
}

JavaRef JavaRuntime::NewProxy(std::string interfaceName, std::vector<platform::JavaProxyMethod> methods) {
  Record(JavaCallRecord::Kind::Proxy, interfaceName, "", {});
  {
    std::lock_guard g(faultLock_);
    if (missingClasses_.contains(interfaceName)) throw JavaException("java.lang.ClassNotFoundException", interfaceName);
  }
  const JavaClass* iface = FindClassDef(interfaceName);
  if (!iface) throw JavaException("java.lang.ClassNotFoundException", interfaceName);
  if (!iface->isInterface)
    throw JavaException("java.lang.IllegalArgumentException", interfaceName + " is not an interface");
  // The methods are not compared with the interface. One with a wrong name or parameter type goes
  // unnoticed here and shows up as NoSuchMethodError when it is called.
  return std::make_shared<ProxyObject>(proxyClass_, std::move(interfaceName), std::move(methods));
}

// Serves both Call and InvokeFromJava. It does not go through CheckFaults, so scripted member
// faults do not affect proxies. An entry without a body counts as a missing method.
JavaValue JavaRuntime::CallProxy(ProxyObject& proxy, std::string_view method, const std::vector<JavaValue>& args) {
  const auto* m = proxy.Match(method, args);
  if (!m || !m->body)
    throw JavaException("java.lang.NoSuchMethodError",
                        "no method " + proxy.interfaceName() + "." + Signature(method, args) + " in the proxy");
  return m->body(args);
}

// The opposite direction to Call: simulated Java code calls an object, for example a callback
// proxy. A null target throws without leaving a record.
JavaValue JavaRuntime::InvokeFromJava(const JavaRef& target, std::string_view method, std::vector<JavaValue> args) {
  if (!target) throw NullCall(method);
  auto sim = std::dynamic_pointer_cast<SimObject>(target);
  if (!sim) throw JavaException("java.lang.IllegalArgumentException", "not an object of this runtime");
  // Recorded as a Callback under the target's Describe() text instead of its class name, which
  // keeps these entries apart from those of Call.
  Record(JavaCallRecord::Kind::Callback, sim->Describe(), std::string(method), args);
  if (auto* proxy = dynamic_cast<ProxyObject*>(sim.get())) return CallProxy(*proxy, method, args);
  if (!sim->javaClass()) throw JavaException("java.lang.NoSuchMethodError", Signature(method, args));
  // The caller states no result type, so Void lets any result through, and the body's value is
  // returned as it is.
  const JavaMethod& m = Resolve(*sim->javaClass(), method, false, JavaType::Void, args);
  Invocation inv{*this, sim, args};
  return m.body(inv);
}

}  // namespace host::android
