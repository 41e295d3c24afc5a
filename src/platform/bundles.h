#pragma once
// The resource-bundle kind: bundles opened from a file (or a package path) at an offset or from bytes,
// synchronously or as operations; assets loaded out of them by name and type; the engine's built-in
// resources by path and type. Main thread only.
//
// Operations finish on a later frame than the one that started them, higher priority first (equal
// priorities in start order). A routine can wait on one. Reading an operation's result before it is done
// finishes it at once, inside the call.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "platform/platform.h"
#include "platform/routine.h"

namespace platform {

class AssetBundleRequest;

// One opened bundle. It stays loaded until Unload; from then on it counts as missing.
class AssetBundle : public Object {
  QEL_TYPE(AssetBundle, "AssetBundle", Object)

 public:
  // Asset names match with ASCII letter case ignored. Names may repeat with different types; lookups take
  // the first in stored order. A null type is any type; a type matches its derived types. Loading the
  // same asset again gives the same object until the bundle is unloaded with its objects.
  virtual std::shared_ptr<Object> LoadAsset(std::string_view name, const TypeInfo* type = nullptr) = 0;
  virtual std::vector<std::shared_ptr<Object>> LoadAllAssets(const TypeInfo* type = nullptr) = 0;
  virtual std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, const TypeInfo* type = nullptr) = 0;
  virtual std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const TypeInfo* type = nullptr) = 0;
  virtual bool Contains(std::string_view name) const = 0;
  virtual std::vector<std::string> GetAllAssetNames() const = 0;
  // With `unloadAllLoadedObjects` every object loaded from the bundle is destroyed too; else they stay.
  // Pending asset loads of the bundle finish with nothing.
  virtual void Unload(bool unloadAllLoadedObjects) = 0;

  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view name) {
    return std::static_pointer_cast<T>(LoadAsset(name, &T::StaticType()));
  }
};

// An asynchronous open of a bundle. `priority` orders it among the pending operations until it finishes.
class AssetBundleCreateRequest : public AsyncOperation {
 public:
  // Null when no bundle was opened. Finishes the open at once when it is still pending.
  virtual std::shared_ptr<AssetBundle> assetBundle() = 0;
};

// An asynchronous load of one asset: a built-in resource, or (below) an asset of a bundle.
class ResourceRequest : public AsyncOperation {
 public:
  // The asset loaded, null when none. Finishes the load at once when it is still pending.
  virtual std::shared_ptr<Object> asset() = 0;
};

// An asynchronous asset load out of a bundle.
class AssetBundleRequest : public ResourceRequest {
 public:
  // Every asset loaded (asset() is the first of them). Finishes the load at once when it is still pending.
  virtual std::vector<std::shared_ptr<Object>> allAssets() = 0;
};

class IBundles {
 public:
  virtual ~IBundles() = default;

  // Opens the bundle that starts at `offset` of the file. A `crc` other than 0 is checked against the
  // bundle's bytes. Null, with a log line, when there is no sound bundle there.
  virtual std::shared_ptr<AssetBundle> LoadFromFile(std::string_view path, std::uint32_t crc = 0,
                                                    std::uint64_t offset = 0) = 0;
  virtual std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(std::string_view path, std::uint32_t crc = 0,
                                                                      std::uint64_t offset = 0) = 0;
  // The same, told that the bundle is probably `length` bytes long (as a pack's table knows), so that it
  // can be read in one piece of that size. A wrong length costs only speed.
  virtual std::shared_ptr<AssetBundle> LoadFromFile(std::string_view path, std::uint32_t crc, std::uint64_t offset,
                                                    std::uint64_t length) {
    (void)length;
    return LoadFromFile(path, crc, offset);
  }
  virtual std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(std::string_view path, std::uint32_t crc,
                                                                      std::uint64_t offset, std::uint64_t length) {
    (void)length;
    return LoadFromFileAsync(path, crc, offset);
  }
  // Null when the bytes are no bundle.
  virtual std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::uint32_t crc = 0) = 0;

  virtual std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles() const = 0;
  virtual void UnloadAllAssetBundles(bool unloadAllObjects) = 0;
  // Forgets the cache of downloaded bundles; true when it was cleared.
  virtual bool ClearCache() = 0;

  // The engine's built-in resources: null when there is none of that path and type.
  virtual std::shared_ptr<Object> LoadResource(std::string_view path, const TypeInfo* type = nullptr) = 0;
  virtual std::shared_ptr<ResourceRequest> LoadResourceAsync(std::string_view path, const TypeInfo* type = nullptr) = 0;
};

}  // namespace platform
