/*
 * Shows a message popup and runs the callback that belongs to the pressed button. ShowTip builds
 * the window on first use, stores the two callbacks and picks the button layout; a press lands in
 * Close or Yes, which hides the window and calls the stored callback. The click handlers and the
 * package loader hold weak references, so the window does not keep its own panel alive. Names
 * loaded for the package are collected on the way and given back in Dispose.
 */
#include "startup/QelPopupPanel.h"

#include "startup/QelLanguageConfig.h"

namespace Base::StartUp {

using namespace platform;

std::shared_ptr<QelPopupPanel> QelPopupPanel::CreateInstance() { return std::make_shared<QelPopupPanel>(); }

void QelPopupPanel::Build() {
  if (window) return;
  // Needs the panel to be owned by a shared_ptr, as CreateInstance arranges; otherwise this is
  // empty and the handlers below do nothing.
  std::weak_ptr<QelPopupPanel> weak = weak_from_this();
  auto w = QelScreenWindow(packageName, "ConfirmWindow", 20, [weak](const std::string& name, bool took) {
    if (auto self = weak.lock()) self->Record(name, took);
  });
  // `window` stays null here, so the next ShowTip or SetButtonStr tries the build again.
  if (!w) return;
  auto& root = ui().root();
  window = Ref<UiComponent>(w);
  root.AddChild(w);

  m_cancelBtn = Ref<UiButton>(w->GetChild<UiButton>("cancelBtn"));
  m_confirmBtn = Ref<UiButton>(w->GetChild<UiButton>("confirmBtn"));
  m_tipLabel = Ref<UiRichTextField>(w->GetChild<UiRichTextField>("tipLabel"));
  m_centerYes = Ref<UiButton>(w->GetChild<UiButton>("centerYes"));
  if (auto* panel = w->GetChild<UiComponent>("bgpanel")) m_txtTitle = Ref<UiTextField>(panel->GetChild<UiTextField>("title"));
  auto on = [weak](void (QelPopupPanel::*answer)()) {
    return [weak, answer] {
      if (auto self = weak.lock()) ((*self).*answer)();
    };
  };
  if (auto* b = m_cancelBtn.get()) b->onClick(on(&QelPopupPanel::Close));
  if (auto* b = m_centerYes.get()) b->onClick(on(&QelPopupPanel::Yes));
  if (auto* b = m_confirmBtn.get()) b->onClick(on(&QelPopupPanel::Yes));
  ResetButtonStr();
  w->visible(false);
}

void QelPopupPanel::Record(const std::string& name, bool took) {
  resList.push_back(name);
  if (took) refs_.Took(name);
}

void QelPopupPanel::ResetButtonStr() {
  if (auto* t = m_txtTitle.get()) t->text(QelLanguageConfig::titleStr);
  if (auto* b = m_cancelBtn.get()) b->title(QelLanguageConfig::cancelBtn);
  if (auto* b = m_centerYes.get()) b->title(QelLanguageConfig::centerBtn);
  if (auto* b = m_confirmBtn.get()) b->title(QelLanguageConfig::confirmBtn);
}

void QelPopupPanel::ShowTip(std::string tip, std::function<void()> yesCallback, std::function<void()> noCallback) {
  Build();
  // Undoes labels that SetButtonStr left from an earlier prompt, so custom labels must be set
  // after ShowTip, not before.
  ResetButtonStr();
  if (auto* w = window.get()) w->visible(true);
  // Read before `noCallback` is moved from. With a null one the centred button shows alone;
  // otherwise the cancel and confirm pair does.
  const bool two = static_cast<bool>(noCallback);
  yesCb = std::move(yesCallback);
  noCb = std::move(noCallback);
  if (auto* t = m_tipLabel.get()) t->text(std::move(tip));
  if (auto* b = m_cancelBtn.get()) b->visible(two);
  if (auto* b = m_confirmBtn.get()) b->visible(two);
  if (auto* b = m_centerYes.get()) b->visible(!two);
}

void QelPopupPanel::SetButtonStr(std::string title, std::string yesStr, std::string noStr) {
  Build();
  if (auto* t = m_txtTitle.get()) t->text(std::move(title));
  if (auto* b = m_cancelBtn.get()) b->title(std::move(noStr));
  // Copied here because the next line moves the same string into the other yes button.
  if (auto* b = m_centerYes.get()) b->title(yesStr);
  if (auto* b = m_confirmBtn.get()) b->title(std::move(yesStr));
}

// Both answers hide the popup before their callback, so a callback may show the next prompt.
void QelPopupPanel::Close() {
  if (auto* w = window.get()) w->visible(false);
  // Runs a copy: a callback that calls ShowTip replaces `noCb`, which would otherwise destroy the
  // function while it runs.
  if (auto cb = noCb) cb();
}

void QelPopupPanel::Yes() {
  if (auto* w = window.get()) w->visible(false);
  if (auto cb = yesCb) cb();
}

void QelPopupPanel::Dispose() {
  if (auto* w = window.get()) w->Dispose();
  // Lets a later ShowTip build a new window, since Build returns early while this is set.
  window = nullptr;
  refs_.GiveBack();
  resList.clear();
  if (ui().HasPackage(packageName)) ui().RemovePackage(packageName);
}

}  // namespace Base::StartUp
