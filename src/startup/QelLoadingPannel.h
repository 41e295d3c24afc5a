#pragma once
// The loading screen: full-screen background pictures that change every 5 s once progress is reported,
// a progress bar and a tip line, on the UI package "Loading". Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/routine.h"
#include "platform/ui.h"
#include "startup/QelScreenResources.h"
#include "startup/StartupViews.h"

namespace Base::StartUp {

class QelLoadingPannel final : public ILoadingUI, public std::enable_shared_from_this<QelLoadingPannel> {
 public:
  // A new view, built at once.
  static std::shared_ptr<QelLoadingPannel> CreateInstance();
  static void setFont(platform::UiTextField* field, const std::string& font);

  void Dispose() override;
  void SetProgress(float progress) override;
  void Tip(std::string tip) override;

  platform::Ref<platform::UiTextField> txt;
  platform::Ref<platform::UiComponent> window;
  platform::Ref<platform::UiProgressBar> loadingProgress;
  platform::Ref<platform::UiLoader> bgLoader;
  platform::Ref<platform::UiProgressBar> loadingProgress2;  // nothing sets or reads it
  static constexpr const char* packageName = "Loading";
  // Names taken for this view, in the order asked: each background name once, every package request.
  std::vector<std::string> resList;
  std::int64_t bgTimer = 0;  // the pending background change; 0 until one is scheduled
  platform::Ref<platform::UiImage> bgImg;

  // The references the view holds now (one per load that found something).
  std::size_t heldReferences() const { return refs_.count(); }

 private:
  void Build();
  void Record(const std::string& name, bool took);
  void Init();
  void LoadBg(bool turn);
  void ScheduleBg();
  static platform::Routine FirstPicture(std::weak_ptr<QelLoadingPannel> self);
  // A background picture, taken from the resource manager; null when there is none.
  std::shared_ptr<platform::Texture2D> TakeTexture(const std::string& name, bool list);

  QelScreenRefs refs_;
  std::int64_t firstPicture_ = 0;
};

}  // namespace Base::StartUp
