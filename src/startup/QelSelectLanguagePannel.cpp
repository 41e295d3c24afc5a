/*
 * Lets the player pick a language from a JSON list and passes its "lan" code to a callback. Show
 * stores the list, preselects the default and builds the panel the first time; a click on a row
 * moves the selection and refills the list, and the close button starts Choose, which hides the
 * panel and reports the selected entry. Handlers hold weak references to the view, and the
 * resources are released in OnDestroy, when the scene object goes.
 */
#include "startup/QelSelectLanguagePannel.h"

#include "core/SceneObjectExtension.h"

namespace Base::StartUp {

using namespace platform;

std::shared_ptr<QelSelectLanguagePannel> QelSelectLanguagePannel::CreateInstance() {
  auto& go = engine().CreateGameObject("selectLanguage");
  SceneObjectExtension::setLayer(&go, "UI");
  // The scene object owns the component; shared_from_this gives callers a share in that ownership
  // instead of a second, separate one.
  auto* view = go.AddComponent<QelSelectLanguagePannel>();
  return std::static_pointer_cast<QelSelectLanguagePannel>(view->shared_from_this());
}

void QelSelectLanguagePannel::Show(JsonNode array, std::function<void(std::string)> callback,
                                   std::string defaultLanguage) {
  dataArray = std::move(array);
  selectCb = std::move(callback);
  mDefaultLan = std::move(defaultLanguage);
  // Index 0 stands when the default is not in the list. With codes "a", "b", "c" and default "c"
  // the loop stops at 2; with default "x" the first row stays selected.
  mCurSelectIndex = 0;
  for (std::size_t i = 0; i < dataArray.Count(); ++i)
    if (dataArray[i].GetString("lan") == mDefaultLan) {
      mCurSelectIndex = static_cast<std::int32_t>(i);
      break;
    }
  // A later Show reuses the panel and just refreshes the data, so the package is not registered
  // again while the panel lives.
  if (!panel) {
    Ref<QelSelectLanguagePannel> weak(this);
    ui().AddPackage(packageName, QelScreenPackageLoader(
                                     [weak](const std::string& name, bool took) {
                                       if (auto* self = weak.get()) {
                                         self->resList.push_back(name);
                                         if (took) self->refs_.Took(name);
                                       }
                                     },
                                     false));
    auto* p = gameObject()->AddComponent<UiPanel>();
    p->packageName = packageName;
    p->componentName = "SelectLanguageWindow";
    p->fitScreen = UiFitScreen::FitSize;
    p->CreateUI();
    p->SetSortingOrder(100, true);
    panel = Ref<UiPanel>(p);
  }
  auto* u = panel->ui();
  if (!u) return;  // the UI logged why
  u->visible(true);
  m_close = Ref<UiButton>(u->GetChild<UiButton>("closeBtn"));
  if (auto* b = m_close.get()) {
    Ref<QelSelectLanguagePannel> weak(this);
    // Closing is how the choice is confirmed: there is no path here that hides the panel without
    // reporting a language, apart from disposal.
    b->onClick([weak] {
      if (auto* self = weak.get()) self->StartCoroutine(self->Choose());
    });
  }
  list = Ref<UiList>(u->GetChild<UiList>("list"));
  FillList();
}

void QelSelectLanguagePannel::FillList() {
  auto* l = list.get();
  if (!l) return;
  Ref<QelSelectLanguagePannel> weak(this);
  // Set before the item count, so that the renderer is in place when the list makes its rows.
  l->itemRenderer([weak](int index, UiComponent& item) {
    if (auto* self = weak.get()) self->RenderItem(index, item);
  });
  l->numItems(static_cast<int>(dataArray.Count()));
}

void QelSelectLanguagePannel::RenderItem(int index, UiComponent& item) {
  if (auto* t = item.GetChild<UiTextField>("title")) t->text(dataArray[static_cast<std::size_t>(index)].GetString("title"));
  if (auto* b = item.GetChild<UiButton>("selectBtn")) {
    b->selected(index == mCurSelectIndex);
    Ref<QelSelectLanguagePannel> weak(this);
    b->onClick([weak, index] {
      if (auto* self = weak.get()) {
        self->mCurSelectIndex = index;
        // Refills the whole list, because the row selected before must lose its mark as well.
        self->FillList();
      }
    });
  }
}

Routine QelSelectLanguagePannel::Choose() {
  // Fixed before the wait, so a later click cannot change what is reported. For an empty list
  // index 0 is already out of range: the panel stays visible and the callback is not called.
  const std::int32_t i = mCurSelectIndex;
  if (i < 0 || static_cast<std::size_t>(i) >= dataArray.Count()) co_return;
  if (auto* p = panel.get())
    if (auto* u = p->ui()) u->visible(false);
  co_yield NextFrame{};
  // A copy is called, so the callback may itself call Show and replace `selectCb`.
  if (auto cb = selectCb) cb(dataArray[static_cast<std::size_t>(i)].GetString("lan"));
}

void QelSelectLanguagePannel::Dispose() {
  // The `destroyed` check makes a second call do nothing. References are returned in OnDestroy, so
  // that also happens when something else destroys the scene object.
  if (auto* go = gameObject(); go && !go->destroyed()) DestroyImmediate(*go);
}

void QelSelectLanguagePannel::OnDestroy() {
  refs_.GiveBack();
  resList.clear();
  if (ui().HasPackage(packageName)) ui().RemovePackage(packageName);
}

}  // namespace Base::StartUp
