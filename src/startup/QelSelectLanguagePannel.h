#pragma once
// The language choice: a list of languages on the UI package "Common", on its own scene object
// "selectLanguage". Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "startup/QelScreenResources.h"
#include "startup/StartupViews.h"

namespace Base::StartUp {

class QelSelectLanguagePannel final : public platform::Component, public ILangaugeSelectUI {
  QEL_TYPE(QelSelectLanguagePannel, "Base.StartUp.QelSelectLanguagePannel", platform::Component)

 public:
  // A new scene object "selectLanguage" on the layer "UI" carrying the view; built by `Show`.
  static std::shared_ptr<QelSelectLanguagePannel> CreateInstance();

  void Show(JsonNode array, std::function<void(std::string)> callback, std::string defaultLanguage) override;
  // Destroys the view's scene object at once.
  void Dispose() override;
  void OnDestroy() override;

  static constexpr const char* packageName = "Common";
  std::vector<std::string> resList;
  platform::Ref<platform::UiPanel> panel;
  JsonNode dataArray;
  std::function<void(std::string)> selectCb;
  std::int32_t mCurSelectIndex = 0;
  std::string mDefaultLan;
  platform::Ref<platform::UiButton> m_close;
  platform::Ref<platform::UiList> list;

  std::size_t heldReferences() const { return refs_.count(); }

 private:
  void FillList();
  void RenderItem(int index, platform::UiComponent& item);
  platform::Routine Choose();

  QelScreenRefs refs_;
};

}  // namespace Base::StartUp
