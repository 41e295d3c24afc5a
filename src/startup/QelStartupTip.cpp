/*
 * Shows the start-up's prompts and progress texts on three views that it does not own. The views
 * sit in one process-wide record of references, so each call locks the view it needs for the
 * length of that call. When the view is gone, a prompt becomes a log line and progress is dropped.
 * A player's answer returns only through the callbacks passed in, so a step that waits for one
 * goes no further without a view.
 */
#include "startup/QelStartupTip.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/PositionalFormat.h"
#include "core/QelDebuger.h"
#include "core/TextPieces.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "resource/QelPathUtil.h"
#include "startup/QelLanguageConfig.h"

namespace Base::StartUp {

namespace {

struct Views {
  ViewRef<IPopupUI> popup;
  ViewRef<ILoadingUI> loading;
  ViewRef<ILangaugeSelectUI> langauge;
};

Views& V() {
  static Views v;
  return v;
}

// Runs during static initialisation, so a platform reset also forgets views that belong to the
// state being torn down.
const int kResetRegistered = [] {
  platform::RegisterReset([] { V() = Views{}; });
  return 0;
}();

// Two decimals inside a colour tag: 1.5 gives "[color=#d7d2c5]1.50[/color]". The size passed to
// snprintf makes an overlong number end early instead of running past the buffer.
std::string Done(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", amount);
  return std::string("[color=#d7d2c5]") + buf + "[/color]";
}

}  // namespace

QelStartupTip& QelStartupTip::Singleton() {
  static QelStartupTip instance;
  return instance;
}

std::shared_ptr<IPopupUI> QelStartupTip::popupView() { return V().popup.lock(); }
void QelStartupTip::popupView(const std::shared_ptr<IPopupUI>& view) { V().popup = view; }
std::shared_ptr<ILoadingUI> QelStartupTip::loadingView() { return V().loading.lock(); }
void QelStartupTip::loadingView(const std::shared_ptr<ILoadingUI>& view) { V().loading = view; }
std::shared_ptr<ILangaugeSelectUI> QelStartupTip::langaugeView() { return V().langauge.lock(); }
void QelStartupTip::langaugeView(const std::shared_ptr<ILangaugeSelectUI>& view) { V().langauge = view; }

void QelStartupTip::SetView(const std::shared_ptr<IPopupUI>& popup, const std::shared_ptr<ILoadingUI>& loading,
                            const std::shared_ptr<ILangaugeSelectUI>& langauge) {
  V() = Views{popup, loading, langauge};
}

void QelStartupTip::ShowLanguageSelect(const JsonNode& array, std::function<void(std::string)> callback) {
  if (auto view = langaugeView())
    view->Show(array, std::move(callback), Resource::QelPathUtil::resLanguage());
  else
    QelDebuger::Err("LanguageSelect", array.ToString());
}

void QelStartupTip::ShowPopup(const std::string& seg, const std::string& text, std::function<void()> cbYes,
                              std::function<void()> cbNo) {
  auto view = popupView();
  // The view is tested before the default refusal is filled in, so a missing view logs the text
  // and does not quit the game.
  if (!view) {
    QelDebuger::Err(seg, text);
    return;
  }
  // Callers such as QelVersionConfig pass nullptr here and rely on a refusal ending the game.
  if (!cbNo) cbNo = [] { Singleton().quitGame(); };
  view->ShowTip(text, std::move(cbYes), std::move(cbNo));
}

void QelStartupTip::TipNoNetwork(const std::string& seg, std::function<void()> cbYes, std::function<void()> cbNo) {
  ShowPopup(seg, QelLanguageConfig::neterror, std::move(cbYes), std::move(cbNo));
}

void QelStartupTip::TipWriteFileError(const std::string& seg, std::function<void()> cbYes,
                                      std::function<void()> cbNo) {
  ShowPopup(seg, QelLanguageConfig::writeFileFailed, std::move(cbYes), std::move(cbNo));
}

void QelStartupTip::TipForRestartGame(const std::string& tip, std::function<void()> cb) {
  auto view = popupView();
  if (!view) {
    QelDebuger::Err(tip);
    return;
  }
  // The quit default covers the confirming answer here, because this prompt is given no refusal
  // callback at all.
  if (!cb) cb = [] { Singleton().quitGame(); };
  view->ShowTip(tip, std::move(cb), nullptr);
}

void QelStartupTip::TipNewAppUpdate(int curVer, int oldVer, std::int64_t /*size: not shown*/,
                                    std::function<void()> yesCb, std::function<void()> noCb) {
  // Placeholder {0} takes curVer and {1} takes oldVer. Unlike ShowPopup, a null noCb goes to the
  // view unchanged, so the caller decides what a refusal does.
  const std::string text = FormatPositional(QelLanguageConfig::foundNewVersion, curVer, oldVer);
  if (auto view = popupView())
    view->ShowTip(text, std::move(yesCb), std::move(noCb));
  else
    QelDebuger::Log(text);
}

void QelStartupTip::TipProgress(const std::string& seg, float progress, double totalSize, bool hideProgress) {
  auto view = loadingView();
  if (!view) return;
  // A NaN would reach the bar and the amounts as NaN.
  const float p = std::isnan(progress) ? 0.f : std::fmin(progress, 1.f);
  // Amounts arrive in K. With totalSize 2048 and progress 0.5, done is 1024, and the division
  // below turns the pair into 1.00 and 2 with unit "M".
  double done = p * totalSize, total = totalSize;
  std::string unit = "K";
  // The switch to M comes at half a megabyte, so 600 K at progress 0.5 already reads as 0.29 M
  // done.
  if (totalSize > 512) {
    done /= 1024;
    total /= 1024;
    unit = "M";
  }
  // The caller's short class name picks the texts; a name outside these three branches leaves the
  // view as it was.
  if (seg == "QelApplicationUpdater") {
    // The cap above does not raise negative progress, so the test takes in everything up to zero
    // and shows the text without amounts.
    view->Tip(p <= 0 ? QelLanguageConfig::downloadNewVersion
                     : FormatPositional(QelLanguageConfig::downloadNewVersionParam, Done(done), total, unit));
    view->SetProgress(hideProgress ? -1.f : p);
  } else if (seg == "QelForceFileList") {
    if (hideProgress) {
      view->Tip(QelLanguageConfig::loadingRes);
      view->SetProgress(-1);
    } else {
      view->Tip(FormatPositional(QelLanguageConfig::updatingResParam, Done(done), total, unit));
      view->SetProgress(p);
    }
  } else if (seg == "QelVersionConfig") {
    view->Tip(QelLanguageConfig::checkForUpdate);
    view->SetProgress(-1);
  }
}

void QelStartupTip::TipForceResUpdate(const std::string& /*title: not shown*/, const std::string& tip,
                                      std::int64_t size, std::function<void()> callback) {
  auto view = popupView();
  if (!view) {
    QelDebuger::Err(tip, size);
    return;
  }
  const std::string language = Resource::QelPathUtil::resLanguage();
  const std::string& fallback = QelLanguageConfig::DefaultLanguage();
  const std::string* ownText = nullptr;
  const std::string* defaultText = nullptr;
  std::vector<std::vector<std::string>> parts;
  // With "en+Get {0};fr+Prendre {0}" and language "fr", the pieces are {"en","Get {0}"} and
  // {"fr","Prendre {0}"}, and ownText ends at the second. The pointers refer into `parts`, which
  // must stay unchanged until the text is shown.
  for (const auto& entry : SplitText(tip, ';')) parts.push_back(SplitText(entry, '+'));
  for (const auto& p : parts) {
    // A plain text without "+" yields a single piece and is skipped, which leaves both pointers
    // null and the whole tip as the choice below.
    if (p.size() < 2) continue;
    if (p[0] == language) ownText = &p[1];
    if (p[0] == fallback) defaultText = &p[1];
  }
  const std::string& chosen = ownText ? *ownText : defaultText ? *defaultText : tip;
  // The size comes in bytes: 1536 is shown as 1.5.
  const float kilo = static_cast<float>(size) / 1024.f;
  view->ShowTip(FormatPositional(chosen, kilo), std::move(callback), [] { Singleton().quitGame(); });
}

void QelStartupTip::DisposeView() {
  // Works on a copy, so a Dispose that sets or clears views cannot change which ones are disposed
  // here. The record is emptied last, which also drops a view set in the meantime.
  const Views views = V();
  if (auto v = views.popup.lock()) v->Dispose();
  if (auto v = views.loading.lock()) v->Dispose();
  if (auto v = views.langauge.lock()) v->Dispose();
  V() = Views{};
}

void QelStartupTip::quitGame() { platform::device().Quit(); }

}  // namespace Base::StartUp
