#pragma once
// The start-up's prompts and progress texts. Without a view each prompt falls back to a log line.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Json.h"
#include "startup/StartupViews.h"

namespace Base::StartUp {

class QelStartupTip {
 public:
  static QelStartupTip& Singleton();

  // The views, set when the start-up begins; each reads null once gone.
  static std::shared_ptr<IPopupUI> popupView();
  static void popupView(const std::shared_ptr<IPopupUI>& view);
  static std::shared_ptr<ILoadingUI> loadingView();
  static void loadingView(const std::shared_ptr<ILoadingUI>& view);
  static std::shared_ptr<ILangaugeSelectUI> langaugeView();
  static void langaugeView(const std::shared_ptr<ILangaugeSelectUI>& view);
  // Replaces all three.
  static void SetView(const std::shared_ptr<IPopupUI>& popup, const std::shared_ptr<ILoadingUI>& loading,
                      const std::shared_ptr<ILangaugeSelectUI>& langauge);

  void ShowLanguageSelect(const JsonNode& array, std::function<void(std::string)> callback);
  // A missing "no" callback quits the game.
  void TipNoNetwork(const std::string& seg, std::function<void()> cbYes, std::function<void()> cbNo);
  void TipWriteFileError(const std::string& seg, std::function<void()> cbYes, std::function<void()> cbNo);
  // A missing callback quits the game.
  void TipForRestartGame(const std::string& tip, std::function<void()> cb);
  void TipNewAppUpdate(int curVer, int oldVer, std::int64_t size, std::function<void()> yesCb,
                       std::function<void()> noCb);
  // `seg`: the short class name of the calling downloader.
  void TipProgress(const std::string& seg, float progress, double totalSize, bool hideProgress);
  // `tip`: "lang+text" entries joined by ";", or one plain text; "{0}" takes the size in K.
  void TipForceResUpdate(const std::string& title, const std::string& tip, std::int64_t size,
                         std::function<void()> callback);
  void DisposeView();
  void quitGame();

 private:
  QelStartupTip() = default;
  void ShowPopup(const std::string& seg, const std::string& text, std::function<void()> cbYes,
                 std::function<void()> cbNo);
};

}  // namespace Base::StartUp
