/*
 * Makes hidden materials on demand and records the copy-and-blit step. A feature goes through the
 * gate before it enqueues, which builds its material if needed, and its pass calls CopyAndBlit
 * when it executes.
 */
#include "render/FeatureSkeleton.h"

#include "core/TextureExtension.h"

std::shared_ptr<platform::Material> MakeHiddenMaterial(const std::shared_ptr<platform::Shader>& shader) {
  auto m = std::make_shared<platform::Material>(shader);
  m->hideAndDontSave(true);
  return m;
}

const std::shared_ptr<platform::Material>& LazyMaterial::Get() {
  if (!material_ || material_->destroyed()) {
    // Dropped first, so that a destroyed material isn't returned when the shader can't be found.
    material_.reset();
    if (auto shader = RvnRes::GetShader(shaderName_)) material_ = MakeHiddenMaterial(shader);
  }
  return material_;
}

void LazyMaterial::Destroy() {
  if (material_) platform::DestroyImmediate(*material_);
  material_.reset();
}

FeatureToggle* GateWithMaterial(FeatureToggle::Name slot, LazyMaterial& material) {
  auto* t = FeatureToggle::GetObj(slot);
  // A closed slot returns before Get(), so no material is made for an effect that isn't in use.
  if (!t || !material.Get()) return nullptr;
  return t;
}

platform::RenderTextureDescriptor CopyDescriptor(const RvnRenderingData& data) {
  auto d = data.cameraTargetDescriptor;
  d.depthBufferBits = 0;
  d.msaaSamples = 1;
  return d;
}

void CopyAndBlit(platform::RenderContext& context, RvnRenderer& renderer, const RvnRenderingData& data,
                 const std::shared_ptr<platform::Material>& material, std::string_view bufferName, int copyTargetId) {
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer(bufferName);
  cmd->Clear();
  cmd->GetTemporaryRT(copyTargetId, CopyDescriptor(data), platform::FilterMode::Bilinear);
  // The copy is needed because the second blit reads the picture while writing to the camera
  // colour.
  cmd->Blit(renderer.cameraColorTarget(), copyTargetId);
  cmd->Blit(copyTargetId, renderer.cameraColorTarget(), material, -1);
  cmd->ReleaseTemporaryRT(copyTargetId);
  context.ExecuteCommandBuffer(*cmd);
  r.ReleaseCommandBuffer(cmd);
}
