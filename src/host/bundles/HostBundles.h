#pragma once
// The bundle kind of the headless host: bundles in our container (host/bundles/BundleContainer.h),
// operations that finish in the render step of a later frame, and the engine's built-in resources.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/bundles.h"

namespace host::bundles {

class HostBundles final : public platform::IBundles {
 public:
  HostBundles();
  ~HostBundles() override;
  HostBundles(const HostBundles&) = delete;
  HostBundles& operator=(const HostBundles&) = delete;

  // Called once per frame by the engine's render step: finishes the operations started on an earlier
  // frame, higher priority first, at most `maxOperationsPerFrame` of them (0: all). The first reads of the
  // due opens of the file the kind holds are made first, together: ranges one after another, or apart by
  // at most kMaxReadGap bytes (read and dropped), take one read.
  void Pump();
  // A gap is read at memory speed, tens of nanoseconds for this many bytes, where a read of its own costs
  // several hundred; under a page, so that a run reads no page it would not have touched but for the gap.
  static constexpr std::size_t kMaxReadGap = 512;
  void maxOperationsPerFrame(int n);
  int maxOperationsPerFrame() const;
  std::size_t pendingOperations() const;
  int clearCacheCount() const;
  // Asset entries compared by lookups by name so far, over all bundles: a lookup costs a few entries,
  // however many the bundle holds.
  std::uint64_t lookupSteps() const;

  // The built-in resources: objects added by path (looked up first, newest first), then the assets of
  // mounted bundles by name, in mount order.
  void AddResource(std::string path, std::shared_ptr<platform::Object> asset);
  std::shared_ptr<platform::TextAsset> AddTextResource(std::string path, std::string text);
  void MountResources(std::shared_ptr<platform::AssetBundle> bundle);
  void ClearResources();

  // IBundles
  std::shared_ptr<platform::AssetBundle> LoadFromFile(std::string_view path, std::uint32_t crc,
                                                      std::uint64_t offset) override;
  std::shared_ptr<platform::AssetBundleCreateRequest> LoadFromFileAsync(std::string_view path, std::uint32_t crc,
                                                                        std::uint64_t offset) override;
  std::shared_ptr<platform::AssetBundle> LoadFromFile(std::string_view path, std::uint32_t crc, std::uint64_t offset,
                                                      std::uint64_t length) override;
  std::shared_ptr<platform::AssetBundleCreateRequest> LoadFromFileAsync(std::string_view path, std::uint32_t crc,
                                                                        std::uint64_t offset, std::uint64_t length) override;
  std::shared_ptr<platform::AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::uint32_t crc) override;
  std::vector<std::shared_ptr<platform::AssetBundle>> GetAllLoadedAssetBundles() const override;
  void UnloadAllAssetBundles(bool unloadAllObjects) override;
  bool ClearCache() override;
  std::shared_ptr<platform::Object> LoadResource(std::string_view path, const platform::TypeInfo* type) override;
  std::shared_ptr<platform::ResourceRequest> LoadResourceAsync(std::string_view path,
                                                               const platform::TypeInfo* type) override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace host::bundles
