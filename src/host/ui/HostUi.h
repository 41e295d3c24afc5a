#pragma once
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/UiPackageDescription.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/ui.h"

namespace host::ui {

// The UI as an in-memory tree. The engine steps it: `DeliverClicks` at the start of the frame's message
// step (clicks queued by tests, by node path), `AdvanceTweens` after the routines and timed calls, by the
// frame's scaled delta. The root follows the device's screen size, checked at each frame's click step.
class HostUi final : public platform::IUi {
 public:
  HostUi(platform::IEngine& engine, platform::ILog& log, const platform::IDevice& device);
  ~HostUi() override;

  bool AddPackage(const std::string& name, platform::UiPackageLoader loader) override;
  void RemovePackage(std::string_view name) override;
  bool HasPackage(std::string_view name) const override;
  std::shared_ptr<platform::UiComponent> CreateObject(std::string_view package, std::string_view component) override;

  platform::UiComponent& root() override { return *root_; }
  void SetContentScaleFactor(int designWidth, int designHeight, platform::UiScreenMatch match) override;
  float contentScaleFactor() const override { return scale_; }

  const std::string& defaultFont() const override { return defaultFont_; }
  void defaultFont(std::string name) override { defaultFont_ = std::move(name); }
  void RegisterFont(std::string name, std::shared_ptr<platform::Font> font) override;
  std::shared_ptr<platform::Font> GetFont(std::string_view name) const override;
  void shaderSource(platform::UiShaderSource source) override { shaderSource_ = std::move(source); }
  std::shared_ptr<platform::Shader> FindShader(std::string_view name) const override;

  std::shared_ptr<platform::UiTween> Tween(platform::UiNode& node, platform::UiTweenProperty property, float to,
                                           float duration) override;

  // Tests: a click on the node at this path from the root ("ConfirmWindow/cancelBtn", list items by
  // index), delivered at the next frame's click step. A hidden, disabled or missing node takes none.
  void QueueClick(std::string path) { clicks_.push_back(std::move(path)); }
  // The node at a path from the root; null when there is none.
  platform::UiNode* Find(std::string_view path) const;
  // The whole tree, one node a line, indented by depth.
  std::string Dump() const;
  std::size_t runningTweens() const { return tweens_.size(); }
  // Every object a package's loader gave, in the order asked (tests read what was asked for).
  struct Loaded {
    std::string name;
    std::shared_ptr<platform::Object> object;
    platform::UiRelease release;
  };
  const std::vector<Loaded>* PackageObjects(std::string_view package) const;
  const PackageDescription* Description(std::string_view package) const;

  // Frame steps.
  void DeliverClicks();
  void AdvanceTweens(float scaledDelta);

 private:
  struct Package {
    PackageDescription description;
    std::vector<Loaded> loaded;
    std::map<std::string, std::shared_ptr<platform::Texture>, std::less<>> textures;
  };
  void FitRoot();
  void Release(std::vector<Loaded>& loaded);
  std::shared_ptr<platform::UiNode> Build(const std::string& package, const Package& p, const NodeDescription& d,
                                          int depth);
  template <class F>
  void Guard(const char* what, F&& fn);

  platform::IEngine& engine_;
  platform::ILog& log_;
  const platform::IDevice& device_;
  std::shared_ptr<platform::UiComponent> root_;
  std::map<std::string, Package, std::less<>> packages_;
  int designWidth_ = 0, designHeight_ = 0;
  platform::UiScreenMatch match_ = platform::UiScreenMatch::MatchWidthOrHeight;
  int screenWidth_ = -1, screenHeight_ = -1;
  float scale_ = 1;
  std::string defaultFont_;
  std::map<std::string, std::shared_ptr<platform::Font>, std::less<>> fonts_;
  platform::UiShaderSource shaderSource_;
  std::vector<std::shared_ptr<platform::UiTween>> tweens_;
  std::deque<std::string> clicks_;
};

}  // namespace host::ui
