#pragma once
// The start-up of the application, once per process: local texts and configuration, data folders, the
// remote version configuration, the language choice, the app check (and the device mark), maintenance
// and repair orders, the forced update, the tables, and the completion. Each step starts an operation of
// another class and names the next step as its completion. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "startup/StartupViews.h"

namespace Base::StartUp {

class QelStartupManager {
 public:
  static QelStartupManager& Singleton();

  // The callback runs once when the sequence ends normally, never when it halts at a quit prompt.
  // With `debugMode` it runs inside the call, right after the local configuration.
  void Start(std::function<void()> callback, bool debugMode);

  std::function<void()> callBack;
  int flag = 0;       // completions received at the base-check join
  int flagTotal = 1;  // completions the join waits for

  // The repair marker: one repair per order.
  static constexpr const char* kRepairMarker = "_StartUp_Repair_Game";

 private:
  QelStartupManager() = default;
  friend struct StartupManagerStatics;

  void selectLanguage();
  void onLanguageChosen(const std::string& code);
  void updateApp();
  void checkApp();
  void endBaseCheck();
  void maintainOrRepair();
  void updateForce();
  void startEnd();
  void InitLanguageFont();

  void localSetup(bool debugMode);
  void repair();
  // Runs `step`; a file-system failure is logged and shown with the write-error prompt, whose "yes" runs
  // the step again and whose "no" quits. `next` runs once the step went through.
  void Guarded(std::function<void()> step, std::function<void()> next);
  // A clearing that leaves no record read before it behind, and keeps the languages chosen in this launch.
  void Clearing(const std::function<void()>& clear);
  // Records a language for the language table, remembering it for later clearings.
  void AddLanguage(const std::string& code);

  bool repairRan_ = false;
  std::vector<std::string> languagesAdded_;
  // The prompts hold their views weakly; the start-up owns the ones it made until it disposes them.
  std::shared_ptr<IPopupUI> popupView_;
  std::shared_ptr<ILoadingUI> loadingView_;
  std::shared_ptr<ILangaugeSelectUI> langaugeView_;
};

}  // namespace Base::StartUp
