#pragma once
// What the launcher screens share: the package resource loader, which takes every texture and
// description a UI package asks for from the resource manager, and the references a screen gives back.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace Base::StartUp {

// The references one screen took from the resource manager, each given back once.
class QelScreenRefs {
 public:
  // `name` loaded: a reference was taken when the load found an object.
  void Took(const std::string& name) { taken_.push_back(name); }
  // One `ReturnObj` per reference taken, in the order taken.
  void GiveBack();
  std::size_t count() const { return taken_.size(); }

 private:
  std::vector<std::string> taken_;
};

// The loader of a screen's package: the lower-cased name goes to `record` (every request, repeats
// included), the object comes from `QelResManager::LoadObjSync` and stays the resource manager's. With
// `skipAlpha` a name holding "!a" gets nothing and is not recorded. `record` is told whether the load took
// a reference (the resource is recorded after it).
using QelScreenRecord = std::function<void(const std::string& lowered, bool took)>;
platform::UiPackageLoader QelScreenPackageLoader(QelScreenRecord record, bool skipAlpha);

// A screen's window: registers `package` with the screens' loader (as above), sets the root's design
// resolution to 1280 x 720 matched to width or height, and makes the package's `component` sized to the
// root, its size bound to the root's, at sorting order `order`; null when the package lacks it (the UI
// logs why). The caller adds it to the root.
std::shared_ptr<platform::UiComponent> QelScreenWindow(const char* package, const char* component, int order,
                                                       QelScreenRecord record);

// Lower case as the resource names are kept.
std::string QelLowerName(std::string_view name);

}  // namespace Base::StartUp
