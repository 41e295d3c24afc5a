/*
 * Keeps the process-wide state behind Object: the counter for lazily taken instance ids, and a
 * mutex-guarded name map that type registration fills and Find reads.
 */
#include "platform/object.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
struct Types {
  std::mutex lock;
  std::map<std::string, TypeInfo*, std::less<>> byName;
};
// Built on first use, so types registered during static initialisation find the map ready.
Types& types() {
  static Types t;
  return t;
}
}  // namespace

int Object::TakeInstanceId() const noexcept {
  static std::atomic<int> next{1};
  int id = next.fetch_add(1, std::memory_order_relaxed);
  if (id == 0) id = next.fetch_add(1, std::memory_order_relaxed);  // 0 marks an id not taken yet
  // Two threads asking at once: the first id stored is the object's.
  int none = 0;
  // A failed exchange loads the winner's id into none, so both threads return the same id and the
  // loser's number goes unused.
  return instanceId_.compare_exchange_strong(none, id, std::memory_order_relaxed) ? id : none;
}

const TypeInfo& Object::StaticType() {
  static const TypeInfo& t = TypeRegistry::Make<Object>("Object", "Object", nullptr);
  return t;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
  auto& t = types();
  std::lock_guard g(t.lock);
  auto it = t.byName.find(name);
  return it == t.byName.end() ? nullptr : it->second;
}

void TypeRegistry::Add(TypeInfo& type) {
  auto& t = types();
  std::lock_guard g(t.lock);
  t.byName.emplace(type.name, &type);
  t.byName.emplace(type.fullName, &type);
}

}  // namespace platform
