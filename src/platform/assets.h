#pragma once
// Engine assets that the layer handles by reference: textures, sprites, shaders, texts, fonts, materials
// and audio clips.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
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
 public:
  int passCount = 1;
  // Property names as process-wide ids; the same name always gives the same id.
  static int PropertyToID(std::string_view name);
  static std::string PropertyName(int id);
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

// A material's or the global shader state's property value.
using ShaderValue = std::variant<float, int, Vector4, Color, Matrix4x4, std::shared_ptr<Texture>>;

class Material : public Object {
  QEL_TYPE(Material, "Material", Object)
 public:
  Material() = default;
  explicit Material(std::shared_ptr<Shader> s) : shader(std::move(s)) {
    if (shader) {
      shaderName = shader->name();
      name(shaderName);
    }
  }
  // A new material with the same shader, properties and keywords.
  static std::shared_ptr<Material> Copy(const Material& other);

  std::string shaderName;
  std::shared_ptr<Shader> shader;  // null when no shader of that name was found
  int passCount() const { return shader ? shader->passCount : 0; }

  void SetFloat(std::string_view n, float v) { Set(Shader::PropertyToID(n), v); }
  void SetFloat(int id, float v) { Set(id, v); }
  void SetInt(std::string_view n, int v) { Set(Shader::PropertyToID(n), v); }
  void SetInt(int id, int v) { Set(id, v); }
  void SetVector(std::string_view n, Vector4 v) { Set(Shader::PropertyToID(n), v); }
  void SetVector(int id, Vector4 v) { Set(id, v); }
  void SetColor(std::string_view n, Color v) { Set(Shader::PropertyToID(n), v); }
  void SetColor(int id, Color v) { Set(id, v); }
  void SetMatrix(std::string_view n, const Matrix4x4& v) { Set(Shader::PropertyToID(n), v); }
  void SetMatrix(int id, const Matrix4x4& v) { Set(id, v); }
  void SetTexture(std::string_view n, std::shared_ptr<Texture> v) { Set(Shader::PropertyToID(n), std::move(v)); }
  void SetTexture(int id, std::shared_ptr<Texture> v) { Set(id, std::move(v)); }
  bool HasProperty(std::string_view n) const { return properties_.count(Shader::PropertyToID(n)) != 0; }
  // The value set under the name, or the type's zero when none of that type was set.
  float GetFloat(std::string_view n) const { return Get<float>(n); }
  int GetInt(std::string_view n) const { return Get<int>(n); }
  Vector4 GetVector(std::string_view n) const { return Get<Vector4>(n); }
  Color GetColor(std::string_view n) const { return Get<Color>(n); }
  Matrix4x4 GetMatrix(std::string_view n) const { return Get<Matrix4x4>(n); }
  std::shared_ptr<Texture> GetTexture(std::string_view n) const { return Get<std::shared_ptr<Texture>>(n); }
  const std::map<int, ShaderValue>& properties() const { return properties_; }

  void EnableKeyword(const std::string& k);
  void DisableKeyword(const std::string& k);
  bool IsKeywordEnabled(std::string_view k) const;
  // The enabled keywords in the order they were enabled; setting the list replaces them (empty: all off).
  const std::vector<std::string>& shaderKeywords() const { return keywords_; }
  void shaderKeywords(std::vector<std::string> list);

 private:
  void Set(int id, ShaderValue v) { properties_[id] = std::move(v); }
  template <class T>
  T Get(std::string_view n) const {
    auto it = properties_.find(Shader::PropertyToID(n));
    if (it == properties_.end()) return T{};
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return T{};
  }
  std::map<int, ShaderValue> properties_;
  std::vector<std::string> keywords_;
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
