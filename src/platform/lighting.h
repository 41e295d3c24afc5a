#pragma once
// Global lighting: the installed lightmaps, the lightmaps mode, ambient light and the fog's settings
// (fog on or off is the rendering kind's `fog`).
#include <memory>
#include <vector>

#include "platform/assets.h"
#include "platform/math.h"

namespace platform {

// One installed lightmap: its colour, direction and shadow-mask textures.
struct LightmapData {
  std::shared_ptr<Texture> lightmapColor;
  std::shared_ptr<Texture> lightmapDir;
  std::shared_ptr<Texture> shadowMask;
};

enum class LightmapsMode { NonDirectional = 0, CombinedDirectional = 1 };
enum class AmbientMode { Skybox = 0, Trilight = 1, Flat = 3, Custom = 4 };
enum class FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

struct LightingSettings {
  std::vector<LightmapData> lightmaps;
  LightmapsMode lightmapsMode = LightmapsMode::CombinedDirectional;
  AmbientMode ambientMode = AmbientMode::Skybox;
  Color ambientSkyColor{0.212f, 0.227f, 0.259f, 1};
  Color ambientEquatorColor{0.114f, 0.125f, 0.133f, 1};
  Color ambientGroundColor{0.047f, 0.043f, 0.035f, 1};
  Color ambientLight{0.212f, 0.227f, 0.259f, 1};
  float ambientIntensity = 1;
  FogMode fogMode = FogMode::ExponentialSquared;
  Color fogColor{0.5f, 0.5f, 0.5f, 1};
  float fogDensity = 0.01f;
  float fogStartDistance = 0;
  float fogEndDistance = 300;
};

}  // namespace platform
