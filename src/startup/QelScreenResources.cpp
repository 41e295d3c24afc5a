/*
 * Connects the launcher screens' UI packages to the resource manager. QelScreenWindow registers a
 * package with the loader made by QelScreenPackageLoader and then creates the window from it. The
 * loader fetches objects under lower-cased names and reports through `record` whether a reference
 * was taken; a screen keeps those names in a QelScreenRefs and returns them with GiveBack when it
 * closes.
 */
#include "startup/QelScreenResources.h"

#include "core/Utf16.h"
#include "resource/QelResManager.h"

namespace Base::StartUp {

using Base::Resource::QelResManager;

std::string QelLowerName(std::string_view name) {
  // Lowering works on UTF-16 units rather than UTF-8 bytes, hence the conversion both ways.
  auto units = Base::Utf8ToUtf16(name);
  Base::LowerPerUnit(units);
  return Base::Utf16ToUtf8(units);
}

void QelScreenRefs::GiveBack() {
  // The list is emptied before the first ReturnObj, so a second GiveBack finds nothing to return
  // twice.
  auto taken = std::move(taken_);
  taken_.clear();
  for (const auto& name : taken) QelResManager::Singleton().ReturnObj(name);
}

std::shared_ptr<platform::UiComponent> QelScreenWindow(const char* package, const char* component, int order,
                                                       QelScreenRecord record) {
  auto& ui = platform::ui();
  // Comes before CreateObject, which looks the component up by package name.
  ui.AddPackage(package, QelScreenPackageLoader(std::move(record), true));
  ui.SetContentScaleFactor(1280, 720, platform::UiScreenMatch::MatchWidthOrHeight);
  auto& root = ui.root();
  auto w = ui.CreateObject(package, component);
  if (!w) return nullptr;
  w->SetSize(root.width(), root.height());
  w->AddRelation(root, platform::UiRelation::Size);
  w->sortingOrder(order);
  return w;
}

platform::UiPackageLoader QelScreenPackageLoader(QelScreenRecord record, bool skipAlpha) {
  // `record` must hold a function: calling an empty std::function throws.
  return [record = std::move(record), skipAlpha](const std::string& name, const platform::TypeInfo&,
                                                  platform::UiRelease& release) -> std::shared_ptr<platform::Object> {
    release = platform::UiRelease::None;  // the resource manager owns what it lends
    if (skipAlpha && name.find("!a") != std::string::npos) return nullptr;
    const std::string lowered = QelLowerName(name);
    auto& manager = QelResManager::Singleton();
    auto got = manager.LoadObjSync(lowered);
    record(lowered, manager.IsResLoaded(lowered));  // a fetch from a record takes a reference, even a null one
    return got;
  };
}

}  // namespace Base::StartUp
