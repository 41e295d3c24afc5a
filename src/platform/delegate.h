#pragma once
// A callback with an identity, for listeners that are removed or merged by identity. Two delegates bound
// to the same object and member function are equal; every other delegate is equal only to its copies.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

namespace platform {

struct DelegateKey {
  const void* target = nullptr;
  std::array<unsigned char, 2 * sizeof(void*)> code{};
  bool operator==(const DelegateKey&) const = default;
};

namespace detail {
inline DelegateKey UniqueDelegateKey() {
  static std::atomic<std::uint64_t> next{1};
  DelegateKey key;
  const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  std::memcpy(key.code.data(), &id, sizeof id);
  key.target = &next;  // never a real object, so no bound delegate collides
  return key;
}
}  // namespace detail

template <class Sig>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  Delegate() = default;
  Delegate(std::nullptr_t) {}
  // Any callable: a fresh identity.
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Delegate> && std::is_invocable_r_v<R, F&, Args...>)
  Delegate(F&& f) : fn_(std::forward<F>(f)), key_(detail::UniqueDelegateKey()) {}

  // A plain function: its address is its identity.
  static Delegate Function(R (*f)(Args...)) {
    Delegate d;
    d.fn_ = f;
    std::memcpy(d.key_.code.data(), &f, sizeof f);
    return d;
  }
  // A member function bound to an object: (object, member) is its identity.
  template <class T, class M>
  static Delegate Bind(T* obj, M T::*member) {
    Delegate d;
    d.fn_ = [obj, member](Args... a) -> R { return (obj->*member)(std::forward<Args>(a)...); };
    d.key_.target = obj;
    static_assert(sizeof member <= sizeof d.key_.code);
    std::memcpy(d.key_.code.data(), &member, sizeof member);
    return d;
  }

  R operator()(Args... a) const { return fn_(std::forward<Args>(a)...); }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  const DelegateKey& key() const { return key_; }
  bool operator==(const Delegate& o) const { return static_cast<bool>(fn_) == static_cast<bool>(o.fn_) && key_ == o.key_; }
  bool operator==(std::nullptr_t) const { return !fn_; }

 private:
  std::function<R(Args...)> fn_;
  DelegateKey key_;
};

}  // namespace platform
