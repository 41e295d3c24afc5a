#pragma once
// What every query of the word detector must give, whatever the words: spans inside the text, in order
// and apart; the quick test agreeing with the full scan; a filtered text as long as the original; the
// plain scan agreeing with the wide one.
#include <map>
#include <string>

#include "core/IllegalWordDetection.h"
#include "core/Utf16.h"
#include "fuzz.h"

namespace fuzz {

inline void CheckQueries(const std::string& text) {
  const auto units = static_cast<int>(Base::Utf16Length(text));
  std::map<int, int> found{{-1, -1}};
  QEL_FUZZ_CHECK(!IllegalWordDetection::DetectIllegalWords(text, false, found));
  int end = 0;
  for (const auto& [start, length] : found) {
    QEL_FUZZ_CHECK(start >= end && length >= 1 && start + length <= units);
    end = start + length;
  }
  QEL_FUZZ_CHECK(IllegalWordDetection::HasBlockWords(text) == !found.empty());
  std::map<int, int> first;
  QEL_FUZZ_CHECK(IllegalWordDetection::DetectIllegalWords(text, true, first) == !found.empty());
  QEL_FUZZ_CHECK(first.size() == (found.empty() ? 0u : 1u));
  // The full scan may lengthen a one-unit finding at the same start; the start is the same.
  if (!first.empty()) QEL_FUZZ_CHECK(first.begin()->first == found.begin()->first);
  const std::string filtered = IllegalWordDetection::Filter(text, u'#');
  QEL_FUZZ_CHECK(static_cast<int>(Base::Utf16Length(filtered)) == units);
  if (found.empty()) QEL_FUZZ_CHECK(filtered == text);
  // The plain scan gives what the wide one gave.
  Base::SetWideWordScan(false);
  std::map<int, int> plain;
  IllegalWordDetection::DetectIllegalWords(text, false, plain);
  const std::string plainFiltered = IllegalWordDetection::Filter(text, u'#');
  Base::SetWideWordScan(true);
  QEL_FUZZ_CHECK(plain == found && plainFiltered == filtered);
}

}  // namespace fuzz
