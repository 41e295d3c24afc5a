#pragma once
// Engine assets that the layer handles by reference: textures, sprites, shaders, texts, fonts, materials
// and audio clips.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

namespace platform {

// Text and raw bytes; timeline and UI data travel in this form too.
class TextAsset : public Object {
  QEL_TYPE(TextAsset, "TextAsset", Object)
 public:
  TextAsset() = default;
  explicit TextAsset(std::vector<std::uint8_t> data) : bytes_(std::move(data)) {}
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  void bytes(std::vector<std::uint8_t> value) { bytes_ = std::move(value); }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Font : public Object {
  QEL_TYPE(Font, "Font", Object)
 public:
  std::vector<std::uint8_t> data;  // the font file as shipped
};

class Material : public Object {
  QEL_TYPE(Material, "Material", Object)
 public:
  std::string shaderName;
  std::shared_ptr<Shader> shader;  // null when no shader of that name was found
};

class AudioClip : public Object {
  QEL_TYPE(AudioClip, "AudioClip", Object)
 public:
  float length = 0;  // seconds
  int frequency = 0;
  int channels = 0;
  std::vector<std::uint8_t> samples;
};

}  // namespace platform
