#pragma once
// A host test whose components and routines write what happened, in order, to one trace.
#include <string>
#include <utility>
#include <vector>

#include "support/host_fixture.h"

class TraceHostTest : public HostTest {
 public:
  // Adds a line to the trace of the running test; outside a test it does nothing.
  static void Trace(std::string line) {
    if (current_) current_->push_back(std::move(line));
  }

 protected:
  void SetUp() override {
    HostTest::SetUp();
    current_ = &trace;
  }
  void TearDown() override {
    current_ = nullptr;
    HostTest::TearDown();
  }

  std::vector<std::string> trace;

 private:
  static inline std::vector<std::string>* current_ = nullptr;
};
