#pragma once
// The popup: a message with one centred button or a yes and a no button, on the UI package "Common".
// Built on first use, hidden between prompts. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "startup/QelScreenResources.h"
#include "startup/StartupViews.h"

namespace Base::StartUp {

class QelPopupPanel final : public IPopupUI, public std::enable_shared_from_this<QelPopupPanel> {
 public:
  static std::shared_ptr<QelPopupPanel> CreateInstance();

  void ShowTip(std::string tip, std::function<void()> yesCallback, std::function<void()> noCallback) override;
  void SetButtonStr(std::string title, std::string yesStr, std::string noStr) override;
  void Dispose() override;

  static constexpr const char* packageName = "Common";
  std::vector<std::string> resList;
  platform::Ref<platform::UiButton> m_cancelBtn;
  platform::Ref<platform::UiButton> m_confirmBtn;
  platform::Ref<platform::UiRichTextField> m_tipLabel;
  platform::Ref<platform::UiButton> m_centerYes;
  platform::Ref<platform::UiTextField> m_txtTitle;
  std::function<void()> yesCb, noCb;
  platform::Ref<platform::UiComponent> window;

  std::size_t heldReferences() const { return refs_.count(); }

 private:
  void Build();
  void Record(const std::string& name, bool took);
  void ResetButtonStr();
  void Close();
  void Yes();

  QelScreenRefs refs_;
};

}  // namespace Base::StartUp
