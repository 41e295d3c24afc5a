/*
 * Finds built-in bundles by key in an offset table and opens them inside the pack file.
 * LoadPackTable reads the table bundle, parses it and calls Init, which installs the offsets and
 * derives a length hint for all but the last from the start of the next. The load methods turn a
 * resource name into a key, then open it directly or go through the base class, whose hooks
 * OpenNow and OpenAsync do the opening. Key builds QelABManager when no table is installed yet, so
 * a first load brings the table in by itself.
 */
#include "resource/QelBibManager.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "core/QelDebuger.h"
#include "core/XBuffer.h"
#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resource/BibConf.h"
#include "resource/QelABManager.h"
#include "resource/QelAbcManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"

namespace Base::Resource {

namespace {

std::shared_ptr<QelBibManager>& Instance() {
  static std::shared_ptr<QelBibManager> instance;
  return instance;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

}  // namespace

QelBibManager& QelBibManager::Singleton() {
  auto& i = Instance();
  if (!i) i.reset(new QelBibManager());
  return *i;
}

void QelBibManager::Init(std::string path, OffsetMap bibMap) {
  if (offsetMap) {
    QelDebuger::Wrn("bib manager has been initialized");
    return;
  }
  bibPath_ = std::move(path);
  std::vector<std::int64_t> starts;  // sorted, each once
  starts.reserve(bibMap.size());
  for (const auto& [key, offset] : bibMap) starts.push_back(offset);
  std::sort(starts.begin(), starts.end());
  // Names may share an offset; without this, equal neighbours would give a length of 0.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // Five starts ask for 10 slots and get 16, so the shift is 60 and the hash's top 4 bits pick
  // slot 0 to 15. The minimum of 2 slots keeps the shift below 64, where shifting a 64-bit value
  // is undefined.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2, 2 * starts.size()));
  lengthShift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
  lengthSlots_.assign(slots, LengthSlot{kNoStart, 0});
  // The last start has no next one and gets no slot, so its length reads as 0, unknown. Starts
  // 100, 250 and 400 store 150 for both 100 and 250.
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    if (starts[i] == kNoStart) continue;
    std::size_t at = LengthSlotOf(starts[i]);
    while (lengthSlots_[at].start != kNoStart) at = (at + 1) & (slots - 1);
    lengthSlots_[at] = {starts[i], static_cast<std::uint64_t>(starts[i + 1] - starts[i])};
  }
  // Copied into nodes made one after another in the map's own order: a lookup then mostly finds the node
  // and the one before it (where its bucket points) near each other, rather than among the table's strings.
  OffsetMap compact;
  compact.reserve(bibMap.size());
  for (auto& [key, offset] : bibMap) compact.emplace(key, offset);
  offsetMap = std::move(compact);
}

std::size_t QelBibManager::LengthSlotOf(std::int64_t offset) const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(offset) * 0x9E3779B97F4A7C15u) >> lengthShift_);
}

std::uint64_t QelBibManager::LengthAt(std::int64_t offset) const {
  // Only a hint: the map may have been edited since Init, and a wrong length costs only a second read.
  if (lengthSlots_.empty() || offset == kNoStart) return 0;
  const std::size_t mask = lengthSlots_.size() - 1;
  // Ends at a match or an empty slot; Init fills less than half of the slots, so there is one to
  // reach.
  for (std::size_t at = LengthSlotOf(offset);; at = (at + 1) & mask) {
    const auto& slot = lengthSlots_[at];
    if (slot.start == offset) return slot.length;
    if (slot.start == kNoStart) return 0;
  }
}

bool QelBibManager::Contains(std::string_view withFolderResName) const {
  return offsetMap && offsetMap->contains(QelPathUtil::WithABSuffix(std::string(withFolderResName)));
}

std::string QelBibManager::Key(const std::string& resName) {
  // The manager's construction is what loads the pack table; the result itself is not needed.
  if (!offsetMap) QelABManager::Singleton();
  // With language "en", a per-language "icon" becomes "en/icon.9" and any other "icon" becomes
  // "icon.9".
  if (!QelResDepManager::Singleton().IsDefLanguage(resName)) return QelPathUtil::WithABSuffix(resName);
  return QelPathUtil::WithABSuffix(QelPathUtil::resLanguage() + "/" + resName);
}

const std::int64_t* QelBibManager::OffsetOf(const std::string& key) const {
  if (!offsetMap) return nullptr;
  auto it = offsetMap->find(key);
  return it == offsetMap->end() ? nullptr : &it->second;
}

[[gnu::always_inline]] inline BundlePtr QelBibManager::OpenKey(const std::string& key) {
  const auto* offset = OffsetOf(key);
  // A negative offset would turn into a huge one in the unsigned cast, so it counts as not found.
  if (!offset || *offset < 0) return nullptr;
  return platform::bundles().LoadFromFile(bibPath_, 0, static_cast<std::uint64_t>(*offset), LengthAt(*offset));
}

BundlePtr QelBibManager::OpenNow(const std::string&, const std::string& key) { return OpenKey(key); }

std::shared_ptr<platform::AssetBundleCreateRequest> QelBibManager::OpenAsync(const std::string&, const std::string& key) {
  const auto* offset = OffsetOf(key);
  if (!offset || *offset < 0) return nullptr;
  return platform::bundles().LoadFromFileAsync(bibPath_, 0, static_cast<std::uint64_t>(*offset), LengthAt(*offset));
}

std::string QelBibManager::NoCallbackMessage(const std::string&, const std::string& key) const {
  return "BibManagerload the ab file with no callbacks：" + key;
}

BundlePtr QelBibManager::LoadBundle(const std::string& resName) { return OpenKey(Key(resName)); }

void QelBibManager::LoadBundle(const std::string& resName, const ABCallback& onCmp) {
  ServeNow(resName, Key(resName), onCmp);
}

void QelBibManager::LoadBundleAsync(const std::string& resName, const ABCallback& onCmp, ResPriority priority) {
  const std::string key = Key(resName);
  if (priority == ResPriority::Sync || !OffsetOf(key)) {
    ServeNow(resName, key, onCmp);
    return;
  }
  Enqueue(resName, key, onCmp, priority);
}

// Writes to the outputs entry by entry, so a throw leaves them part filled; LoadPackTable passes
// locals for that reason. A name listed twice keeps its last values.
void QelBibManager::ParsePackTable(std::span<const std::uint8_t> bytes, std::unordered_map<std::string, std::string>& md5Map,
                                   OffsetMap& offsets) {
  int at = 0;
  XBuffer::ReadBool(bytes, at);  // read and not used
  const std::int32_t n = XBuffer::ReadInt(bytes, at);
  // An entry takes at least two string counts and its offset.
  constexpr int kMinEntry = 2 + 2 + 4;
  const auto left = static_cast<std::int64_t>(bytes.size()) - at;
  if (n < 0 || n > left / kMinEntry) throw std::runtime_error("damaged pack table: " + std::to_string(n) + " entries");
  for (std::int32_t i = 0; i < n; ++i) {
    std::string name = XBuffer::ReadString(bytes, at);
    std::string md5 = XBuffer::ReadString(bytes, at);
    const std::int32_t offset = XBuffer::ReadInt(bytes, at);
    // Copies the name, which the next statement moves away.
    md5Map[name] = std::move(md5);
    // Widened first, so the sum is made in 64 bits. Table offsets count from ResConfLength: with
    // 200 there, a stored 1000 becomes 1200.
    offsets[std::move(name)] = static_cast<std::int64_t>(offset) + BibConf::ResConfLength;
  }
}

// Runs while QelABManager is being built, so it opens the table through the platform and not
// through LoadBundle, whose Key would ask for that manager again.
bool QelBibManager::LoadPackTable(std::unordered_map<std::string, std::string>& md5Map) {
  try {
    const std::string path = QelPathUtil::GetABBuildinPath(BibConf::ResName, false);
    auto table = platform::bundles().LoadFromFile(path, 0, static_cast<std::uint64_t>(BibConf::ResOffset));
    std::shared_ptr<platform::TextAsset> text;
    if (table) text = table->LoadAsset<platform::TextAsset>("ferociousSoliloquyVitrify");
    if (!text) return false;
    std::unordered_map<std::string, std::string> md5;
    OffsetMap offsets;
    ParsePackTable(text->bytes(), md5, offsets);
    // Nothing is handed out until the whole table has parsed.
    md5Map = std::move(md5);
    auto& bib = Singleton();
    bib.tableBundle = std::move(table);
    bib.Init(path, std::move(offsets));
    QelAbcManager::Singleton().InitConfig();
    return true;
  } catch (...) {
    LogCaughtError();
    return false;
  }
}

std::optional<std::vector<std::uint8_t>> LoadPackedBytes(std::string_view name) {
  const std::string forced = QelPathUtil::GetForceABPath(name);
  // An existing forced file decides the result; the built-in copy is not tried after it.
  if (platform::files().Exists(forced)) return QelPathUtil::Unzip(platform::files().ReadAllBytes(forced));
  return LoadBuiltInPackedBytes(name);
}

std::optional<std::vector<std::uint8_t>> LoadBuiltInPackedBytes(std::string_view name) {
  auto bundle = QelBibManager::Singleton().LoadBundle(std::string(name));
  if (!bundle) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  if (auto text = bundle->LoadAsset<platform::TextAsset>(name)) out = text->bytes();
  // The bytes are copied out: the bundle is not left open behind each read.
  bundle->Unload(true);
  return out;
}

}  // namespace Base::Resource
