#include "core/Utf8Wide.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QEL_WIDE_UTF8 1
#else
#define QEL_WIDE_UTF8 0
#endif

namespace Base {

#if QEL_WIDE_UTF8

namespace {

// Built for the wider set, called only when the processor has it. Chosen in code, not by the loader: a
// load-time choice runs before the sanitizers' runtimes are ready.
#define QEL_WIDE __attribute__((target("avx2")))

using U8 = unsigned char;

QEL_WIDE inline __m256i Load32(const U8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QEL_WIDE inline __m256i Bytes32(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }

// ---- checking ----

// 'A' to 'Z' among the bytes (non-zero bytes), moved to -128 to -103 first.
QEL_WIDE inline __m256i Capitals(__m256i v) {
  return _mm256_cmpgt_epi8(Bytes32(-102), _mm256_add_epi8(v, Bytes32(0x80 - 'A')));
}

// The faults among the 32 bytes at p (non-zero bytes), judged with the three bytes before p: a byte is a
// continuation exactly where a lead before it needs one; no C0, C1, or F5 to FF; after E0 and F0 no
// overlong form, after ED no surrogate, after F4 nothing past U+10FFFF. The capitals go into `capitals`.
// v1 to v3 are the bytes one, two and three before those of v0.
QEL_WIDE inline __m256i BlockFaults(__m256i v0, __m256i v1, __m256i v2, __m256i v3, __m256i& capitals) {
  const __m256i zero = _mm256_setzero_si256();
  capitals = _mm256_or_si256(capitals, Capitals(v0));
  const __m256i continuation = _mm256_cmpgt_epi8(Bytes32(-64), v0);  // 80 to BF
  // A lead of two or more bytes one before, of three or more two before, of four three before.
  const __m256i need =
      _mm256_or_si256(_mm256_subs_epu8(v1, Bytes32(0xBF)),
                      _mm256_or_si256(_mm256_subs_epu8(v2, Bytes32(0xDF)), _mm256_subs_epu8(v3, Bytes32(0xEF))));
  __m256i faults = _mm256_cmpeq_epi8(continuation, _mm256_cmpeq_epi8(need, zero));
  faults = _mm256_or_si256(faults, _mm256_cmpeq_epi8(_mm256_and_si256(v0, Bytes32(0xFE)), Bytes32(0xC0)));
  faults = _mm256_or_si256(faults, _mm256_subs_epu8(v0, Bytes32(0xF4)));
  const __m256i belowA0 = _mm256_cmpeq_epi8(_mm256_and_si256(v0, Bytes32(0x20)), zero);
  const __m256i below90 = _mm256_cmpeq_epi8(_mm256_and_si256(v0, Bytes32(0x30)), zero);
  faults = _mm256_or_si256(faults, _mm256_and_si256(_mm256_cmpeq_epi8(v1, Bytes32(0xE0)), belowA0));
  faults = _mm256_or_si256(faults, _mm256_andnot_si256(belowA0, _mm256_cmpeq_epi8(v1, Bytes32(0xED))));
  faults = _mm256_or_si256(faults, _mm256_and_si256(_mm256_cmpeq_epi8(v1, Bytes32(0xF0)), below90));
  faults = _mm256_or_si256(faults, _mm256_andnot_si256(below90, _mm256_cmpeq_epi8(v1, Bytes32(0xF4))));
  return faults;
}

QEL_WIDE inline __m256i BlockFaults(const U8* p, __m256i& capitals) {
  return BlockFaults(Load32(p), Load32(p - 1), Load32(p - 2), Load32(p - 3), capitals);
}

// The first 32 bytes of a text, with nothing before them.
QEL_WIDE inline __m256i FirstBlockFaults(const U8* p, __m256i& capitals) {
  const __m256i v0 = Load32(p);
  const __m256i before = _mm256_permute2x128_si256(v0, v0, 0x08);  // zeros, then the low half
  return BlockFaults(v0, _mm256_alignr_epi8(v0, before, 15), _mm256_alignr_epi8(v0, before, 14),
                     _mm256_alignr_epi8(v0, before, 13), capitals);
}

// Bytes [from, to) (at most 32) with the three before them copied into a zeroed block, so that the
// checks read nothing outside the text; the zeros past `to` are read as ASCII, so a character cut off at
// `to` is a fault.
QEL_WIDE inline __m256i StagedFaults(const U8* b, std::size_t from, std::size_t to, __m256i& capitals) {
  alignas(32) U8 stage[3 + 32 + 29] = {};
  const std::size_t before = std::min<std::size_t>(from, 3);
  std::memcpy(stage + 3 - before, b + from - before, before);
  std::memcpy(stage + 3, b + from, to - from);
  return BlockFaults(stage + 3, capitals);
}

// Whether bytes [begin, end) are well-formed; `capital` tells whether they hold 'A' to 'Z'.
QEL_WIDE bool WellFormed(const U8* b, std::size_t begin, std::size_t end, bool& capital) {
  __m256i faults = _mm256_setzero_si256(), capitals = _mm256_setzero_si256();
  std::size_t p = begin;
  if (end - p < 32) {
    faults = StagedFaults(b, p, end, capitals);
    p = end;
  } else if (p == 0) {
    faults = FirstBlockFaults(b, capitals);
    p += 32;
  } else if (p < 3) {
    faults = StagedFaults(b, p, p + 32, capitals);
    p += 32;
  }
  for (; end - p >= 32; p += 32) faults = _mm256_or_si256(faults, BlockFaults(b + p, capitals));
  // The last block ends at `end`, over bytes already checked: the checks give the same answer twice.
  if (p < end)
    faults =
        _mm256_or_si256(faults, end >= 35 ? BlockFaults(b + end - 32, capitals) : StagedFaults(b, p, end, capitals));
  capital = _mm256_testz_si256(capitals, capitals) == 0;
  // A character cut off at the end, whichever block saw its lead.
  if (b[end - 1] >= 0xC0 || (end >= 2 && b[end - 2] >= 0xE0) || (end >= 3 && b[end - 3] >= 0xF0)) return false;
  return _mm256_testz_si256(faults, faults) != 0;
}

// ---- decoding ----

// Sixteen bytes at a time: the unit a character would give if it began at each byte, in 16-bit lanes,
// then the lanes of the bytes that begin one moved together. Nothing in a step waits on the step before
// but the place it writes to.

// For each set of eight lanes to keep, the byte shuffle that moves them to the front.
struct Compactions {
  std::array<std::array<U8, 16>, 256> shuffle{};
  Compactions() {
    for (unsigned mask = 0; mask < 256; ++mask) {
      auto& s = shuffle[mask];
      s.fill(0x80);
      unsigned out = 0;
      for (unsigned lane = 0; lane < 8; ++lane) {
        if (!(mask >> lane & 1)) continue;
        s[2 * out] = static_cast<U8>(2 * lane);
        s[2 * out + 1] = static_cast<U8>(2 * lane + 1);
        ++out;
      }
    }
  }
};

const Compactions& CompactionTable() {
  static const Compactions table;
  return table;
}

QEL_WIDE inline __m256i Words16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }

// The characters that begin at the bytes of `leads` among the 16 of b0; b1 and b2 are the bytes one and
// two after those.
QEL_WIDE inline void DecodeBlock(__m128i b0, __m128i b1, __m128i b2, unsigned leads, char16_t*& out,
                                 const Compactions& c) {
  const __m256i w0 = _mm256_cvtepu8_epi16(b0);
  const __m256i c1 = _mm256_and_si256(_mm256_cvtepu8_epi16(b1), Words16(0x3F));
  const __m256i c2 = _mm256_and_si256(_mm256_cvtepu8_epi16(b2), Words16(0x3F));
  const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(w0, Words16(0x1F)), 6), c1);
  // The shift by 12 keeps the low four bits of the lead.
  const __m256i three = _mm256_or_si256(_mm256_slli_epi16(w0, 12), _mm256_or_si256(_mm256_slli_epi16(c1, 6), c2));
  __m256i units = _mm256_blendv_epi8(w0, two, _mm256_cmpgt_epi16(w0, Words16(0xBF)));
  units = _mm256_blendv_epi8(units, three, _mm256_cmpgt_epi16(w0, Words16(0xDF)));
  const unsigned low = leads & 0xFF, high = leads >> 8;
  const __m128i lo = _mm_shuffle_epi8(_mm256_castsi256_si128(units),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(c.shuffle[low].data())));
  const __m128i hi = _mm_shuffle_epi8(_mm256_extracti128_si256(units, 1),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(c.shuffle[high].data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
  out += __builtin_popcount(low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), hi);
  out += __builtin_popcount(high);
}

// The characters that begin from s[q] to before s[limit], one at a time (continuation bytes at q belong
// to a character before); returns where the last one ends.
std::size_t DecodeEach(const U8* s, std::size_t q, std::size_t limit, char16_t*& out) {
  while (q < limit) {
    const std::uint32_t c = s[q];
    if ((c & 0xC0) == 0x80) {
      ++q;
    } else if (c < 0x80) {
      *out++ = static_cast<char16_t>(c);
      q += 1;
    } else if (c < 0xE0) {
      *out++ = static_cast<char16_t>((c & 0x1F) << 6 | (s[q + 1] & 0x3Fu));
      q += 2;
    } else if (c < 0xF0) {
      *out++ = static_cast<char16_t>((c & 0x0F) << 12 | (s[q + 1] & 0x3Fu) << 6 | (s[q + 2] & 0x3Fu));
      q += 3;
    } else {
      const std::uint32_t cp =
          (c & 0x07) << 18 | (s[q + 1] & 0x3Fu) << 12 | (s[q + 2] & 0x3Fu) << 6 | (s[q + 3] & 0x3Fu);
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      q += 4;
    }
  }
  return q;
}

// The 16 bytes b0 at s[p] (b1 and b2 as for DecodeBlock), the characters that begin at the bytes of
// `keep`: decoded in lanes, or one at a time from `from` when one of them begins a four-byte character
// (two units). Returns where the next block starts.
QEL_WIDE inline std::size_t DecodeAt(const U8* s, std::size_t p, __m128i b0, __m128i b1, __m128i b2, unsigned keep,
                                     std::size_t from, std::size_t end, char16_t*& out, const Compactions& c) {
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(b0));
  const auto fours = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(b0, _mm_set1_epi8(-17)))) & high & keep;
  if (fours != 0) return DecodeEach(s, from, std::min(p + 16, end), out);
  const auto leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(b0, _mm_set1_epi8(-65)))) & keep;
  DecodeBlock(b0, b1, b2, leads, out, c);
  return p + 16;
}

QEL_WIDE std::size_t Decode(const U8* b, std::size_t begin, std::size_t end, char16_t* out) {
  const Compactions& c = CompactionTable();
  const auto load = [](const U8* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  char16_t* o = out;
  std::size_t p = begin;
  while (end - p >= 18) p = DecodeAt(b, p, load(b + p), load(b + p + 1), load(b + p + 2), 0xFFFF, p, end, o, c);
  if (end - p == 17) {
    const __m128i b1 = load(b + p + 1);
    p = DecodeAt(b, p, load(b + p), b1, _mm_srli_si128(b1, 1), 0xFFFF, p, end, o, c);
  }
  if (p < end && end >= 16) {
    // The last 16 bytes of the text, those before p left out; the bytes after the end read as zeros.
    const std::size_t q = end - 16;
    const __m128i b0 = load(b + q);
    DecodeAt(b, q, b0, _mm_srli_si128(b0, 1), _mm_srli_si128(b0, 2), 0xFFFFu << (p - q) & 0xFFFF, p, end, o, c);
  } else if (p < end) {
    DecodeEach(b, p, end, o);
  }
  return static_cast<std::size_t>(o - out);
}

QEL_WIDE bool HasCapital(const U8* b, std::size_t n) {
  if (n < 32) {
    alignas(32) U8 stage[32] = {};
    std::memcpy(stage, b, n);
    return _mm256_movemask_epi8(Capitals(Load32(stage))) != 0;
  }
  __m256i capitals = _mm256_setzero_si256();
  for (std::size_t i = 0; n - i >= 32; i += 32) {
    capitals = _mm256_or_si256(capitals, Capitals(Load32(b + i)));
    if ((i & 1023) == 992 && _mm256_testz_si256(capitals, capitals) == 0) return true;
  }
  // The last 32 bytes, over some already seen.
  capitals = _mm256_or_si256(capitals, Capitals(Load32(b + n - 32)));
  return _mm256_testz_si256(capitals, capitals) == 0;
}

}  // namespace

bool WideUtf8Available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

std::size_t DecodeWellFormedUtf8(std::string_view text, std::size_t begin, std::size_t end, char16_t* out,
                                 bool* capital) {
  const auto* b = reinterpret_cast<const U8*>(text.data());
  bool has = false;
  const bool wellFormed = begin >= end || WellFormed(b, begin, end, has);
  if (capital) *capital = has;
  if (!wellFormed) return std::string_view::npos;
  return begin >= end ? 0 : Decode(b, begin, end, out);
}


#else

bool WideUtf8Available() { return false; }
std::size_t DecodeWellFormedUtf8(std::string_view, std::size_t, std::size_t, char16_t*, bool*) {
  return std::string_view::npos;
}

#endif

namespace {

// Eight bytes at a time: a byte of A to Z stands for that letter, and no other byte does.
bool HasCapitalEach(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // Per byte below 0x80: at least 'A', and not past 'Z'.
    const std::uint64_t low = w & ~kHigh;
    if ((low + 0x3F * kOnes) & ~(low + 0x25 * kOnes) & ~w & kHigh) return true;
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<unsigned char>(*p - 'A') < 26) return true;
  }
  return false;
}

}  // namespace

bool HasAsciiCapital(std::string_view text, bool wide) {
#if QEL_WIDE_UTF8
  if (wide && WideUtf8Available()) return HasCapital(reinterpret_cast<const U8*>(text.data()), text.size());
#endif
  return HasCapitalEach(text);
}

}  // namespace Base
