#pragma once
// Writes bundles in our container (the layout is described in host/bundles/BundleContainer.h).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/math.h"
#include "platform/timeline.h"

namespace qelpack {

// Input that cannot be written: a name or a text too long for its count, an unknown type, a bad key.
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TemplateComponent {
  std::string type;  // a registered component type, by name or full name
  bool enabled = true;
  std::vector<std::pair<std::string, std::string>> fields;  // field name, value text
};

struct TemplateNode {
  std::string name;
  bool active = true;
  int layer = 0;
  platform::Vector3 position;
  platform::Quaternion rotation;
  platform::Vector3 scale{1, 1, 1};
  std::vector<TemplateComponent> components;
  std::vector<TemplateNode> children;
};

class BundleWriter {
 public:
  explicit BundleWriter(std::string bundleName = {}) : name_(std::move(bundleName)) {}

  const std::string& name() const { return name_; }
  void name(std::string value) { name_ = std::move(value); }

  BundleWriter& Text(std::string name, std::string_view text);
  BundleWriter& Bytes(std::string name, std::vector<std::uint8_t> bytes);
  BundleWriter& Texture(std::string name, int width, int height);
  BundleWriter& Sprite(std::string name, std::string texture, platform::Rect rect, platform::Vector2 pivot = {0.5f, 0.5f},
                       float pixelsPerUnit = 100);
  // An empty shader name stands for the asset name.
  BundleWriter& Shader(std::string name, std::string shaderName = {});
  BundleWriter& Font(std::string name, std::vector<std::uint8_t> data);
  BundleWriter& Material(std::string name, std::string shaderName);
  // A timeline asset in its own byte form, stored as a text asset.
  BundleWriter& Timeline(std::string name, const std::vector<platform::TimelineAsset::ClipRecord>& clips) {
    return Bytes(std::move(name), platform::TimelineAsset::Write(clips));
  }
  BundleWriter& Audio(std::string name, float length, int frequency, int channels, std::vector<std::uint8_t> samples = {});
  BundleWriter& Template(std::string name, const TemplateNode& root);
  // Any payload under any type name, as it stands (for damaged data in tests).
  BundleWriter& Raw(std::string name, std::string typeName, std::vector<std::uint8_t> payload);

  std::size_t assetCount() const { return assets_.size(); }
  // The whole bundle. Throws PackError.
  std::vector<std::uint8_t> Build() const;

 private:
  struct Asset {
    std::string name;
    std::string type;
    std::vector<std::uint8_t> payload;
  };
  std::string name_;
  std::vector<Asset> assets_;
};

// Template payloads on their own (what Template stores).
std::vector<std::uint8_t> EncodeTemplate(const TemplateNode& root);

}  // namespace qelpack
