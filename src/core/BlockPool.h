#pragma once
// Recycled blocks for objects made and freed at a high rate with many alive at once (a bundle per open,
// a request per queued load). The general allocator serves those from its slow paths once its small
// per-thread cache is full; a free list per block size and thread serves them in a few instructions and
// hands back the block freed last, which is still in the cache. A block freed on another thread joins
// that thread's list. A list keeps at most kKept blocks; the rest go back to the general allocator.
//
// Under the address sanitizer every block comes from the general allocator, so that it still sees each
// use after free.
#include <cstddef>
#include <new>

namespace Base {

namespace detail {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoolBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPoolBlocks = false;
#else
inline constexpr bool kPoolBlocks = true;
#endif
#else
inline constexpr bool kPoolBlocks = true;
#endif

#if defined(__GNUC__) || defined(__clang__)
// The libraries are loaded with the program, so their thread slots can sit in its static block: a read
// is one instruction rather than a call.
#define QEL_POOL_TLS __attribute__((tls_model("initial-exec")))
#else
#define QEL_POOL_TLS
#endif

struct PoolNode {
  PoolNode* next;
};

// Plain data, so that it stays readable after the thread's destructors ran (a block held by a static
// is freed after them): from then on `gone` sends blocks straight back.
struct PoolList {
  PoolNode* head;
  unsigned count;
  bool reaperSet;
  bool gone;
};

template <std::size_t Size>
class BlockList {
 public:
  // Many small blocks, a few large ones. The smallest sizes keep more: a queued load holds three blocks
  // of 64 bytes or less (its request, its callback, its pending-table node), with a thousand queued at once.
  static constexpr unsigned kKept = Size <= 64 ? 4096 : Size <= 512 ? 1024 : 64;

  static void* Take() {
    PoolList& l = list_;
    if (!kPoolBlocks || !l.head) return ::operator new(Size);
    PoolNode* n = l.head;
    l.head = n->next;
    --l.count;
    return n;
  }
  static void Give(void* p) noexcept {
    PoolList& l = list_;
    if (!kPoolBlocks || l.gone || l.count >= kKept) {
      ::operator delete(p);
      return;
    }
    if (!l.reaperSet) {
      l.reaperSet = true;
      thread_local Reaper reaper;  // frees the list when the thread ends
      (void)reaper;
    }
    l.head = ::new (p) PoolNode{l.head};
    ++l.count;
  }

 private:
  struct Reaper {
    ~Reaper() {
      PoolList& l = list_;
      l.gone = true;
      while (l.head) {
        PoolNode* n = l.head;
        l.head = n->next;
        ::operator delete(n);
      }
      l.count = 0;
    }
  };
  QEL_POOL_TLS static thread_local PoolList list_;
};

template <std::size_t Size>
QEL_POOL_TLS thread_local PoolList BlockList<Size>::list_ = {};

constexpr std::size_t PoolBlockSize(std::size_t size) { return (size + 15) / 16 * 16; }

}  // namespace detail

// For std::allocate_shared: one object (with its control block) per block.
template <class T>
class PoolAllocator {
 public:
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(List::Take());
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n != 1) {
      ::operator delete(p);
      return;
    }
    List::Give(p);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }

 private:
  using List = detail::BlockList<detail::PoolBlockSize(sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T))>;
};

}  // namespace Base
