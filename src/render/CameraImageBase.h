#pragma once
// The base of camera-attached effects: keeps its pass once, at the end, in its camera's list of
// standard passes while enabled.
#include <memory>

#include "render/RvnPipeline.h"

class CameraImageBase : public platform::Component {
  QEL_TYPE(CameraImageBase, "CameraImageBase", platform::Component)
 public:
  int Event = RvnPassEvent::AfterRenderingTransparents;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  // The pass to register; none in the base.
  virtual std::shared_ptr<CameraImagePass> renderPass() { return nullptr; }

 protected:
  RvnAdditionalCameraData* cameraData() const { return cameraData_.get(); }

 private:
  platform::Ref<RvnAdditionalCameraData> cameraData_;
};
