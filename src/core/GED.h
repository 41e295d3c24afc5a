#pragma once
// The four process-wide dispatchers, made together on first use and never replaced. The framework
// announces its late results (server list, notices, login history) on ED.
#include "core/QelEventDispatcher.h"

class GED {
 public:
  GED() = delete;
  static Base::QelEventDispatcher& ED();
  static Base::QelEventDispatcher& NED();
  static Base::QelEventDispatcher& NED2();
  static Base::QelEventDispatcher& GuideED();
};
