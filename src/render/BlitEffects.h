/*
 * Declares effects that reach the screen as render passes. Subclasses of CopyBlitFeature supply a
 * slot, a shader and the material's properties, while the base gates, enqueues and blits; its pass
 * calls back into the feature through a reference. The camera-attached components instead own
 * their pass by shared pointer, because the camera's list holds it too, and hand it out through
 * renderPass(). In both shapes the pass carries a material pointer set before it runs, and a null
 * one makes it draw nothing.
 */
#pragma once
// Full-screen effects: four slot-gated copy-and-blit features (radial blur, RGB split, screen noise,
// black and white with speed lines), the full-screen material draw, and two camera-attached effects
// (the darkening mask and the timed black-and-white fade).
#include <cfloat>
#include <memory>
#include <string>

#include "render/CameraImageBase.h"
#include "render/FeatureSkeleton.h"
#include "render/FeatureToggle.h"

// The four copy-and-blit features share their gate, pass and disposal.
class CopyBlitFeature : public RvnRendererFeature {
  QEL_TYPE(CopyBlitFeature, "CopyBlitFeature", RvnRendererFeature)
 public:
  class Pass : public RvnRenderPass {
   public:
    explicit Pass(CopyBlitFeature& owner) : owner_(owner) {}
    std::shared_ptr<platform::Material> material;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;

   private:
    // The pass is a member of this owner, so the reference stays valid as long as the pass exists.
    CopyBlitFeature& owner_;
  };

  void Create() override {}
  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  // The material is destroyed at once.
  void Dispose() override { material_.Destroy(); }
  // Null until the gate has made the material; reading it never makes one.
  const std::shared_ptr<platform::Material>& material() const { return material_.current(); }
  Pass& pass() { return pass_; }

 protected:
  CopyBlitFeature(FeatureToggle::Name slot, std::string shader, std::string copyTarget, std::string buffer);
  CopyBlitFeature() : CopyBlitFeature(FeatureToggle::Name::Null, "", "", "") {}
  // Called at the gate with the slot's toggle.
  virtual void OnGate(FeatureToggle& toggle) { toggle_ = platform::Ref<FeatureToggle>(&toggle); }
  // Sets the material's properties before the copy; false skips the pass.
  virtual bool SetProperties(platform::Material& m);
  // Filled by the base OnGate only, so an override that doesn't call it leaves this null. Callers
  // test it.
  FeatureToggle* toggle() const { return toggle_.get(); }

 private:
  FeatureToggle::Name slot_;
  LazyMaterial material_;
  std::string copyTarget_, buffer_;
  platform::Ref<FeatureToggle> toggle_;
  // Constructed from *this before the feature's constructor body runs, so Pass may keep the
  // reference here but not use it yet.
  Pass pass_{*this};
};

class RadialBlurFeature : public CopyBlitFeature {
  QEL_TYPE(RadialBlurFeature, "RadialBlurFeature", CopyBlitFeature)
 public:
  struct Setting {
    platform::Vector2 center{0.5f, 0.5f};
    float size = 0.01f;
    std::int32_t samplerCount = 4;
    bool splitChannel = false;
    float splitChannelPower = 1;
    float curve = 0;
    float curveDownScale = 0;
  };
  // OnGate overwrites center, size and samplerCount whenever the gate is open, while curve and
  // curveDownScale keep what is set here.
  Setting setting;
  RadialBlurFeature();

 protected:
  void OnGate(FeatureToggle& toggle) override;
  bool SetProperties(platform::Material& m) override;
};

class RgbSplitFeature : public CopyBlitFeature {
  QEL_TYPE(RgbSplitFeature, "RgbSplitFeature", CopyBlitFeature)
 public:
  RgbSplitFeature();

 protected:
  bool SetProperties(platform::Material& m) override;
};

class ScreenNoiseFeature : public CopyBlitFeature {
  QEL_TYPE(ScreenNoiseFeature, "ScreenNoiseFeature", CopyBlitFeature)
 public:
  ScreenNoiseFeature();

 protected:
  bool SetProperties(platform::Material& m) override;
};

class ScreenBlackWhiteFeature : public CopyBlitFeature {
  QEL_TYPE(ScreenBlackWhiteFeature, "ScreenBlackWhiteFeature", CopyBlitFeature)
 public:
  ScreenBlackWhiteFeature();

 protected:
  bool SetProperties(platform::Material& m) override;
};

class DrawFullscreenFeature : public RvnRendererFeature {
  QEL_TYPE(DrawFullscreenFeature, "DrawFullscreenFeature", RvnRendererFeature)
 public:
  class Pass : public CameraImagePass {
   public:
    Pass();
    std::shared_ptr<platform::Material> mat;
    // Replaced by the toggle's name at each enqueue. With an empty name the copy is bound to no
    // texture property by name.
    std::string mainTexName = "_BaseMap";
    std::shared_ptr<platform::RenderTexture> srcCopyRt;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;

   private:
    // The camera position at the previous Execute, from which the speed is measured.
    platform::Vector3 lastPosition_;
  };
  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  Pass& pass() { return pass_; }

 private:
  Pass pass_;
};

class BattleHighlightMask : public CameraImageBase {
  QEL_TYPE(BattleHighlightMask, "BattleHighlightMask", CameraImageBase)
 public:
  class Pass : public CameraImagePass {
   public:
    Pass() { profilingLabel = "BattleHighlightMask"; }
    std::shared_ptr<platform::Material> material;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
  };

  float targetAlpha = 0.7f;
  // Alpha gained per second: at 1, reaching a target of 0.7 takes about 0.7 s.
  float speed = 1;

  void ToggleOn(float fadeInTime, float targetAlpha);
  std::shared_ptr<CameraImagePass> renderPass() override { return pass_; }
  float alpha() const { return alpha_; }
  const std::shared_ptr<platform::Material>& material() const { return material_; }

  void Awake() override;
  void OnDisable() override;
  void Update() override;
  static void Describe(platform::TypeInfo& t);

 private:
  float alpha_ = 0;
  std::shared_ptr<platform::Material> material_;
  // Made once and returned by each renderPass() call. The base finds it in the camera's list by
  // comparing pointers, so a new pass per call would never be removed.
  std::shared_ptr<Pass> pass_ = std::make_shared<Pass>();
};

class ScreenBlackWhite : public CameraImageBase {
  QEL_TYPE(ScreenBlackWhite, "ScreenBlackWhite", CameraImageBase)
 public:
  class Pass : public CameraImagePass {
   public:
    Pass() { profilingLabel = "ScreenBlackWhite"; }
    std::shared_ptr<platform::Material> material;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
    // Does nothing, as Execute obtains its copy target through CopyAndBlit.
    void Setup(RvnRenderer&) override {}
  };

  float fadeTime = 1;
  // A material set before Awake is kept; otherwise Awake makes a hidden one from ShaderPath().
  std::shared_ptr<platform::Material> mat;
  static std::string ShaderPath() { return "Game/PostPrecessing/ScreenBlackWhite"; }

  void Toggle(bool on, float fadeTime, float duration);
  std::shared_ptr<CameraImagePass> renderPass() override { return pass_; }
  float activeTime() const { return activeTime_; }
  float duration() const { return duration_; }
  bool isOn() const { return isOn_; }
  float fadeCurrentValue() const { return fadeCurrentValue_; }

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  static void Describe(platform::TypeInfo& t);

 private:
  // Seconds counted since the last reset, which Update compares with duration_.
  float activeTime_ = 0;
  // FLT_MAX stands for no time limit, and Update tests for it.
  float duration_ = FLT_MAX;
  bool isOn_ = true;
  // In seconds, not a fraction; Update holds it within 0 to fadeTime.
  float fadeCurrentValue_ = 0;
  std::shared_ptr<Pass> pass_ = std::make_shared<Pass>();
};
