#pragma once
// Recording doubles of the three start-up views. Every call goes, in order, into one shared list
// ("Tip(text)", "SetProgress(0.5)", "ShowTip(text, yes, no)", ...). A popup answers from its script, one
// answer per ShowTip ("yes" or "no" calls that callback at once; "" leaves it waiting); without a script
// the callbacks wait, and Press answers the last shown tip. The language view answers likewise with codes.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/log_text.h"
#include "startup/QelStartupTip.h"

namespace viewfx {

using Calls = std::shared_ptr<std::vector<std::string>>;

class RecordingPopup final : public Base::StartUp::IPopupUI {
 public:
  explicit RecordingPopup(Calls calls) : calls_(std::move(calls)) {}
  std::deque<std::string> script;
  std::function<void()> yes, no;  // of the last ShowTip

  void ShowTip(std::string tip, std::function<void()> yesCallback, std::function<void()> noCallback) override {
    calls_->push_back("ShowTip(" + tip + ", " + (yesCallback ? "yes" : "-") + ", " + (noCallback ? "no" : "-") + ")");
    yes = std::move(yesCallback);
    no = std::move(noCallback);
    if (script.empty()) return;
    const std::string answer = script.front();
    script.pop_front();
    if (!answer.empty()) Press(answer);
  }
  void SetButtonStr(std::string title, std::string yesStr, std::string noStr) override {
    calls_->push_back("SetButtonStr(" + title + ", " + yesStr + ", " + noStr + ")");
  }
  void Dispose() override { calls_->push_back("Popup.Dispose()"); }

  // "yes" or "no": runs that callback of the last tip, when it has one.
  void Press(const std::string& answer) {
    auto cb = answer == "yes" ? yes : no;
    if (cb) cb();
  }

 private:
  Calls calls_;
};

class RecordingLoading final : public Base::StartUp::ILoadingUI {
 public:
  explicit RecordingLoading(Calls calls) : calls_(std::move(calls)) {}
  void Dispose() override { calls_->push_back("Loading.Dispose()"); }
  void SetProgress(float progress) override { calls_->push_back("SetProgress(" + Base::ToLogText(progress) + ")"); }
  void Tip(std::string tip) override { calls_->push_back("Tip(" + tip + ")"); }

 private:
  Calls calls_;
};

class RecordingLanguage final : public Base::StartUp::ILangaugeSelectUI {
 public:
  explicit RecordingLanguage(Calls calls) : calls_(std::move(calls)) {}
  std::deque<std::string> script;
  std::function<void(std::string)> callback;

  void Show(Base::JsonNode array, std::function<void(std::string)> cb, std::string defaultLanguage) override {
    calls_->push_back("Show(" + array.ToString() + ", " + defaultLanguage + ")");
    callback = std::move(cb);
    if (script.empty()) return;
    const std::string code = script.front();
    script.pop_front();
    Choose(code);
  }
  void Dispose() override { calls_->push_back("Language.Dispose()"); }
  void Choose(const std::string& code) {
    if (callback) callback(code);
  }

 private:
  Calls calls_;
};

// The three doubles with one call list; Install sets them as the start-up's views.
struct RecordingViews {
  Calls calls = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<RecordingPopup> popup = std::make_shared<RecordingPopup>(calls);
  std::shared_ptr<RecordingLoading> loading = std::make_shared<RecordingLoading>(calls);
  std::shared_ptr<RecordingLanguage> language = std::make_shared<RecordingLanguage>(calls);

  void Install() const { Base::StartUp::QelStartupTip::SetView(popup, loading, language); }
  std::vector<std::string> Take() {
    auto out = *calls;
    calls->clear();
    return out;
  }
};

}  // namespace viewfx
