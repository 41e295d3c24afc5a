#pragma once
// A console host whose built-in resources bundle "_res_data" holds the start-up's built-in texts
// ("channel", "LocalConfig", "language"), written with the pack writer. Restart gives a fresh process
// (statics reset, same data folder), for tables whose rows each need their own start.
#include <filesystem>
#include <map>
#include <string>

#include "host/files.h"
#include "support/console_fixture.h"
#include "support/pack_fixture.h"

class StartupTextsTest : public ConsoleHostTest {
 protected:
  // Texts by name; a text left out is missing from the bundle.
  using Texts = std::map<std::string, std::string>;

  void InstallTexts(const Texts& texts) {
    qelpack::BundleWriter res("_res_data.9");
    for (const auto& [name, text] : texts) res.Text(name, text);
    res.Text("_placeholder", "");  // a bundle with no asset at all is still a bundle
    qelpack::PackWriter pack;
    pack.Add("_res_data.9", res);
    packfx::InstallPack(host(), pack);
  }

  // A new process on the same data folder and preferences file: every static starts again.
  void Restart() {
    auto o = Options();
    o.dataDir = host().dataDir();
    o.preferencesFile = prefsFile_;
    o.device = host().device->profile();
    host_.reset();
    host_ = std::make_unique<host::HeadlessHost>(o);
    platform::preferences().SetInt("Debuger_doDebug", 1);
    Base::QelDebuger::Enabled(true);
  }

  host::HeadlessHost::Options Options() override {
    auto o = ConsoleHostTest::Options();
    o.dataDir = dir_;
    o.preferencesFile = prefsFile_;
    return o;
  }
  void TearDown() override {
    ConsoleHostTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::string dir_ = host::FreshTempDir("qel-startup-");
  const std::string prefsFile_ = dir_ + "/prefs.json";
};
