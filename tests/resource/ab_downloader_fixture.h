#pragma once
// The on-demand downloader on the scripted transport and the manual clock, with its real writer thread.
// Between frames a test waits for the writer's queue to come round (a job of its own), never for time.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "platform/engine.h"
#include "platform/platform.h"
#include "resource/QelABDownLoader.h"
#include "resource/QelPathUtil.h"
#include "support/host_fixture.h"
#include "support/scripted_host_fixture.h"
#include "support/pack_fixture.h"
#include "support/scripted_http.h"

namespace abdl {

using Base::QelFileEntry;
using Base::Resource::QelABDownLoader;
using Base::Resource::QelPathUtil;

inline constexpr const char* kTemplate = "https://cdn.test/res/{0}/";

inline std::string Text(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "Null"; }

// Every callback and OnWriteComplete call, in order, as one line each.
struct Trace {
  std::vector<std::string> lines;

  QelABDownLoader::SuccessCallback Ok(std::string tag) {
    return [this, tag](const std::string& name, const std::optional<std::string>& folder) {
      lines.push_back("ok " + tag + " " + name + " " + Text(folder));
    };
  }
  QelABDownLoader::FailedCallback Failed(std::string tag, std::function<void()> also = nullptr) {
    return [this, tag, also](const std::string& name, const std::optional<std::string>& folder,
                             const QelABDownLoader::Bundle& bundle) {
      lines.push_back("failed " + tag + " " + name + " " + Text(folder) + (bundle ? " bundle" : " null"));
      if (also) also();
    };
  }
};

// Waits until every job pushed to the writer so far has run.
inline void WaitForWriter(QelABDownLoader& dl) {
  if (!dl.thHandler.IsRunning()) return;
  auto done = std::make_shared<std::promise<void>>();
  auto ready = done->get_future();
  dl.thHandler.PushHandler([done](const std::any&) { done->set_value(); }, {});
  ASSERT_EQ(ready.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A writer job that blocks the writer until released; jobs pushed before it have run once it is reached.
class WriterHold {
 public:
  explicit WriterHold(QelABDownLoader& dl) {
    auto gate = gate_.get_future().share();
    auto reached = reached_;
    dl.thHandler.PushHandler(
        [gate, reached](const std::any&) {
          reached->set_value();
          gate.wait();
        },
        {});
    if (!dl.thHandler.IsRunning()) dl.thHandler.Start(600000);
  }
  ~WriterHold() { Release(); }
  bool WaitReached() {
    return reached_->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  void Release() {
    if (!released_) gate_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> gate_;
  std::shared_ptr<std::promise<void>> reached_ = std::make_shared<std::promise<void>>();
  bool released_ = false;
};

class DownLoaderTest : public ScriptedHostTest {
 protected:
  void SetUp() override {
    ScriptedHostTest::SetUp();
    dl().SetDownLoadServers({kTemplate});
    dl().OnWriteComplete = [this](const std::string& key) { trace.lines.push_back("write " + key); };
    dl().SetDownloadEnable(true);
  }

  static QelABDownLoader& dl() { return QelABDownLoader::Singleton(); }

  // An entry listed with the downloader whose URL gives `answer`, by default at once with a bundle; the
  // entry's digest is that of the answer's body.
  QelFileEntry Serve(const std::string& folder, const std::string& resName, int version,
                     testhttp::ScriptedHttp::Answer answer = {}) {
    QelFileEntry e;
    e.folder = folder;
    e.resName = resName;
    e.version = version;
    if (answer.body.empty() && answer.error.empty() && answer.status < 400) answer.body = Body(resName);
    e.md5 = QelPathUtil::GetMd5(answer.body);
    dl().AddFile(e);
    http.On(dl().DownloadUrl(e), std::move(answer));
    return e;
  }
  static std::vector<std::uint8_t> Body(const std::string& resName, std::string_view text = "content") {
    return packfx::TextBundle(resName, text);
  }

  // Frames of 0.1 s until `done`, with the writer left alone (it may be held).
  bool Frames(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit && !done(); ++i) frame(0.1);
    return done();
  }
  // Frames of 0.1 s until `done`, the writer's queue drained before each.
  bool Pump(const std::function<bool()>& done, int limit = 60) {
    for (int i = 0; i < limit && !done(); ++i) {
      WaitForWriter(dl());
      frame(0.1);
    }
    return done();
  }
  bool PumpIdle(int limit = 60) {
    return Pump([] { return dl().IsFree(); }, limit);
  }

  std::string BackFile(const std::string& resName) { return QelPathUtil::GetBackABPath(resName); }
  std::string Read(const std::string& path) {
    if (!std::filesystem::exists(path)) return "<none>";
    const auto bytes = platform::files().ReadAllBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::string> BackListing() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(QelPathUtil::abBackPath()))
      if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), QelPathUtil::abBackPath()).string());
    return out;
  }

  Trace trace;
};

}  // namespace abdl
