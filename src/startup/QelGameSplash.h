#pragma once
// The splash on the receiver object "[SplashReciever]": the pictures by channel, the native hand-shake,
// the fade of each picture, and the native side's review-state message. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

class QelGameSplash : public platform::Component {
  QEL_TYPE(QelGameSplash, "QelGameSplash", platform::Component)

 public:
  static constexpr const char* ReceiverName = "[SplashReciever]";
  static constexpr const char* SplashFlagKey = "Game_Splash_flag";
  static constexpr const char* UnderMarkKey = "___SetVeskAndroidSDKUnderMark___";
  static constexpr float FadeSeconds = 0.5f;
  static constexpr float HoldSeconds = 1.5f;
  static constexpr float SecondsPerPicture = 2.5f;

  // The messages "DoSplash" and "DoUnderMark" from the native side.
  static void Describe(platform::TypeInfo& type);

  // The full-screen container and the picture element; null before the start and after the end.
  platform::Ref<platform::UiComponent> view;
  std::shared_ptr<platform::UiImage> img;
  // Called once, by whichever ends the sequence first; null after the end.
  std::function<void()> callback;
  bool splashFlag = false;
  // Built-in paths of the pictures; Show picks them by channel.
  static inline std::vector<std::string> texArr{"splash/logo_cn"};

  static void Show(std::function<void()> callBack);
  void DoSplash(const std::string& msg);
  void DoUnderMark(const std::string& msg);
  void Init(std::function<void()> callBack) { callback = std::move(callBack); }

 private:
  void tweenNext(int idx);
  void onSplashEnd();

  // What is still to come once the sequence runs; all cancelled by the end.
  std::int64_t firstId_ = -1, timerId_ = -1, nextId_ = -1;
  std::weak_ptr<platform::UiTween> tween_;
};
