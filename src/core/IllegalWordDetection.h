#pragma once
// The process-wide detector of listed words in player text (names, chat). Built once from a word list,
// then queried many times: one pass over the text, one table load per unit to see whether a word can
// begin there, and a walk of a flat word trie from the units that can. Characters of `SkipList` are ignored
// between the characters of a word, so spacing or decorating a word does not hide it; matching ignores
// ASCII case.
//
// Positions and lengths count UTF-16 code units of the caller's text. Builds (also one running on the
// task pool) and queries may come from any threads: a build makes new tables while queries go on with
// the old ones and swaps them in at the end; queries share the tables and each keeps its scratch space
// on its own thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A binary word table whose counts cannot be right.
class IllegalWordTableException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IllegalWordDetection {
 public:
  // Blanks, punctuation, symbols, Greek letters, enclosed numbers and box drawing; 348 code units.
  static const std::u16string_view SkipList;

  // Adds the entries of `badwords` (empty ones are passed over). With `backThread` the build runs on the
  // task pool and the call returns at once. A failure is logged, never thrown.
  static void Init(std::vector<std::string> badwords, bool backThread);

  // Adds the words of column `badIdx` of a binary table: a big-endian 32-bit column count N, N type
  // bytes (0 and 3: 4-byte value, 1: 8-byte value, 2: string, others: no bytes), N column names, then
  // rows up to the end of the data, strings as a signed 16-bit byte count plus UTF-8. A corrupt table
  // (rows where no column takes bytes among them) stops the read; the words before the fault are kept
  // and the fault is logged.
  static void Init(std::vector<std::uint8_t> badData, std::int32_t badIdx, bool backThread);

  // Sets `findResult` to a new map from start to length of each found span (skip characters inside the
  // span counted). With `returnWhenFindFirst` returns true at the first finding; otherwise scans the
  // whole text and returns false, the findings being in the map.
  static bool DetectIllegalWords(const std::string& text, bool returnWhenFindFirst, std::map<int, int>& findResult);

  // True when the text holds a listed word.
  static bool HasBlockWords(const std::string& text);

  // The text with every code unit of every found span replaced by `mask`.
  static std::string Filter(const std::string& text, char16_t mask);
};

namespace Base {

// The reader behind the table form of Init: appends the words of column `badIdx` (ASCII capitals
// lowered) as they are read, so that a fault keeps the words before it. Returns the number of row fields
// read, which never exceeds the table's byte count. Throws IllegalWordTableException or
// XBufferOutOfIndexException.
std::uint64_t ReadIllegalWordTable(std::span<const std::uint8_t> data, std::int32_t badIdx,
                                   std::vector<std::u16string>& words);

// False keeps queries on the plain scan where the processor would run the wide one (for tests, which
// check that both give the same results).
void SetWideWordScan(bool on);

// The bytes the detector's tables take now (0 before any build): what a word list costs to hold.
std::size_t IllegalWordTableBytes();

}  // namespace Base
