/*
 * Builds sprites from textures, measures ground distance and finds shaders through a replaceable
 * function. That function sits in one shared slot, which callers assign through the returned
 * reference and GetShader reads on each call.
 */
#include "core/TextureExtension.h"

#include <cmath>
#include <functional>

#include "platform/engine.h"

std::shared_ptr<platform::Sprite> TextureExtension::toSprite(const std::shared_ptr<platform::Texture2D>& tex,
                                                           platform::Vector2 pivot) {
  auto sprite = std::make_shared<platform::Sprite>();
  sprite->texture = tex;
  // A null texture still gives a sprite, with name and rect left at their defaults.
  if (tex) {
    sprite->name(tex->name());
    sprite->rect = {0, 0, static_cast<float>(tex->width), static_cast<float>(tex->height)};
  }
  sprite->pivot = pivot;
  return sprite;
}

float VectorExtension::DistanceXZ(const platform::Vector3& a, const platform::Vector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

std::function<std::shared_ptr<platform::Shader>(const std::string&)>& RvnRes::shaderGetter() {
  static std::function<std::shared_ptr<platform::Shader>(const std::string&)> getter;
  // Initialised once, so repeated calls do not register the reset again.
  static const int reset = [] {
    platform::RegisterReset([] { getter = nullptr; });
    return 0;
  }();
  (void)reset;
  return getter;
}

std::shared_ptr<platform::Shader> RvnRes::GetShader(const std::string& name) {
  if (auto& getter = shaderGetter()) return getter(name);
  return platform::engine().FindShader(name);
}
