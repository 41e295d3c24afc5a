#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/assets.h"

class TextureExtension {
 public:
  // A sprite over the whole texture with a normalised pivot.
  static std::shared_ptr<platform::Sprite> toSprite(const std::shared_ptr<platform::Texture2D>& tex, platform::Vector2 pivot);
  static std::shared_ptr<platform::Sprite> toSprite(const std::shared_ptr<platform::Texture2D>& tex) {
    return toSprite(tex, {0.5f, 0.5f});
  }
};

class VectorExtension {
 public:
  static platform::Vector2 XZ(const platform::Vector3& v) { return {v.x, v.z}; }
  // Distance on the ground plane; y is ignored.
  static float DistanceXZ(const platform::Vector3& a, const platform::Vector3& b);
};

// Shader lookup through the getter installed at start-up, else the engine's own.
class RvnRes {
 public:
  static std::function<std::shared_ptr<platform::Shader>(const std::string&)>& shaderGetter();
  static std::shared_ptr<platform::Shader> GetShader(const std::string& name);
};
