/*
 * Turns a JSON description into named output files held in memory, which WriteOutput then puts on
 * disk. BuildFromDescription works in two stages: it first builds the bundles into one list with
 * flags for where each goes, then hands that list to the pack, the expansion file and the loose
 * files. The review pack is made apart from that list. Relative paths are resolved against a base
 * folder passed down through the helpers, and bad input ends the build with a PackError.
 */
#include "PackDescription.h"

#include <filesystem>
#include <fstream>

#include "ObbWriter.h"
#include "PackWriter.h"
#include "host/bundles/BundleContainer.h"
#include "host/ui/UiPackageDescription.h"
#include "resource/SafePath.h"

namespace qelpack {

namespace fs = std::filesystem;
using Base::JsonNode;

namespace {

// This is 67108864 bytes, the limit given to the parser for the main description and for included
// ones alike.
constexpr std::size_t kMaxDescriptionBytes = 64u << 20;

// An empty name is refused first, because joining it to the folder would give the folder's own
// path. Binary mode keeps the bytes as they are on disk.
std::vector<std::uint8_t> ReadFile(const std::string& baseDir, const std::string& rel) {
  if (rel.empty()) throw PackError("an empty file name");
  const fs::path p = fs::path(baseDir) / rel;
  std::ifstream in(p, std::ios::binary);
  if (!in) throw PackError("cannot read " + p.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An object supplies its content inline under "text"; a value of another kind is taken as a path.
std::vector<std::uint8_t> FileOrText(const JsonNode& v, const std::string& baseDir) {
  if (v.IsObject()) {
    const auto& t = v.GetString("text");
    return std::vector<std::uint8_t>(t.begin(), t.end());
  }
  return ReadFile(baseDir, v.AsString());
}

// "file" wins when an asset has both "file" and "text".
std::vector<std::uint8_t> AssetBytes(const JsonNode& a, const std::string& baseDir) {
  if (a.Has("file")) return ReadFile(baseDir, a.GetString("file"));
  const auto& t = a.GetString("text");
  return std::vector<std::uint8_t>(t.begin(), t.end());
}

// The fallback is returned without a length check, so a caller that indexes n values must pass a
// fallback of n values. An array of another length throws instead of being padded or cut.
std::vector<float> Floats(const JsonNode& v, std::size_t n, std::vector<float> fallback, const std::string& what) {
  if (v.IsNone()) return fallback;
  if (!v.IsArray() || v.Count() != n) throw PackError(what + " needs " + std::to_string(n) + " numbers");
  std::vector<float> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(v.GetFloat(i));
  return out;
}

// Keeps the order in which the node lists its members and names. Whether a named bundle exists is
// not checked.
std::vector<std::pair<std::string, std::vector<std::string>>> Deps(const JsonNode& v) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [res, list] : v.MemberList()) {
    std::vector<std::string> names;
    for (const auto& d : list.ItemList()) names.push_back(d.AsString());
    out.emplace_back(res, std::move(names));
  }
  return out;
}

std::vector<std::string> Strings(const JsonNode& v) {
  std::vector<std::string> out;
  for (const auto& s : v.ItemList()) out.push_back(s.AsString());
  return out;
}

// A finished bundle waiting to be handed out. The three place flags are independent, so one bundle
// can go to several outputs. BuildFromDescription sets the first four members by position, so
// their order matters.
struct Built {
  std::string key;
  std::vector<std::uint8_t> bytes;
  bool pack = true;
  bool loose = false;
  bool obb = false;
  std::string obbKey;        // the expansion file's key rule
  std::int32_t version = 0;  // of its expansion-file entry
};

// Without "in" the flags set by the caller stand. A given list replaces them: ["obb"] also takes
// the bundle out of the pack, and an empty list leaves it in no output although it was built.
void Place(Built& b, const JsonNode& in) {
  if (in.IsNone()) return;
  b.pack = b.loose = b.obb = false;
  for (const auto& where : in.ItemList()) {
    if (where.AsString() == "pack")
      b.pack = true;
    else if (where.AsString() == "loose")
      b.loose = true;
    else if (where.AsString() == "obb")
      b.obb = true;
    else
      throw PackError("bundle " + b.key + ": unknown place \"" + where.AsString() + "\"");
  }
}

}  // namespace

// Returns the first match, or null when there is none. The pointer refers into `files` and is good
// only while that vector is unchanged.
const std::vector<std::uint8_t>* PackOutput::Find(std::string_view path) const {
  for (const auto& [p, bytes] : files)
    if (p == path) return &bytes;
  return nullptr;
}

// The root has depth 0 and a node at exactly kMaxTemplateDepth is still accepted. Testing before
// the node is read bounds the recursion for deeply nested input.
TemplateNode ReadTemplate(const JsonNode& n, int depth) {
  if (depth > host::bundles::kMaxTemplateDepth) throw PackError("template nested too deep");
  TemplateNode t;
  t.name = n.GetString("name");
  // Presence is tested first so that a missing "active" means true while a written false is kept;
  // "enabled" below follows the same rule.
  t.active = n.Has("active") ? n.GetBool("active") : true;
  t.layer = n.GetInt("layer");
  auto p = Floats(n["position"], 3, {0, 0, 0}, "position");
  // The default 0, 0, 0, 1 in x, y, z, w order is the identity rotation.
  auto r = Floats(n["rotation"], 4, {0, 0, 0, 1}, "rotation");
  auto s = Floats(n["scale"], 3, {1, 1, 1}, "scale");
  t.position = {p[0], p[1], p[2]};
  t.rotation = {r[0], r[1], r[2], r[3]};
  t.scale = {s[0], s[1], s[2]};
  for (const auto& c : n["components"].ItemList()) {
    TemplateComponent comp;
    comp.type = c.GetString("type");
    if (comp.type.empty()) throw PackError("template " + t.name + ": a component without a type");
    comp.enabled = c.Has("enabled") ? c.GetBool("enabled") : true;
    for (const auto& [field, value] : c["fields"].MemberList()) comp.fields.emplace_back(field, value.AsString());
    t.components.push_back(std::move(comp));
  }
  for (const auto& child : n["children"].ItemList()) t.children.push_back(ReadTemplate(child, depth + 1));
  return t;
}

// An inline "package" is turned back into text, so both sources pass the same check. The parse
// serves only as that check: its result is dropped and the text is stored as it was given. A
// UiPackageError becomes a PackError that names the asset.
std::string UiPackageText(const JsonNode& a, const std::string& baseDir) {
  std::string text;
  if (a.Has("package")) {
    text = a["package"].ToString();
  } else {
    const auto bytes = ReadFile(baseDir, a.GetString("file"));
    text.assign(bytes.begin(), bytes.end());
  }
  try {
    host::ui::ParsePackageDescription(text);
  } catch (const host::ui::UiPackageError& e) {
    throw PackError("UI package " + a.GetString("name") + ": " + e.what());
  }
  return text;
}

// Maps the "type" text to one BundleWriter call, so a new asset type needs a branch here as well
// as a writer method. An unknown type throws rather than falling back to a text asset; only a
// missing one means TextAsset.
void AddAsset(BundleWriter& b, const JsonNode& a, const std::string& baseDir) {
  const std::string name = a.GetString("name");
  if (name.empty()) throw PackError("bundle " + b.name() + ": an asset without a name");
  const std::string type = a.Has("type") ? a.GetString("type") : "TextAsset";
  if (type == "TextAsset") {
    b.Bytes(name, AssetBytes(a, baseDir));
  } else if (type == "Texture2D") {
    b.Texture(name, a.GetInt("width"), a.GetInt("height"));
  } else if (type == "Sprite") {
    auto r = Floats(a["rect"], 4, {0, 0, 0, 0}, "rect");
    auto p = Floats(a["pivot"], 2, {0.5f, 0.5f}, "pivot");
    b.Sprite(name, a.GetString("texture"), {r[0], r[1], r[2], r[3]}, {p[0], p[1]},
             a.Has("pixelsPerUnit") ? a.GetFloat("pixelsPerUnit") : 100.f);
  } else if (type == "Shader") {
    b.Shader(name, a.GetString("shader"));
  } else if (type == "Font") {
    b.Font(name, AssetBytes(a, baseDir));
  } else if (type == "Material") {
    b.Material(name, a.GetString("shader"));
  } else if (type == "AudioClip") {
    // An audio clip without "file" is stored with empty samples, keeping just its length,
    // frequency and channels.
    b.Audio(name, a.GetFloat("length"), a.GetInt("frequency"), a.GetInt("channels"),
            a.Has("file") ? ReadFile(baseDir, a.GetString("file")) : std::vector<std::uint8_t>{});
  } else if (type == "GameObject") {
    b.Template(name, ReadTemplate(a["template"]));
  } else if (type == "UIPackage") {
    b.Text(name, UiPackageText(a, baseDir));
  } else {
    throw PackError("asset " + name + ": unknown type \"" + type + "\"");
  }
}

// The order of the steps fixes the order of the output files: pack, expansion file, loose files,
// then "b". An output with nothing to hold is left out.
PackOutput BuildFromDescription(const JsonNode& d, const std::string& baseDir) {
  std::vector<Built> built;
  // The returned pointer is good only until the next call, since growing the vector may move its
  // elements. Keys must be relative names because a loose bundle's key becomes its path under the
  // output folder.
  auto add = [&](std::string key, std::vector<std::uint8_t> bytes, bool pack, bool loose) {
    if (!Base::Resource::SafePath::IsRelativeName(key)) throw PackError("bundle key \"" + key + "\" is no relative name");
    built.push_back({std::move(key), std::move(bytes), pack, loose});
    return &built.back();
  };

  // `dir` is the folder of the description that holds the list, so an included file can name
  // assets relative to itself.
  auto bundles = [&](const JsonNode& list, const std::string& dir) {
    for (const auto& entry : list.ItemList()) {
      const std::string name = entry.GetString("name");
      if (name.empty()) throw PackError("a bundle without a name");
      const std::string key = KeyFor(name, entry.GetString("language"));
      BundleWriter w(key);
      for (const auto& a : entry["assets"].ItemList()) AddAsset(w, a, dir);
      // The bundle starts as packed only, and Place then applies "in". The two keys can differ:
      // "map.bytes" stays so in the pack but is "map.bytes.9" in the expansion file.
      auto* b = add(key, w.Build(), true, false);
      Place(*b, entry["in"]);
      b->version = entry.GetInt("version");
      b->obbKey = ObbKeyFor(name, entry.GetString("language"));
    }
  };
  bundles(d["bundles"], baseDir);
  // Only "bundles" is taken from an included description; its other sections and its own "include"
  // are not followed. With base folder "a", including "sub/x.json" makes its assets load from
  // "a/sub".
  for (const auto& included : d["include"].ItemList()) {
    const fs::path path = fs::path(baseDir) / included.AsString();
    const auto bytes = ReadFile(baseDir, included.AsString());
    const auto parsed = JsonNode::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kMaxDescriptionBytes);
    if (!parsed.ok() || !parsed.node.IsObject()) throw PackError(path.string() + ": the description is no JSON object");
    bundles(parsed.node["bundles"], path.parent_path().string());
  }
  if (d.Has("resData")) {
    BundleWriter w("_res_data.9");
    for (const auto& a : d["resData"].ItemList()) AddAsset(w, a, baseDir);
    add("_res_data.9", w.Build(), true, false);
  }
  // Presence decides, not content: an empty "dependencies" object still yields a table bundle,
  // with a count of zero.
  if (d.Has("dependencies"))
    add("dc_pkg_711_.bytes", TableFileBundle("dc_pkg_711_.bytes", DependencyTable(Deps(d["dependencies"]))), true, false);
  if (d.Has("languageTable")) {
    const auto& l = d["languageTable"];
    add("lg_pkg_711_.bytes", TableFileBundle("lg_pkg_711_.bytes", LanguageTable(Strings(l["resources"]), Strings(l["languages"]))),
        true, false);
  }
  if (d.Has("module"))
    add("ds_pkg_711_.bytes", TableFileBundle("ds_pkg_711_.bytes", ReadFile(baseDir, d.GetString("module"))), true, false);
  // Gathers one section into a single bundle with a text asset per member, named by the member. A
  // missing section adds no bundle.
  auto many = [&](const char* section, const char* file, bool loose) {
    if (!d.Has(section)) return;
    BundleWriter w(file);
    for (const auto& [table, value] : d[section].MemberList()) w.Bytes(table, FileOrText(value, baseDir));
    add(file, w.Build(), true, loose);
  };
  many("configTables", "cb_pkg_711_.bytes", false);
  many("scripts", "ls_pkg_711_.bytes", true);

  PackOutput out;
  PackWriter pack;
  bool anyPacked = false;
  for (auto& b : built)
    if (b.pack) {
      // The bytes are copied here and for the expansion file, because the same bundle may still be
      // needed as a loose file.
      pack.Add(b.key, b.bytes);
      anyPacked = true;
    }
  if (anyPacked) out.files.emplace_back(PackWriter::kPackName, pack.Build());
  ObbWriter obb;
  for (const auto& b : built)
    if (b.obb) obb.Add(b.obbKey, b.version, b.bytes);
  if (!obb.entries().empty()) out.files.emplace_back(d.Has("obbFile") ? d.GetString("obbFile") : "main.obb", obb.Build());
  // Moves the bytes out of `built`, so this loop has to stay after the pack and the expansion file
  // have taken theirs.
  for (auto& b : built)
    if (b.loose) out.files.emplace_back(b.key, std::move(b.bytes));

  // The review pack reads its own section and does not use `built`; its bundle names and offsets
  // are written as described, not computed.
  if (d.Has("review")) {
    const auto& r = d["review"];
    ReviewPack rp;
    if (r.Has("module")) rp.module = ReadFile(baseDir, r.GetString("module"));
    rp.dependencies = Deps(r["dependencies"]);
    for (const auto& [name, value] : r["tables"].MemberList()) rp.tables.emplace_back(name, FileOrText(value, baseDir));
    for (const auto& e : r["bundles"].ItemList()) rp.bundles.push_back({e.GetString("name"), e.GetString("unused"), e.GetInt("offset")});
    out.files.emplace_back("b", ReviewPackBundle(rp));
  }
  return out;
}

// The root must be an object, since the builder looks its sections up by name.
JsonNode ReadDescription(const std::string& descriptionPath) {
  std::ifstream in(descriptionPath, std::ios::binary);
  if (!in) throw PackError("cannot read " + descriptionPath);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = JsonNode::Parse(text, kMaxDescriptionBytes);
  if (!parsed) throw PackError(descriptionPath + ": " + parsed.message);
  if (!parsed.node.IsObject()) throw PackError(descriptionPath + ": the description is no JSON object");
  return std::move(parsed.node);
}

// For "x/pack.json" the base folder is "x". A bare "pack.json" gives an empty folder, which makes
// paths relative to the current directory.
PackOutput BuildFromFile(const std::string& descriptionPath) {
  return BuildFromDescription(ReadDescription(descriptionPath), fs::path(descriptionPath).parent_path().string());
}

// Existing files are replaced. Files written before a failure stay on disk.
void WriteOutput(const PackOutput& output, const std::string& outDir) {
  for (const auto& [rel, bytes] : output.files) {
    const fs::path p = fs::path(Base::Resource::SafePath::Join(outDir, rel));
    std::error_code ec;
    // An error here is not reported by itself: without the folder the file cannot be opened, and
    // the stream test below throws.
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw PackError("cannot write " + p.string());
  }
}

}  // namespace qelpack
