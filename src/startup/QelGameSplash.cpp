/*
 * Show picks the pictures for the channel, creates the receiver object and either starts the
 * splash itself or leaves that to a "DoSplash" message from the native side. DoSplash builds a
 * black curtain and starts two things side by side: the chain of tweenNext calls, one per picture,
 * and a timer for the whole sequence. Whichever finishes first calls onSplashEnd, which cancels
 * the rest, removes the view, runs the callback and destroys the object. Scheduled work refers to
 * the component through a Ref and does nothing once it is gone.
 */
#include "startup/QelGameSplash.h"

#include <exception>

#include "bridge/QelAndroidBrigde.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/assets.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "resource/QelBibResources.h"
#include "startup/QelChannelManager.h"

using Base::QelCoroutineManager;
using Base::QelDebuger;
using Base::StartUp::QelChannelManager;

namespace {

// Show overwrites this static list, so a reset has to put the initial picture back.
const int kResetRegistered = [] {
  platform::RegisterReset([] { QelGameSplash::texArr = {"splash/logo_cn"}; });
  return 0;
}();

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The parameters are taken by value because the routine outlives the call that created it.
platform::Routine AfterOneFrame(platform::Ref<QelGameSplash> self, std::function<void(QelGameSplash&)> then) {
  co_yield platform::NextFrame{};
  if (auto* s = self.get()) then(*s);
}

}  // namespace

void QelGameSplash::Describe(platform::TypeInfo& type) {
  type.messages["DoSplash"] = [](platform::Object& o, const std::string& msg) {
    static_cast<QelGameSplash&>(o).DoSplash(msg);
  };
  type.messages["DoUnderMark"] = [](platform::Object& o, const std::string& msg) {
    static_cast<QelGameSplash&>(o).DoUnderMark(msg);
  };
}

void QelGameSplash::Show(std::function<void()> callBack) {
  // Must come before ChannelName() is read for the choice below.
  QelChannelManager::Init();
  const std::string& channel = QelChannelManager::ChannelName();
  // The order matters, since these are substring tests: "vesksdk_iostwo" also contains
  // "vesksdk_ios" and must be tried first. A channel such as "nosdk" gets no pictures, and another
  // "vesk" channel keeps the list as it stands.
  if (Contains(channel, "vqsdk") || channel == "editor")
    texArr = {"splash/health"};
  else if (!Contains(channel, "vesk"))
    texArr.clear();
  else if (Contains(channel, "vesksdk_android"))
    texArr = {"splash/health_vesk_android"};
  else if (Contains(channel, "vesksdk_ios") && Contains(channel, "vesksdk_iostwo"))
    texArr = {"splash/health_vesk_tf"};
  else if (Contains(channel, "vesksdk_ios"))
    texArr = {"splash/health_vesk"};

  auto& go = platform::engine().CreateGameObject(ReceiverName);
  auto* splash = go.AddComponent<QelGameSplash>();
  splash->callback = std::move(callBack);
  // The flag is stored by the first splash, so later launches start without waiting for the native
  // side.
  if (platform::preferences().GetInt(SplashFlagKey, -1) > 0 || channel == "nosdk" || channel == "nosdk_ios" ||
      channel == "vqsdk" || channel == "vqsdk_ios") {
    splash->DoSplash("");
    return;
  }
  // A hand-shake that never reached the native side would leave the start-up waiting for ever.
  if (!Base::QelAndroidBrigde::Singleton().CallMethod("WaitSplash", {ReceiverName})) splash->DoSplash("");
}

void QelGameSplash::DoSplash(const std::string& msg) {
  // Show and the native message can both arrive here; the second call must not build another view
  // or timer.
  if (splashFlag) return;
  splashFlag = true;
  QelDebuger::Wrn("开始闪屏了", msg);
  platform::preferences().SetInt(SplashFlagKey, 1);
  platform::preferences().Save();

  auto& ui = platform::ui();
  ui.SetContentScaleFactor(1280, 720, platform::UiScreenMatch::MatchWidthOrHeight);
  auto& root = ui.root();
  auto container = std::make_shared<platform::UiComponent>();
  container->sortingOrder(10);
  root.AddChild(container);
  auto curtain = std::make_shared<platform::UiRect>();
  curtain->SetSize(root.width(), root.height());
  curtain->DrawRect(0, {0, 0, 0, 1}, {0, 0, 0, 1});
  curtain->AddRelation(root, platform::UiRelation::Size);
  container->AddChild(curtain);
  view = container;
  img = std::make_shared<platform::UiImage>();

  auto* scheduler = QelCoroutineManager::Singleton();
  if (!scheduler) {
    QelDebuger::Err("QelGameSplash: no QelCoroutineManager, the splash ends at once");
    onSplashEnd();
    return;
  }
  const platform::Ref<QelGameSplash> self(this);
  firstId_ = scheduler->startCoroutine(AfterOneFrame(self, [](QelGameSplash& s) {
    // This call is already running, so its id is cleared and onSplashEnd will not try to stop it.
    s.firstId_ = -1;
    s.tweenNext(0);
  }));
  // A picture takes 0.5 s to fade in and 1.5 s to hold, against 2.5 s allowed here. One picture
  // thus normally ends through the chain after about 2 s, and the timer steps in when the chain
  // stalls. With no pictures the delay is 0.
  timerId_ = scheduler->delayedCall(SecondsPerPicture * static_cast<float>(texArr.size()), [self] {
    if (auto* s = self.get()) {
      s->timerId_ = -1;
      s->onSplashEnd();
    }
  });
}

void QelGameSplash::tweenNext(int idx) {
  nextId_ = -1;
  auto container = view.lock();
  if (!container || !img) return;
  if (idx >= static_cast<int>(texArr.size())) {
    onSplashEnd();
    return;
  }
  // A missing picture (logged by the built-in loader) stops the chain; the timer ends the splash.
  auto texture = Base::Resource::QelBibResources::Load<platform::Texture2D>(texArr[static_cast<std::size_t>(idx)]);
  if (!texture) return;
  img->texture(texture);
  container->AddChild(img);
  const bool vesk = Contains(QelChannelManager::ChannelName(), "vesk");
  const float w = vesk ? 1700.f : static_cast<float>(texture->width);
  const float h = vesk ? 956.f : static_cast<float>(texture->height);
  img->SetSize(w, h);
  auto& root = platform::ui().root();
  // Centres the picture even when it is larger than the screen: a width of 1700 on a root of 1280
  // gives x = -210, cutting both sides equally.
  img->SetXY((root.width() - w) * 0.5f, (root.height() - h) * 0.5f);
  img->alpha(0);
  auto tween = platform::ui().Tween(*img, platform::UiTweenProperty::Alpha, 1, FadeSeconds);
  tween_ = tween;
  const platform::Ref<QelGameSplash> self(this);
  tween->OnComplete([self, idx] {
    auto* s = self.get();
    auto* scheduler = QelCoroutineManager::Singleton();
    // The fade may complete after the splash has ended; without a view there is nothing to
    // continue.
    if (!s || !scheduler || !s->view) return;
    s->nextId_ = scheduler->delayedCall(HoldSeconds, [self, idx] {
      if (auto* again = self.get()) again->tweenNext(idx + 1);
    });
  });
}

void QelGameSplash::onSplashEnd() {
  // Nothing still scheduled may touch the container once it is gone.
  if (auto* scheduler = QelCoroutineManager::Singleton()) {
    for (auto* id : {&firstId_, &timerId_, &nextId_}) {
      if (*id >= 0) scheduler->stopCoroutine(*id);
      *id = -1;
    }
  }
  // Killed before the container is disposed, since it animates the picture inside it.
  if (auto tween = tween_.lock()) tween->Kill();
  tween_.reset();
  if (auto container = view.lock()) container->Dispose();
  view = nullptr;
  img = nullptr;
  // Taken out first: the completion runs once, even when it throws or ends the splash again.
  auto done = std::move(callback);
  // A moved-from function may still hold something, so it is emptied explicitly.
  callback = nullptr;
  if (done) {
    // An exception is logged and held here, so that the object is still destroyed below.
    try {
      done();
    } catch (...) {
      platform::log().Write(platform::LogType::Exception, platform::ExceptionText(std::current_exception()),
                            platform::log().StackText());
    }
  }
  // The callback may have destroyed this component already, so that is checked before gameObject()
  // is used.
  if (!platform::IsMissing(this))
    if (auto* go = gameObject()) platform::Destroy(*go);
}

// Any other text leaves the stored state unchanged.
void QelGameSplash::DoUnderMark(const std::string& msg) {
  if (msg.empty()) {
    QelDebuger::Log("->DoUnderMark-> 审核状态为空！");
  } else if (msg == "slient") {
    QelDebuger::Log("->DoUnderMark->SDK审核状态已开启，msg=" + msg);
    platform::preferences().SetInt(UnderMarkKey, 1);
  } else if (msg == "zero") {
    QelDebuger::Log("->DoUnderMark->SDK审核状态已关闭，msg=" + msg);
    platform::preferences().SetInt(UnderMarkKey, 0);
  }
}
