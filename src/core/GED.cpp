#include "core/GED.h"

#include "platform/platform.h"

namespace {

struct Dispatchers {
  Base::QelEventDispatcher ED, NED, NED2, GuideED;

  Dispatchers() {
    // Tests start each case with no listeners; the dispatchers themselves stay, as callers may hold them.
    platform::RegisterReset([this] {
      ED.clear();
      NED.clear();
      NED2.clear();
      GuideED.clear();
    });
  }
};

Dispatchers& All() {
  static Dispatchers all;
  return all;
}

}  // namespace

Base::QelEventDispatcher& GED::ED() { return All().ED; }
Base::QelEventDispatcher& GED::NED() { return All().NED; }
Base::QelEventDispatcher& GED::NED2() { return All().NED2; }
Base::QelEventDispatcher& GED::GuideED() { return All().GuideED; }
