/*
 * Ties one headless host to each test's lifetime: SetUp builds it from the virtual Options(),
 * which derived fixtures override to change the set-up, and the accessors and frame helpers may be
 * used only until TearDown destroys it.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "host/headless_host.h"

// A fresh headless host on the manual clock for each test.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { host_ = std::make_unique<host::HeadlessHost>(Options()); }
  void TearDown() override { host_.reset(); }
  virtual host::HeadlessHost::Options Options() { return {}; }

  host::HeadlessHost& host() { return *host_; }
  host::HostLog& log() { return host_->log; }
  void frame(double dt = 1.0 / 60) { host_->runFrame(dt); }
  void frames(int n, double dt = 1.0 / 60) { host_->runFrames(n, dt); }

  std::unique_ptr<host::HeadlessHost> host_;
};
