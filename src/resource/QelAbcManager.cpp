/*
 * Holds the contents of the review pack in memory and answers lookups by name. Init opens the
 * bundle at abcPath and passes its text asset to ReadConfig, which fills the module, dependency,
 * table and offset members together; the getters copy out of them. An empty offset table means the
 * pack has not been read yet, and a filled one makes Init return early. With hasData false, Init
 * stops before any of this.
 */
#include "resource/QelAbcManager.h"

#include <stdexcept>

#include "core/QelDebuger.h"
#include "core/XBuffer.h"
#include "platform/assets.h"
#include "platform/platform.h"
#include "resource/BibConf.h"
#include "resource/QelABManager.h"

namespace Base::Resource {

namespace {

std::shared_ptr<QelAbcManager>& Instance() {
  static std::shared_ptr<QelAbcManager> instance;
  return instance;
}

// Registered during static initialisation, so a platform reset drops the instance and the next
// Singleton call builds a new one.
const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

// A count read from the pack must fit in what is left, at `minBytes` per item.
std::int32_t CheckedCount(std::span<const std::uint8_t> bytes, int at, std::int32_t n, int minBytes, const char* what) {
  // Dividing what is left, instead of multiplying n, keeps a huge count from overflowing: with 80
  // bytes left and 4 per item, 20 passes and 21 throws.
  const auto left = static_cast<std::int64_t>(bytes.size()) - at;
  if (n > left / minBytes) throw std::runtime_error(std::string("damaged review pack: ") + what + " count " + std::to_string(n));
  return n < 0 ? 0 : n;
}

}  // namespace

QelAbcManager::QelAbcManager() : abcPath(BibConf::ResAbcName) {}

QelAbcManager& QelAbcManager::Singleton() {
  auto& i = Instance();
  if (!i) i.reset(new QelAbcManager());
  return *i;
}

void QelAbcManager::InitConfig() {
  initFlag = true;
  offsetMap = OffsetMap{};
}

void QelAbcManager::Init(bool useThis) {
  // Building the bundle manager reads the built-in pack's table, which calls InitConfig on this
  // object when it succeeds.
  if (!initFlag) QelABManager::Singleton();
  if (!hasData) return;
  if (!offsetMap) offsetMap = OffsetMap{};
  if (!useThis) {
    QelDebuger::Wrn("abc is not used");
    dll.reset();
    depMap.reset();
    beanMap.reset();
    // Cleared, not reset: the table stays present but empty, so a later Init(true) can still read
    // the pack.
    offsetMap->clear();
    return;  // not used: nothing is read back in
  }
  if (!offsetMap->empty()) return;
  QelDebuger::Wrn("start init AbcManager");
  auto bundle = platform::bundles().LoadFromFile(abcPath, 0, static_cast<std::uint64_t>(BibConf::ResAbcOffset));
  std::shared_ptr<platform::TextAsset> text;
  if (bundle) text = bundle->LoadAsset<platform::TextAsset>(BibConf::ResAbcName);
  if (!text) {
    QelDebuger::Wrn("abc config load failed");
    return;
  }
  try {
    ReadConfig(text->bytes());
  } catch (...) {
    LogCaughtError();
  }
}

// Parses into locals and moves them into the members at the end, so a throw part way leaves the
// old state whole. The reads must keep this order, since each one moves `at` to the next field.
void QelAbcManager::ReadConfig(std::span<const std::uint8_t> b) {
  int at = 0;
  std::optional<std::vector<std::uint8_t>> module;
  const std::int32_t length = XBuffer::ReadInt(b, at);
  if (length > 0) {
    if (length > static_cast<std::int64_t>(b.size()) - at) throw std::runtime_error("damaged review pack: module length");
    module.emplace(b.begin() + at, b.begin() + at + length);
    at += length;
  }
  std::unordered_map<std::string, std::vector<std::string>> deps;
  const std::int32_t n = CheckedCount(b, at, XBuffer::ReadInt(b, at), 2 + 2, "dependency");
  for (std::int32_t i = 0; i < n; ++i) {
    std::string res = XBuffer::ReadString(b, at);
    const std::int32_t k = CheckedCount(b, at, XBuffer::ReadShort(b, at), 2, "dependency name");
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(k));
    for (std::int32_t j = 0; j < k; ++j) names.push_back(XBuffer::ReadString(b, at));
    deps[std::move(res)] = std::move(names);
  }
  std::unordered_map<std::string, std::vector<std::uint8_t>> beans;
  const std::int32_t m = CheckedCount(b, at, XBuffer::ReadInt(b, at), 2 + 4, "table");
  for (std::int32_t i = 0; i < m; ++i) {
    std::string name = XBuffer::ReadString(b, at);
    beans[std::move(name)] = XBuffer::ReadBytes(b, at);
  }
  OffsetMap offsets;
  const std::int32_t p = CheckedCount(b, at, XBuffer::ReadInt(b, at), 2 + 2 + 4, "bundle");
  for (std::int32_t i = 0; i < p; ++i) {
    std::string name = XBuffer::ReadString(b, at);
    // The read still has to happen, to move `at` on to the offset.
    XBuffer::ReadString(b, at);  // not used
    offsets[std::move(name)] = XBuffer::ReadInt(b, at);
  }
  dll = std::move(module);
  depMap = std::move(deps);
  beanMap = std::move(beans);
  offsetMap = std::move(offsets);
}

std::optional<std::vector<std::uint8_t>> QelAbcManager::GetBean(const std::string& beanName) const {
  if (!beanMap) return std::nullopt;
  auto it = beanMap->find(beanName);
  if (it == beanMap->end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<std::string>> QelAbcManager::GetDependence(const std::string& resName) const {
  if (!depMap) return std::nullopt;
  auto it = depMap->find(resName);
  if (it == depMap->end()) return std::nullopt;
  return it->second;
}

}  // namespace Base::Resource
