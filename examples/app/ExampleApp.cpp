/*
 * Turns the example data on disk into what a launch and its server need. Locate yields the Paths
 * that the other builders take, and JSON descriptions found under them decide what is read, packed
 * or served. BuildPackage and BuildScenario both write the caller's remote base into the text they
 * load, so a package and a scenario work together only when given the same base. Failures found
 * here surface as ExampleError with the path or name at fault. Nothing is cached: each call reads
 * the disk again.
 */
#include "ExampleApp.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "BundleWriter.h"
#include "PackWriter.h"
#include "ZipWriter.h"
#include "core/Json.h"
#include "render/RvnPipeline.h"
#include "resource/QelPathUtil.h"
#include "resource/SafePath.h"

namespace exampleapp {

namespace fs = std::filesystem;
using Base::JsonNode;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kRemotePlaceholder = "{remote}";

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ExampleError("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text that parses but has an array or a scalar at its root is refused too, so callers can look up
// members straight away.
JsonNode ReadJson(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  auto parsed = JsonNode::Parse(std::span<const std::uint8_t>(bytes));
  if (!parsed.ok() || !parsed.node.IsObject()) throw ExampleError(path.string() + ": no JSON object");
  return std::move(parsed.node);
}

std::string Fill(std::string text, const std::string& remoteBase) {
  for (auto at = text.find(kRemotePlaceholder); at != std::string::npos; at = text.find(kRemotePlaceholder, at)) {
    text.replace(at, std::char_traits<char>::length(kRemotePlaceholder), remoteBase);
    // Resumes behind the inserted text. Searching from its start would loop forever if the base
    // itself held the placeholder.
    at += remoteBase.size();
  }
  return text;
}

// Goes through a string byte for byte, so binary content survives unless it happens to contain the
// placeholder's eight characters.
Bytes Fill(const Bytes& bytes, const std::string& remoteBase) {
  const std::string text = Fill(std::string(bytes.begin(), bytes.end()), remoteBase);
  return Bytes(text.begin(), text.end());
}

// Build "packed" gives GameLogic-packed.so in the modules folder. Checking here reports a missing
// module by path before any packing starts.
std::string ModulePath(const Paths& paths, const std::string& build) {
  const fs::path p = fs::path(paths.modules) / ("GameLogic-" + build + ".so");
  if (!fs::exists(p)) throw ExampleError("no game-logic module " + p.string());
  return p.string();
}

// The error_code overload makes a missing or unreadable path plain false instead of a
// filesystem_error, so the caller can throw its own message.
bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

// Prefers the running binary's resolved path, so a start through a symlink or PATH still finds the
// data; programPath serves only when /proc cannot be read.
Paths Locate(const std::string& programPath) {
  std::error_code ec;
  fs::path program = fs::canonical("/proc/self/exe", ec);
  if (ec) program = fs::absolute(programPath, ec);
  // Two parents up: /opt/q/bin/tool gives /opt/q, to which the data folder is added.
  const fs::path installed = program.parent_path().parent_path() / QEL_INSTALL_DATA_DIR;
  if (fs::exists(installed / "package" / "pack.json", ec)) return {installed.string(), (installed / "game-logic").string()};
  return {QEL_BUILD_EXAMPLES_DIR, QEL_BUILD_MODULE_DIR};
}

std::vector<std::string> Scenarios(const Paths& paths) {
  std::vector<std::string> out;
  const JsonNode scenarios = ReadJson(fs::path(paths.examples) / "remote" / "scenarios.json");
  for (const auto& [name, scenario] : scenarios.MemberList()) out.push_back(name);
  return out;
}

qelpack::PackOutput BuildPackage(const Paths& paths, const std::string& remoteBase) {
  const fs::path dir = fs::path(paths.examples) / "package";
  JsonNode description = qelpack::ReadDescription((dir / "pack.json").string());
  // The remote base is part of the package: the local configuration names it for the channel.
  JsonNode resData = JsonNode::Array();
  // Assets are copied as they stand except LocalConfig, whose entry is rebuilt with just a name
  // and inline text; any other key it had is dropped.
  for (const auto& asset : description["resData"].ItemList()) {
    JsonNode copy = asset;
    if (asset.GetString("name") == "LocalConfig") {
      const Bytes text = Fill(ReadFile(dir / asset.GetString("file")), remoteBase);
      copy = JsonNode::Object();
      copy.Set("name", JsonNode("LocalConfig"));
      copy.Set("text", JsonNode(std::string(text.begin(), text.end())));
    }
    resData.Add(std::move(copy));
  }
  description.Set("resData", std::move(resData));
  // Overrides a module named in pack.json, since the path depends on where Locate found the
  // modules.
  description.Set("module", JsonNode(ModulePath(paths, "packed")));
  return qelpack::BuildFromDescription(description, dir.string());
}

namespace {

// Builds each entry's bytes from the first source present: "module", then "assets", then "text".
// An entry with none of them becomes an empty file.
Forced ForcedUpdate(const Paths& paths) {
  const fs::path dir = fs::path(paths.examples) / "remote";
  const JsonNode d = ReadJson(dir / "forced.json");
  Forced out;
  out.version = d.GetInt("version");
  out.list = d.GetString("list");
  out.title = d.GetString("title");
  out.tip = d.GetString("tip");
  const std::string base = d.GetString("files");
  for (const auto& e : d["entries"].ItemList()) {
    ForcedFile f;
    f.res = e.GetString("res");
    // Checked before use, because the name goes on to form the server path and the archive's entry
    // name.
    if (!Base::Resource::SafePath::IsRelativeName(f.res)) throw ExampleError("forced.json: a bad name \"" + f.res + "\"");
    Bytes bytes;
    if (e.Has("module")) {
      bytes = ReadFile(ModulePath(paths, e.GetString("module")));
    } else if (e.Has("assets")) {
      qelpack::BundleWriter bundle(qelpack::KeyFor(f.res));
      for (const auto& a : e["assets"].ItemList()) qelpack::AddAsset(bundle, a, dir.string());
      bytes = bundle.Build();
    } else {
      const std::string& text = e.GetString("text");
      bytes.assign(text.begin(), text.end());
    }
    // Forced archives carry the one entry under the file's name, with the archive password.
    if (e.GetBool("zip"))
      bytes = qelpack::ZipArchive({{f.res, std::move(bytes), true}}, Base::Resource::QelPathUtil::kZipPasswordDefault);
    // Hashed after the optional zipping, so the MD5 covers the bytes as served, not the content
    // inside the archive. It must also precede the move of bytes below.
    f.md5 = Base::Resource::QelPathUtil::GetMd5(bytes);
    f.path = Base::Resource::QelPathUtil::GetServerPath(base, f.res);
    f.bytes = std::move(bytes);
    out.files.push_back(std::move(f));
  }
  return out;
}

}  // namespace

Scenario BuildScenario(const Paths& paths, const std::string& scenario, const std::string& remoteBase) {
  const fs::path dir = fs::path(paths.examples) / "remote";
  const JsonNode scenarios = ReadJson(dir / "scenarios.json");
  const JsonNode* s = scenarios.Find(scenario);
  if (!s || !s->IsObject()) throw ExampleError("no scenario \"" + scenario + "\"");
  std::map<std::string, Bytes> files;  // a later folder replaces a file of an earlier one
  for (const auto& folder : (*s)["folders"].ItemList()) {
    const fs::path root = dir / folder.AsString();
    if (!IsDirectory(root)) throw ExampleError("scenario " + scenario + ": no folder " + root.string());
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      // Keys are relative to the scenario folder with forward slashes, so root/a/b.txt is stored
      // as "a/b.txt" and the same path in two folders shares one key.
      files[fs::relative(entry.path(), root).generic_string()] = Fill(ReadFile(entry.path()), remoteBase);
    }
  }
  Scenario out;
  // Runs after the folders are read, so a forced file or the list wins over a folder file at the
  // same path.
  if (s->GetBool("forced")) {
    out.forced = ForcedUpdate(paths);
    const Forced& forced = out.forced;
    JsonNode list = JsonNode::Array();
    for (const auto& f : forced.files) {
      JsonNode e = JsonNode::Object();
      e.Set("res", JsonNode(f.res));
      e.Set("md5", JsonNode(f.md5));
      e.Set("ver", JsonNode(forced.version));
      e.Set("size", JsonNode(static_cast<std::int64_t>(f.bytes.size())));
      e.Set("level", JsonNode(0));
      list.Add(std::move(e));
      // Copied, not moved: the returned Forced keeps its own bytes beside the served ones.
      files[f.path] = f.bytes;
    }
    JsonNode root = JsonNode::Object();
    root.Set("files", std::move(list));
    root.Set("title", JsonNode(forced.title));
    root.Set("tip", JsonNode(forced.tip));
    const std::string text = root.ToString();
    files[forced.list] = Bytes(text.begin(), text.end());
  }
  // The map hands the files over sorted by path, each path once.
  out.files.assign(files.begin(), files.end());
  return out;
}

// Every call makes a new asset, so changes to one result do not reach another.
std::shared_ptr<platform::RenderPipelineAsset> PipelineAsset() {
  auto asset = std::make_shared<RvnPipelineAsset>();
  asset->name("ExamplePipeline");
  asset->renderers.push_back(std::make_shared<RvnRendererData>());
  return asset;
}

}  // namespace exampleapp
