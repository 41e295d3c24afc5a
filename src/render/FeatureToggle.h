/*
 * Holds an effect's parameters in each component and, in static members shared by all components,
 * which slots are open in the current frame and by whom. LateUpdate writes the static part through
 * Open; renderer features read it through GetObj and take the parameters from the object returned.
 * The cleanup after rendering closes what was opened, so a result of GetObj is meant for the
 * current frame.
 */
#pragma once
// The per-frame effect switchboard: an enabled toggle opens its slot in each late update, and the slots
// close when a frame's game cameras have rendered. The toggle is also the parameter record of its effect.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/rendering.h"

class FeatureToggle : public platform::Component {
  QEL_TYPE(FeatureToggle, "FeatureToggle", platform::Component)

 public:
  // The values are slot indices, so they must be unique and lie within 0 to 2000.
  enum class Name : std::int32_t {
    截屏 = 0,
    径向模糊 = 1,
    Rgb分离 = 2,
    屏幕噪点 = 3,
    屏幕黑白 = 4,
    普通模糊 = 5,
    横向高亮 = 6,
    战斗角色高亮 = 7,
    水面反射 = 8,
    拷贝深度 = 9,
    全屏效果 = 10,
    Holder5 = 11,
    Holder6 = 12,
    Null = 2000,
  };
  enum class ResolutionMulltiplier : std::int32_t { 高清 = 1, 减半 = 2, 三分之一 = 3, 四分之一 = 4 };
  enum class RenderRange : std::int32_t { opaque = 1, all = 2 };

  // When absent or destroyed, it keeps the full-screen draw from being enqueued even if its slot
  // is open.
  std::shared_ptr<platform::Material> drawFullscreenMat;
  std::string drawFullscreenMatMainTexName;
  // Null is itself slot 2000, so a toggle left at this default opens a slot apart from those of
  // the named effects.
  Name enableName = Name::Null;
  platform::Vector2 radialBlurCenter{0.5f, 0.5f};
  float radialBlurSize = 0.01f;
  std::int32_t radialBlurSamplerCount = 4;
  std::shared_ptr<platform::Texture> rgbSplitMask;
  std::shared_ptr<platform::Texture> rgbSplitDislocationMask;
  platform::Vector2 rgbSplitDislocationWeight{0.5f, 0};
  platform::Vector2 rgbSplitCenter{0.5f, 0.5f};
  float rgbSplitScale = 0.05f;
  std::shared_ptr<platform::Texture> screenNoiseMask;
  float screenNoiseFade = 1;
  platform::Vector2 screenNoiseMaskScale{1, 1};
  std::shared_ptr<platform::Texture> screenNoiseDirtyMask;
  platform::Vector2 screenNoiseDirtyMaskScale{1, 1};
  float screenNoiseScale = 0.4f;
  float screenNoiseOldFactor = 0.2f;
  float screenNoiseShake = 0;
  platform::Color screenNoiseOffsetColor{0.5f, 0.5f, 0.5f, 1};
  platform::Color screenBlackWhiteBlackColor{0, 0, 0, 1};
  platform::Color screenBlackWhiteWhiteColor{1, 1, 1, 1};
  float screenBlackWhiteScale = 1;
  float screenBlackWhiteFlip = 0;
  float screenBlackWhitePower = 1;
  bool screenBlackWhiteActorBlack = false;
  bool screenBlackWhiteRGBSplit = false;
  std::shared_ptr<platform::Texture> screenBlackWhiteLineNoiseTex;
  platform::Vector2 screenBlackWhiteSpeedLineCenter{0.5f, 0.5f};
  platform::Vector2 screenBlackWhiteSpeedLineTile{1, 11};
  float screenBlackWhiteSpeedLineLight = 0.5f;
  platform::Vector2 screenBlackWhiteSpeedLineSpeed{1, 0};
  platform::Vector2 screenBlackWhiteSpeedLineThreshold{0.6f, 0.7f};
  platform::Vector2 screenBlackWhiteSpeedLineSpaceCenter{0, 0.01f};
  float streakThreshold = 0.9f;
  float streakStretch = 1;
  float streakIntensity = 0.3f;
  platform::Color streakColor{1, 1, 1, 1};
  std::shared_ptr<platform::Texture> blurMask;
  float blurXStrength = 1;
  float blurYStrength = 1;
  float battleActorBlackAlpha = 0.7f;
  std::int32_t waterReflectionLayerMask = 0;
  bool waterReflectionUseHDR = false;
  bool waterReflectEngineSky = false;
  platform::Color waterReflectionSkyColor{0, 0, 0, 1};
  float waterReflectionClipPlaneOffset = 0.01f;
  ResolutionMulltiplier waterReflectionResolutionScale = ResolutionMulltiplier::减半;
  RenderRange waterQueueRange = RenderRange::all;
  bool waterForceSetLayer = true;

  static inline bool forceCloseActorDepth = false;

  static void Open(Name name, FeatureToggle* obj);
  static bool IsOpen(Name name);
  // Null when the slot is closed or the name is out of range, so callers test the result before
  // reading parameters.
  static FeatureToggle* GetObj(Name name);

  void LateUpdate() override;

  static void Describe(platform::TypeInfo& t);
  static void ResetStatics();

 private:
  static void Init();
  static void OnEndContextRendering(platform::RenderContext& context, const std::vector<platform::Camera*>& cameras);
  static void FrameCleanup();
  // Slots are 0 to 2000; any other value is no slot.
  static bool Slot(Name name, std::size_t& index);

  // Runs parallel to FeatureToggleObjs: both are empty before Init and 2001 long after it, and
  // Open writes the same index in both.
  static inline std::vector<bool> ToggleOn;
  static inline std::vector<platform::Ref<FeatureToggle>> FeatureToggleObjs;
  // When set, runs in place of the normal work of each toggle's LateUpdate.
  static inline std::function<void()> updateReplaceFunc;
  // When set, runs at the end of each cleanup, after the slots have closed.
  static inline std::function<void()> frameClearCallbackFunc;
};
