#pragma once
// Engine assets that the layer handles by reference: textures, sprites and shaders.
#include <memory>
#include <string>

#include "platform/math.h"
#include "platform/object.h"

namespace platform {

class Texture : public Object {
  QEL_TYPE(Texture, "Texture", Object)
 public:
  int width = 0;
  int height = 0;
};

class Texture2D : public Texture {
  QEL_TYPE(Texture2D, "Texture2D", Texture)
};

class Sprite : public Object {
  QEL_TYPE(Sprite, "Sprite", Object)
 public:
  std::shared_ptr<Texture2D> texture;
  Rect rect;
  Vector2 pivot;                 // normalised, 0..1
  float pixelsPerUnit = 100;     // the engine's default
};

class Shader : public Object {
  QEL_TYPE(Shader, "Shader", Object)
};

}  // namespace platform
