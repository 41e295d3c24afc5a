/*
 * Builds the loading window and keeps its picture, bar and tip current until Dispose. Build
 * creates the window and its backdrop, finds the controls and starts a coroutine that shows the
 * first picture at the end of a frame. The first non-negative progress report then starts a timer
 * that renews itself through LoadBg. Loads that succeed are counted in refs_, which Dispose gives
 * back. Deferred work holds weak pointers, so it neither keeps the view alive nor touches a
 * destroyed one.
 */
#include "startup/QelLoadingPannel.h"

#include <algorithm>

#include "core/ClearScreen.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/preferences.h"
#include "resource/QelResManager.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelVersionConfig.h"

namespace Base::StartUp {

using namespace platform;
using Base::Resource::QelResManager;

namespace {
constexpr float kBgInterval = 5;

bool Listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}
}  // namespace

// Build is a separate step because it calls weak_from_this, which works only once a shared_ptr
// owns the object.
std::shared_ptr<QelLoadingPannel> QelLoadingPannel::CreateInstance() {
  auto view = std::make_shared<QelLoadingPannel>();
  view->Build();
  return view;
}

void QelLoadingPannel::setFont(UiTextField* field, const std::string& font) {
  if (!field) return;
  auto format = field->textFormat();
  format.font = font;
  field->textFormat(std::move(format));
}

void QelLoadingPannel::Build() {
  // A second call is a no-op. If the window cannot be made, the control references stay empty and
  // the other methods skip them.
  if (window) return;
  std::weak_ptr<QelLoadingPannel> weak = weak_from_this();
  auto w = QelScreenWindow(packageName, "LoadingWindow", 10, [weak](const std::string& name, bool took) {
    if (auto self = weak.lock()) self->Record(name, took);
  });
  if (!w) return;
  auto& root = ui().root();
  auto img = std::make_shared<UiImage>();
  w->AddChildAt(img, 0);
  auto black = std::make_shared<UiRect>();
  black->SetSize(root.width(), root.height());
  black->DrawRect(0, {0, 0, 0, 1}, {0, 0, 0, 1});
  // Also inserted at index 0, after the picture, so the order from the back is black, picture,
  // then the window's own controls. Swapping the two inserts would hide the picture.
  w->AddChildAt(black, 0);
  black->AddRelation(root, UiRelation::Size);
  window = Ref<UiComponent>(w);
  bgImg = Ref<UiImage>(img);
  root.AddChild(std::move(w));
  Init();
  // A negative value hides the bar and does not start the picture timer.
  SetProgress(-1);
}

void QelLoadingPannel::Record(const std::string& name, bool took) {
  resList.push_back(name);
  if (took) refs_.Took(name);
}

void QelLoadingPannel::Init() {
  auto* w = window.get();
  txt = Ref<UiTextField>(w->GetChild<UiTextField>("tipTxt"));
  if (auto* t = txt.get()) {
    // The tip stays transparent until FirstPicture sets its alpha to 1.
    t->alpha(0);
    setFont(t, "FZZhengHeiS-M-GB");
  }
  loadingProgress = Ref<UiProgressBar>(w->GetChild<UiProgressBar>("loadingProgress"));
  bgLoader = Ref<UiLoader>(w->GetChild<UiLoader>("bg"));
  if (auto* scheduler = QelCoroutineManager::Singleton()) firstPicture_ = scheduler->startCoroutine(FirstPicture(weak_from_this()));
}

Routine QelLoadingPannel::FirstPicture(std::weak_ptr<QelLoadingPannel> weak) {
  ClearScreen::Clear();
  co_yield WaitForEndOfFrame{};
  // Dispose may have run during the wait, so both the view and its window are checked again.
  auto self = weak.lock();
  if (!self || !self->window) co_return;
  if (auto* t = self->txt.get()) t->alpha(1);
  self->LoadBg(false);
}

std::shared_ptr<Texture2D> QelLoadingPannel::TakeTexture(const std::string& name, bool list) {
  if (list && !Listed(resList, name)) resList.push_back(name);
  auto& manager = QelResManager::Singleton();
  auto got = manager.LoadObjSync(name);
  // The reference is counted by the manager's loaded state, not by the cast below, so an object
  // that is not a texture is still given back.
  if (manager.IsResLoaded(name)) refs_.Took(name);
  return std::dynamic_pointer_cast<Texture2D>(got);
}

void QelLoadingPannel::LoadBg(bool turn) {
  if (!window) return;
  const int count = QelVersionConfig::Singleton().LoadingBgNum;
  const std::int64_t n = count < 1 ? 1 : device().RandomRange(1, count);
  auto tex = TakeTexture("ui_loading_bg" + std::to_string(n), true);
  if (!tex) tex = TakeTexture("ui_loading_bg1", true);
  if (auto* img = bgImg.get()) {
    img->texture(tex);
    if (tex) {
      img->SetSize(static_cast<float>(tex->width), static_cast<float>(tex->height));
      const auto& root = ui().root();
      const float W = root.width(), H = root.height();
      const float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
      // Kept as shipped: the narrow rule divides the width by 1024, not by the picture's width.
      const float s = W / H < 1.7f ? std::min(W / 1024.f, H / h) : std::max(W / w, H / h);
      // On a wide screen the larger ratio covers it: a 1600x1000 picture on 1920x1080 gets
      // max(1.2, 1.08) = 1.2, so it becomes 1920x1200 and 120 units of height fall outside.
      img->SetScale(s, s);
      img->SetPivot(0.5f, 0.5f, true);
      img->SetXY(W / 2, H / 2);
    }
  }
  // Must come before the preference checks: they return early, which would end the chain of
  // changes.
  if (turn) ScheduleBg();

  auto& prefs = preferences();
  if (!prefs.HasKey(QelLanguageConfig::kUnderMarkPref)) return;
  QelDebuger::Log("->Loading->获取SDK审核状态");
  const int state = prefs.GetInt(QelLanguageConfig::kUnderMarkPref);
  if (state == -1) return;
  if (state == 1)
    if (auto* loader = bgLoader.get()) loader->texture(TakeTexture("ui_dl_bg", false));
  QelDebuger::Log(std::string("->Loading->SDK审核状态=") + (state == 1 ? "True" : "False"));
}

void QelLoadingPannel::ScheduleBg() {
  auto* scheduler = QelCoroutineManager::Singleton();
  if (!scheduler) return;
  std::weak_ptr<QelLoadingPannel> weak = weak_from_this();
  bgTimer = scheduler->delayedCall(kBgInterval, [weak] {
    if (auto self = weak.lock()) self->LoadBg(true);
  });
}

void QelLoadingPannel::SetProgress(float progress) {
  auto* bar = loadingProgress.get();
  if (!bar) return;
  bar->visible(progress >= 0);
  const float value = progress * 100;
  // Kept as shipped: 0.99 on the 0 to 100 scale, so nearly every report jumps.
  if (value > 0.99f || value < bar->value())
    bar->value(value);
  else
    ui().Tween(*bar, UiTweenProperty::Value, value, 0.2f);
  // bgTimer keeps the last id even after that call has fired, so later reports do not start a
  // second chain.
  if (progress >= 0 && bgTimer <= 0) ScheduleBg();
}

void QelLoadingPannel::Tip(std::string tip) {
  if (auto* t = txt.get()) t->text(std::move(tip));
}

void QelLoadingPannel::Dispose() {
  // The window goes first, since its controls show what the references and the package supply.
  // With window null, LoadBg returns at once should a deferred call still arrive.
  if (auto* w = window.get()) w->Dispose();
  window = nullptr;
  refs_.GiveBack();
  resList.clear();
  if (ui().HasPackage(packageName)) ui().RemovePackage(packageName);
  if (auto* scheduler = QelCoroutineManager::Singleton()) {
    scheduler->stopCoroutine(bgTimer);
    scheduler->stopCoroutine(firstPicture_);
  }
}

}  // namespace Base::StartUp
