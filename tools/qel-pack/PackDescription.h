#pragma once
// Builds bundles, the built-in pack, loose package bundles, the expansion file and the review pack from a
// folder description:
// a JSON file whose "file" values are paths relative to the file's own folder.
//
// {
//   "bundles": [{"name": "hero", "language": "english", "in": ["pack", "loose", "obb"], "version": 5,
//                "assets": [ASSET, ...]}],
//   "resData": [ASSET, ...],                    the "_res_data" bundle (texts, splash textures, fonts,
//                                               "Code/" images, shaders)
//   "dependencies": {"hero": ["common"]},       "dc_pkg_711_.bytes"
//   "languageTable": {"resources": [...], "languages": [...]},   "lg_pkg_711_.bytes"
//   "module": "GameLogic.so",                   "ds_pkg_711_.bytes"
//   "configTables": {"Item": FILE_OR_TEXT},     "cb_pkg_711_.bytes", one text asset per table
//   "scripts": {"main": FILE_OR_TEXT},          "ls_pkg_711_.bytes", packed and loose
//   "review": {"module": "x.so", "dependencies": {...}, "tables": {"Item": FILE_OR_TEXT},
//              "bundles": [{"name": "hero.9", "offset": 0}]}                          the review pack "b"
//   "obbFile": "main.3.com.quil.qel.obb"       the expansion file's name (default "main.obb")
// }
// "in" says where a bundle goes: "pack" (the default), "loose" (a file of the package folder at its key)
// and / or "obb" (the expansion file, as an entry of "version", default 0; a key there once only). A
// bundle's key is its name with ".9" when it has no ".", after "language/" when a language is given.
// ASSET: {"name": ..., "type": one of TextAsset (the default), Texture2D, Sprite, Shader, Font, Material,
//   AudioClip, GameObject, UIPackage; then by type "text" or "file"; "width", "height"; "texture", "rect"
//   [x, y, w, h], "pivot" [x, y], "pixelsPerUnit"; "shader"; "length", "frequency", "channels";
//   "template": NODE; "package": a UI package description (host/ui/UiPackageDescription.h) or "file"}
// A UI package is checked and stored as the text asset of its description.
// NODE: {"name", "active", "layer", "position" [3], "rotation" [x, y, z, w], "scale" [3],
//   "components": [{"type", "enabled", "fields": {"field": "value text"}}], "children": [NODE, ...]}
// FILE_OR_TEXT: a path text, or {"text": ...}.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BundleWriter.h"
#include "core/Json.h"

namespace qelpack {

struct PackOutput {
  // Relative path in the output folder, bytes; in the order they were made.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  const std::vector<std::uint8_t>* Find(std::string_view path) const;
};

// Throws PackError naming what is wrong.
PackOutput BuildFromDescription(const Base::JsonNode& description, const std::string& baseDir);
// The description file read and parsed. Throws PackError naming the file.
Base::JsonNode ReadDescription(const std::string& descriptionPath);
// ReadDescription, then BuildFromDescription with the file's folder.
PackOutput BuildFromFile(const std::string& descriptionPath);
// Writes every file under `outDir` (folders made as needed). Throws PackError.
void WriteOutput(const PackOutput& output, const std::string& outDir);

// One asset description added to a bundle.
void AddAsset(BundleWriter& bundle, const Base::JsonNode& asset, const std::string& baseDir);
TemplateNode ReadTemplate(const Base::JsonNode& node, int depth = 0);
// The checked description text of a UIPackage asset.
std::string UiPackageText(const Base::JsonNode& asset, const std::string& baseDir);

}  // namespace qelpack
