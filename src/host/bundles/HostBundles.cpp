#include "host/bundles/HostBundles.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/BlockPool.h"
#include "host/bundles/BundleContainer.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace host::bundles {

using platform::Object;
using platform::TypeInfo;

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && LowerAscii(a[i]) != LowerAscii(b[i])) return false;  // most names match exactly
  return true;
}

std::string LoweredName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

constexpr std::size_t kTypeCount = std::size(kTypeNames);

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The assets of one bundle by name, ASCII case ignored: for each type, the first in stored order. Built
// once per open, so that a lookup costs the same in a bundle of thousands of assets as in one of a few.
// A bundle of no more assets than there are types is searched in stored order instead: that compares no
// more entries than the index would, and opens without building anything.
class NameIndex {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  explicit NameIndex(const AssetList& assets) : assets_(assets) {
    if (assets.size() <= kTypeCount) return;
    auto& byName = byName_.emplace();
    byName.reserve(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) {
      auto [it, added] = byName.try_emplace(LoweredName(assets[i].name));
      if (added) it->second.fill(kNone);
      auto& first = it->second[TypeSlot(assets[i].typeName)];
      if (first == kNone) first = i;
    }
  }

  // The first asset of that name whose type is `type` or derives from it (any type when null). Adds
  // the entries it compared to `steps`.
  std::size_t Find(std::string_view name, const TypeInfo* type, std::uint64_t& steps) const {
    if (Small()) {
      for (std::size_t i = 0; i < assets_.size(); ++i) {
        ++steps;
        if (SameName(assets_[i].name, name) && (!type || TypeForName(assets_[i].typeName)->IsA(*type))) return i;
      }
      return kNone;
    }
    auto it = byName_->find(LoweredName(name));
    if (it == byName_->end()) return kNone;
    std::size_t best = kNone;
    for (std::size_t k = 0; k < kTypeCount; ++k) {
      if (it->second[k] == kNone) continue;
      ++steps;
      if (it->second[k] < best && (!type || TypeForName(kTypeNames[k])->IsA(*type))) best = it->second[k];
    }
    return best;
  }
  bool Contains(std::string_view name) const {
    if (Small())
      return std::any_of(assets_.begin(), assets_.end(), [&](const AssetEntry& e) { return SameName(e.name, name); });
    return byName_->contains(LoweredName(name));
  }

 private:
  bool Small() const { return assets_.size() <= kTypeCount; }
  const AssetList& assets_;
  // Made for large bundles only: even an empty map costs its clearing when it goes, once per open.
  std::optional<std::unordered_map<std::string, std::array<std::size_t, kTypeCount>>> byName_;
};

int FrameNow() { return platform::Installed().engine ? platform::engine().frameCount() : 0; }

void LogError(const std::string& text) {
  if (platform::Installed().log) platform::log().Write(platform::LogType::Error, text);
}

class OpenRequest;

// The state an operation shares with the queue that finishes it.
struct Pending {
  virtual ~Pending() = default;
  virtual void Finish() = 0;
  virtual OpenRequest* AsOpen() { return nullptr; }
  std::uint64_t seq = 0;
  int startFrame = 0;
  int priorityValue = 0;
  bool finished = false;
};

class HostBundle;

}  // namespace

struct HostBundles::Core {
  std::weak_ptr<Core> self;
  std::vector<std::shared_ptr<HostBundle>> loaded;
  std::vector<std::shared_ptr<Pending>> pending;
  std::vector<Pending*> due;  // Pump's list, empty between frames; `pending` holds each
  std::uint64_t seq = 0;
  std::uint64_t lookupSteps = 0;
  int maxPerFrame = 0;
  int clearCache = 0;
  std::vector<std::pair<std::string, std::shared_ptr<Object>>> resources;
  std::vector<std::shared_ptr<platform::AssetBundle>> mounted;

  // A file as this core opened it: its bundles see through it whether the core lives, so that an open
  // of a file copies no reference to the core.
  struct File final : SharedFile {
    File(std::string_view path, const std::weak_ptr<Core>& owner) : SharedFile(path), core(owner) {}
    std::weak_ptr<Core> core;
  };
  // `file`: the file the source reads, when it is one.
  std::shared_ptr<platform::AssetBundle> Open(std::shared_ptr<ByteSource> source, std::uint32_t crc,
                                              const File* file = nullptr);
  // `ahead`: the first read made already, taken when it is of the file the open uses.
  [[gnu::always_inline]] std::shared_ptr<platform::AssetBundle> OpenFile(std::string_view path, std::uint32_t crc,
                                                                         std::uint64_t offset, std::uint64_t length,
                                                                         FileSource::Ahead* ahead = nullptr);
  // Makes the first reads of the due opens of the held file, together where their ranges allow; returns
  // that file, which the reads are of: it must outlive the finishes.
  std::shared_ptr<const File> ReadAhead(const std::vector<Pending*>& due);
  struct AheadRead {
    std::uint64_t offset;
    std::size_t length;
    OpenRequest* op;
  };
  std::vector<AheadRead> aheadReads;  // ReadAhead's lists, kept for the next frame
  std::vector<std::span<std::uint8_t>> aheadBuffers;
  std::array<std::uint8_t, HostBundles::kMaxReadGap> gapBytes;  // what lies between two ranges of a run
  // The file of the last open, while a bundle holds it: opens of one file come in runs (the bundles of
  // a pack), and taking it again costs one reference where the files' own lookup takes a lock.
  std::weak_ptr<const File> lastFile;
  // The path, shared with the last open of the same path.
  const std::shared_ptr<const std::string>& SharedPath(std::string_view path) {
    if (!lastPath || *lastPath != path) lastPath = std::make_shared<const std::string>(path);
    return lastPath;
  }
  std::shared_ptr<const std::string> lastPath;
  std::shared_ptr<Object> LoadResource(std::string_view path, const TypeInfo* type);
  void Add(const std::shared_ptr<Pending>& p) {
    p->seq = ++seq;
    p->startFrame = FrameNow();
    pending.push_back(p);
  }
};

namespace {

template <class Base>
class Operation : public Base, public Pending {
 public:
  bool isDone() const override { return finished; }
  int priority() const override { return priorityValue; }
  void priority(int value) override { priorityValue = value; }

 protected:
  void Complete() {
    if (!finished) Finish();
  }
};

class HostBundle final : public platform::AssetBundle, public AssetResolver {
 public:
  // Reads and checks the container (with the whole bundle's CRC unless `crc` is 0) straight into the
  // bundle; throws ContainerError. Takes `source` last, so that a caller can still name it after a failure.
  HostBundle(HostBundles::Core& core, std::shared_ptr<ByteSource>& source, std::uint32_t crc,
             const HostBundles::Core::File* file)
      : core_(file ? std::weak_ptr<HostBundles::Core>() : core.self),
        file_(file),
        owner_(&core),
        info_(ReadContainer(*source)),
        index_(info_.assets) {
    if (crc != 0) {
      const auto actual = BundleCrc(*source, info_.totalLength);
      if (actual != crc)
        throw ContainerError("CRC mismatch (" + std::to_string(actual) + ", expected " + std::to_string(crc) + ")");
    }
    name(info_.name);
    if (info_.assets.size() > 1) more_.resize(info_.assets.size() - 1);
    source_ = std::move(source);
  }

  std::shared_ptr<Object> LoadAsset(std::string_view assetName, const TypeInfo* type) override {
    if (destroyed()) return nullptr;
    std::uint64_t steps = 0;
    const std::size_t i = index_.Find(assetName, type, steps);
    if (auto* core = LiveCore()) core->lookupSteps += steps;
    return i == NameIndex::kNone ? nullptr : Load(i);
  }

  std::vector<std::shared_ptr<Object>> LoadAllAssets(const TypeInfo* type) override {
    std::vector<std::shared_ptr<Object>> out;
    if (destroyed()) return out;
    for (std::size_t i = 0; i < info_.assets.size(); ++i)
      if (!type || TypeForName(info_.assets[i].typeName)->IsA(*type))
        if (auto o = Load(i)) out.push_back(std::move(o));
    return out;
  }

  std::shared_ptr<platform::AssetBundleRequest> LoadAssetAsync(std::string_view assetName, const TypeInfo* type) override;
  std::shared_ptr<platform::AssetBundleRequest> LoadAllAssetsAsync(const TypeInfo* type) override;

  bool Contains(std::string_view assetName) const override {
    return !destroyed() && index_.Contains(assetName);
  }

  std::vector<std::string> GetAllAssetNames() const override {
    std::vector<std::string> out;
    if (destroyed()) return out;
    std::unordered_set<std::string_view> seen;
    for (const auto& e : info_.assets)
      if (seen.insert(e.name).second) out.push_back(e.name);
    return out;
  }

  void Unload(bool unloadAllLoadedObjects) override;
  // Asset loads of the bundle not finished yet, so that an unload looks for them only when there are.
  std::size_t pendingLoads = 0;

  // AssetResolver
  std::shared_ptr<platform::Texture2D> FindTexture(std::string_view texture) override {
    return std::static_pointer_cast<platform::Texture2D>(LoadAsset(texture, &platform::Texture2D::StaticType()));
  }
  // A shader's name is known only once it is loaded: the shaders are loaded in stored order as far as a
  // lookup needs, each name noted (the first of a name wins), so that all lookups together load and visit
  // each shader once.
  std::shared_ptr<platform::Shader> FindShader(std::string_view shader) override {
    auto& shaderNames = shaderNames_ ? *shaderNames_ : shaderNames_.emplace();
    auto known = shaderNames.find(shader);
    for (; known == shaderNames.end() && shadersSeen_ < info_.assets.size(); ++shadersSeen_) {
      const std::size_t i = shadersSeen_;
      if (info_.assets[i].typeName != "Shader") continue;
      if (auto s = Load(i)) {
        auto [at, added] = shaderNames.try_emplace(s->name(), i);
        if (added && s->name() == shader) known = at;
      }
    }
    if (known != shaderNames.end())
      if (auto s = Load(known->second)) return std::static_pointer_cast<platform::Shader>(s);
    return platform::Installed().engine ? platform::engine().FindShader(shader) : nullptr;
  }

 private:

  std::shared_ptr<Object> Load(std::size_t i) {
    auto& slot = SlotAt(i);
    if (slot.asset || slot.failed) return slot.asset;
    const auto& e = info_.assets[i];
    try {
      auto asset = DecodeAsset(e, ReadPayload(*source_, e), *this);
      slot.asset = std::move(asset);  // slots never move: decoding may load other assets of the bundle
    } catch (const std::exception& ex) {
      slot.failed = true;
      LogError("Failed to load the asset " + e.name + " (" + std::string(e.typeName) + ") of the bundle " + info_.name + " in " +
               source_->Describe() + ": " + ex.what());
    }
    return slot.asset;
  }

  // The core while it lives. Bundles are used on the main thread, as the core is destroyed there, so
  // looking whether it is gone does without taking a reference each time.
  HostBundles::Core* LiveCore() const { return CoreRef().expired() ? nullptr : owner_; }
  const std::weak_ptr<HostBundles::Core>& CoreRef() const { return file_ ? file_->core : core_; }

  std::weak_ptr<HostBundles::Core> core_;  // empty when the file's tells
  const HostBundles::Core::File* file_;    // held by the source
  HostBundles::Core* owner_;
  std::shared_ptr<ByteSource> source_;
  ContainerInfo info_;
  NameIndex index_;
  // Each asset once loaded, or the note that it failed (logged once).
  struct Slot {
    std::shared_ptr<Object> asset;
    bool failed = false;
  };
  // The first in the bundle itself: most bundles hold one asset, and then need no block for their slots.
  Slot first_;
  std::vector<Slot, Base::PoolAllocator<Slot>> more_;  // the assets after the first
  Slot& SlotAt(std::size_t i) { return i == 0 ? first_ : more_[i - 1]; }
  std::optional<std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>> shaderNames_;  // once asked
  std::size_t shadersSeen_ = 0;
};

class OpenRequest final : public Operation<platform::AssetBundleCreateRequest> {
 public:
  OpenRequest(HostBundles::Core& core, std::shared_ptr<const std::string> path, std::uint32_t crc,
              std::uint64_t offset, std::uint64_t length)
      : core_(&core), path_(std::move(path)), crc_(crc), offset_(offset), length_(length) {}
  std::shared_ptr<platform::AssetBundle> assetBundle() override {
    Complete();
    return bundle_;
  }
  // Runs only while the core lives: the core marks every operation it has not finished as finished when
  // it goes, and each is in its list from the start.
  void Finish() override {
    finished = true;
    auto ahead = std::move(ahead_);
    bundle_ = core_->OpenFile(*path_, crc_, offset_, length_, &ahead);
  }
  OpenRequest* AsOpen() override { return this; }
  const std::string& path() const { return *path_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t length() const { return length_; }
  // The first read made ahead, within the frame that finishes it.
  FileSource::Ahead ahead_;

 private:
  HostBundles::Core* core_;
  std::shared_ptr<const std::string> path_;
  std::uint32_t crc_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::shared_ptr<platform::AssetBundle> bundle_;
};

class AssetRequest final : public Operation<platform::AssetBundleRequest> {
 public:
  AssetRequest(std::shared_ptr<HostBundle> bundle, std::string name, const TypeInfo* type, bool all)
      : bundle_(std::move(bundle)), name_(std::move(name)), type_(type), all_(all) {
    ++bundle_->pendingLoads;
  }
  ~AssetRequest() override { Release(); }
  std::shared_ptr<Object> asset() override {
    Complete();
    return assets_.empty() ? nullptr : assets_.front();
  }
  std::vector<std::shared_ptr<Object>> allAssets() override {
    Complete();
    return assets_;
  }
  void Finish() override {
    finished = true;
    auto b = bundle_;
    Release();
    if (!b || b->destroyed()) return;
    if (all_) {
      assets_ = b->LoadAllAssets(type_);
    } else if (auto o = b->LoadAsset(name_, type_)) {
      assets_.push_back(std::move(o));
    }
  }
  // The bundle went away first: nothing is loaded.
  void Abandon(const platform::AssetBundle* bundle) {
    if (!finished && bundle_.get() == bundle) {
      Release();
      finished = true;
    }
  }

 private:
  void Release() {
    if (auto b = std::exchange(bundle_, nullptr)) --b->pendingLoads;
  }

 private:
  std::shared_ptr<HostBundle> bundle_;
  std::string name_;
  const TypeInfo* type_;
  bool all_;
  std::vector<std::shared_ptr<Object>> assets_;
};

class ResourceLoad final : public Operation<platform::ResourceRequest> {
 public:
  ResourceLoad(std::weak_ptr<HostBundles::Core> core, std::string path, const TypeInfo* type)
      : core_(std::move(core)), path_(std::move(path)), type_(type) {}
  std::shared_ptr<Object> asset() override {
    Complete();
    return asset_;
  }
  void Finish() override {
    finished = true;
    if (auto core = core_.lock()) asset_ = core->LoadResource(path_, type_);
  }

 private:
  std::weak_ptr<HostBundles::Core> core_;
  std::string path_;
  const TypeInfo* type_;
  std::shared_ptr<Object> asset_;
};

std::shared_ptr<platform::AssetBundleRequest> HostBundle::LoadAssetAsync(std::string_view assetName, const TypeInfo* type) {
  auto self = std::static_pointer_cast<HostBundle>(shared_from_this());
  auto op = std::make_shared<AssetRequest>(self, std::string(assetName), type, false);
  if (auto core = CoreRef().lock())
    core->Add(op);
  else
    op->Finish();
  return op;
}

std::shared_ptr<platform::AssetBundleRequest> HostBundle::LoadAllAssetsAsync(const TypeInfo* type) {
  auto self = std::static_pointer_cast<HostBundle>(shared_from_this());
  auto op = std::make_shared<AssetRequest>(self, std::string(), type, true);
  if (auto core = CoreRef().lock())
    core->Add(op);
  else
    op->Finish();
  return op;
}

void HostBundle::Unload(bool unloadAllLoadedObjects) {
  if (destroyed()) return;
  MarkDestroyed();
  if (unloadAllLoadedObjects)
    for (std::size_t i = 0; i < info_.assets.size(); ++i) {
      const auto& o = SlotAt(i).asset;
      if (!o) continue;
      // A template's root keeps its whole tree, which goes with it.
      if (info_.assets[i].typeName == "GameObject")
        DestroyTemplate(static_cast<platform::GameObject&>(*o));
      else
        o->MarkDestroyed();
    }
  first_.asset.reset();
  for (auto& slot : more_) slot.asset.reset();
  auto* core = LiveCore();
  if (!core) return;
  if (pendingLoads > 0)
    for (auto& p : core->pending)
      if (auto* a = dynamic_cast<AssetRequest*>(p.get())) a->Abandon(this);
  // The loaded list may hold the last reference: it goes when this returns.
  const auto listed = std::find_if(core->loaded.begin(), core->loaded.end(), [this](const auto& b) { return b.get() == this; });
  if (listed == core->loaded.end()) return;
  const auto last = std::move(*listed);
  core->loaded.erase(listed);
}

}  // namespace

std::shared_ptr<platform::AssetBundle> HostBundles::Core::Open(std::shared_ptr<ByteSource> source, std::uint32_t crc,
                                                               const File* file) {
  std::shared_ptr<HostBundle> bundle;
  try {
    bundle = std::allocate_shared<HostBundle>(Base::PoolAllocator<HostBundle>(), *this, source, crc, file);
  } catch (const std::exception& e) {
    LogError("Failed to open a bundle from " + source->Describe() + ": " + e.what());
    return nullptr;
  }
  loaded.push_back(bundle);
  return bundle;
}

inline std::shared_ptr<platform::AssetBundle> HostBundles::Core::OpenFile(std::string_view path, std::uint32_t crc,
                                                                          std::uint64_t offset, std::uint64_t length,
                                                                          FileSource::Ahead* ahead) {
  std::shared_ptr<FileSource> source;
  const File* opened = nullptr;
  try {
    auto file = lastFile.lock();
    if (!file || !file->Current(path)) {
      file = std::make_shared<const File>(path, self);
      lastFile = file;
    }
    opened = file.get();
    source = std::allocate_shared<FileSource>(Base::PoolAllocator<FileSource>(), std::move(file), offset, length);
    // The first read made here, as near the caller as it can be: on this system a read leaves the
    // processor's return predictions behind, so that each call still open across it ends in a
    // mispredicted return (the positioned-read floor has one or two).
    if (ahead && ahead->Of(opened->file.get()))
      source->TakeHead(std::move(*ahead));
    else
      source->ReadHead();
  } catch (const std::exception& e) {
    LogError("Failed to open a bundle from " + std::string(path) + " at offset " + std::to_string(offset) + ": " + e.what());
    return nullptr;
  }
  return Open(std::move(source), crc, opened);
}

std::shared_ptr<const HostBundles::Core::File> HostBundles::Core::ReadAhead(const std::vector<Pending*>& due) {
  if (due.size() < 2) return nullptr;
  auto file = lastFile.lock();
  if (!file) return nullptr;
  auto& reads = aheadReads;
  reads.clear();
  for (auto* p : due)
    if (auto* op = p->AsOpen(); op && file->Current(op->path())) {
      const std::size_t length = FileSource::FirstRead(op->length());
      if (op->offset() <= ~std::uint64_t{0} - length) reads.push_back({op->offset(), length, op});
    }
  if (reads.size() < 2) return nullptr;
  const auto before = [](const AheadRead& a, const AheadRead& b) { return a.offset < b.offset; };
  if (!std::is_sorted(reads.begin(), reads.end(), before)) std::sort(reads.begin(), reads.end(), before);
  // Runs: each range starts at or after the end of the one before, at most kMaxReadGap bytes after it.
  for (std::size_t first = 0, next; first < reads.size(); first = next) {
    std::uint64_t end = reads[first].offset + reads[first].length;
    for (next = first + 1; next < reads.size() && reads[next].offset >= end && reads[next].offset - end <= kMaxReadGap; ++next)
      end = reads[next].offset + reads[next].length;
    if (next - first < 2) continue;  // a range alone is read by its own open, as it would be anyway
    const std::span run(reads.data() + first, next - first);
    auto& buffers = aheadBuffers;
    buffers.clear();
    std::size_t got = 0;
    try {
      for (std::size_t k = 0; k < run.size(); ++k) {
        if (k > 0)
          if (const auto gap = static_cast<std::size_t>(run[k].offset - (run[k - 1].offset + run[k - 1].length)); gap != 0)
            buffers.emplace_back(gapBytes.data(), gap);
        run[k].op->ahead_ = FileSource::Ahead(file->file.get());
        buffers.emplace_back(run[k].op->ahead_.data(), run[k].length);
      }
      got = file->file->ReadManyAt(run.front().offset, buffers);
    } catch (...) {
      got = 0;
    }
    // A read that stopped short (at the end of the file: the last bundle's first read is sized past it)
    // holds the ranges it read whole; the others, and all of a failed read, read for themselves and report
    // what they find, as they would have.
    for (auto& r : run)
      if (r.offset + r.length > run.front().offset + got) r.op->ahead_ = {};
  }
  return file;
}

std::shared_ptr<Object> HostBundles::Core::LoadResource(std::string_view path, const TypeInfo* type) {
  for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
    const auto& [p, o] = *it;
    if (o && !o->destroyed() && SameName(p, path) && (!type || o->type().IsA(*type))) return o;
  }
  for (const auto& b : std::vector(mounted))
    if (b && !b->destroyed())
      if (auto o = b->LoadAsset(path, type)) return o;
  return nullptr;
}

// ---- HostBundles ------------------------------------------------------------------------------

HostBundles::HostBundles() : core_(std::make_shared<Core>()) { core_->self = core_; }

HostBundles::~HostBundles() {
  // Operations still held elsewhere finish with nothing once the core is gone.
  for (auto& p : core_->pending) p->finished = true;
}

void HostBundles::Pump() {
  auto& c = *core_;
  std::erase_if(c.pending, [](const auto& p) { return p->finished; });
  const int now = FrameNow();
  // The list of a frame is kept for the next, so that a frame allocates nothing for it.
  auto due = std::move(c.due);
  due.clear();
  for (const auto& p : c.pending)
    if (p->startFrame < now) due.push_back(p.get());
  const auto higher = [](const auto& a, const auto& b) { return a->priorityValue > b->priorityValue; };
  // Mostly one priority: then the order is the start order already.
  if (!std::is_sorted(due.begin(), due.end(), higher)) std::stable_sort(due.begin(), due.end(), higher);
  if (c.maxPerFrame > 0 && due.size() > static_cast<std::size_t>(c.maxPerFrame)) due.resize(static_cast<std::size_t>(c.maxPerFrame));
  // Held until the finishes took the reads made ahead: each is of this file, told by its address.
  const auto readFrom = c.ReadAhead(due);
  try {
    for (auto* p : due) {
      if (p->finished) continue;  // finished early by a read made while an earlier one finished
      try {
        p->Finish();
      } catch (...) {
        p->finished = true;
        LogError(platform::ExceptionText(std::current_exception()));
      }
    }
  } catch (...) {
    // A log hook threw: the opens left unfinished read for themselves, as no address check outlives the
    // file held here.
    for (auto* p : due)
      if (auto* op = p->AsOpen()) op->ahead_ = {};
    throw;
  }
  std::erase_if(c.pending, [](const auto& p) { return p->finished; });
  due.clear();
  c.due = std::move(due);
}

void HostBundles::maxOperationsPerFrame(int n) { core_->maxPerFrame = n < 0 ? 0 : n; }
int HostBundles::maxOperationsPerFrame() const { return core_->maxPerFrame; }
std::size_t HostBundles::pendingOperations() const {
  return static_cast<std::size_t>(std::count_if(core_->pending.begin(), core_->pending.end(), [](const auto& p) { return !p->finished; }));
}
int HostBundles::clearCacheCount() const { return core_->clearCache; }
std::uint64_t HostBundles::lookupSteps() const { return core_->lookupSteps; }

void HostBundles::AddResource(std::string path, std::shared_ptr<Object> asset) {
  if (asset && asset->name().empty()) {
    const auto cut = path.rfind('/');
    asset->name(cut == std::string::npos ? path : path.substr(cut + 1));
  }
  core_->resources.emplace_back(std::move(path), std::move(asset));
}

std::shared_ptr<platform::TextAsset> HostBundles::AddTextResource(std::string path, std::string text) {
  auto t = std::make_shared<platform::TextAsset>(std::vector<std::uint8_t>(text.begin(), text.end()));
  AddResource(std::move(path), t);
  return t;
}

void HostBundles::MountResources(std::shared_ptr<platform::AssetBundle> bundle) {
  if (bundle) core_->mounted.push_back(std::move(bundle));
}

void HostBundles::ClearResources() {
  core_->resources.clear();
  core_->mounted.clear();
}

std::shared_ptr<platform::AssetBundle> HostBundles::LoadFromFile(std::string_view path, std::uint32_t crc,
                                                                 std::uint64_t offset) {
  return LoadFromFile(path, crc, offset, 0);
}

std::shared_ptr<platform::AssetBundle> HostBundles::LoadFromFile(std::string_view path, std::uint32_t crc,
                                                                 std::uint64_t offset, std::uint64_t length) {
  return core_->OpenFile(path, crc, offset, length);
}

std::shared_ptr<platform::AssetBundleCreateRequest> HostBundles::LoadFromFileAsync(std::string_view path,
                                                                                   std::uint32_t crc,
                                                                                   std::uint64_t offset) {
  return LoadFromFileAsync(path, crc, offset, 0);
}

std::shared_ptr<platform::AssetBundleCreateRequest> HostBundles::LoadFromFileAsync(std::string_view path,
                                                                                   std::uint32_t crc,
                                                                                   std::uint64_t offset,
                                                                                   std::uint64_t length) {
  auto op = std::allocate_shared<OpenRequest>(Base::PoolAllocator<OpenRequest>(), *core_, core_->SharedPath(path), crc, offset, length);
  core_->Add(op);
  return op;
}

std::shared_ptr<platform::AssetBundle> HostBundles::LoadFromMemory(std::vector<std::uint8_t> bytes, std::uint32_t crc) {
  return core_->Open(std::make_shared<MemorySource>(std::move(bytes)), crc);
}

std::vector<std::shared_ptr<platform::AssetBundle>> HostBundles::GetAllLoadedAssetBundles() const {
  return {core_->loaded.begin(), core_->loaded.end()};
}

void HostBundles::UnloadAllAssetBundles(bool unloadAllObjects) {
  for (auto& b : std::vector(core_->loaded)) b->Unload(unloadAllObjects);
}

bool HostBundles::ClearCache() {
  ++core_->clearCache;
  return true;
}

std::shared_ptr<Object> HostBundles::LoadResource(std::string_view path, const TypeInfo* type) {
  return core_->LoadResource(path, type);
}

std::shared_ptr<platform::ResourceRequest> HostBundles::LoadResourceAsync(std::string_view path, const TypeInfo* type) {
  auto op = std::make_shared<ResourceLoad>(core_, std::string(path), type);
  core_->Add(op);
  return op;
}

}  // namespace host::bundles
