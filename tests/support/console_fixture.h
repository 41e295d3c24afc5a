#pragma once
// A headless host whose logger records every line in its console (debug logging on), for tests that
// read what a service logged.
#include <string>
#include <vector>

#include "core/QelDebuger.h"
#include "support/host_fixture.h"

class ConsoleHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    platform::preferences().SetInt("Debuger_doDebug", 1);
    Base::QelDebuger::Enabled(true);
  }
  // The console lines that start with `prefix`, oldest first.
  static std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Base::QelDebuger::ConsoleLines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // How many console lines hold `part` anywhere.
  static int Logged(const std::string& part) {
    int n = 0;
    for (const auto& l : Base::QelDebuger::ConsoleLines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
};
