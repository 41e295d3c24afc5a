#pragma once
// Scene-switch transitions: the old screen is captured, the caller's change runs on the next frame, and
// the new view fades in over the capture. One transition at a time for the process.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "render/FeatureSkeleton.h"
#include "render/FeatureToggle.h"

class SceneSwitchFeature : public RvnRendererFeature {
  QEL_TYPE(SceneSwitchFeature, "SceneSwitchFeature", RvnRendererFeature)
 public:
  class InnerPass : public CameraImagePass {
   public:
    InnerPass();
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
    void OnFrameCleanup() override;
  };

  // Drives the hand-off to the caller's change, once per frame after all updates.
  class Holder : public platform::Component {
    QEL_TYPE(Holder, "SceneSwitchFeature.Holder", platform::Component)
   public:
    static constexpr const char* kObjectName = "_scene_switch_holder_";
    void LateUpdate() override;
  };

  static inline bool isSwitch = false;
  static inline std::function<void()> nextFrameAct;
  static inline float curTime = 0;
  static inline float totalTime = 0;
  static inline std::shared_ptr<platform::Material> mat;
  static inline std::shared_ptr<platform::RenderTexture> oldScreenTex;
  static inline std::function<void(float)> onUpdate;
  static inline std::function<void()> onEnd;

  static void Switch(std::function<void()> nextFrameCall, float time, bool reverse,
                     const std::optional<std::map<std::string, float>>& floatParams = std::nullopt,
                     const std::string& effectKey = {}, std::shared_ptr<platform::Material> switchMat = nullptr,
                     std::function<void(float)> onUpdate = nullptr, std::function<void()> onEnd = nullptr);
  static void HorizontalBlurSwitch(std::function<void()> nextFrameCall, float totalTime, bool reverse, float blurStrength);
  static void VerticalBlurSwitch(std::function<void()> nextFrameCall, float totalTime, bool reverse, float blurStrength);
  static void ScaleSwitch(std::function<void()> nextFrameCall, float totalTime, bool reverse, float scale, float cut);
  static void Clear();

  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  static void ResetStatics();

 private:
  static void BlurSwitch(std::function<void()> nextFrameCall, float totalTime, bool reverse, float blurStrength,
                         bool horizontal);
  InnerPass pass_;
};
