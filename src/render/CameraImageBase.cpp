/*
 * Finds the pipeline data on the effect's own object at Awake, then adds or removes the pass there
 * as the effect is enabled or disabled.
 */
#include "render/CameraImageBase.h"

#include <algorithm>

void CameraImageBase::Awake() {
  auto* go = gameObject();
  cameraData_ = platform::Ref<RvnAdditionalCameraData>(go ? go->GetComponent<RvnAdditionalCameraData>() : nullptr);
}

void CameraImageBase::OnEnable() {
  auto pass = renderPass();
  if (!pass) return;
  // Copied at each enabling, so a later change of Event waits for the next one.
  pass->renderPassEvent = Event;
  auto* data = cameraData_.get();
  if (!data) return;  // a camera object without pipeline data carries no passes
  std::erase(data->standardPass, pass);
  data->standardPass.push_back(std::move(pass));
}

void CameraImageBase::OnDisable() {
  auto pass = renderPass();
  auto* data = cameraData_.get();
  if (pass && data) std::erase(data->standardPass, pass);
}
