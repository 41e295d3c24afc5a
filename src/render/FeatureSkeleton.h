#pragma once
// What every renderer feature of this layer shares: the material made lazily from a shader by name, and
// the copy-and-blit step of the full-screen passes.
#include <memory>
#include <string>
#include <string_view>

#include "render/FeatureToggle.h"
#include "render/RvnPipeline.h"

// A material made from the named shader once the shader can be found; a missing shader is asked for
// again at the next call. The material is hidden and never saved.
class LazyMaterial {
 public:
  explicit LazyMaterial(std::string shaderName) : shaderName_(std::move(shaderName)) {}
  const std::shared_ptr<platform::Material>& Get();
  const std::shared_ptr<platform::Material>& current() const { return material_; }
  const std::string& shaderName() const { return shaderName_; }
  // Destroys the material at once.
  void Destroy();

 private:
  std::string shaderName_;
  std::shared_ptr<platform::Material> material_;
};

// The gate of a slot-gated feature: the slot's toggle when the slot is open and the material could be made,
// else null (the feature then adds nothing this frame).
FeatureToggle* GateWithMaterial(FeatureToggle::Name slot, LazyMaterial& material);

// A hidden, unsaved material of the shader.
std::shared_ptr<platform::Material> MakeHiddenMaterial(const std::shared_ptr<platform::Shader>& shader);

// The camera target's description with no depth buffer and one sample per pixel.
platform::RenderTextureDescriptor CopyDescriptor(const RvnRenderingData& data);

// Copies the camera colour into the temporary target `copyTargetId`, blits it back through the material
// (all of its passes), releases the copy and executes the pooled buffer `bufferName`.
void CopyAndBlit(platform::RenderContext& context, RvnRenderer& renderer, const RvnRenderingData& data,
                 const std::shared_ptr<platform::Material>& material, std::string_view bufferName, int copyTargetId);
