#pragma once
// A dictionary that keeps insertion order, for every map whose order can be seen (JSON members, callback
// and collection order). Entries live in one vector in order; small maps are searched linearly, larger
// ones through an open-addressing index of entry positions. Assigning to an existing key keeps its
// position; erasing shifts the later entries down and keeps their order. The map is a vector and one
// pointer (32 bytes): JSON nodes hold one inline, and every node moved or stored pays for its size.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Base {

// Hash used by default: std::string keys hash as string_view, so lookups by string_view or const char*
// build no temporary string.
template <class K>
struct OrderedMapHash {
  std::size_t operator()(const K& k) const { return std::hash<K>{}(k); }
};
template <>
struct OrderedMapHash<std::string> {
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class K, class V, class Hash, class Eq>
class OrderedMap;

// One entry. The key is read-only once stored; `auto& [key, value] = entry` binds a const key and a
// mutable value.
template <class K, class V>
class OrderedMapEntry {
 public:
  template <class KK, class... A>
    requires(!std::is_same_v<std::remove_cvref_t<KK>, OrderedMapEntry> &&
             !std::is_same_v<std::remove_cvref_t<KK>, std::in_place_t>)
  explicit OrderedMapEntry(KK&& key, A&&... value) : key_(std::forward<KK>(key)), value_(std::forward<A>(value)...) {}
  // Key and value made right in place by makeKey() and makeValue() (a reader making both from its own
  // text, where a moved string would cost a second copy).
  template <class MakeKey, class MakeValue>
  OrderedMapEntry(std::in_place_t, MakeKey&& makeKey, MakeValue&& makeValue)
      : key_(std::forward<MakeKey>(makeKey)()), value_(std::forward<MakeValue>(makeValue)()) {}

  const K& key() const noexcept { return key_; }
  V& value() noexcept { return value_; }
  const V& value() const noexcept { return value_; }

  template <std::size_t I>
  auto& get() & noexcept {
    if constexpr (I == 0)
      return std::as_const(key_);
    else
      return value_;
  }
  template <std::size_t I>
  const auto& get() const& noexcept {
    if constexpr (I == 0)
      return key_;
    else
      return value_;
  }

  bool operator==(const OrderedMapEntry& o) const { return key_ == o.key_ && value_ == o.value_; }

 private:
  template <class, class, class, class>
  friend class OrderedMap;

  K key_;
  V value_;
};

template <class K, class V, class Hash = OrderedMapHash<K>, class Eq = std::equal_to<>>
class OrderedMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using Entry = OrderedMapEntry<K, V>;
  using value_type = Entry;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  using size_type = std::size_t;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  OrderedMap() = default;

  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void reserve(size_type n) {
    entries_.reserve(n);
    if (n > kLinearMax && slots_.size() < n * 2) Rebuild(n);
  }
  void clear() noexcept {
    entries_.clear();
    slots_.reset();
  }

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const_iterator cbegin() const noexcept { return entries_.cbegin(); }
  const_iterator cend() const noexcept { return entries_.cend(); }

  // Entry by position in insertion order (unchecked, like vector's operator[]).
  Entry& entry(size_type i) noexcept { return entries_[i]; }
  const Entry& entry(size_type i) const noexcept { return entries_[i]; }

  // Position of the key in insertion order, npos when absent.
  template <class Q>
  size_type index_of(const Q& key) const {
    if (slots_.empty()) {
      for (size_type i = 0; i < entries_.size(); ++i)
        if (Eq{}(entries_[i].key(), key)) return i;
      return npos;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = Hash{}(key) & mask;; s = (s + 1) & mask) {
      const std::uint32_t at = slots_[s];
      if (at == 0) return npos;
      if (Eq{}(entries_[at - 1].key(), key)) return at - 1;
    }
  }

  template <class Q>
  bool contains(const Q& key) const {
    return index_of(key) != npos;
  }
  template <class Q>
  iterator find(const Q& key) {
    const size_type i = index_of(key);
    return i == npos ? end() : begin() + static_cast<std::ptrdiff_t>(i);
  }
  template <class Q>
  const_iterator find(const Q& key) const {
    const size_type i = index_of(key);
    return i == npos ? end() : begin() + static_cast<std::ptrdiff_t>(i);
  }
  // The value, or null when absent.
  template <class Q>
  V* get(const Q& key) {
    const size_type i = index_of(key);
    return i == npos ? nullptr : &entries_[i].value();
  }
  template <class Q>
  const V* get(const Q& key) const {
    const size_type i = index_of(key);
    return i == npos ? nullptr : &entries_[i].value();
  }
  template <class Q>
  V& at(const Q& key) {
    if (V* v = get(key)) return *v;
    throw std::out_of_range("OrderedMap::at: no such key");
  }
  template <class Q>
  const V& at(const Q& key) const {
    if (const V* v = get(key)) return *v;
    throw std::out_of_range("OrderedMap::at: no such key");
  }

  // The value of the key, appended default-made when absent.
  template <class Q>
  V& operator[](Q&& key) {
    return try_emplace(std::forward<Q>(key)).first->value();
  }

  // Appends (key, V(args...)) when the key is absent; an existing entry is left alone.
  template <class Q, class... A>
  std::pair<iterator, bool> try_emplace(Q&& key, A&&... args) {
    const size_type i = index_of(key);
    if (i != npos) return {begin() + static_cast<std::ptrdiff_t>(i), false};
    entries_.emplace_back(std::forward<Q>(key), std::forward<A>(args)...);
    Indexed(entries_.size() - 1);
    return {std::prev(end()), true};
  }

  // Assigns in place when the key exists (its position stays), else appends.
  template <class Q, class M>
  std::pair<iterator, bool> insert_or_assign(Q&& key, M&& value) {
    const size_type i = index_of(key);
    if (i != npos) {
      entries_[i].value() = std::forward<M>(value);
      return {begin() + static_cast<std::ptrdiff_t>(i), false};
    }
    entries_.emplace_back(std::forward<Q>(key), std::forward<M>(value));
    Indexed(entries_.size() - 1);
    return {std::prev(end()), true};
  }

  // Fills an empty map in one go (a reader that has a whole object's members at hand). fill(emplace)
  // calls emplace(args...) once per member, in order, each making one Entry from args; the index is
  // then built once. Repeated keys end as a run of insert_or_assign would leave them: the first
  // position, the last value.
  template <class Fill>
  void assign_in_order(size_type count, Fill&& fill) {
    clear();
    entries_.reserve(count);
    fill([this](auto&&... args) -> Entry& { return entries_.emplace_back(std::forward<decltype(args)>(args)...); });
    if (!IndexDistinct()) MergeRepeats();
  }

  // Removes the key; the entries after it keep their order. Returns the number removed (0 or 1).
  template <class Q>
    requires(!std::is_convertible_v<const Q&, const_iterator>)
  size_type erase(const Q& key) {
    const size_type i = index_of(key);
    if (i == npos) return 0;
    erase(begin() + static_cast<std::ptrdiff_t>(i));
    return 1;
  }
  iterator erase(const_iterator it) {
    const auto pos = it - cbegin();
    entries_.erase(it);
    Rebuild();
    return begin() + pos;
  }

  // Removes every entry for which pred(entry) holds; the rest keep their order. One re-index in all.
  template <class Pred>
  size_type erase_if(Pred pred) {
    const size_type before = entries_.size();
    std::erase_if(entries_, pred);
    if (entries_.size() != before) Rebuild();
    return before - entries_.size();
  }

  bool operator==(const OrderedMap& o) const { return entries_ == o.entries_; }

 private:
  // Up to this many entries a linear search beats hashing.
  static constexpr size_type kLinearMax = 8;

  void Indexed(size_type i) {
    if (slots_.empty() && entries_.size() <= kLinearMax) return;
    if (slots_.empty() || entries_.size() * 2 > slots_.size()) {
      Rebuild();
      return;
    }
    Place(i);
  }
  void Place(size_type i) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = Hash{}(entries_[i].key()) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
  // Sized so that `room` entries, or twice the present ones, fill at most half of the table.
  void Rebuild(size_type room = 0) {
    if (entries_.size() <= kLinearMax && room <= kLinearMax) {
      slots_.reset();
      return;
    }
    slots_.assign(std::bit_ceil(std::max(room, entries_.size() * 2) * 2));
    for (size_type i = 0; i < entries_.size(); ++i) Place(i);
  }
  // Indexes the present entries (a table at most half full) if no two keys are equal;
  // false, with no index, when two are.
  bool IndexDistinct() {
    const size_type n = entries_.size();
    if (n <= kLinearMax) {
      for (size_type i = 1; i < n; ++i)
        for (size_type j = 0; j < i; ++j)
          if (SameKey(entries_[j].key(), entries_[i].key())) return false;
      return true;
    }
    slots_.assign(std::bit_ceil(n * 2));
    const std::size_t mask = slots_.size() - 1;
    for (size_type i = 0; i < n; ++i) {
      std::size_t s = Hash{}(entries_[i].key()) & mask;
      for (; slots_[s] != 0; s = (s + 1) & mask) {
        if (Eq{}(entries_[slots_[s] - 1].key(), entries_[i].key())) {
          slots_.reset();
          return false;
        }
      }
      slots_[s] = static_cast<std::uint32_t>(i + 1);
    }
    return true;
  }
  // Eq, with string keys first told apart by their length and first byte (a call to compare bytes
  // costs more than the pairwise search of a small map).
  static bool SameKey(const K& a, const K& b) {
    if constexpr (std::is_same_v<K, std::string>) {
      if (a.size() != b.size() || (!a.empty() && a[0] != b[0])) return false;
    }
    return Eq{}(a, b);
  }
  void MergeRepeats() {
    std::vector<Entry> all = std::move(entries_);
    clear();
    entries_.reserve(all.size());
    for (Entry& e : all) insert_or_assign(std::move(e.key_), std::move(e.value_));
  }

  // The index: entry position + 1 per slot, 0 = free; none while the map is small. One pointer, the
  // slot count stored in front of the slots.
  class Slots {
   public:
    Slots() = default;
    Slots(const Slots& o) {
      if (o.p_) {
        p_ = new std::uint32_t[o.size() + 1];
        std::copy(o.p_, o.p_ + o.size() + 1, p_);
      }
    }
    Slots(Slots&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Slots& operator=(Slots o) noexcept {
      std::swap(p_, o.p_);
      return *this;
    }
    ~Slots() { delete[] p_; }

    bool empty() const noexcept { return p_ == nullptr; }
    std::size_t size() const noexcept { return p_ ? p_[0] : 0; }
    std::uint32_t& operator[](std::size_t i) noexcept { return p_[i + 1]; }
    std::uint32_t operator[](std::size_t i) const noexcept { return p_[i + 1]; }
    // `n` free slots (a power of two).
    void assign(std::size_t n) {
      if (size() != n) {
        reset();
        p_ = new std::uint32_t[n + 1];
        p_[0] = static_cast<std::uint32_t>(n);
      }
      std::fill(p_ + 1, p_ + n + 1, 0u);
    }
    void reset() noexcept {
      delete[] p_;
      p_ = nullptr;
    }

   private:
    std::uint32_t* p_ = nullptr;
  };

  std::vector<Entry> entries_;
  Slots slots_;
};

}  // namespace Base

template <class K, class V>
struct std::tuple_size<Base::OrderedMapEntry<K, V>> : std::integral_constant<std::size_t, 2> {};
template <class K, class V>
struct std::tuple_element<0, Base::OrderedMapEntry<K, V>> {
  using type = const K;
};
template <class K, class V>
struct std::tuple_element<1, Base::OrderedMapEntry<K, V>> {
  using type = V;
};
