/*
 * Places packs and loose bundles on the host's disk under the paths that QelPathUtil gives. Each
 * install turns such a path into a host file with HostPath, writes it with WriteFile and returns
 * the path as it was before that translation. PackTest adds the routine scheduler to the basic
 * host fixture.
 */
#include "support/pack_fixture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "resource/BibConf.h"
#include "resource/QelPathUtil.h"

namespace packfx {

namespace fs = std::filesystem;
using Base::Resource::QelPathUtil;

std::string HostPath(host::HeadlessHost& host, std::string_view path) {
  auto p = host.files->Resolve(path, false);
  // An empty answer from Resolve means no host file, so the test stops here with the path named.
  if (p.empty()) throw std::runtime_error("no host file behind " + std::string(path));
  return p;
}

void WriteFile(const std::string& hostPath, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers it too.
  if (!out) throw std::runtime_error("cannot write " + hostPath);
}

std::string InstallPack(host::HeadlessHost& host, const std::vector<std::uint8_t>& packBytes) {
  const std::string path = QelPathUtil::GetABBuildinPath(Base::Resource::BibConf::ResName, false);
  WriteFile(HostPath(host, path), packBytes);
  return path;
}

std::string InstallPack(host::HeadlessHost& host, const qelpack::PackWriter& pack) { return InstallPack(host, pack.Build()); }

std::string InstallLoose(host::HeadlessHost& host, std::string_view key, const std::vector<std::uint8_t>& bundle) {
  // The key is appended as it stands; one such as "english/res.9" names a subfolder, which
  // WriteFile creates.
  const std::string path = QelPathUtil::abBuildinPath() + std::string(key);
  WriteFile(HostPath(host, path), bundle);
  return path;
}

std::vector<std::uint8_t> TextBundle(const std::string& name, std::string_view text) {
  qelpack::BundleWriter w(name);
  w.Text(name, text);
  return w.Build();
}

}  // namespace packfx

void PackTest::SetUp() {
  // Comes first because the scene object below is made in the engine of the new host.
  HostTest::SetUp();
  auto& go = platform::engine().CreateGameObject("Launcher");
  scheduler = go.AddComponent<Base::QelCoroutineManager>();
}
