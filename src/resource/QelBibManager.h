#pragma once
// Opens bundles out of the built-in pack: one file of the application package that holds a table bundle
// and every built-in bundle at a byte offset, opened in place.
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resource/QelABRequest.h"

namespace Base::Resource {

class QelBibManager : public QelABLoaderBase {
 public:
  using OffsetMap = std::unordered_map<std::string, std::int64_t>;

  // Made on first use; main thread only.
  static QelBibManager& Singleton();

  const std::string& BibPath() const { return bibPath_; }
  void BibPath(std::string value) { bibPath_ = std::move(value); }

  // Lookup key to absolute file offset; absent until Init.
  std::optional<OffsetMap> offsetMap;

  // Installs the pack path and its offsets once; a second call is refused with a warning.
  void Init(std::string path, OffsetMap bibMap);
  // Whether the table holds the name (".9" appended when it has no "."); no language folder is added.
  bool Contains(std::string_view withFolderResName) const;
  // Opens the bundle now, ignoring pending loads; null when the table lacks it or it cannot be opened.
  BundlePtr LoadBundle(const std::string& resName);
  // Serves the name now, taking over a pending load of it, and calls back before returning.
  void LoadBundle(const std::string& resName, const ABCallback& onCmp);
  // Serves now for `Sync` or a name the table lacks; else queues it.
  void LoadBundleAsync(const std::string& resName, const ABCallback& onCmp, ResPriority priority);

  // The lookup key: the language folder when the resource is kept per language, ".9" when there is no ".".
  std::string Key(const std::string& resName);

  // Reads the built-in pack's table (done once by the bundle manager's construction): fills `md5Map` with
  // name to MD5, installs the offsets with Init and lets the review pack set itself up. False, with
  // nothing installed, when the table is absent or damaged (a damaged table is logged).
  static bool LoadPackTable(std::unordered_map<std::string, std::string>& md5Map);
  // Parses the table text asset's bytes. Throws XBufferOutOfIndexException or std::runtime_error.
  static void ParsePackTable(std::span<const std::uint8_t> bytes, std::unordered_map<std::string, std::string>& md5Map,
                             OffsetMap& offsets);

  BundlePtr tableBundle;  // the pack's table bundle, open for the life of the process

 protected:
  QelBibManager() = default;
  BundlePtr OpenNow(const std::string& resName, const std::string& key) override;
  std::shared_ptr<platform::AssetBundleCreateRequest> OpenAsync(const std::string& resName, const std::string& key) override;
  std::string NoCallbackMessage(const std::string& resName, const std::string& key) const override;
  const std::int64_t* OffsetOf(const std::string& key) const;
  // The bytes from `offset` to the next bundle of the pack as installed by Init: the bundle's length when
  // the pack holds its bundles back to back; 0 when unknown.
  std::uint64_t LengthAt(std::int64_t offset) const;

 private:
  // OpenNow's body, inline in LoadBundle: each call still open across the file's read costs a
  // mispredicted return (see HostBundles' OpenFile).
  BundlePtr OpenKey(const std::string& key);
  std::size_t LengthSlotOf(std::int64_t offset) const;

  std::string bibPath_;
  // The length hint of each installed offset that has a next one: a table of a power-of-two size at least
  // twice their count, by a multiplicative hash with linear probing, so that most lookups take one load
  // (a search of the sorted offsets waits on about ten loads in a row).
  struct LengthSlot {
    std::int64_t start;  // kNoStart: empty
    std::uint64_t length;
  };
  static constexpr std::int64_t kNoStart = INT64_MIN;
  std::vector<LengthSlot> lengthSlots_;
  unsigned lengthShift_ = 64;
};

// The bytes of a packed file: the forced-update copy (unzipped) when the force folder holds one, else the
// text asset of that name in the built-in pack's bundle of that name; null when neither exists.
// QelPathUtil.LoadBytes forwards here.
std::optional<std::vector<std::uint8_t>> LoadPackedBytes(std::string_view name);
// The built-in pack's text resource of that name alone, never the forced copy.
std::optional<std::vector<std::uint8_t>> LoadBuiltInPackedBytes(std::string_view name);

}  // namespace Base::Resource
