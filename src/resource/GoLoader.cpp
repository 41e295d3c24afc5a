/*
 * Loads one named resource and parents the object it yields under this one. Start goes straight to
 * Create, or in async mode through Request, OnBundle and RequestDep first. OnDestroy sets killed,
 * which OnBundle and Create test before working, and returns the resource if Create had got under
 * way.
 */
#include "resource/GoLoader.h"

#include "core/SceneObjectExtension.h"
#include "platform/instantiate.h"
#include "resource/QelResManager.h"

namespace Base::Resource {

void GoLoader::Describe(platform::TypeInfo& t) {
  platform::SerializeField(t, "layer", &GoLoader::layer);
  platform::SerializeField(t, "resName", &GoLoader::resName);
  platform::SerializeField(t, "async", &GoLoader::async);
}

void GoLoader::Start() {
  if (resName.empty()) return;
  if (!async) {
    Create();
    return;
  }
  // The request can outlast this component, so the callback holds a Ref and checks it instead of
  // capturing this.
  const platform::Ref<GoLoader> self(this);
  QelResManager::Singleton().Request(
      resName,
      [self](const std::string&) {
        if (auto* loader = self.get()) loader->OnBundle();
      },
      ResPriority::Async, true);
}

void GoLoader::OnBundle() {
  if (killed) return;
  const platform::Ref<GoLoader> self(this);
  QelResManager::Singleton().RequestDep(
      resName, resName, nullptr,
      [self](const std::string&, const std::string&, const platform::TypeInfo*) {
        if (auto* loader = self.get()) loader->Create();
      },
      ResPriority::Async);
}

void GoLoader::Create() {
  if (killed) return;
  loaded = true;
  auto* go = QelResManager::Singleton().LoadGoSync(resName, transform().position(), platform::Quaternion::identity(), false);
  if (!go) return;
  go->SetParent(gameObject(), true);
  // Clears the local offset and rotation after parenting, so the object sits exactly on its
  // parent.
  go->transform().localPosition({0, 0, 0});
  go->transform().localRotation(platform::Quaternion::identity());
  if (!layer.empty()) SceneObjectExtension::setLayer(go, layer);
}

void GoLoader::OnDestroy() {
  killed = true;
  if (loaded) QelResManager::Singleton().ReturnObj(resName);
}

}  // namespace Base::Resource
